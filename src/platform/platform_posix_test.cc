/*
 * Tests of the POSIX platform layer: each test builds files in a scratch folder, calls the
 * platform functions, and checks both their results and what is left on disk afterwards. The two
 * no-replace moves, the renameat2 path and the link-and-unlink fallback, run through one
 * parameterized suite so they are held to the same promises. The lock tests use two FileLock
 * objects in one process: flock locks belong to separate opens, so they conflict as two processes
 * would. Checks that depend on permissions are skipped for root, which passes them all.
 */
#include "platform/platform_posix.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scratch_files.h"
#include "util/file_handle.h"

namespace sigprep {
namespace {

namespace fs = std::filesystem;
using e2e::file_exists;
using e2e::read_file;
using e2e::ScratchFolder;
using e2e::write_file;

// A comparable copy of FolderEntry, so that a whole listing is checked with one EXPECT_EQ and a
// mismatch shows every entry.
struct Listed {
  std::string name;
  bool is_folder;
  bool operator==(const Listed&) const = default;
};

// Lists `folder` and records a failed listing as a test failure; the returned vector is then
// empty.
std::vector<Listed> listing(const std::string& folder) {
  std::vector<FolderEntry> entries;
  EXPECT_EQ(list_folder(folder, &entries), 0);
  std::vector<Listed> out;
  for (const FolderEntry& e : entries) out.push_back({e.name, e.is_folder});
  return out;
}

// Worked order: '.' sorts before '_', and '_' sorts before the letters. "a" comes before "A.csv"
// because it is a shorter prefix. "A.csv" and "a.csv" are equal after folding, so byte order puts
// upper case first. "a.csv" comes before "ab" because '.' sorts before 'b'. "Z1" is last as 'z'. A
// leading dot is kept; only "." and ".." are dropped.
TEST(ListFolder, StableOrderWithAsciiLettersFolded) {
  ScratchFolder dir;
  for (const char* name : {"c.csv", "B.csv", "a.csv", "_x", "a", "ab", "A.csv", ".hidden", "Z1"})
    write_file(dir / name, "");
  fs::create_directory(dir / "b");
  EXPECT_EQ(listing(dir.path()), (std::vector<Listed>{{".hidden", false},
                                                      {"_x", false},
                                                      {"a", false},
                                                      {"A.csv", false},  // tie: byte order
                                                      {"a.csv", false},
                                                      {"ab", false},
                                                      {"b", true},
                                                      {"B.csv", false},
                                                      {"c.csv", false},
                                                      {"Z1", false}}));
}

// "loop" and "real/up" are links to folders, so both are dropped; the cycle through "up" would
// otherwise let a walk go on for ever. "g.csv" reaches a file, and the dangling "h.csv" fails the
// following fstatat, so it is not taken for a folder and counts as a file.
TEST(ListFolder, LinksToFoldersAreLeftOutLinksToFilesAreFiles) {
  ScratchFolder dir;
  write_file(dir / "real/r.csv", "");
  write_file(dir / "f.csv", "");
  fs::create_directory_symlink(dir / "real", dir / "loop");
  fs::create_directory_symlink(dir.path(), dir / "real/up");  // a cycle back to the top
  fs::create_symlink(dir / "f.csv", dir / "g.csv");
  fs::create_symlink(dir / "gone.csv", dir / "h.csv");  // dangling: not a folder
  EXPECT_EQ(
      listing(dir.path()),
      (std::vector<Listed>{{"f.csv", false}, {"g.csv", false}, {"h.csv", false}, {"real", true}}));
  EXPECT_EQ(listing(dir / "real"), (std::vector<Listed>{{"r.csv", false}}));
}

TEST(ListFolder, UnreadableFolderFails) {
  ScratchFolder dir;
  write_file(dir / "file", "");
  // Filled beforehand to show that list_folder clears the vector first, so even a failed call
  // leaves no stale entries.
  std::vector<FolderEntry> entries{{"stale", false}};
  EXPECT_EQ(list_folder(dir / "missing", &entries), -1);
  // A regular file is not a folder: opendir refuses it, so the call fails in the same way as for a
  // missing name.
  EXPECT_EQ(list_folder(dir / "file", &entries), -1);
  EXPECT_TRUE(entries.empty());
}

TEST(AbsoluteFolder, FoldsDotsAndSeparatorsWithoutCheckingExistence) {
  // Relative inputs are checked against the real working folder, whatever it is when the test
  // runs.
  const std::string cwd = fs::current_path().string();
  const std::string cwd_parent = fs::current_path().parent_path().string();
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"/", "/"},
      {"/..", "/"},
      {"/tmp/..", "/"},
      {"/tmp/../", "/"},
      {"/a//b///c/", "/a/b/c"},
      {"/a/./b/../c/.", "/a/c"},
      {"/no/such/folder", "/no/such/folder"},
      {".", cwd},
      {"./", cwd},
      {"rel/../x//y/", cwd + "/x/y"},
      {"..", cwd_parent},
  };
  for (const Case& c : cases) {
    // Preset so that a call that returns 0 without writing would show up in the comparison.
    std::string abs = "unset";
    EXPECT_EQ(absolute_folder(c.in, &abs), 0) << c.in;
    EXPECT_EQ(abs, c.out) << c.in;
  }
}

