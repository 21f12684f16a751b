#include "util/folder_walk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::ScratchFolder;
using e2e::write_file;

// Records every visit as the path relative to the walked folder, and checks
// that the bare name handed over is the last part of the path.
struct Visits {
  std::string root;
  std::vector<std::string> seen;
  int calls = 0;

  // The visitor handed to the walk.
  auto recorder() {
    return [this](const std::string& full_path, const std::string& file_name) {
      ++calls;
      EXPECT_EQ(full_path.compare(0, root.size(), root), 0) << full_path;
      EXPECT_EQ(full_path.substr(full_path.size() - file_name.size()), file_name) << full_path;
      seen.push_back(full_path.substr(root.size()));
      return -1;  // a visitor's result, failure included, must not shorten the walk
    };
  }
};

std::vector<std::string> walk(const std::string& folder, const char* selector, bool recursive,
                              const FileId* excluded = nullptr) {
  Visits visits;
  visits.root = folder + "/";
  walk_folder(folder, selector, recursive, visits.recorder(), excluded);
  return visits.seen;
}

using Paths = std::vector<std::string>;

// a.csv, c.csv, x.txt; sub/b.csv; data.csv/ (a folder whose name matches)
// holding d.csv and deeper/e.csv; other/ holding f.CSV.
class WalkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.csv", "c.csv", "x.txt", "sub/b.csv", "data.csv/d.csv",
                             "data.csv/deeper/e.csv", "other/f.CSV", "other/g.dat"}) {
      write_file(dir / name, "1,2,3\n");
    }
  }
  ScratchFolder dir;
};

TEST_F(WalkTree, RecursiveWithSelectorTakesFilesOfAFolderBeforeItsSubFolders) {
  EXPECT_EQ(walk(dir.path(), "*.csv", true),
            (Paths{"a.csv", "c.csv", "data.csv/d.csv", "data.csv/deeper/e.csv", "other/f.CSV",
                   "sub/b.csv"}));
}

TEST_F(WalkTree, RecursiveWithSelectorSearchesEveryFolderButNeverVisitsOne) {
  // "data*" matches the folder data.csv only: it is searched, not visited.
  EXPECT_EQ(walk(dir.path(), "data*", true), Paths{});
  EXPECT_EQ(walk(dir.path(), "?.csv", true),
            (Paths{"a.csv", "c.csv", "data.csv/d.csv", "data.csv/deeper/e.csv", "other/f.CSV",
                   "sub/b.csv"}));
  EXPECT_EQ(walk(dir.path(), "e.*", true), Paths{"data.csv/deeper/e.csv"});
}

TEST_F(WalkTree, FlatWalkNeverEntersAFolder) {
  EXPECT_EQ(walk(dir.path(), "*.csv", false), (Paths{"a.csv", "c.csv"}));
  EXPECT_EQ(walk(dir.path(), nullptr, false), (Paths{"a.csv", "c.csv", "x.txt"}));
  EXPECT_EQ(walk(dir.path(), "data*", false), Paths{});
}

TEST_F(WalkTree, RecursiveWithoutSelectorInterleavesFilesAndFolders) {
  EXPECT_EQ(walk(dir.path(), nullptr, true),
            (Paths{"a.csv", "c.csv", "data.csv/d.csv", "data.csv/deeper/e.csv", "other/f.CSV",
                   "other/g.dat", "sub/b.csv", "x.txt"}));
}

TEST(Walk, SubFolderFilesComeAtTheFolderPlaceWithoutSelector) {
  ScratchFolder dir;
  for (const char* name : {"a.csv", "b/x.csv", "c.csv"}) write_file(dir / name, "");
  EXPECT_EQ(walk(dir.path(), nullptr, true), (Paths{"a.csv", "b/x.csv", "c.csv"}));
  EXPECT_EQ(walk(dir.path(), "*.csv", true), (Paths{"a.csv", "c.csv", "b/x.csv"}));
}

TEST(Walk, NullVisitorAndMissingFolder) {
  ScratchFolder dir;
  write_file(dir / "a.csv", "");
  // No walk without a visitor: a null one does not even convert.
  static_assert(!std::is_convertible_v<std::nullptr_t, FileVisitor>);
  static_assert(!std::is_constructible_v<FileVisitor, std::nullptr_t>);

  Visits visits;
  visits.root = dir / "missing/";
  for (bool recursive : {false, true}) {
    for (const char* selector : {static_cast<const char*>(nullptr), "*"}) {
      walk_folder(dir / "missing", selector, recursive, visits.recorder());
    }
  }
  // A file given as the folder holds nothing to walk either.
  walk_folder(dir / "a.csv", "*", true, visits.recorder());
  EXPECT_EQ(visits.calls, 0);
}

