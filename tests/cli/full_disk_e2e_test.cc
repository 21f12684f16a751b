// A disk that fills up, seen from outside, for every build mode and the
// resample commands: the run fails with the message of the file that could
// not be written and exit status 1, and whatever it leaves is a dataset
// whose files belong together.  A dataset file made a link to /dev/full
// refuses every byte; a file size limit lets a build fill the disk half-way.
// (The list of -r and -r2, the window files of -l and the window copy of -a
// on a full disk are tested beside their commands.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

namespace fs = std::filesystem;

// d/a.csv gives 3 windows, d/b.csv 4.
void write_small_tree(const ScratchFolder& dir, const char* more_config = "") {
  write_file(dir / "sigprep.cnf", kSmallWindowConfig + std::string(more_config));
  write_file(dir / "d/a.csv", small_recording(1, 5));
  write_file(dir / "d/b.csv", small_recording(20, 6));
  write_file(dir / "search.list", "d,*.csv\n");
}

std::string failed(const std::string& printed) { return printed + "\n" + usage(); }

// Removes the link that stood in for a full disk, so that nothing reads the
// endless device, and checks what is left.
void expect_aligned_remains(const ScratchFolder& dir, const std::string& full_file,
                            const std::string& name, const std::string& what) {
  fs::remove(dir / full_file);
  const DatasetCheck check = check_dataset(dir / name, kSmallWindow);
  EXPECT_EQ(check.problem, "") << what;
}

void FolderBuildsFailEveryRecordingOnAFullDatasetFileIn(const Threading& t) {
  const std::string echo = std::string(kSmallWindowEcho) + t.echo;
  struct Case {
    const char* file;
    const char* message;  // once per recording
  } const cases[] = {
      {"out.xtr", "sigprep : xtrain, not written.\n"},
      {"out.ytr", "sigprep : ytrain, not written.\n"},
      {"out.xyl", "sigprep : out.xyl, not written.\n"},
  };
  for (const Case& c : cases) {
    for (const bool search_list : {false, true}) {
      const std::string what = std::string(search_list ? "-r2 " : "-r ") + c.file;
      ScratchFolder dir;
      write_small_tree(dir, t.config);
      ASSERT_EQ(symlink("/dev/full", (dir / c.file).c_str()), 0);
      const RunResult r = search_list ? run_in(dir.path(), {"-r2", "search.list", "out.lst"})
                                      : run_in(dir.path(), {"-r", "d", "*.csv", "out.lst"});
      const std::string search_echo = search_list ? real_path(dir / "d") + ", *.csv\n" : "";
      EXPECT_EQ(r.out, failed(echo + search_echo + c.message + c.message)) << what;
      EXPECT_EQ(r.exit_status, 1) << what;
      // A recording that failed is not listed either.
      EXPECT_EQ(read_file(dir / "out.lst"), "") << what;
      expect_aligned_remains(dir, c.file, "out.lst", what);
    }
  }
}

TEST(FullDisk, FolderBuildsFailEveryRecordingOnAFullDatasetFile) {
  for (const Threading& t : kThreadings) {
    SCOPED_TRACE(t.name);
    FolderBuildsFailEveryRecordingOnAFullDatasetFileIn(t);
  }
}

