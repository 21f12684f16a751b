#include "support/tool_output.h"

#include <fstream>
#include <sstream>

namespace sigprep::e2e {

namespace {

// Tables of cases at namespace scope ask for the usage block while the test
// binary starts, so a golden that cannot be read is not thrown about: it
// stands as a line no run prints, and every test that expects the block
// fails showing it.  (An empty block would instead let a comparison that
// appends it to other output pass for the wrong reason.)
std::string read_usage_golden() {
  const std::string path = std::string(SIGPREP_SOURCE_DIR) + "/tests/golden/usage.txt";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in || text.str().empty()) return "(the usage block: " + path + " could not be read)\n";
  return text.str();
}

// The line with every run of digits replaced by '#' and plurals made
// singular, so one pattern covers every summary.
std::string summary_shape(std::string line) {
  std::string shape;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (!digit) {
      shape += line[i];
    } else if (shape.empty() || shape.back() != '#') {
      shape += '#';
    }
  }
  for (const char* plural : {"recordings", "windows"}) {
    const std::string word = plural;
    for (std::size_t at = shape.find(word); at != std::string::npos; at = shape.find(word, at))
      shape.erase(at + word.size() - 1, 1);
  }
  return shape;
}

// Start of the summary's last line, or npos.
std::size_t summary_start(const std::string& err) {
  if (err.empty() || err.back() != '\n') return std::string::npos;
  const std::size_t previous = err.rfind('\n', err.size() - 2);
  const std::size_t start = previous == std::string::npos ? 0 : previous + 1;
  static const char kShape[] =
      "sigprep: # recording windowed, # window written (# labelled #, # labelled #), # recording "
      "with an event but no window labelled #, # recording skipped (# not opened, # too short, # "
      "other), # bytes written, #.# s\n";
  return summary_shape(err.substr(start)) == kShape ? start : std::string::npos;
}

}  // namespace

const std::string& usage() {
  static const std::string text = read_usage_golden();
  return text;
}

bool ends_with_summary(const std::string& err) { return summary_start(err) != std::string::npos; }

std::string without_summary(const std::string& err) {
  const std::size_t start = summary_start(err);
  return start == std::string::npos ? err : err.substr(0, start);
}

}  // namespace sigprep::e2e
