// Every writer of a dataset killed at each of its file system calls in turn:
// strace kills the tool (SIGKILL) at the N-th openat, write, rename or
// unlink, for every N the uninterrupted run makes.  After each kill, once a
// reader (-p) has looked at it, the dataset is the old one byte for byte or
// the new one complete, never a mix; the next run, without any clean-up by
// hand, gives the new one and leaves no staged file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"

namespace sigprep::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStrace = "/usr/bin/strace";
constexpr const char* kSyscalls[] = {"openat", "write", "rename", "unlink"};
constexpr const char* kFileExtensions[] = {"lst", "xtr", "ytr", "xyl", "json"};

using Files = std::map<std::string, std::string>;

// The files of the datasets `bases` ("<none>" for a missing one).
Files dataset_files(const ScratchFolder& dir, const std::vector<std::string>& bases) {
  Files files;
  for (const std::string& base : bases) {
    for (const char* ext : kFileExtensions) {
      const std::string name = base + "." + ext;
      files[name] = file_exists(dir / name) ? read_file(dir / name) : "<none>";
    }
  }
  return files;
}

void restore(const ScratchFolder& dir, const Files& files) {
  for (const auto& [name, content] : files) {
    if (content == "<none>") {
      fs::remove(dir / name);
    } else {
      write_file(dir / name, content);
    }
  }
}

// Names a writer stages its files under, left over.
std::vector<std::string> staged_left(const ScratchFolder& dir) {
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.find("sigprep-new") != std::string::npos) left.push_back(name);
  }
  return left;
}

// How many times the run makes each of kSyscalls.
std::map<std::string, int> syscall_counts(const ScratchFolder& dir,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> words = {"-f", "-qq", "-o", dir / "trace.txt", "-e",
                                    "trace=openat,write,rename,unlink", sigprep_binary()};
  words.insert(words.end(), args.begin(), args.end());
  run_in(dir.path(), words, kStrace);
  const std::string trace = read_file(dir / "trace.txt");
  fs::remove(dir / "trace.txt");
  // Lines as "<pid> <syscall>(...": the name up to the parenthesis.
  std::map<std::string, int> counts;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t name = line.find_first_not_of("0123456789 ");
    const std::size_t open = line.find('(', name);
    if (name == std::string::npos || open == std::string::npos || name == 0) continue;
    ++counts[line.substr(name, open - name)];
  }
  return counts;
}

struct SweepCase {
  const char* name;
  std::vector<std::string> args;
  // The datasets whose files are compared; the first is the target.
  std::vector<std::string> bases;
  // Makes the old state (the target as it is before the run) and the
  // inputs of the run.
  std::function<void(const ScratchFolder&)> arrange;
};

void write_inputs(const ScratchFolder& dir) {
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 3\nTHREADS 1\n");
  write_file(dir / "d/a.csv", small_recording(1, 6));
  write_file(dir / "d/b.csv", small_recording(20, 5));
}

// A third recording, found or listed by the run that rebuilds.
void add_third(const ScratchFolder& dir) { write_file(dir / "d/c.csv", small_recording(40, 7)); }