// The disk fills in the middle of a build: the recording that does not fit
// is cut back out of every file, the next ones still fit and are indexed
// where it began.  5 blocks of 512 bytes: a (216 bytes of windows) and c (144)
// fit, b (2016) does not.
void BuildThatFillsTheDiskHalfWayKeepsWhatFitsIn(const Threading& t) {
  const std::string config = std::string(kSmallWindowConfig) + t.config;
  const std::string echo = std::string(kSmallWindowEcho) + t.echo;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string dataset;  // a name of the dataset written
  } const cases[] = {
      {"-r", {"-r", "d", "*.csv", "out.lst"}, "out.lst"},
      {"-r2", {"-r2", "search.list", "out.lst"}, "out.lst"},
      {"-a", {"-a", "new.lst", "old.lst"}, "new.lst"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", config);
    write_file(dir / "d/a.csv", small_recording(1, 5));
    write_file(dir / "d/b.csv", small_recording(100, 30));
    write_file(dir / "d/c.csv", small_recording(200, 4));
    write_file(dir / "search.list", "d,*.csv\n");
    // -a appends the three to a source dataset of one window (72 bytes).
    write_file(dir / "o.csv", small_recording(300, 3));
    write_file(dir / "old.lst", "o.csv\n");
    ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
    write_file(dir / "new.lst", "d/a.csv\nd/b.csv\nd/c.csv\n");
    const std::string old_xtr = read_file(dir / "old.xtr");

    const RunResult r = run_limited(dir.path(), "ulimit -f 1", c.args);

    const bool append = c.name == std::string("-a");
    const std::string path = append ? "d/" : real_path(dir / "d") + "/";
    const int base = append ? 1 : 0;  // windows before the first new one
    std::string expected = echo;
    if (c.name == std::string("-r2")) expected += real_path(dir / "d") + ", *.csv\n";
    expected += summary_line(path + "a.csv", 3, 72 * base, 4 * base) +
                "sigprep : xtrain, not written.\n" +
                summary_line(path + "c.csv", 2, 72 * (base + 3), 4 * (base + 3));
    EXPECT_EQ(r.out, failed(expected)) << c.name;
    EXPECT_EQ(r.exit_status, 1) << c.name;
    // The file and the reason are told; nothing of the failed build is put
    // in place: the target is as it was before the run.
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << c.name << r.err;
    EXPECT_EQ(read_file(dir / "old.xtr"), old_xtr);
    if (append) {
      EXPECT_EQ(read_file(dir / "new.lst"), "d/a.csv\nd/b.csv\nd/c.csv\n");
      EXPECT_FALSE(file_exists(dir / "new.xtr"));
      EXPECT_FALSE(file_exists(dir / "new.lst.tmp"));
    } else {
      EXPECT_FALSE(file_exists(dir / "out.lst")) << c.name;
      EXPECT_FALSE(file_exists(dir / "out.xtr")) << c.name;
    }
    for (const char* staged : {".new.sigprep-new.xtr", ".out.sigprep-new.xtr", ".out.sigprep-new.lst"})
      EXPECT_FALSE(file_exists(dir / staged)) << c.name << staged;
  }
}

TEST(FullDisk, BuildThatFillsTheDiskHalfWayChangesNothing) {
  for (const Threading& t : kThreadings) {
    SCOPED_TRACE(t.name);
    BuildThatFillsTheDiskHalfWayKeepsWhatFitsIn(t);
  }
}

// -a on a full disk fails while copying the source dataset: the source and
// the target stay as they were.
TEST(FullDisk, AppendThatCannotCopyChangesNothing) {
  for (const char* full : {"new.xtr", "new.ytr", "new.xyl"}) {
    ScratchFolder dir;
    write_small_tree(dir);
    write_file(dir / "old.lst", "d/a.csv\nd/b.csv\n");
    ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
    const std::string old_files[4] = {read_file(dir / "old.lst"), read_file(dir / "old.xtr"),
                                      read_file(dir / "old.ytr"), read_file(dir / "old.xyl")};
    write_file(dir / "new.lst", "d/b.csv\n");
    // A target left over from an earlier build must not survive either.
    write_file(dir / "new.xyl", "d/x.csv,9,0,0\n");
    if (std::string(full) == "new.xyl") fs::remove(dir / "new.xyl");
    ASSERT_EQ(symlink("/dev/full", (dir / full).c_str()), 0);

    const RunResult r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
    EXPECT_EQ(r.out,
              failed(kSmallWindowEcho + std::string("sigprep : ") + full + ", not copied.\n"))
        << full;
    EXPECT_EQ(r.exit_status, 1) << full;
    const std::string now[4] = {read_file(dir / "old.lst"), read_file(dir / "old.xtr"),
                                read_file(dir / "old.ytr"), read_file(dir / "old.xyl")};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(now[i], old_files[i]) << full << " source file " << i;
    // The target as it was: its list untouched, its earlier index too.
    EXPECT_EQ(read_file(dir / "new.lst"), "d/b.csv\n") << full;
    EXPECT_FALSE(file_exists(dir / "new.lst.tmp")) << full;
    if (std::string(full) != "new.xyl") {
      EXPECT_EQ(read_file(dir / "new.xyl"), "d/x.csv,9,0,0\n");
    }
    for (const char* staged : {".new.sigprep-new.lst", ".new.sigprep-new.xtr",
                               ".new.sigprep-new.ytr", ".new.sigprep-new.xyl"})
      EXPECT_FALSE(file_exists(dir / staged)) << full << ": " << staged;
  }
}

