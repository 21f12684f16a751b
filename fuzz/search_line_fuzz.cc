// Search lists of any shape (-r2), line by line: a comment or a line of fewer
// than two fields is passed over and changes nothing; any other line gives
// its folder and selector as views into the line, and each count it carries
// replaces the one in force (0 or less, or no number, gives 1) for this and
// every later line.
#include <cstdlib>
#include <memory>

#include "dataset/commands/search_build.h"
#include "fuzz_input.h"

using sigprep::fuzz::as_line;
using sigprep::fuzz::c_text;
using sigprep::fuzz::cut_at_line_end;
using sigprep::fuzz::points_into;
using sigprep::fuzz::reference_split;

namespace {

int count_or_one(const std::string& field) {
  const int value = std::atoi(field.c_str());
  return value > 0 ? value : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  sigprep::SearchListLine entry;
  entry.file_repeat_count = 1 + data[0] % 100;
  entry.block_repeat_count = 1 + data[1] % 100;
  int file_count = entry.file_repeat_count;
  int block_count = entry.block_repeat_count;

  // Lines as the reader hands them out: each with its '\n', the last one
  // perhaps without.  All stay alive, so views of earlier lines stay valid.
  std::vector<std::vector<char>> lines;
  for (std::size_t begin = 2; begin < size;) {
    std::size_t end = begin;
    while (end < size && data[end] != '\n') ++end;
    if (end < size) ++end;
    lines.push_back(as_line(data + begin, end - begin));
    begin = end;
  }
  for (std::vector<char>& line : lines) {
    const std::string text = c_text(line.data());
    const sigprep::SearchListLine before = entry;
    const int rc = sigprep::parse_search_line(line.data(), &entry);

    const bool comment = !text.empty() && text[0] == '#';
    const std::vector<std::string> fields =
        comment ? std::vector<std::string>{} : reference_split(cut_at_line_end(text), 8);
    if (fields.size() < 2) {
      FUZZ_CHECK(rc == -1);
      FUZZ_CHECK(entry.folder == before.folder && entry.file_selector == before.file_selector);
    } else {
      FUZZ_CHECK(rc == 0);
      FUZZ_CHECK(points_into(entry.folder, line) && points_into(entry.file_selector, line));
      FUZZ_CHECK(entry.folder < entry.file_selector);
      FUZZ_CHECK(c_text(entry.folder) == fields[0]);
      FUZZ_CHECK(c_text(entry.file_selector) == fields[1]);
      if (fields.size() >= 3) file_count = count_or_one(fields[2]);
      if (fields.size() >= 4) block_count = count_or_one(fields[3]);
    }
    FUZZ_CHECK(entry.file_repeat_count == file_count);
    FUZZ_CHECK(entry.block_repeat_count == block_count);
    FUZZ_CHECK(entry.file_repeat_count >= 1 && entry.block_repeat_count >= 1);
  }
  return 0;
}