// The rename that refuses to replace, and the link-and-unlink fallback used
// where the kernel or file system lacks it, keep the same promises.
struct Mover {
  // Shown in the generated test names (through the lambda given to the instantiation) and in
  // failure output through PrintTo.
  const char* name;
  // Both movers share this signature, so one test body can check either of them.
  int (*move)(const std::string& from, const std::string& to);
  friend void PrintTo(const Mover& mover, std::ostream* out) { *out << mover.name; }
};

class MoveNoReplace : public ::testing::TestWithParam<Mover> {};

TEST_P(MoveNoReplace, MovesButNeverReplaces) {
  const auto move = GetParam().move;
  ScratchFolder dir;
  write_file(dir / "from", "new");
  write_file(dir / "to", "old");
  // "to" exists. renameat2 with RENAME_NOREPLACE and link() both refuse it, and neither file
  // changes.
  EXPECT_EQ(move(dir / "from", dir / "to"), -1);
  EXPECT_EQ(read_file(dir / "from"), "new");
  EXPECT_EQ(read_file(dir / "to"), "old");

  EXPECT_EQ(move(dir / "from", dir / "fresh"), 0);
  EXPECT_FALSE(file_exists(dir / "from"));
  EXPECT_EQ(read_file(dir / "fresh"), "new");

  // The rename path fails at the lstat of `from`; the link fallback fails at link(). Neither
  // creates `to`.
  EXPECT_EQ(move(dir / "missing", dir / "other"), -1);
  EXPECT_FALSE(file_exists(dir / "other"));
}

TEST_P(MoveNoReplace, NeverMovesAFolder) {
  const auto move = GetParam().move;
  ScratchFolder dir;
  write_file(dir / "sub/kept", "k");
  // The rename path refuses at its lstat check, and the fallback because link() never takes a
  // folder; either way the folder and its contents stay.
  EXPECT_EQ(move(dir / "sub", dir / "moved"), -1);
  EXPECT_EQ(read_file(dir / "sub/kept"), "k");
  EXPECT_FALSE(file_exists(dir / "moved"));
}

// The lambda turns each Mover's name into the instance suffix, so the tests are named …/Rename and
// …/Link.
INSTANTIATE_TEST_SUITE_P(RenameAndFallback, MoveNoReplace,
                         ::testing::Values(Mover{"Rename", &move_no_replace},
                                           Mover{"Link", &posix::move_no_replace_by_link}),
                         [](const auto& info) { return std::string(info.param.name); });

