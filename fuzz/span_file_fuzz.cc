// Span files of any content, read from disk as the windowing reads them: the
// spans found are those of the first span lines (not a comment, at least four
// fields, field 0 not the word "activity"; fields 2 and 3 by atoi, field 3
// the word "end" after a number in field 2 the end of the recording), in
// order, at most `capacity` of them; the
// first entry is 0, 0 when none is found and later entries are never touched.
// Each line on its own: a line that is not a span line leaves the span as it
// was.  The file goes through the line reader, so this also checks that
// lines come out whole, NUL bytes, CR and missing line ends included, and
// that a byte-order mark opening the file is passed over.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dataset/recording/event_span.h"
#include "fuzz_input.h"

using sigprep::fuzz::as_line;
using sigprep::fuzz::c_text;
using sigprep::fuzz::reference_split;

namespace {

std::string span_path;
int span_fd = -1;

// The field with blanks (and a line end) around it cut off.
std::string trim(const std::string& field) {
  const char* blanks = " \t\r\n";
  const std::size_t first = field.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return field.substr(first, field.find_last_not_of(blanks) - first + 1);
}

bool starts_with_number(const std::string& field) {
  std::size_t i = field.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  if (field[i] == '+' || field[i] == '-') ++i;
  return i < field.size() && field[i] >= '0' && field[i] <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed when the system has it: the file is rewritten every run.
  for (const char* folder : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(folder) + "/sigprep-span-fuzz-XXXXXX";
    span_fd = mkstemp(pattern.data());
    if (span_fd >= 0) {
      span_path = pattern;
      std::atexit([] { unlink(span_path.c_str()); });
      return 0;
    }
  }
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int capacity = 1 + data[0] % 4;
  const std::uint8_t* content = data + 1;
  const std::size_t content_size = size - 1;
  FUZZ_CHECK(ftruncate(span_fd, 0) == 0);
  FUZZ_CHECK(pwrite(span_fd, content, content_size, 0) == static_cast<ssize_t>(content_size));

  std::vector<sigprep::EventSpan> expected;
  // A UTF-8 byte-order mark that opens the file is no part of its first line.
  const bool bom =
      content_size >= 3 && content[0] == 0xEF && content[1] == 0xBB && content[2] == 0xBF;
  for (std::size_t begin = bom ? 3 : 0; begin < content_size;) {
    std::size_t end = begin;
    while (end < content_size && content[end] != '\n') ++end;
    if (end < content_size) ++end;
    std::vector<char> line = as_line(content + begin, end - begin);
    begin = end;

    const std::string text = c_text(line.data());
    const std::vector<std::string> fields = reference_split(text, 8);
    const bool span_line = !(text.size() > 0 && text[0] == '#') && fields.size() >= 4 &&
                           trim(fields[0]) != "activity";
    sigprep::EventSpan span{-7, 7};
    const int rc = sigprep::parse_span_line(line.data(), &span);
    if (!span_line) {
      FUZZ_CHECK(rc == -1);
      FUZZ_CHECK(span.event_start == -7 && span.event_end == 7);
      continue;
    }
    FUZZ_CHECK(rc == 0);
    const bool to_end = trim(fields[3]) == "end" && starts_with_number(fields[2]);
    const sigprep::EventSpan reference{std::atoi(fields[2].c_str()),
                                       to_end ? sigprep::kSpanToEnd : std::atoi(fields[3].c_str()),
                                       to_end};
    FUZZ_CHECK(span.event_start == reference.event_start && span.event_end == reference.event_end &&
               span.to_end == reference.to_end);
    if (static_cast<int>(expected.size()) < capacity) expected.push_back(reference);
  }

  sigprep::EventSpan spans[5];
  for (sigprep::EventSpan& s : spans) s = {111, -111};
  const int count = sigprep::read_event_span(span_path, spans, capacity);
  FUZZ_CHECK(count == static_cast<int>(expected.size()));
  for (int i = 0; i < count; ++i) {
    FUZZ_CHECK(spans[i].event_start == expected[i].event_start);
    FUZZ_CHECK(spans[i].event_end == expected[i].event_end);
  }
  if (count == 0) FUZZ_CHECK(spans[0].event_start == 0 && spans[0].event_end == 0);
  for (int i = count > 0 ? count : 1; i < 5; ++i) {
    FUZZ_CHECK(spans[i].event_start == 111 && spans[i].event_end == -111);
  }
  return 0;
}
