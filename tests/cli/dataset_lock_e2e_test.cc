// One writer of a dataset at a time, and readers that see only finished
// datasets: a second writer fails at once naming the holder (or waits with
// --wait), an append holds its source against writers, and builds racing
// each other with readers in a loop leave one whole dataset behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"

namespace sigprep::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFlock = "/usr/bin/flock";

void write_inputs(const ScratchFolder& dir) {
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 3\n");
  write_file(dir / "d/a.csv", small_recording(1, 6));
  write_file(dir / "d/b.csv", small_recording(20, 5));
  write_file(dir / "search", "d,*.csv\n");
  write_file(dir / "set.lst", "d/a.csv\n");
  write_file(dir / "old.lst", "d/b.csv\n");
}

// Runs `command` (a sigprep command line, "$B" the binary) while another
// process holds the lock file `lock` of a dataset, which names process
// `pid` as its holder.  The holder lets go after `hold_seconds`.
RunResult run_while_locked(const ScratchFolder& dir, const std::string& lock, int pid,
                           const std::string& hold_seconds, const std::string& command) {
  write_file(dir / lock, std::to_string(pid) + "\n");
  const std::string script = std::string(kFlock) + " -x " + lock +
                             " -c 'touch held; sleep " + hold_seconds +
                             "' & while [ ! -e held ]; do sleep 0.01; done; B=\"$0\"; " + command +
                             "; status=$?; wait; rm -f held; exit $status";
  return run_in(dir.path(), {"-c", script, sigprep_binary()}, "/bin/sh");
}

TEST(DatasetLock, SecondWriterFailsAtOnceNamingTheHolderOrWaits) {
  if (!file_exists(kFlock)) GTEST_SKIP() << "no flock";
  struct Case {
    const char* name;
    std::string args;
    std::string dataset;  // as the message names it
    std::string lock;
  } const cases[] = {
      {"-l", "-l set.lst", "set.lst", ".set.sigprep-lock"},
      {"-r", "-r d '*.csv' set.lst", "set.lst", ".set.sigprep-lock"},
      {"-r2", "-r2 search set.lst", "set.lst", ".set.sigprep-lock"},
      {"-a0 into a locked target", "-a0 set.lst old.lst", "set.lst", ".set.sigprep-lock"},
      // The append reads its source under a shared lock: a build of the
      // source is in the way.
      {"-a from a source being built", "-a set.lst old.lst", "old.lst", ".old.sigprep-lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    write_inputs(dir);
    ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
    const std::string list_before = read_file(dir / "set.lst");

    RunResult r = run_while_locked(dir, c.lock, 4242, "1", "\"$B\" " + c.args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("sigprep: error: " + c.dataset + ": in use by another build (pid 4242)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(dir / "set.lst"), list_before);
    EXPECT_FALSE(file_exists(dir / "set.xtr"));

    r = run_while_locked(dir, c.lock, 4242, "0.3", "\"$B\" --wait " + c.args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(file_exists(dir / "set.xtr"));
    EXPECT_TRUE(file_exists(dir / "set.json"));
  }
}

// Whole prints of the index (-p) the readers may see.
std::string index_print(const ScratchFolder& dir) {
  const RunResult r = run_in(dir.path(), {"-p", "set.lst"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

TEST(DatasetLock, RacingWritersAndReadersSeeOnlyWholeDatasets) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 3\nWINDOW_SHIFT 50\n");
  // Two trees of different recordings: each writer builds one of them.
  for (int i = 0; i < 40; ++i) {
    write_file(dir / ("one/r" + std::to_string(i) + ".csv"), small_recording(i, 3000));
    write_file(dir / ("two/r" + std::to_string(i) + ".csv"), small_recording(100 + i, 2000));
  }
  ASSERT_EQ(run_in(dir.path(), {"-r", "one", "*.csv", "set.lst"}).exit_status, 0);
  const std::string print_one = index_print(dir);
  ASSERT_EQ(run_in(dir.path(), {"-r", "two", "*.csv", "set.lst"}).exit_status, 0);
  const std::string print_two = index_print(dir);

  // Ten rounds each; the readers run until both writers are done.
  const std::string script =
      "B=\"$0\"; "
      "w() { i=0; while [ $i -lt 10 ]; do \"$B\" -r $1 '*.csv' set.lst >/dev/null 2>>err.$1; "
      "echo $? >> status.$1; i=$((i+1)); done; }; "
      "w one & a=$!; w two & b=$!; "
      "n=0; while kill -0 $a 2>/dev/null || kill -0 $b 2>/dev/null; do "
      "\"$B\" -p set.lst > p.$n 2>>err.p; echo $? >> status.p; n=$((n+1)); done; wait";
  RunResult r = run_in(dir.path(), {"-c", script, sigprep_binary()}, "/bin/sh");
  ASSERT_EQ(r.exit_status, 0);

  int both_ok = 0, refused = 0;
  for (const char* writer : {"one", "two"}) {
    std::istringstream statuses(read_file(dir / (std::string("status.") + writer)));
    int status = 0;
    while (statuses >> status) {
      EXPECT_TRUE(status == 0 || status == 1);
      (status == 0 ? both_ok : refused)++;
    }
    // A writer that failed was told why: the other held the dataset.
    const std::string err = read_file(dir / (std::string("err.") + writer));
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("sigprep: error: ", 0) == 0) {
        EXPECT_NE(line.find("set.lst: in use by another build (pid "), std::string::npos) << line;
      }
    }
  }
  EXPECT_EQ(both_ok + refused, 20);
  // Every print a reader made is one whole dataset's.
  std::istringstream reader_statuses(read_file(dir / "status.p"));
  int reads = 0, status = 0;
  while (reader_statuses >> status) {
    EXPECT_EQ(status, 0) << read_file(dir / "err.p");
    const std::string print = read_file(dir / ("p." + std::to_string(reads)));
    EXPECT_TRUE(print == print_one || print == print_two) << "read " << reads;
    ++reads;
  }
  EXPECT_GT(reads, 0);
  const std::string last = index_print(dir);
  EXPECT_TRUE(last == print_one || last == print_two);
  std::printf("[ race     ] %d builds committed, %d refused, %d reads whole\n", both_ok, refused,
              reads);
}

}  // namespace
}  // namespace sigprep::e2e
