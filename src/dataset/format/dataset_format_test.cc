#include "dataset/format/dataset_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/scratch_files.h"
#include "util/diagnostics.h"

namespace sigprep {
namespace {

using e2e::ScratchFolder;
using e2e::write_file;

// What a C stream took, read back whole.
std::string written(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text.push_back(static_cast<char>(c));
  return text;
}

// The four names follow the list's name by its last dot, in the order a
// build opens them, wherever that dot lies.
TEST(DatasetFileNames, FromAnyNameByItsLastDot) {
  const struct {
    const char* name;
    std::vector<std::string> files;
  } cases[] = {
      {"out/set.lst", {"out/set.lst", "out/set.xtr", "out/set.ytr", "out/set.xyl"}},
      {"out/set.xyl", {"out/set.lst", "out/set.xtr", "out/set.ytr", "out/set.xyl"}},
      {"set", {"set.lst", "set.xtr", "set.ytr", "set.xyl"}},
      {"set.v2.lst", {"set.v2.lst", "set.v2.xtr", "set.v2.ytr", "set.v2.xyl"}},
      {"runs/v1.2/set", {"runs/v1.lst", "runs/v1.xtr", "runs/v1.ytr", "runs/v1.xyl"}},
  };
  for (const auto& c : cases) {
    const DatasetFileNames names = dataset_file_names(c.name);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), c.files) << c.name;
    EXPECT_EQ(dataset_file_name(c.name, kIndexExtension), c.files[3]) << c.name;
  }
}

TEST(DatasetsShareAFile, ByNameOrOnDisk) {
  ScratchFolder dir;
  for (const char* name : {"a.lst", "a.xtr", "a.ytr", "a.xyl", "b.lst", "b.xtr", "b.ytr"})
    write_file(dir / name, name);
  std::string a_file = "untouched", b_file = "untouched";
  EXPECT_FALSE(datasets_share_a_file(dir / "a.lst", dir / "b.lst", &a_file, &b_file));
  EXPECT_EQ(a_file, "untouched");
  EXPECT_EQ(b_file, "untouched");

  // One dataset under two spellings: its list is the first file found.
  EXPECT_TRUE(datasets_share_a_file(dir / "a.lst", dir / "./sub/../a.xyl", &a_file, &b_file));
  EXPECT_EQ(a_file, dir / "a.lst");
  EXPECT_EQ(b_file, dir / "./sub/../a.lst");

  // b's index is a link to a's label file: the pair that is one file is named.
  ASSERT_EQ(link((dir / "a.ytr").c_str(), (dir / "b.xyl").c_str()), 0);
  EXPECT_TRUE(datasets_share_a_file(dir / "a.lst", dir / "b.lst", &a_file, &b_file));
  EXPECT_EQ(a_file, dir / "a.ytr");
  EXPECT_EQ(b_file, dir / "b.xyl");
  EXPECT_TRUE(reach_same_file(dir / "b.xyl", dir / "a.ytr"));
  EXPECT_FALSE(reach_same_file(dir / "b.xtr", dir / "a.xtr"));
}

// Index lines are written with 64-bit numbers and read back: the listing's
// four fields, and the recording's path whole even when it holds commas.
TEST(IndexLine, WrittenWith64BitNumbersAndReadBack) {
  const struct {
    std::string path;
    IndexRecord record;
    std::string line;
    std::string listed_path;  // the first field, as the index listing shows it
  } cases[] = {
      {"rec/a.csv", {12, 0, 0}, "rec/a.csv,12,0,0\n", "rec/a.csv"},
      {"/data/big.csv",
       {3000000000, 7200000000000, 12000000000},
       "/data/big.csv,3000000000,7200000000000,12000000000\n",
       "/data/big.csv"},
      {"odd,name.csv", {1, 2400, 4}, "odd,name.csv,1,2400,4\n", "odd"},
  };
  for (const auto& c : cases) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_GT(write_index_line(stream, c.path, c.record), 0) << c.path;
    std::string line = written(stream);
    std::fclose(stream);
    EXPECT_EQ(line, c.line) << c.path;

    std::string path = "untouched";
    std::string copy = line;
    EXPECT_EQ(index_line_path(copy.data(), &path), 0) << c.path;
    EXPECT_EQ(path, c.path);
    IndexFields fields;
    ASSERT_EQ(split_index_line(line.data(), &fields), 0) << c.path;
    EXPECT_EQ(std::string(fields.path), c.listed_path);
  }
  // The listing's fields of the long line, each as written.
  std::string line = "/data/big.csv,3000000000,7200000000000,12000000000\r\n";
  IndexFields fields;
  ASSERT_EQ(split_index_line(line.data(), &fields), 0);
  EXPECT_STREQ(fields.windows, "3000000000");
  EXPECT_STREQ(fields.xtr_offset, "7200000000000");
  EXPECT_STREQ(fields.ytr_offset, "12000000000");
}

