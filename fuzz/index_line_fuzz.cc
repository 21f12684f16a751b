// Index lines of any shape (-p): a line of fewer than four fields lists
// nothing and leaves the output as it was; any other line lists its first
// four fields, whole, right-aligned in columns of 40, 4, 10 and 8.
#include "dataset/format/index_listing.h"
#include "fuzz_input.h"

using sigprep::fuzz::as_line;
using sigprep::fuzz::c_text;
using sigprep::fuzz::cut_at_line_end;
using sigprep::fuzz::reference_split;

namespace {

std::string right_aligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> line = as_line(data, size);
  const std::vector<std::string> fields = reference_split(cut_at_line_end(c_text(line.data())), 8);

  std::string listing = "untouched";
  const int rc = sigprep::format_index_line(line.data(), &listing);
  if (fields.size() < 4) {
    FUZZ_CHECK(rc == -1);
    FUZZ_CHECK(listing == "untouched");
    return 0;
  }
  FUZZ_CHECK(rc == 0);
  const std::string expected = right_aligned(fields[0], 40) + ", " + right_aligned(fields[1], 4) +
                               ", " + right_aligned(fields[2], 10) + ", " +
                               right_aligned(fields[3], 8) + "\n";
  FUZZ_CHECK(listing == expected);
  return 0;
}
