#include "util/file_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::file_exists;
using e2e::read_file;
using e2e::ScratchFolder;
using e2e::write_file;

// Bytes 0..255 repeated past several copy blocks, with an odd tail.
std::string binary_content() {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  return bytes;
}

TEST(CopyFile, CopiesEveryByteAndEmptiesALongerTarget) {
  ScratchFolder dir;
  const std::string content = binary_content();
  write_file(dir / "src.xtr", content);
  write_file(dir / "dst.xtr", std::string(400000, 'x'));
  EXPECT_EQ(copy_file(dir / "src.xtr", dir / "dst.xtr"), 0);
  EXPECT_EQ(read_file(dir / "dst.xtr"), content);

  write_file(dir / "empty.ytr", "");
  EXPECT_EQ(copy_file(dir / "empty.ytr", dir / "dst.xtr"), 0);
  EXPECT_TRUE(file_exists(dir / "dst.xtr"));
  EXPECT_EQ(read_file(dir / "dst.xtr"), "");
}

TEST(CopyFile, FailsWithoutHarmingEitherFile) {
  ScratchFolder dir;
  write_file(dir / "src.lst", "a.csv\n");
  write_file(dir / "dst.lst", "kept\n");
  // Missing source: the target is not touched.
  EXPECT_EQ(copy_file(dir / "absent.lst", dir / "dst.lst"), -1);
  EXPECT_EQ(read_file(dir / "dst.lst"), "kept\n");
  // The same file under two names would be emptied before it is read.
  ASSERT_EQ(link((dir / "src.lst").c_str(), (dir / "alias.lst").c_str()), 0);
  EXPECT_EQ(copy_file(dir / "src.lst", dir / "alias.lst"), -1);
  EXPECT_EQ(copy_file(dir / "src.lst", dir / "src.lst"), -1);
  EXPECT_EQ(read_file(dir / "src.lst"), "a.csv\n");
  // A target folder cannot be written; a source folder cannot be read.
  write_file(dir / "folder/inner", "");
  EXPECT_EQ(copy_file(dir / "src.lst", dir / "folder"), -1);
  EXPECT_EQ(copy_file(dir / "folder", dir / "dst.lst"), -1);
}

TEST(CopyFile, FullDeviceIsAFailedCopy) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ScratchFolder dir;
  // Smaller than any stream buffer: the failure only shows when flushing.
  write_file(dir / "small.lst", "a.csv\n");
  EXPECT_EQ(copy_file(dir / "small.lst", "/dev/full"), -1);
  write_file(dir / "large.xtr", binary_content());
  EXPECT_EQ(copy_file(dir / "large.xtr", "/dev/full"), -1);
}

}  // namespace
}  // namespace sigprep
