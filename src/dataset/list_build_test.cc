#include "dataset/list_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sigprep {
namespace {

TEST(ParseListLine, Table) {
  BuildConfig config;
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
    std::vector<char> line(c.line.begin(), c.line.end());
    line.push_back('\0');
    ListEntry entry;
    entry.file_repeat_count = entry.block_repeat_count = 99;
    EXPECT_EQ(parse_list_line(line.data(), config, &entry), c.result) << c.line;
    if (c.result != 0) {
      EXPECT_EQ(entry.path, nullptr) << c.line;
      EXPECT_EQ(entry.file_repeat_count, 99) << c.line;
      continue;
    }
    EXPECT_EQ(std::string(entry.path), c.path) << c.line;
    EXPECT_TRUE(entry.path >= line.data() && entry.path < line.data() + line.size()) << c.line;
    EXPECT_EQ(entry.file_repeat_count, c.file_count) << c.line;
    EXPECT_EQ(entry.block_repeat_count, c.block_count) << c.line;
  }
}

}  // namespace
}  // namespace sigprep