// The moves of an append: its new list set aside under a name that may be
// left over from an earlier run, and removed once the append is done.
TEST(MoveNoReplace, NeverReplacesALeftOverTemporaryList) {
  ScratchFolder dir;
  write_file(dir / "new.lst", "new\n");
  write_file(dir / "new.lst.tmp", "left over\n");
  // A leftover name blocks the move: the new list stays where it was and the leftover is
  // untouched, rather than being silently overwritten.
  EXPECT_EQ(move_no_replace(dir / "new.lst", dir / "new.lst.tmp"), -1);
  EXPECT_EQ(read_file(dir / "new.lst"), "new\n");
  EXPECT_EQ(read_file(dir / "new.lst.tmp"), "left over\n");

  ASSERT_EQ(remove_file(dir / "new.lst.tmp"), 0);
  EXPECT_FALSE(file_exists(dir / "new.lst.tmp"));
  // A second removal of the same name fails, because unlink has nothing left to remove.
  EXPECT_EQ(remove_file(dir / "new.lst.tmp"), -1);
  EXPECT_EQ(move_no_replace(dir / "new.lst", dir / "new.lst.tmp"), 0);
  EXPECT_FALSE(file_exists(dir / "new.lst"));
  EXPECT_EQ(read_file(dir / "new.lst.tmp"), "new\n");
  // The source was moved away already, so this move fails at the source and creates nothing.
  EXPECT_EQ(move_no_replace(dir / "new.lst", dir / "other.lst"), -1);  // nothing to move
}

TEST(RemoveFile, RemovesNamesNeverFolders) {
  ScratchFolder dir;
  write_file(dir / "a", "x");
  write_file(dir / "target", "t");
  fs::create_symlink(dir / "target", dir / "link");
  write_file(dir / "sub/kept", "");
  EXPECT_EQ(remove_file(dir / "a"), 0);
  EXPECT_FALSE(file_exists(dir / "a"));
  EXPECT_EQ(remove_file(dir / "link"), 0);  // the link goes, its target stays
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_file(dir / "target"), "t");
  EXPECT_EQ(remove_file(dir / "a"), -1);
  // unlink refuses a folder, even one with files in it, and the contents survive.
  EXPECT_EQ(remove_file(dir / "sub"), -1);
  EXPECT_TRUE(file_exists(dir / "sub/kept"));
}

TEST(FileInfo, KindsSizesAndIdentityByNameLinkAndStream) {
  ScratchFolder dir;
  write_file(dir / "f", "12345");
  write_file(dir / "sub/x", "");
  fs::create_symlink(dir / "f", dir / "link");
  // A FIFO has no branch of its own in info_of, so it falls through to FileKind::other below.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

  FileInfo info;
  ASSERT_EQ(file_info(dir / "f", &info), 0);
  EXPECT_EQ(info.kind, FileKind::regular);
  EXPECT_EQ(info.size, 5);
  FileId id;
  ASSERT_EQ(file_identity(dir / "f", &id), 0);
  EXPECT_EQ(info.id, id);

  FileInfo through_link;
  ASSERT_EQ(file_info(dir / "link", &through_link), 0);  // follows the link
  EXPECT_EQ(through_link.kind, FileKind::regular);
  EXPECT_EQ(through_link.id, id);
  // lstat reports the name itself, while the file_info call above followed the link to its target.
  ASSERT_EQ(link_info(dir / "link", &info), 0);  // the name itself
  EXPECT_EQ(info.kind, FileKind::link);
  ASSERT_EQ(link_info(dir / "f", &info), 0);
  EXPECT_EQ(info.kind, FileKind::regular);

  ASSERT_EQ(file_info(dir / "sub", &info), 0);
  EXPECT_EQ(info.kind, FileKind::folder);
  ASSERT_EQ(file_info("/dev/null", &info), 0);
  EXPECT_EQ(info.kind, FileKind::character_device);
  ASSERT_EQ(file_info(dir / "fifo", &info), 0);
  EXPECT_EQ(info.kind, FileKind::other);
  EXPECT_EQ(file_info(dir / "missing", &info), -1);
  EXPECT_EQ(link_info(dir / "missing", &info), -1);

  // The stream form uses fstat on the stream's descriptor, so it reaches the same file identity as
  // the name.
  FileHandle fp = open_file(dir / "f", "rb");
  ASSERT_TRUE(fp);
  ASSERT_EQ(file_info(fp.get(), &info), 0);
  EXPECT_EQ(info.kind, FileKind::regular);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.id, id);
}

