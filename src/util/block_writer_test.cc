#include "util/block_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::read_file;
using e2e::ScratchFolder;
using e2e::write_file;

TEST(BlockWriter, AppendsAcrossBlocksAndTracksPosition) {
  ScratchFolder dir;
  BlockWriter out;
  ASSERT_EQ(out.open(dir / "f", "wb+"), 0);
  std::string expected;
  // Pieces that straddle the internal block boundary many times.
  std::string piece(600, '\0');
  for (int i = 0; i < 5000; ++i) {
    for (char& c : piece) c = static_cast<char>('a' + (i + (&c - piece.data())) % 26);
    ASSERT_EQ(out.append(piece.data(), piece.size()), 0);
    expected += piece;
    ASSERT_EQ(out.position(), static_cast<std::int64_t>(expected.size()));
  }
  const std::string big(3 << 20, 'z');  // larger than a block in one call
  ASSERT_EQ(out.append(big.data(), big.size()), 0);
  expected += big;
  // Ranges go out after what is queued, and count in the position.
  ASSERT_EQ(out.append("q", 1), 0);
  const ByteRange ranges[] = {{big.data(), 5}, {piece.data(), 0}, {piece.data() + 1, 3}};
  ASSERT_EQ(out.write_ranges(ranges, 3), 0);
  expected.append("q").append(big, 0, 5).append(piece, 1, 3);
  EXPECT_EQ(out.position(), static_cast<std::int64_t>(expected.size()));
  ASSERT_EQ(out.append("t", 1), 0);
  expected += "t";
  EXPECT_EQ(out.close(), 0);
  EXPECT_EQ(read_file(dir / "f"), expected);
}

TEST(BlockWriter, ModesCreateEmptyOrAppend) {
  ScratchFolder dir;
  write_file(dir / "w", "old");
  write_file(dir / "a", "old");
  BlockWriter w, a, fresh;
  ASSERT_EQ(w.open(dir / "w", "wb+"), 0);
  ASSERT_EQ(a.open(dir / "a", "ab"), 0);
  ASSERT_EQ(fresh.open(dir / "new", "ab"), 0);
  EXPECT_EQ(w.position(), 0);
  EXPECT_EQ(a.position(), 3);  // offsets of appended data count from the file's start
  EXPECT_EQ(fresh.position(), 0);
  w.append("xy", 2);
  a.append("xy", 2);
  EXPECT_EQ(a.position(), 5);
  EXPECT_EQ(w.close() + a.close() + fresh.close(), 0);
  EXPECT_EQ(read_file(dir / "w"), "xy");
  EXPECT_EQ(read_file(dir / "a"), "oldxy");
  EXPECT_TRUE(e2e::file_exists(dir / "new"));
}

TEST(BlockWriter, RefusesFoldersAndMissingParents) {
  ScratchFolder dir;
  BlockWriter out;
  EXPECT_EQ(out.open(dir.path(), "wb+"), -1);
  EXPECT_FALSE(out);
  EXPECT_EQ(out.open(dir / "missing/f", "wb+"), -1);
}

TEST(BlockWriter, TruncateCutsBackAndWritesOnFromThere) {
  ScratchFolder dir;
  BlockWriter out;
  ASSERT_EQ(out.open(dir / "f", "wb+"), 0);
  out.append("keep", 4);
  ASSERT_EQ(out.flush(), 0);
  out.append("drop-this", 9);  // partly flushed, partly buffered
  ASSERT_EQ(out.flush(), 0);
  out.append("and-this", 8);
  ASSERT_EQ(out.truncate(4), 0);
  EXPECT_EQ(out.position(), 4);
  out.append("!", 1);
  EXPECT_EQ(out.close(), 0);
  EXPECT_EQ(read_file(dir / "f"), "keep!");
}

TEST(BlockWriter, FullDiskFailsStickyUntilRepaired) {
  ScratchFolder dir;
  ASSERT_EQ(symlink("/dev/full", (dir / "full").c_str()), 0);
  BlockWriter out;
  ASSERT_EQ(out.open(dir / "full", "wb+"), 0);
  EXPECT_EQ(out.append("abc", 3), 0);  // still buffered: nothing known yet
  EXPECT_EQ(out.flush(), -1);
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error_number(), ENOSPC);  // the reason, for the user
  EXPECT_EQ(out.append("d", 1), -1);
  const ByteRange range{"r", 1};
  EXPECT_EQ(out.write_ranges(&range, 1), -1);
  // A device keeps nothing to cut, so cutting back repairs it.
  EXPECT_EQ(out.truncate(0), 0);
  EXPECT_FALSE(out.failed());
  EXPECT_EQ(out.error_number(), 0);
  EXPECT_EQ(out.write_ranges(&range, 1), -1);
  EXPECT_EQ(out.error_number(), ENOSPC);  // the gathered write tells it too
  EXPECT_EQ(out.truncate(0), 0);
  out.append("e", 1);
  EXPECT_EQ(out.close(), -1);  // the last byte could not be written either
  EXPECT_EQ(out.error_number(), ENOSPC);
}

}  // namespace
}  // namespace sigprep
