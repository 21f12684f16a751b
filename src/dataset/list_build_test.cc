/*
 * Tests parse_list_line. A table covers comments, blank lines, CR and LF endings, missing, empty
 * and malformed counts, and paths kept exactly as written. A second table checks that counts
 * beyond the int range come out wrapped, and compares the warnings captured from diagnostics.
 */
#include "dataset/list_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/diagnostics.h"

namespace sigprep {
namespace {

TEST(ParseListLine, Table) {
  BuildConfig config;
  // Configured counts of 4 and -2 show that defaults fill missing fields without clamping.
  config.file_repeat_count = 4;
  config.block_repeat_count = -2;  // configured counts pass through unclamped
  struct Case {
    std::string line;
    int result;
    std::string path;
    int file_count, block_count;
  } const cases[] = {
      {"rec/a.csv\n", 0, "rec/a.csv", 4, -2},
      {"rec/a.csv,3\r\n", 0, "rec/a.csv", 3, -2},
      {"rec/a.csv,3,2,extra\n", 0, "rec/a.csv", 3, 2},
      {"rec/a.csv, 7x,-1\n", 0, "rec/a.csv", 7, -1},  // atoi: blanks, stops at 'x'
      {"rec/a.csv,,5\n", 0, "rec/a.csv", 0, 5},       // an empty count reads as 0
      {",3,2\n", 0, "", 3, 2},                        // an empty path is still a path
      {" # not a comment\n", 0, " # not a comment", 4, -2},
      {"\"a,b.csv\",2\n", 0, "\"a,b.csv\"", 2, -2},
      {"a.csv\rb,9,9\n", 0, "a.csv", 4, -2},  // cut at the first CR
      {"# rec/a.csv,3,2\n", -1, "", 0, 0},
      {"#\n", -1, "", 0, 0},
      {"\n", -1, "", 0, 0},
      {"\r\n", -1, "", 0, 0},
      {"", -1, "", 0, 0},
  };
  for (const Case& c : cases) {
    // A NUL-terminated copy, because the parser cuts the line in place.
    std::vector<char> line(c.line.begin(), c.line.end());
    line.push_back('\0');
    ListEntry entry;
    // The sentinel 99 shows that a rejected line leaves the counts untouched.
    entry.file_repeat_count = entry.block_repeat_count = 99;
    EXPECT_EQ(parse_list_line(line.data(), config, &entry), c.result) << c.line;
    if (c.result != 0) {
      // The path stays at its nullptr default when the line is rejected.
      EXPECT_EQ(entry.path, nullptr) << c.line;
      EXPECT_EQ(entry.file_repeat_count, 99) << c.line;
      continue;
    }
    EXPECT_EQ(std::string(entry.path), c.path) << c.line;
    // The path points into the line's own buffer rather than into a separate string.
    EXPECT_TRUE(entry.path >= line.data() && entry.path < line.data() + line.size()) << c.line;
    EXPECT_EQ(entry.file_repeat_count, c.file_count) << c.line;
    EXPECT_EQ(entry.block_repeat_count, c.block_count) << c.line;
  }
}

// A count beyond an int is read as atoi wraps it, as always, and told with
// the recording it belongs to and the number used.
TEST(ParseListLine, CountsBeyondAnIntAreUsedWrappedAndTold) {
  // With the default configuration, a count wraps modulo 2^32: 4294967298 becomes 2, and
  // 99999999999 minus 23 times 4294967296 leaves 1215752191.
  const BuildConfig config;
  const struct {
    const char* line;
    int file_count, block_count;
    const char* told;
  } cases[] = {
      {"a.csv,2147483647,-2147483648\n", 2147483647, -2147483647 - 1, ""},
      {"a.csv,4294967298\n", 2, 1,
       "sigprep: warning: a.csv in the list: file_repeat_count '4294967298' does not fit a whole "
       "number (-2147483648 to 2147483647); it is read as 2\n"},
      {"a.csv,1,-4294967295x\n", 1, 1,
       "sigprep: warning: a.csv in the list: block_repeat_count '-4294967295x' does not fit a "
       "whole number (-2147483648 to 2147483647); it is read as 1\n"},
      {"a.csv,-4294967296\n", 0, 1,  // wrapped to 0, used as it is: no window
       "sigprep: warning: a.csv in the list: file_repeat_count '-4294967296' does not fit a whole "
       "number (-2147483648 to 2147483647); it is read as 0\n"},
      {"a.csv, 99999999999,99999999999\r\n", 1215752191, 1215752191,
       "sigprep: warning: a.csv in the list: file_repeat_count ' 99999999999' does not fit a whole "
       "number (-2147483648 to 2147483647); it is read as 1215752191\n"
       "sigprep: warning: a.csv in the list: block_repeat_count '99999999999' does not fit a whole "
       "number (-2147483648 to 2147483647); it is read as 1215752191\n"},
      {"# a.csv,4294967298\n", 0, 0, ""},
  };
  // The capture surrounds only the parse, so `told` holds just its warnings.
  for (const auto& c : cases) {
    std::string told;
    capture_diagnostics(&told);
    std::string text = c.line;
    ListEntry entry;
    const int result = parse_list_line(text.data(), config, &entry);
    capture_diagnostics(nullptr);
    EXPECT_EQ(told, c.told) << c.line;
    // A comment line gives -1 and no warning, so its counts are not checked.
    if (result != 0) continue;
    EXPECT_EQ(entry.file_repeat_count, c.file_count) << c.line;
    EXPECT_EQ(entry.block_repeat_count, c.block_count) << c.line;
  }
}

}  // namespace
}  // namespace sigprep