TEST(Walk, FolderWithTrailingSeparatorGivesDoubledSeparator) {
  ScratchFolder dir;
  write_file(dir / "a.csv", "");
  write_file(dir / "sub/b.csv", "");
  Visits visits;
  visits.root = dir.path() + "//";
  walk_folder(dir.path() + "/", "*.csv", true, visits.recorder());
  // Only the separator after the given folder doubles; deeper ones are single.
  EXPECT_EQ(visits.seen, (Paths{"a.csv", "sub/b.csv"}));
}

TEST(Walk, ExcludedFolderIsNeverEntered) {
  ScratchFolder dir;
  for (const char* name : {"a.csv", "out/old.csv", "out/deep/o.csv", "sub/b.csv", "sub/out/c.csv"})
    write_file(dir / name, "");
  FileId out;
  ASSERT_EQ(file_identity(dir / "out", &out), 0);
  EXPECT_EQ(walk(dir.path(), "*.csv", true, &out), (Paths{"a.csv", "sub/b.csv", "sub/out/c.csv"}));
  EXPECT_EQ(walk(dir.path(), nullptr, true, &out), (Paths{"a.csv", "sub/b.csv", "sub/out/c.csv"}));

  // Matched by identity, not by name: reached through another spelling.
  FileId deep;
  ASSERT_EQ(file_identity(dir / "sub/../out/./deep", &deep), 0);
  EXPECT_EQ(walk(dir.path(), "*.csv", true, &deep),
            (Paths{"a.csv", "out/old.csv", "sub/b.csv", "sub/out/c.csv"}));
}

TEST(Walk, FilesCreatedDuringTheWalkAreNotVisited) {
  ScratchFolder dir;
  write_file(dir / "a.csv", "");
  write_file(dir / "m.csv", "");
  std::vector<std::string> seen;
  auto visitor = [&seen](const std::string& full_path, const std::string& name) {
    seen.push_back(name);
    write_file(full_path + ".new.csv", "");  // sorts right after the current name
    write_file(full_path.substr(0, full_path.rfind('/')) + "/zz/n.csv", "");
  };
  walk_folder(dir.path(), "*.csv", true, visitor);
  EXPECT_EQ(seen, (Paths{"a.csv", "m.csv"}));
}

struct MatchCase {
  const char* selector;
  const char* name;
  bool matches;
};

TEST(SelectorMatches, WildcardsAndCaseFolding) {
  const MatchCase cases[] = {
      {"*.csv", "a.csv", true},
      {"*.csv", "A.CSV", true},
      {"*.CSV", "walk.csv", true},
      {"*.csv", "a.csv.bak", false},
      {"*.csv", ".csv", true},  // '*' takes an empty run too
      {"*.csv", "acsv", false},
      {"?.csv", "a.csv", true},
      {"?.csv", "ab.csv", false},
      {"?.csv", ".csv", false},  // '?' is exactly one character
      {"S??_*", "s01_fall.csv", true},
      {"S??_*", "s1_fall.csv", false},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"?", "", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcb", false},
      {"a*b*c", "abcabc", true},
      {"**a", "a", true},
      {"*.*", "noextension", false},   // a dot matches only a dot
      {"[ab].csv", "[ab].csv", true},  // no character classes
      {"[ab].csv", "a.csv", false},
      {"Ä*", "ä.csv", false},  // only ASCII letters fold
      {"_x", "_X", true},
      {"@", "`", false},  // neighbours of the letter ranges do not fold
      {"[", "{", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(selector_matches(c.selector, c.name), c.matches)
        << "selector '" << c.selector << "' name '" << c.name << "'";
  }
  EXPECT_TRUE(selector_matches(nullptr, "x"));
  EXPECT_TRUE(selector_matches(nullptr, ""));
}

TEST(SelectorMatches, RepeatedStarsAgainstALongName) {
  const std::string name(200, 'a');
  EXPECT_FALSE(selector_matches("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(selector_matches("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", name));
}

}  // namespace
}  // namespace sigprep