TEST(IndexLine, LinesThatNameNoRecording) {
  const struct {
    const char* line;
    int path_result;  // index_line_path
    const char* path;
    int split_result;  // split_index_line
  } cases[] = {
      {"a.csv,1,2,3\r\n", 0, "a.csv", 0},
      {"a.csv,,,\n", 0, "a.csv", -1},       // empty numbers: a path, but no four fields to list
      {"a.csv,1,2\n", -1, "", -1},          // three fields
      {",1,2,3\n", -1, "", 0},              // no path
      {"a.csv,1,2,3\rb,4\n", 0, "a.csv", 0},  // cut at the first CR
      {"\n", -1, "", -1},
      {"", -1, "", -1},
  };
  for (const auto& c : cases) {
    std::string text = c.line;
    std::string path = "untouched";
    EXPECT_EQ(index_line_path(text.data(), &path), c.path_result) << c.line;
    EXPECT_EQ(path, c.path_result == 0 ? c.path : "untouched") << c.line;
    text = c.line;
    IndexFields fields;
    EXPECT_EQ(split_index_line(text.data(), &fields), c.split_result) << c.line;
    if (c.split_result != 0) {
      EXPECT_EQ(fields.path, nullptr) << c.line;
    }
  }
}

// A folder build's list line reads back as the recording and counts it
// was windowed with.
TEST(ListLine, WrittenAsPathAndCountsAndReadBack) {
  const BuildConfig config;  // counts of 1: a line that lost its counts would read as 1
  const struct {
    std::string path;
    int file_count, block_count;
    std::string line;
  } cases[] = {
      {"/data/a.csv", 3, 2, "/data/a.csv,3,2\n"},
      {"/data/b.csv", 2147483647, -2147483647 - 1, "/data/b.csv,2147483647,-2147483648\n"},
      {"/data/c d.csv", 0, 5, "/data/c d.csv,0,5\n"},
  };
  for (const auto& c : cases) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_GT(write_list_line(stream, c.path, c.file_count, c.block_count), 0) << c.path;
    std::string line = written(stream);
    std::fclose(stream);
    EXPECT_EQ(line, c.line);
    ListEntry entry;
    ASSERT_EQ(parse_list_line(line.data(), config, &entry), 0) << c.path;
    EXPECT_EQ(std::string(entry.path), c.path);
    EXPECT_EQ(entry.file_repeat_count, c.file_count) << c.path;
    EXPECT_EQ(entry.block_repeat_count, c.block_count) << c.path;
  }
}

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

// A count beyond an int is read as atoi wraps it, as always, and told with
// the recording it belongs to and the number used.
TEST(ParseListLine, CountsBeyondAnIntAreUsedWrappedAndTold) {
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
  for (const auto& c : cases) {
    std::string told;
    capture_diagnostics(&told);
    std::string text = c.line;
    ListEntry entry;
    const int result = parse_list_line(text.data(), config, &entry);
    capture_diagnostics(nullptr);
    EXPECT_EQ(told, c.told) << c.line;
    if (result != 0) continue;
    EXPECT_EQ(entry.file_repeat_count, c.file_count) << c.line;
    EXPECT_EQ(entry.block_repeat_count, c.block_count) << c.line;
  }
}

}  // namespace
}  // namespace sigprep
