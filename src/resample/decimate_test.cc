#include "resample/decimate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::file_exists;
using e2e::read_file;
using e2e::ScratchFolder;
using e2e::write_file;

// A first line (a header) followed by seven data lines d0 .. d6.
const char kSevenAfterHeader[] = "head\nd0\nd1\nd2\nd3\nd4\nd5\nd6\n";

struct DecimateCase {
  const char* label;
  std::string source;
  std::int32_t read_lines;
  std::int32_t resample_index;
  std::string expected;
};

TEST(DecimateLines, KeepsFirstLineAndOneLinePerGroup) {
  const std::string long_line(100000, 'x');
  const DecimateCase cases[] = {
      {"every line kept", kSevenAfterHeader, 1, 0, kSevenAfterHeader},
      {"first of each group", kSevenAfterHeader, 3, 0, "head\nd0\nd3\nd6\n"},
      {"last of each group; short last group gives nothing", kSevenAfterHeader, 3, 2,
       "head\nd2\nd5\n"},
      {"index equal to group length", kSevenAfterHeader, 3, 3, "head\n"},
      {"negative index", kSevenAfterHeader, 3, -1, "head\n"},
      {"group length 0 ends after the first line", kSevenAfterHeader, 0, 0, "head\n"},
      {"negative group length", kSevenAfterHeader, -2, -5, "head\n"},
      {"empty source", "", 3, 0, ""},
      {"one line", "only\n", 3, 0, "only\n"},
      {"one line without line end", "only", 1, 0, "only"},
      {"last line without line end kept as is", "h\na\nb\nc", 1, 0, "h\na\nb\nc"},
      {"last selected line without line end", "h\na\nb\nc", 2, 0, "h\na\nc"},
      {"CR LF endings copied as read", "h\r\na\r\nb\r\n", 2, 1, "h\r\nb\r\n"},
      {"blank lines count as lines", "h\n\nx\n\ny\n", 2, 1, "h\nx\ny\n"},
      // A line is one line whatever its length: a long first data line must
      // not shift the grouping of the lines after it.
      {"long lines are whole lines", "h\n" + long_line + "\nb\nc\n", 2, 0,
       "h\n" + long_line + "\nc\n"},
      {"long first line", long_line + "\na\nb\n", 2, 1, long_line + "\nb\n"},
  };
  for (const DecimateCase& c : cases) {
    ScratchFolder dir;
    write_file(dir / "in.csv", c.source);
    EXPECT_EQ(decimate_lines(dir / "in.csv", dir / "out.csv", c.read_lines, c.resample_index), 0)
        << c.label;
    EXPECT_TRUE(file_exists(dir / "out.csv")) << c.label;
    EXPECT_EQ(read_file(dir / "out.csv"), c.expected) << c.label;
  }
}

TEST(DecimateLines, OverwritesAnExistingDestination) {
  ScratchFolder dir;
  write_file(dir / "in.csv", kSevenAfterHeader);
  write_file(dir / "out.csv", "older and much longer content that must not survive\n");
  EXPECT_EQ(decimate_lines(dir / "in.csv", dir / "out.csv", 4, 1), 0);
  EXPECT_EQ(read_file(dir / "out.csv"), "head\nd1\nd5\n");
}

TEST(DecimateLines, UnreadableSourceCreatesNothing) {
  ScratchFolder dir;
  write_file(dir / "folder/inside.csv", "x\n");
  const std::string sources[] = {dir / "missing.csv", dir / "folder"};
  for (const std::string& source : sources) {
    EXPECT_EQ(decimate_lines(source, dir / "out.csv", 1, 0), -1) << source;
    EXPECT_FALSE(file_exists(dir / "out.csv")) << source;
  }
  // An existing destination is left untouched too.
  write_file(dir / "out.csv", "keep\n");
  EXPECT_EQ(decimate_lines(dir / "missing.csv", dir / "out.csv", 1, 0), -1);
  EXPECT_EQ(read_file(dir / "out.csv"), "keep\n");
}