TEST(StreamFile, TruncateSeekAndPositionBeyondTwoGigabytes) {
  ScratchFolder dir;
  FileHandle fp = open_file(dir / "f", "wb+");
  ASSERT_TRUE(fp);
  ASSERT_EQ(std::fwrite("keep-drop", 1, 9, fp.get()), 9u);
  // Flushed first: truncate_file works on the descriptor and leaves the stream's buffer alone.
  ASSERT_EQ(std::fflush(fp.get()), 0);
  EXPECT_EQ(file_position(fp.get()), 9);
  ASSERT_EQ(truncate_file(fp.get(), 4), 0);
  // The truncation does not move the stream's position, which is still 9. Without this seek the
  // "!" would land at 9, and the bytes from 4 to 8 would read back as zeros.
  ASSERT_EQ(seek_file(fp.get(), 4), 0);
  EXPECT_EQ(file_position(fp.get()), 4);
  ASSERT_EQ(std::fwrite("!", 1, 1, fp.get()), 1u);
  ASSERT_EQ(std::fflush(fp.get()), 0);
  EXPECT_EQ(read_file(dir / "f"), "keep!");

  // Offsets past what 32 bits hold (the file grows sparse, no disk used).
  const std::int64_t far = (std::int64_t{3} << 30) + 7;
  // far is 3 × 2^30 + 7 = 3221225479 bytes. Extending to it and then seeking there proves the
  // offsets pass through off_t and fseeko without being cut to 32 bits.
  ASSERT_EQ(truncate_file(fp.get(), far), 0);
  ASSERT_EQ(seek_file(fp.get(), far), 0);
  EXPECT_EQ(file_position(fp.get()), far);
  FileInfo info;
  ASSERT_EQ(file_info(fp.get(), &info), 0);
  EXPECT_EQ(info.size, far);
  // Cut back to 5 bytes so the content read back is "keep!" once more.
  ASSERT_EQ(truncate_file(fp.get(), 5), 0);
  ASSERT_EQ(close_file_checked(fp), 0);
  EXPECT_EQ(read_file(dir / "f"), "keep!");

  FileHandle device = open_file("/dev/null", "wb");
  ASSERT_TRUE(device);
  EXPECT_EQ(truncate_file(device.get(), 0), -1);  // a device has nothing to cut
}

TEST(IsTerminal, FilesAreNotTerminals) {
  ScratchFolder dir;
  FileHandle fp = open_file(dir / "f", "wb");
  ASSERT_TRUE(fp);
  EXPECT_FALSE(is_terminal(fp.get()));
  FileHandle device = open_file("/dev/null", "rb");
  ASSERT_TRUE(device);
  EXPECT_FALSE(is_terminal(device.get()));  // a character device, but no terminal
}

// Reads until read returns 0 (end of file) or -1; either ends the string.
std::string read_all(OsFile& file) {
  std::string out;
  char block[4];  // smaller than the content: several reads
  // A 4-byte block forces several reads for 6-byte contents, which checks that the position
  // advances between calls.
  for (std::int64_t n; (n = file.read(block, sizeof block)) > 0;) out.append(block, n);
  return out;
}