// A list that never ends (a link to a device that always reads) cannot be
// held in memory: the reading fails, the build fails, and nothing is built
// from half a line.  Run under an address-space limit so the failure comes
// from the allocator, not from the machine running out of memory.
void ListThatNeverEndsFailsWithinTheMemoryLimitIn(const Threading& t) {
  const std::string echo = std::string(kSmallWindowEcho) + t.echo;
  {
    ScratchFolder dir;
    write_small_tree(dir, t.config);
    ASSERT_EQ(symlink("/dev/full", (dir / "set.lst").c_str()), 0);
    const RunResult r = run_limited(dir.path(), "ulimit -v 262144", {"-l", "set.lst"});
    EXPECT_EQ(r.out, failed(echo));
    EXPECT_EQ(r.exit_status, 1);
    for (const char* name : {"set.xtr", "set.ytr", "set.xyl"}) EXPECT_EQ(read_file(dir / name), "");
  }
  {
    ScratchFolder dir;
    write_small_tree(dir, t.config);
    write_file(dir / "old.lst", "d/a.csv\n");
    ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
    const std::string old_xyl = read_file(dir / "old.xyl");
    ASSERT_EQ(symlink("/dev/full", (dir / "new.lst").c_str()), 0);
    const RunResult r = run_limited(dir.path(), "ulimit -v 262144", {"-a", "new.lst", "old.lst"});
    // The new list is also the device its combined list would go to: the
    // copy onto it fails first, and nothing is put in place.
    EXPECT_EQ(r.out, failed(echo + std::string("sigprep : new.lst, not copied.\n")));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(dir / "old.xyl"), old_xyl);
    EXPECT_FALSE(file_exists(dir / "new.xyl"));
    EXPECT_EQ(fs::read_symlink(dir / "new.lst"), "/dev/full");
  }
}

TEST(FullDisk, ListThatNeverEndsFailsWithinTheMemoryLimit) {
  if (kSanitizedBuild) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  for (const Threading& t : kThreadings) {
    SCOPED_TRACE(t.name);
    ListThatNeverEndsFailsWithinTheMemoryLimitIn(t);
  }
}

// An index that cannot be read to its end (here a line that never ends, under
// an address-space limit) fails the listing: what was listed stays on
// standard output, the failure is named on standard error.
TEST(FullDisk, IndexNotReadToItsEndFailsTheListing) {
  if (kSanitizedBuild) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  ScratchFolder dir;
  ASSERT_EQ(symlink("/dev/full", (dir / "set.xyl").c_str()), 0);
  const RunResult r = run_limited(dir.path(), "ulimit -v 262144", {"-p", "set.lst"});
  EXPECT_EQ(r.out, failed(""));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "sigprep: error: set.xyl: index not read to its end (Cannot allocate memory)\n");
}

// The resample commands: an output that cannot be written fails the run,
// wherever its file comes in the walk, and never stays behind cut short; the
// outputs of the other files are whole.
TEST(FullDisk, ResampleOutputsAreWholeOrAbsent) {
  for (const char* command : {"-s", "-s2"}) {
    {  // the last file's output refuses every byte
      ScratchFolder dir;
      write_file(dir / "src/a.csv", "h\n1\n2\n3\n4\n");
      write_file(dir / "src/b.csv", "h\n5\n6\n7\n8\n");
      fs::create_directories(dir / "dst");
      ASSERT_EQ(symlink("/dev/full", (dir / "dst/b_resample.csv").c_str()), 0);
      const RunResult r = run_in(dir.path(), {command, "src", "*.csv", "dst", "2", "1"});
      EXPECT_EQ(r.out, failed("")) << command;
      EXPECT_EQ(r.exit_status, 1) << command;
      EXPECT_EQ(read_file(dir / "dst/a_resample.csv"), "h\n2\n4\n") << command;
      // The file and the system's reason are told.
      EXPECT_NE(r.err.find("sigprep: error: src/b.csv: not thinned: dst/b_resample.csv could "
                           "not be written (No space left on device)\n"),
                std::string::npos)
          << command << r.err;
    }
    {  // the disk fills half-way through the first file's output
      ScratchFolder dir;
      std::string big = "h\n";
      for (int i = 0; i < 2000; ++i) big += std::to_string(i) + ",0,0,0,0,0,0\n";
      write_file(dir / "src/a.csv", big);
      write_file(dir / "src/b.csv", "h\n5\n6\n7\n8\n");
      const RunResult r =
          run_limited(dir.path(), "ulimit -f 8", {command, "src", "*.csv", "dst", "1", "0"});
      // The first file's failure fails the run; the cut output is gone.
      EXPECT_EQ(r.out, failed("")) << command;
      EXPECT_EQ(r.exit_status, 1) << command;
      EXPECT_FALSE(file_exists(dir / "dst/a_resample.csv")) << command;
      EXPECT_EQ(read_file(dir / "dst/b_resample.csv"), "h\n5\n6\n7\n8\n") << command;
      EXPECT_NE(r.err.find("dst/a_resample.csv could not be written (File too large)"),
                std::string::npos)
          << command << r.err;
    }
  }
}

}  // namespace
}  // namespace sigprep::e2e
