// Builds killed with SIGKILL part-way, as a crash would stop them, while
// they write their staged files.  Nothing is put in place: the dataset is as
// it was (here: none, or the new list alone), and the next run, without any
// clean-up by hand, gives the dataset an uninterrupted run gives, byte for
// byte, removing what the killed run left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"

namespace sigprep::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExtensions[] = {"lst", "xtr", "ytr", "xyl"};

std::array<std::string, 4> dataset_of(const ScratchFolder& dir, const std::string& base) {
  std::array<std::string, 4> files;
  for (int i = 0; i < 4; ++i) files[i] = read_file(dir / (base + "." + kExtensions[i]));
  return files;
}

std::int64_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Starts the tool in `cwd` without waiting for it; its output is dropped.
// It runs at the lowest priority, so that on a busy machine the test that
// watches it keeps up with it.
pid_t start(const std::string& cwd, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    errno = 0;
    if (nice(19) == -1 && errno != 0) _exit(125);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    const std::string binary = sigprep_binary();
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Lets the run go on in short slices, stopping it (SIGSTOP) between them to
// look at its files, until `reached` is true; then kills it with SIGKILL.
// Looking only while it stands still sees a consistent state, and the short
// slices keep a brief phase (copying a few megabytes) from slipping by
// unseen on a busy machine.  True when the run was still going and was
// killed.
bool kill_when(pid_t pid, const std::function<bool()>& reached) {
  int status = 0;
  for (;;) {
    kill(pid, SIGSTOP);
    if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;  // ended
    if (reached()) break;
    kill(pid, SIGCONT);
    usleep(200);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int line_count(const std::string& path) {
  const std::string text = read_file(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// `recordings` recordings of `rows` rows in folders of ten, a window every
// 40 rows: many recordings make a build long enough to be killed while it
// runs, few windows keep its files small.
void write_tree(const ScratchFolder& dir, int recordings, int rows) {
  write_file(dir / "sigprep.cnf", "WINDOW_SHIFT 40\n");
  for (int i = 0; i < recordings; ++i) {
    const std::string name = "d/s" + std::to_string(i / 10) + "/r" + std::to_string(i) + ".csv";
    write_file(dir / name, small_recording(i, rows));
  }
}

TEST(Interrupted, KilledFolderBuildRunAgainGivesTheSameDataset) {
  // Enough recordings that the build outlasts a test thread kept waiting on
  // a loaded machine: one that ends before it is killed tests nothing.
  constexpr int kRecordings = 300;
  ScratchFolder dir;
  write_tree(dir, kRecordings, 5000);
  ASSERT_EQ(run_in(dir.path(), {"-r", "d", "*.csv", "ref.lst"}).exit_status, 0);
  const std::array<std::string, 4> reference = dataset_of(dir, "ref");
  ASSERT_EQ(line_count(dir / "ref.xyl"), kRecordings);

  // Killed once the first recording is indexed, and once a quarter of them
  // are, with and without recordings read ahead.
  for (const int indexed : {1, kRecordings / 4}) {
    for (const Threading& t : kThreadings) {
      SCOPED_TRACE(t.name);
      write_file(dir / "sigprep.cnf", std::string("WINDOW_SHIFT 40\n") + t.config);
      for (const char* ext : kExtensions) fs::remove(dir / (std::string("out.") + ext));
      fs::remove(dir / "out.json");
      const pid_t pid = start(dir.path(), {"-r", "d", "*.csv", "out.lst"});
      const std::string staged_index = dir / ".out.sigprep-new.xyl";
      ASSERT_TRUE(kill_when(pid, [&] { return line_count(staged_index) >= indexed; }))
          << "the build ended before it could be killed";
      EXPECT_LT(line_count(staged_index), kRecordings) << "killed after " << indexed;
      for (const char* ext : kExtensions)
        EXPECT_FALSE(file_exists(dir / (std::string("out.") + ext))) << ext;

      const RunResult again = run_in(dir.path(), {"-r", "d", "*.csv", "out.lst"});
      EXPECT_EQ(again.exit_status, 0);
      const std::array<std::string, 4> rebuilt = dataset_of(dir, "out");
      for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(rebuilt[i] == reference[i])
            << kExtensions[i] << " differs, killed after " << indexed;
      }
      EXPECT_FALSE(file_exists(staged_index));
    }
  }
}

TEST(Interrupted, KilledAppendChangesNothingAndTheNextRunCompletes) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", "");
  std::string old_list, new_list;
  // A source of about 36 MB of windows: its copy lasts long enough to be
  // caught midway by a test kept waiting on a loaded machine.
  for (int i = 0; i < 10; ++i) {
    const std::string name = "old/r" + std::to_string(i) + ".csv";
    write_file(dir / name, small_recording(i, 6000));
    old_list += name + "\n";
  }
  for (int i = 0; i < 20; ++i) {
    const std::string name = "new/r" + std::to_string(i) + ".csv";
    write_file(dir / name, small_recording(100 + i, 1000));
    new_list += name + "\n";
  }
  write_file(dir / "old.lst", old_list);
  ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
  const std::array<std::string, 4> source = dataset_of(dir, "old");
  write_file(dir / "ref.lst", new_list);
  ASSERT_EQ(run_in(dir.path(), {"-a", "ref.lst", "old.lst"}).exit_status, 0);
  const std::array<std::string, 4> reference = dataset_of(dir, "ref");
  const std::int64_t source_xtr = static_cast<std::int64_t>(source[1].size());
  const std::int64_t source_xyl = static_cast<std::int64_t>(source[3].size());

  struct KillPoint {
    const char* name;
    std::function<bool()> reached;
  } const points[] = {
      {"once the staged list is made", [&] { return size_of(dir / ".new.sigprep-new.lst") >= 0; }},
      {"while copying xtr",
       [&] {
         const std::int64_t n = size_of(dir / ".new.sigprep-new.xtr");
         return n > 0 && n < source_xtr;
       }},
      {"while windowing", [&] { return size_of(dir / ".new.sigprep-new.xyl") > source_xyl; }},
  };
  for (const KillPoint& point : points) {
    for (const Threading& t : kThreadings) {
      SCOPED_TRACE(t.name);
      write_file(dir / "sigprep.cnf", t.config);
      write_file(dir / "new.lst", new_list);
      const pid_t pid = start(dir.path(), {"-a", "new.lst", "old.lst"});
      ASSERT_TRUE(kill_when(pid, point.reached)) << point.name << ": ended before it was killed";
      EXPECT_TRUE(dataset_of(dir, "old") == source) << point.name << ": the source changed";
      // The target as it was: the new list alone.
      EXPECT_EQ(read_file(dir / "new.lst"), new_list) << point.name;
      EXPECT_FALSE(file_exists(dir / "new.xtr")) << point.name;
      EXPECT_FALSE(file_exists(dir / "new.lst.tmp")) << point.name;

      // The next run needs no clean-up and gives the uninterrupted result.
      const RunResult r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
      EXPECT_EQ(r.exit_status, 0) << point.name;
      EXPECT_TRUE(dataset_of(dir, "new") == reference) << point.name << ": the rerun differs";
      EXPECT_TRUE(dataset_of(dir, "old") == source) << point.name;
      for (const char* ext : {"lst", "xtr", "ytr", "xyl"})
        EXPECT_FALSE(file_exists(dir / (std::string(".new.sigprep-new.") + ext))) << ext;
      for (const char* ext : kExtensions) fs::remove(dir / (std::string("new.") + ext));
    }
  }
}

}  // namespace
}  // namespace sigprep::e2e
