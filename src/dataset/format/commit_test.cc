/*
 * Tests the commit layer against real files in a scratch folder: the hidden names derived from a
 * dataset base, and the life of a DatasetWrite. Each writer test calls begin, writes files under
 * staged(), then either lets the writer leave scope uncommitted or calls commit, and checks which
 * files stand afterwards. Recovery is tested by laying out by hand what a stopped writer leaves (a
 * commit record, staged files partly renamed) before the next begin. Reports and warnings are
 * captured into a string per test, so they can be matched by their text.
 */
#include "dataset/format/commit.h"

#include <gtest/gtest.h>

#include <string>

#include "dataset/format/dataset_format.h"
#include "support/scratch_files.h"
#include "util/diagnostics.h"

namespace sigprep {
namespace {

using e2e::file_exists;
using e2e::read_file;
using e2e::ScratchFolder;
using e2e::write_file;

// For each base, the staged base, lock and marker all lie in the base's folder: a leading dot, the
// dataset name, then the tag.
TEST(CommitNames, HiddenBesideTheFilesTheNameGives) {
  struct Case {
    std::string base, staged, lock, marker;
  } const cases[] = {
      {"set.lst", ".set.sigprep-new.lst", ".set.sigprep-lock", ".set.sigprep-new.commit"},
      {"runs/set", "runs/.set.sigprep-new.lst", "runs/.set.sigprep-lock",
       "runs/.set.sigprep-new.commit"},
      {"/d/set.xyl", "/d/.set.sigprep-new.lst", "/d/.set.sigprep-lock",
       "/d/.set.sigprep-new.commit"},
      // The last dot in a folder part names the files from there ("a.xtr").
      {"a.b/ds", ".a.sigprep-new.lst", ".a.sigprep-lock", ".a.sigprep-new.commit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(staged_base(c.base), c.staged);
    EXPECT_EQ(dataset_lock_path(c.base), c.lock);
    EXPECT_EQ(commit_marker_path(c.base), c.marker);
    // Every staged file lies beside the file it replaces.
    EXPECT_EQ(dataset_file_name(staged_base(c.base), "xtr"),
              c.staged.substr(0, c.staged.size() - 3) + "xtr");
  }
}

class DatasetWriteTest : public testing::Test {
 protected:
  // Every report and warning lands in told_ until TearDown stops the capture, so a failing
  // assertion can print what was told.
  void SetUp() override { capture_diagnostics(&told_); }
  void TearDown() override { capture_diagnostics(nullptr); }
  std::string told_;
  ScratchFolder dir_;
};

TEST_F(DatasetWriteTest, NothingChangesWithoutACommitAndTheStagedFilesGo) {
  const std::string base = dir_ / "set.lst";
  write_file(dir_ / "set.xtr", "old windows");
  {
    // Leaving this block destroys the writer without a commit, so abandon removes the staged xtr
    // and releases the lock.
    DatasetWrite write;
    ASSERT_EQ(write.begin(base, true), 0);
    write_file(dataset_file_name(write.staged(), "xtr"), "new windows");
  }
  EXPECT_EQ(read_file(dir_ / "set.xtr"), "old windows");
  EXPECT_FALSE(file_exists(dir_ / ".set.sigprep-new.xtr"));
}

TEST_F(DatasetWriteTest, CommitPutsEveryFileInPlaceWithItsRecord) {
  const std::string base = dir_ / "set.lst";
  write_file(dir_ / "set.json", "{\"old\": true}\n");
  DatasetWrite write;
  ASSERT_EQ(write.begin(base, true), 0);
  const std::string staged = write.staged();
  write_file(dataset_file_name(staged, "lst"), "a.csv\n");
  write_file(dataset_file_name(staged, "xtr"), std::string(48, 'x'));
  // Traced through commit: 8 label bytes give "windows": 2, the one xyl line gives "recordings":
  // 1, and "a.csv\n" gives lst 6.
  write_file(dataset_file_name(staged, "ytr"), std::string(8, 'y'));
  write_file(dataset_file_name(staged, "xyl"), "a.csv,2,0,0\n");
  write_file(dataset_file_name(staged, "json"), "{\"format\": \"sigprep-dataset\"}\n");
  ASSERT_EQ(write.commit(), 0) << told_;
  EXPECT_EQ(read_file(dir_ / "set.lst"), "a.csv\n");
  EXPECT_EQ(read_file(dir_ / "set.xtr"), std::string(48, 'x'));
  // The staged description's own key stays first and the record's keys follow; the old set.json
  // with its "old" key is replaced whole.
  EXPECT_EQ(read_file(dir_ / "set.json"),
            "{\n  \"format\": \"sigprep-dataset\",\n  \"files\": {\n    \"lst\": 6,\n    \"xtr\": "
            "48,\n    \"ytr\": 8,\n    \"xyl\": 12\n  },\n  \"windows\": 2,\n  \"recordings\": 1\n}\n");
  EXPECT_FALSE(file_exists(commit_marker_path(base)));
  EXPECT_FALSE(file_exists(dataset_file_name(staged, "xtr")));
}

TEST_F(DatasetWriteTest, NextWriterFinishesAStartedCommitOrRemovesAnUnstartedOne) {
  const std::string base = dir_ / "set.lst";
  const std::string staged = staged_base(base);
  // Stopped after its record and the first rename.
  write_file(dir_ / "set.xtr", "new windows");
  write_file(dataset_file_name(staged, "ytr"), "new labels");
  write_file(dataset_file_name(staged, "json"), "{}\n");
  write_file(dir_ / "set.ytr", "old labels");
  write_file(dir_ / "set.json", "old\n");
  write_file(commit_marker_path(base), "xtr ytr json\n");
  {
    DatasetWrite write;
    // begin finds the commit record under the lock, installs what it lists, removes the record and
    // warns.
    ASSERT_EQ(write.begin(base, true), 0);
  }
  EXPECT_EQ(read_file(dir_ / "set.ytr"), "new labels");
  EXPECT_EQ(read_file(dir_ / "set.json"), "{}\n");
  EXPECT_FALSE(file_exists(commit_marker_path(base)));
  EXPECT_NE(told_.find("has been finished"), std::string::npos) << told_;

  // Stopped before its record: its staged files are removed.
  told_.clear();
  // A staged file with no commit record: recover removes it and leaves set.xtr as the first part
  // installed it.
  write_file(dataset_file_name(staged, "xtr"), "half");
  {
    DatasetWrite write;
    ASSERT_EQ(write.begin(base, true), 0);
  }
  EXPECT_FALSE(file_exists(dataset_file_name(staged, "xtr")));
  EXPECT_EQ(read_file(dir_ / "set.xtr"), "new windows");
  EXPECT_NE(told_.find("were removed"), std::string::npos) << told_;
}

TEST_F(DatasetWriteTest, ASecondWriterIsRefusedNamingTheHolder) {
  const std::string base = dir_ / "set.lst";
  DatasetWrite first;
  ASSERT_EQ(first.begin(base, true), 0);
  DatasetWrite second;
  // The first writer still holds the exclusive lock and waiting is off, so begin fails at once
  // with the holder's pid.
  EXPECT_EQ(second.begin(base, true), -1);
  EXPECT_NE(told_.find("set.lst: in use by another build (pid "), std::string::npos) << told_;
  // A reader of the dataset as an append's source is held off too.
  FileLock source;
  // Even a shared lock for reading cannot be taken while the writer holds the exclusive one.
  EXPECT_EQ(check_dataset_for_reading(base, &source, false), -1);
}

}  // namespace
}  // namespace sigprep