TEST(DecimateLines, FailsWhenTheCopyCannotBeCompleted) {
  ScratchFolder dir;
  write_file(dir / "in.csv", kSevenAfterHeader);
  // Destination cannot be created.
  EXPECT_EQ(decimate_lines(dir / "in.csv", dir / "no/such/folder/out.csv", 1, 0), -1);
  // Destination accepts the open but no byte of the write.
  EXPECT_EQ(decimate_lines(dir / "in.csv", "/dev/full", 1, 0), -1);
  // Source opens but cannot be read (address 0 of this process is unmapped):
  // the output it was copied into does not stay behind as if it were whole.
  write_file(dir / "out.csv", "an earlier output\n");
  EXPECT_EQ(decimate_lines("/proc/self/mem", dir / "out.csv", 1, 0), -1);
  EXPECT_FALSE(e2e::file_exists(dir / "out.csv"));
  // A link the output was written through is the user's: it stays.
  ASSERT_EQ(symlink("/dev/full", (dir / "full.csv").c_str()), 0);
  EXPECT_EQ(decimate_lines(dir / "in.csv", dir / "full.csv", 1, 0), -1);
  EXPECT_TRUE(e2e::file_exists(dir / "full.csv"));
}

struct SplitCase {
  const char* file_name;
  const char* name;
  const char* extension;
};

TEST(SplitFileName, CutsAtTheLastDot) {
  const SplitCase cases[] = {
      {"walk.csv", "walk", "csv"},
      {"a.b.csv", "a.b", "csv"},
      {"README", "README", ""},
      {".csv", "", "csv"},
      {"trailing.", "trailing", ""},
      {"", "", ""},
      {".", "", ""},
  };
  for (const SplitCase& c : cases) {
    std::string name = "stale", extension = "stale";
    split_file_name(c.file_name, &name, &extension);
    EXPECT_EQ(name, c.name) << c.file_name;
    EXPECT_EQ(extension, c.extension) << c.file_name;
  }
  // Names are formed whole, whatever their length.
  const std::string long_name(5000, 'n');
  std::string name, extension;
  split_file_name(long_name + "." + long_name, &name, &extension);
  EXPECT_EQ(name, long_name);
  EXPECT_EQ(extension, long_name);
}

bool is_folder(const std::string& path) { return std::filesystem::is_directory(path); }

TEST(MakeFolderChain, CreatesEveryPrefixFromTheRoot) {
  ScratchFolder dir;
  ASSERT_EQ(dir.path().front(), '/');
  // The absolute chain starts at the root: the scratch folder's own
  // ancestors already exist, the three below it are created.
  make_folder_chain(dir / "out/a/b");
  EXPECT_TRUE(is_folder(dir / "out/a/b"));
  // Doubled and trailing separators make no empty-named folder.
  make_folder_chain(dir / "out//c///d/");
  EXPECT_TRUE(is_folder(dir / "out/c/d"));
  // Again on an existing chain: nothing changes.
  write_file(dir / "out/a/b/kept.txt", "kept\n");
  make_folder_chain(dir / "out/a/b");
  EXPECT_EQ(read_file(dir / "out/a/b/kept.txt"), "kept\n");
}

TEST(MakeDestinationFolder, CreatesTheFolderAloneWithoutParents) {
  ScratchFolder dir;
  make_destination_folder(dir / "missing/out");
  EXPECT_FALSE(is_folder(dir / "missing"));
  make_destination_folder(dir / "out");
  EXPECT_TRUE(is_folder(dir / "out"));
}

TEST(MakeFolderChain, RefusalsAreSilent) {
  ScratchFolder dir;
  write_file(dir / "file", "x\n");
  // A piece that is a file: nothing below it can be made, and that is no error.
  make_folder_chain(dir / "file/sub");
  EXPECT_FALSE(is_folder(dir / "file/sub"));
  EXPECT_EQ(read_file(dir / "file"), "x\n");
}

}  // namespace
}  // namespace sigprep
