#include "dataset/commands/search_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_files.h"
#include "dataset/build/build_report.h"
#include "util/diagnostics.h"

namespace sigprep {
namespace {

// A search list read line by line: counts given on a line stay in force for
// the lines after it; skipped lines change nothing.
TEST(ParseSearchLine, CountsCarryOverFromLineToLine) {
  struct Step {
    std::string line;
    int result;
    std::string folder, selector;
    int file_count, block_count;  // in force after the line
  } const steps[] = {
      {"d1,*.csv\n", 0, "d1", "*.csv", 5, 1},
      {"d2,*.txt,3,2\r\n", 0, "d2", "*.txt", 3, 2},
      {"d3,*.csv\n", 0, "d3", "*.csv", 3, 2},  // carried over
      {"# d4,*.csv,9,9\n", -1, "", "", 3, 2},
      {"d5\n", -1, "", "", 3, 2},  // one field: skipped, counts kept
      {"d5,\n", -1, "", "", 3, 2},
      {"d6,F??_*.TXT,0,-4\n", 0, "d6", "F??_*.TXT", 1, 1},  // 0 or less gives 1
      {"d7,*,x7,8\n", 0, "d7", "*", 1, 8},                  // no number gives 1
      {"d8,*,6\n", 0, "d8", "*", 6, 8},
      {",*\n", 0, "", "*", 6, 8},
  };
  SearchListLine entry;
  entry.file_repeat_count = 5;
  entry.block_repeat_count = 1;
  for (const Step& s : steps) {
    std::vector<char> line(s.line.begin(), s.line.end());
    line.push_back('\0');
    const char* folder_before = entry.folder;
    EXPECT_EQ(parse_search_line(line.data(), &entry), s.result) << s.line;
    if (s.result == 0) {
      EXPECT_EQ(std::string(entry.folder), s.folder) << s.line;
      EXPECT_EQ(std::string(entry.file_selector), s.selector) << s.line;
    } else {
      EXPECT_EQ(entry.folder, folder_before) << s.line;
    }
    EXPECT_EQ(entry.file_repeat_count, s.file_count) << s.line;
    EXPECT_EQ(entry.block_repeat_count, s.block_count) << s.line;
  }
}

TEST(SearchListLine, CountsBeyondAnIntAreToldWithTheValueUsed) {
  const struct {
    const char* line;
    int file_count, block_count;
    const char* told;
  } cases[] = {
      {"d,*,4294967298,-4294967297\n", 2, 1,
       "sigprep: warning: d in the search list: file_repeat_count '4294967298' does not fit a "
       "whole number (-2147483648 to 2147483647); it is read as 2\n"
       "sigprep: warning: d in the search list: block_repeat_count '-4294967297' does not fit a "
       "whole number (-2147483648 to 2147483647); it is read as -1, taken as 1\n"},
      {"d,*,2147483647,-2147483648\n", 2147483647, 1, ""},  // the limits fit
      {"d,*,x,\n", 1, 7, ""},                               // no number: told nowhere here
  };
  for (const auto& c : cases) {
    SearchListLine entry;
    entry.block_repeat_count = 7;
    std::string text = c.line;
    std::string told;
    capture_diagnostics(&told);
    EXPECT_EQ(parse_search_line(text.data(), &entry), 0) << c.line;
    capture_diagnostics(nullptr);
    EXPECT_EQ(told, c.told) << c.line;
    EXPECT_EQ(entry.file_repeat_count, c.file_count) << c.line;
    EXPECT_EQ(entry.block_repeat_count, c.block_count) << c.line;
  }
}

// A folder build tells the counts it used: a positive count argument, else
// the configured count, 1 when that is 0 or less; a search list begins with
// the configured ones settled so.  Its windows are those of the label file.
TEST(FolderBuildResult, CountsUsedAndWindowsWritten) {
  const struct {
    int argument_file, argument_block, config_file, config_block;
    int used_file, used_block;      // by the folder build
    int listed_file, listed_block;  // by the search list, at its start
  } cases[] = {
      {0, 0, 3, 2, 3, 2, 3, 2},
      {5, -1, 0, -4, 5, 1, 1, 1},
      {-2, 6, 2, 0, 2, 6, 2, 1},
  };
  for (const auto& c : cases) {
    e2e::ScratchFolder dir;
    std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
    for (int k = 1; k <= 9; ++k) text += "0.01," + std::to_string(k) + ",1,2,3,4,5,6\n";
    e2e::write_file(dir / "in/r.csv", text);
    e2e::write_file(dir / "searches.txt", dir / "in,*.csv\n");
    BuildConfig config;
    config.file_type = 2;
    config.window_size = 4;
    config.threads = 1;
    config.file_repeat_count = c.config_file;
    config.block_repeat_count = c.config_block;
    begin_build(config, ThresholdLine{});
    BuildResult folder, listed;
    testing::internal::CaptureStdout();
    EXPECT_EQ(build_from_folder(windowing_plan(config), dir / "in", "*.csv", dir / "set.lst", c.argument_file,
                                c.argument_block, LabelMode::kBoth, &folder),
              0);
    EXPECT_EQ(build_from_search_list(windowing_plan(config), dir / "searches.txt", dir / "all.lst",
                                     LabelMode::kBoth, &listed),
              0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(folder.file_repeat_count, c.used_file) << c.argument_file;
    EXPECT_EQ(folder.block_repeat_count, c.used_block) << c.argument_file;
    EXPECT_EQ(listed.file_repeat_count, c.listed_file) << c.argument_file;
    EXPECT_EQ(listed.block_repeat_count, c.listed_block) << c.argument_file;
    // Six windows of the nine rows, each copied file_repeat_count times.
    EXPECT_EQ(folder.recordings_read, 1);
    EXPECT_EQ(folder.windows(), 6 * c.used_file);
    EXPECT_EQ(folder.windows() * 4,
              static_cast<std::int64_t>(e2e::read_file(dir / "set.ytr").size()));
    EXPECT_EQ(listed.windows() * 4,
              static_cast<std::int64_t>(e2e::read_file(dir / "all.ytr").size()));
  }
}

}  // namespace
}  // namespace sigprep
