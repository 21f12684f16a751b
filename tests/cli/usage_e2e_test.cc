// Dispatch and usage rules of the command line, seen from outside.
#include <gtest/gtest.h>

#include "cli/e2e_support.h"

namespace sigprep::e2e {
namespace {

struct UsageCase {
  std::vector<std::string> args;
  bool empty_line_first;  // failed command (or odd word count) vs. unrecognised at 3/4 words
};

TEST(Usage, MisuseEndsWithUsageAndStatus1) {
  const UsageCase cases[] = {
      {{}, true},                                    // program name alone
      {{"-h"}, true},                                // listed, but never matched
      {{"-x"}, true},                                // any two-word line
      {{"-q", "a"}, false},                          // unrecognised at 3 words
      {{"-L", "a.lst"}, false},                      // options are case-sensitive
      {{"-l", "a", "b"}, false},                     // -l takes one argument
      {{"-r", "d", "*.csv"}, false},                 // -r takes 3 to 5 arguments
      {{"-zz", "a", "b", "c"}, true},                // 5 words: result stays -1
      {{"-s", "a", "b", "c", "1"}, true},            // -s takes exactly 5 arguments
      {{"-l", "1", "2", "3", "4", "5", "6"}, true},  // 8 words
  };
  for (const UsageCase& c : cases) {
    ScratchFolder dir;
    RunResult r = run_in(dir.path(), c.args);
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(r.exit_status, 1) << label;
    EXPECT_EQ(r.out, std::string(c.empty_line_first ? "\n" : "") + kUsage) << label;
    EXPECT_EQ(r.err, "") << label;
  }
}

}  // namespace
}  // namespace sigprep::e2e