TEST(OsFile, WriteModesAsTheCStreamModes) {
  ScratchFolder dir;
  write_file(dir / "w", "old");
  write_file(dir / "a", "old");
  OsFile w, a, fresh;
  // Default mode is O_TRUNC, so "old" is gone before "xy" is written.
  ASSERT_EQ(w.open_for_writing(dir / "w", {}), 0);
  ASSERT_EQ(a.open_for_writing(dir / "a", {.append = true}), 0);
  ASSERT_EQ(fresh.open_for_writing(dir / "new", {.read_too = true}), 0);
  EXPECT_EQ(w.write_all("xy", 2), 0);
  EXPECT_EQ(a.write_all("xy", 2), 0);
  // O_APPEND moves every write to the end of the file, so the "z" lands after "oldxy" rather than
  // at 0.
  EXPECT_EQ(a.seek(0), 0);  // appending ignores the position
  EXPECT_EQ(a.write_all("z", 1), 0);
  // The sum is 0 only when all three closes succeed.
  EXPECT_EQ(w.close() + a.close() + fresh.close(), 0);
  EXPECT_FALSE(w);
  EXPECT_EQ(read_file(dir / "w"), "xy");
  EXPECT_EQ(read_file(dir / "a"), "oldxyz");
  EXPECT_EQ(read_file(dir / "new"), "");

  // Write-only permission: plain writing opens, reading too is refused.
  if (geteuid() != 0) {  // root reads anything
    write_file(dir / "wo", "");
    fs::permissions(dir / "wo", fs::perms::owner_write);
    // open_for_writing closes the file already held by w before opening the new one.
    EXPECT_EQ(w.open_for_writing(dir / "wo", {}), 0);
    // read_too asks for O_RDWR, which needs read permission; owner_write alone refuses it.
    EXPECT_EQ(a.open_for_writing(dir / "wo", {.read_too = true}), -1);
  }
  // O_CREAT makes the file but not a missing folder above it.
  EXPECT_EQ(w.open_for_writing(dir / "missing/f", {}), -1);
}

TEST(OsFile, WritesRangesInTurn) {
  ScratchFolder dir;
  // Overlapping ranges of 0 to 7 bytes, more than one system call takes.
  const std::string source = "abcdefghijklmnopqrstuvwxyz";
  std::vector<ByteRange> ranges;
  std::string expected;
  // 3000 ranges is more than the 1024 taken per call, so the write needs three batches: 1024, 1024
  // and 952. The sizes cycle 0 to 7, so there are zero-byte ranges too, and the total is 375 × 28
  // = 10500 bytes. The largest start plus size is 18 + 7 = 25, which stays inside the 26 letters.
  for (int i = 0; i < 3000; ++i) {
    const std::size_t at = static_cast<std::size_t>(i % 19), size = static_cast<std::size_t>(i % 8);
    ranges.push_back({source.data() + at, size});
    expected.append(source, at, size);
  }
  OsFile file;
  ASSERT_EQ(file.open_for_writing(dir / "all", {}), 0);
  EXPECT_EQ(file.write_all_ranges(ranges.data(), ranges.size()), 0);
  // A count of zero skips the loop entirely and succeeds without a system call.
  EXPECT_EQ(file.write_all_ranges(ranges.data(), 0), 0);
  EXPECT_EQ(file.close(), 0);
  EXPECT_TRUE(read_file(dir / "all") == expected);

  // A file size limit inside a range: the write stops short, the call
  // fails, and the file holds exactly the bytes before the limit.
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 5001;
  // SIGXFSZ is ignored so that passing the limit yields a short write or EFBIG instead of killing
  // the test process.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  // 5001 bytes is well short of the 10500 to be written, so the limit is reached partway through
  // the first batch.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ASSERT_EQ(file.open_for_writing(dir / "limited", {}), 0);
  const int result = file.write_all_ranges(ranges.data(), ranges.size());
  file.close();
  // The limit and the handler are restored before the checks, so that a failed expectation cannot
  // leave them changed for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(read_file(dir / "limited") == expected.substr(0, 5001));
}

