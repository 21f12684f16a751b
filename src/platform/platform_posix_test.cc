#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/e2e_support.h"
#include "platform/platform.h"

namespace sigprep {
namespace {

namespace fs = std::filesystem;
using e2e::file_exists;
using e2e::read_file;
using e2e::ScratchDir;
using e2e::write_file;

struct Listed {
  std::string name;
  bool is_folder;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> listing(const std::string& folder) {
  std::vector<DirEntry> entries;
  EXPECT_EQ(list_folder(folder, &entries), 0);
  std::vector<Listed> out;
  for (const DirEntry& e : entries) out.push_back({e.name, e.is_folder});
  return out;
}

TEST(ListFolder, StableOrderWithAsciiLettersFolded) {
  ScratchDir dir;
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

TEST(ListFolder, LinksToFoldersAreLeftOutLinksToFilesAreFiles) {
  ScratchDir dir;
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
  ScratchDir dir;
  write_file(dir / "file", "");
  std::vector<DirEntry> entries{{"stale", false}};
  EXPECT_EQ(list_folder(dir / "missing", &entries), -1);
  EXPECT_EQ(list_folder(dir / "file", &entries), -1);
  EXPECT_TRUE(entries.empty());
}

TEST(AbsoluteFolder, FoldsDotsAndSeparatorsWithoutCheckingExistence) {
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
    std::string abs = "unset";
    EXPECT_EQ(absolute_folder(c.in, &abs), 0) << c.in;
    EXPECT_EQ(abs, c.out) << c.in;
  }
}

TEST(MoveNoReplace, MovesButNeverReplaces) {
  ScratchDir dir;
  write_file(dir / "from", "new");
  write_file(dir / "to", "old");
  EXPECT_EQ(move_no_replace(dir / "from", dir / "to"), -1);
  EXPECT_EQ(read_file(dir / "from"), "new");
  EXPECT_EQ(read_file(dir / "to"), "old");

  EXPECT_EQ(move_no_replace(dir / "from", dir / "fresh"), 0);
  EXPECT_FALSE(file_exists(dir / "from"));
  EXPECT_EQ(read_file(dir / "fresh"), "new");

  EXPECT_EQ(move_no_replace(dir / "missing", dir / "other"), -1);
  EXPECT_FALSE(file_exists(dir / "other"));
}

TEST(MoveReplacing, ReplacesAndLeavesNothingOnFailure) {
  ScratchDir dir;
  write_file(dir / "from", "new");
  write_file(dir / "to", "old");
  EXPECT_EQ(move_replacing(dir / "from", dir / "to"), 0);
  EXPECT_FALSE(file_exists(dir / "from"));
  EXPECT_EQ(read_file(dir / "to"), "new");
  EXPECT_EQ(move_replacing(dir / "missing", dir / "to"), -1);
  EXPECT_EQ(read_file(dir / "to"), "new");
}

TEST(FileSizeAndRemove, RegularFilesOnly) {
  ScratchDir dir;
  write_file(dir / "seven", "1234567");
  write_file(dir / "sub/keep", "");
  std::int64_t size = -1;
  ASSERT_EQ(file_size(dir / "seven", &size), 0);
  EXPECT_EQ(size, 7);
  ASSERT_EQ(file_size(dir / "sub/keep", &size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(file_size(dir / "sub", &size), -1);
  EXPECT_EQ(file_size(dir / "missing", &size), -1);

  EXPECT_EQ(remove_file(dir / "seven"), 0);
  EXPECT_FALSE(file_exists(dir / "seven"));
  EXPECT_EQ(remove_file(dir / "seven"), -1);
}

TEST(SameFile, ComparesIdentityNotNames) {
  ScratchDir dir;
  write_file(dir / "a.xtr", "x");
  write_file(dir / "b.xtr", "x");
  fs::create_hard_link(dir / "a.xtr", dir / "hard.xtr");
  fs::create_symlink(dir / "a.xtr", dir / "soft.xtr");
  write_file(dir / "sub/keep", "");

  EXPECT_TRUE(same_file(dir / "a.xtr", dir / "a.xtr"));
  EXPECT_TRUE(same_file(dir / "a.xtr", dir / "sub/../a.xtr"));
  EXPECT_TRUE(same_file(dir / "a.xtr", dir / "hard.xtr"));
  EXPECT_TRUE(same_file(dir / "a.xtr", dir / "soft.xtr"));
  EXPECT_FALSE(same_file(dir / "a.xtr", dir / "b.xtr"));  // equal content, other file
  EXPECT_FALSE(same_file(dir / "a.xtr", dir / "missing"));
  EXPECT_FALSE(same_file(dir / "missing", dir / "missing"));

  FileId a, hard, b;
  ASSERT_EQ(file_identity(dir / "a.xtr", &a), 0);
  ASSERT_EQ(file_identity(dir / "hard.xtr", &hard), 0);
  ASSERT_EQ(file_identity(dir / "b.xtr", &b), 0);
  EXPECT_EQ(a, hard);
  EXPECT_NE(a, b);
  EXPECT_EQ(file_identity(dir / "missing", &b), -1);
}

}  // namespace
}  // namespace sigprep
