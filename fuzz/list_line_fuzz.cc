// List lines of any shape (-l, and -a's new list): a comment or a line
// without a field names nothing and leaves the entry as it was; any other
// line names the recording of its first field, a view into the line, with
// the counts of fields 2 and 3 by atoi or else the configuration's.
#include <cstdlib>

#include "config/build_config.h"
#include "dataset/format/dataset_format.h"
#include "fuzz_input.h"

using sigprep::fuzz::as_line;
using sigprep::fuzz::c_text;
using sigprep::fuzz::cut_at_line_end;
using sigprep::fuzz::points_into;
using sigprep::fuzz::reference_split;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  sigprep::BuildConfig config;
  config.file_repeat_count = static_cast<std::int8_t>(data[0]);
  config.block_repeat_count = static_cast<std::int8_t>(data[1]);
  std::vector<char> line = as_line(data + 2, size - 2);
  const std::string text = c_text(line.data());

  sigprep::ListEntry entry;
  entry.file_repeat_count = 12345;
  entry.block_repeat_count = -12345;
  const int rc = sigprep::parse_list_line(line.data(), config, &entry);

  const bool comment = !text.empty() && text[0] == '#';
  const std::vector<std::string> fields =
      comment ? std::vector<std::string>{} : reference_split(cut_at_line_end(text), 8);
  if (fields.empty()) {
    FUZZ_CHECK(rc == -1);
    FUZZ_CHECK(entry.path == nullptr);
    FUZZ_CHECK(entry.file_repeat_count == 12345 && entry.block_repeat_count == -12345);
    return 0;
  }
  FUZZ_CHECK(rc == 0);
  FUZZ_CHECK(points_into(entry.path, line));
  FUZZ_CHECK(c_text(entry.path) == fields[0]);
  const int file_count =
      fields.size() >= 2 ? std::atoi(fields[1].c_str()) : config.file_repeat_count;
  const int block_count =
      fields.size() >= 3 ? std::atoi(fields[2].c_str()) : config.block_repeat_count;
  FUZZ_CHECK(entry.file_repeat_count == file_count);
  FUZZ_CHECK(entry.block_repeat_count == block_count);
  return 0;
}