TEST(OsFile, ReadsTruncatesSeeksAndMoves) {
  ScratchFolder dir;
  OsFile file;
  ASSERT_EQ(file.open_for_writing(dir / "f", {.read_too = true}), 0);
  ASSERT_EQ(file.write_all("0123456789", 10), 0);
  // The file is cut from 10 to 6 bytes, so reading from offset 2 yields "2345".
  ASSERT_EQ(file.truncate(6), 0);
  ASSERT_EQ(file.seek(2), 0);
  EXPECT_EQ(read_all(file), "2345");
  FileInfo info;
  ASSERT_EQ(file.info(&info), 0);
  EXPECT_EQ(info.kind, FileKind::regular);
  EXPECT_EQ(info.size, 6);

  // Moving hands over the descriptor and its position, which is at the end after the read, hence
  // the seek to 0 below.
  OsFile moved(std::move(file));
  EXPECT_FALSE(file);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved.seek(0), 0);
  EXPECT_EQ(read_all(moved), "012345");
  OsFile target;
  ASSERT_EQ(target.open_for_reading("/dev/null"), 0);
  // Move assignment closes /dev/null before it takes over the other descriptor, and the source is
  // left with nothing open.
  target = std::move(moved);  // the open target is closed first
  EXPECT_FALSE(moved);
  ASSERT_EQ(target.seek(4), 0);
  EXPECT_EQ(read_all(target), "45");
  EXPECT_EQ(target.close(), 0);
  // close on an object with nothing open returns 0, so a second close, or the destructor's close,
  // is harmless.
  EXPECT_EQ(target.close(), 0);  // nothing open: nothing to do

  OsFile reader;
  EXPECT_EQ(reader.open_for_reading(dir / "missing"), -1);
  EXPECT_FALSE(reader);
}

TEST(OsFile, OpeningAFifoForReadingNeverWaits) {
  ScratchFolder dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  OsFile file;
  // Without a writer, a plain open would wait here for ever.
  ASSERT_EQ(file.open_for_reading(dir / "fifo"), 0);
  FileInfo info;
  ASSERT_EQ(file.info(&info), 0);
  EXPECT_EQ(info.kind, FileKind::other);
}

TEST(MoveReplacing, ReplacesAndLeavesNothingOnFailure) {
  ScratchFolder dir;
  write_file(dir / "from", "new");
  write_file(dir / "to", "old");
  EXPECT_EQ(move_replacing(dir / "from", dir / "to"), 0);
  EXPECT_FALSE(file_exists(dir / "from"));
  EXPECT_EQ(read_file(dir / "to"), "new");
  // A failed rename leaves the existing target as it was.
  EXPECT_EQ(move_replacing(dir / "missing", dir / "to"), -1);
  EXPECT_EQ(read_file(dir / "to"), "new");
}

TEST(FileSizeAndRemove, RegularFilesOnly) {
  ScratchFolder dir;
  write_file(dir / "seven", "1234567");
  write_file(dir / "sub/keep", "");
  std::int64_t size = -1;
  ASSERT_EQ(file_size(dir / "seven", &size), 0);
  EXPECT_EQ(size, 7);
  ASSERT_EQ(file_size(dir / "sub/keep", &size), 0);
  // An empty file gives a size of 0 with a result of 0, which is distinct from the -1 returned for
  // a folder or a missing name.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(file_size(dir / "sub", &size), -1);
  EXPECT_EQ(file_size(dir / "missing", &size), -1);

  EXPECT_EQ(remove_file(dir / "seven"), 0);
  EXPECT_FALSE(file_exists(dir / "seven"));
  EXPECT_EQ(remove_file(dir / "seven"), -1);
}

// Asked without opening, so nothing is created: what an open for writing
// would say, by the error the open would give.
TEST(MayWriteFile, AnswersAsAnOpenForWritingWouldWithoutCreating) {
  ScratchFolder dir;
  write_file(dir / "file", "kept");
  fs::create_directories(dir / "folder");
  const struct {
    const char* name;
    int error;  // 0: may be written
  } cases[] = {
      {"file", 0}, {"new", 0}, {"folder", EISDIR}, {"nodir/new", ENOENT}, {"file/new", ENOTDIR},
  };
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_EQ(may_write_file(dir / c.name, &error), c.error == 0 ? 0 : -1) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  EXPECT_EQ(read_file(dir / "file"), "kept");
  EXPECT_FALSE(file_exists(dir / "new"));
  if (geteuid() != 0) {  // root may write anywhere
    // With mode 0500 the folder may be searched but not added to, so the W_OK | X_OK check on it
    // gives EACCES.
    ASSERT_EQ(chmod((dir / "folder").c_str(), 0500), 0);
    int error = 0;
    EXPECT_EQ(may_write_file(dir / "folder/new", &error), -1);
    EXPECT_EQ(error, EACCES);
    // Gives write permission back once the check is done.
    chmod((dir / "folder").c_str(), 0700);
  }
}