const SweepCase kCases[] = {
    {"-l over an earlier build",
     {"-l", "set.lst"},
     {"set"},
     [](const ScratchFolder& d) {
       write_inputs(d);
       write_file(d / "set.lst", "d/a.csv\nd/b.csv\n");
       ASSERT_EQ(run_in(d.path(), {"-l", "set.lst"}).exit_status, 0);
       add_third(d);
       write_file(d / "set.lst", "d/c.csv\nd/a.csv,2\n");
     }},
    {"-l1 over an earlier build",
     {"-l1", "set.lst"},
     {"set"},
     [](const ScratchFolder& d) {
       write_inputs(d);
       write_file(d / "set.lst", "d/a.csv\n");
       ASSERT_EQ(run_in(d.path(), {"-l", "set.lst"}).exit_status, 0);
       write_file(d / "set.lst", "d/b.csv\nd/a.csv\n");
     }},
    {"-r over an earlier build",
     {"-r", "d", "*.csv", "set.lst"},
     {"set"},
     [](const ScratchFolder& d) {
       write_inputs(d);
       ASSERT_EQ(run_in(d.path(), {"-r", "d", "*.csv", "set.lst"}).exit_status, 0);
       add_third(d);
     }},
    {"-r2 over an earlier build",
     {"-r2", "search", "set.lst"},
     {"set"},
     [](const ScratchFolder& d) {
       write_inputs(d);
       write_file(d / "search", "d,*.csv\n");
       ASSERT_EQ(run_in(d.path(), {"-r2", "search", "set.lst"}).exit_status, 0);
       add_third(d);
     }},
    {"-a onto a new list",
     {"-a", "new.lst", "old.lst"},
     {"new", "old"},
     [](const ScratchFolder& d) {
       write_inputs(d);
       write_file(d / "old.lst", "d/a.csv\nd/b.csv\n");
       ASSERT_EQ(run_in(d.path(), {"-l", "old.lst"}).exit_status, 0);
       add_third(d);
       write_file(d / "new.lst", "d/c.csv\n");
     }},
};

TEST(KillSweep, EveryWriterKilledAtEveryCallLeavesTheOldOrTheNewDataset) {
  if (!file_exists(kStrace)) GTEST_SKIP() << "no strace (tools/install-deps.sh test installs it)";
  for (const SweepCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    c.arrange(dir);
    const Files old_state = dataset_files(dir, c.bases);
    ASSERT_EQ(run_in(dir.path(), c.args).exit_status, 0);
    const Files new_state = dataset_files(dir, c.bases);
    ASSERT_NE(old_state, new_state);
    restore(dir, old_state);
    const std::map<std::string, int> counts = syscall_counts(dir, c.args);
    restore(dir, old_state);

    int killed = 0, kept_old = 0, got_new = 0;
    for (const char* syscall : kSyscalls) {
      const auto found = counts.find(syscall);
      ASSERT_TRUE(found != counts.end() && found->second > 0) << syscall;
      for (int n = 1; n <= found->second; ++n) {
        SCOPED_TRACE(std::string(syscall) + " #" + std::to_string(n));
        std::vector<std::string> words = {
            "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + syscall, "-e",
            std::string("inject=") + syscall + ":signal=KILL:when=" + std::to_string(n),
            sigprep_binary()};
        words.insert(words.end(), c.args.begin(), c.args.end());
        const RunResult r = run_in(dir.path(), words, kStrace);
        if (r.exit_status != 0) ++killed;
        // A reader finishes a commit that was cut short before it looks.
        run_in(dir.path(), {"-p", c.bases[0] + ".lst"});
        const Files after = dataset_files(dir, c.bases);
        const bool is_old = after == old_state;
        const bool is_new = after == new_state;
        EXPECT_TRUE(is_old || is_new) << "a mix of the old and the new dataset";
        kept_old += is_old;
        got_new += is_new;
        // Where the old dataset stands, the next run needs no clean-up by
        // hand (run again over a finished one, an append would append twice).
        if (is_old) {
          const RunResult again = run_in(dir.path(), c.args);
          EXPECT_EQ(again.exit_status, 0) << again.err;
          EXPECT_TRUE(dataset_files(dir, c.bases) == new_state);
        }
        EXPECT_EQ(staged_left(dir), std::vector<std::string>{});
        restore(dir, old_state);
      }
    }
    // Kills landed both before the commit and after it was decided.
    EXPECT_GT(killed, 0);
    EXPECT_GT(kept_old, 0);
    EXPECT_GT(got_new, 0);
    std::printf("[ sweep    ] %s: %d kills, %d old kept, %d new complete\n", c.name, killed,
                kept_old, got_new);
  }
}

}  // namespace
}  // namespace sigprep::e2e