TEST(SameFile, ComparesIdentityNotNames) {
  ScratchFolder dir;
  write_file(dir / "a.xtr", "x");
  write_file(dir / "b.xtr", "x");
  fs::create_hard_link(dir / "a.xtr", dir / "hard.xtr");
  fs::create_symlink(dir / "a.xtr", dir / "soft.xtr");
  write_file(dir / "sub/keep", "");

  EXPECT_TRUE(same_file(dir / "a.xtr", dir / "a.xtr"));
  // stat resolves "sub/.." itself, so a different spelling of the path reaches the same device and
  // inode.
  EXPECT_TRUE(same_file(dir / "a.xtr", dir / "sub/../a.xtr"));
  EXPECT_TRUE(same_file(dir / "a.xtr", dir / "hard.xtr"));
  EXPECT_TRUE(same_file(dir / "a.xtr", dir / "soft.xtr"));
  EXPECT_FALSE(same_file(dir / "a.xtr", dir / "b.xtr"));  // equal content, other file
  EXPECT_FALSE(same_file(dir / "a.xtr", dir / "missing"));
  // Two missing names are never the same file, because file_identity fails before any comparison
  // is made.
  EXPECT_FALSE(same_file(dir / "missing", dir / "missing"));

  FileId a, hard, b;
  ASSERT_EQ(file_identity(dir / "a.xtr", &a), 0);
  ASSERT_EQ(file_identity(dir / "hard.xtr", &hard), 0);
  ASSERT_EQ(file_identity(dir / "b.xtr", &b), 0);
  EXPECT_EQ(a, hard);
  EXPECT_NE(a, b);
  EXPECT_EQ(file_identity(dir / "missing", &b), -1);
}

// Locks of one file from two holders (two opens, as two processes would
// hold them): readers share, a writer excludes, the writer's id is noted.
TEST(FileLock, SharedLocksShareAndAnExclusiveOneExcludes) {
  ScratchFolder dir;
  const std::string path = dir / ".set.sigprep-lock";
  int error = 0;
  FileLock a, b;
  EXPECT_EQ(a.acquire(path, LockKind::kShared, false, true, &error), 0);
  EXPECT_EQ(b.acquire(path, LockKind::kShared, false, true, &error), 0);
  FileLock writer;
  // Not waiting: flock reports EWOULDBLOCK, which acquire turns into 1, and the descriptor is
  // closed again.
  EXPECT_EQ(writer.acquire(path, LockKind::kExclusive, false, true, &error), 1);
  a.release();
  b.release();
  EXPECT_EQ(writer.acquire(path, LockKind::kExclusive, false, true, &error), 0);
  // The exclusive holder wrote its process id, padded to a fixed width, into the lock file; strtol
  // skips the leading spaces.
  EXPECT_EQ(lock_holder(path), current_process_id());
  EXPECT_EQ(a.acquire(path, LockKind::kShared, false, true, &error), 1);
  // A refused acquire keeps nothing open, so held() is false.
  EXPECT_FALSE(a.held());
  writer.release();
  EXPECT_EQ(a.acquire(path, LockKind::kShared, false, true, &error), 0);
  // A missing lock file is not made for a reader that may not make it.
  FileLock none;
  // Without create the file is opened read-only without O_CREAT, so the missing name fails with
  // ENOENT and is not made.
  EXPECT_EQ(none.acquire(dir / "missing", LockKind::kShared, false, false, &error), -1);
  EXPECT_FALSE(file_exists(dir / "missing"));
}

}  // namespace
}  // namespace sigprep
