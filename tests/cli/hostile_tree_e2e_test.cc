// Folder trees and files that are not what a build expects: unreadable files
// and folders, a folder where a recording should be, FIFOs, links that loop,
// very deep trees and names with every awkward character.  A build passes
// over what it cannot read, never hangs, never visits a file twice, and
// builds the rest exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>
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

std::string failed(const std::string& printed) { return printed + "\n" + usage(); }

// Lets the unprivileged user of run_with create the dataset in `dir`.
void hand_over(const ScratchFolder& dir) {
  unsigned uid, gid;
  if (unprivileged_user(&uid, &gid)) {
    ASSERT_EQ(chown(dir.path().c_str(), uid, gid), 0);
  }
}

// Every case runs under each of kThreadings: what a build does with a
// hostile tree must not depend on how many threads window it.
class HostileTree : public testing::TestWithParam<Threading> {};

// The threading's name as a test name: "one thread" -> "OneThread".
std::string threading_test_name(const testing::TestParamInfo<Threading>& info) {
  std::string name;
  bool word_start = true;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    if (*c == ' ') {
      word_start = true;
    } else {
      name += word_start && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
      word_start = false;
    }
  }
  return name;
}

TEST_P(HostileTree, UnreadableFilesAndFoldersArePassedOver) {
  const Threading& t = GetParam();
  const std::string config = std::string(kSmallWindowConfig) + t.config;
  const std::string echo = std::string(kSmallWindowEcho) + t.echo;
  if (!permissions_apply()) {
    GTEST_SKIP() << "running as root with no unprivileged user to drop to (or one that cannot "
                    "run the binary under test): permissions would not apply";
  }
  ScratchFolder dir;
  hand_over(dir);
  write_file(dir / "sigprep.cnf", config);
  write_file(dir / "d/a.csv", small_recording(1, 4));
  write_file(dir / "d/a.csi", "s,t,0,2\n");
  write_file(dir / "d/b.csv", small_recording(10, 4));
  write_file(dir / "d/b.csi", "s,t,0,2\n");  // unreadable: no span
  write_file(dir / "d/locked.csv", small_recording(20, 4));
  write_file(dir / "d/shut/c.csv", small_recording(30, 4));
  write_file(dir / "d/z.csv", small_recording(40, 4));
  write_file(dir / "set.lst", "d/a.csv\nd/locked.csv\nd/z.csv\n");
  write_file(dir / "locked.list", "d,*.csv\n");
  for (const char* closed : {"d/b.csi", "d/locked.csv", "d/shut", "locked.list"}) {
    ASSERT_EQ(chmod((dir / closed).c_str(), 0), 0);
  }
  RunOptions nobody;
  nobody.unprivileged = true;
  const std::string d = real_path(dir / "d") + "/";

  RunResult r = run_with(dir.path(), {"-r", "d", "*.csv", "out.lst"}, nobody);
  EXPECT_EQ(r.out, echo + summary_line(d + "a.csv", 2, 0, 0, "0, 2") +
                       summary_line(d + "b.csv", 2, 144, 8) +
                       summary_line(d + "z.csv", 2, 288, 16));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir / "out.lst"), d + "a.csv,1,1\n" + d + "b.csv,1,1\n" + d + "z.csv,1,1\n");
  // The span of b.csv could not be read: its summary shows none.
  EXPECT_EQ(check_dataset(dir / "out.lst", kSmallWindow).problem, "");

  r = run_with(dir.path(), {"-l", "set.lst"}, nobody);
  EXPECT_EQ(r.out,
            echo + summary_line("d/a.csv", 2, 0, 0, "0, 2") + summary_line("d/z.csv", 2, 144, 8));
  EXPECT_EQ(r.exit_status, 0);

  r = run_with(dir.path(), {"-r2", "locked.list", "out.lst"}, nobody);
  EXPECT_EQ(r.out, failed(echo + std::string("sigprep : locked.list, not opened.\n")));
  EXPECT_EQ(r.exit_status, 1);

  // Thinning: the unreadable file gives no output, the shut folder nothing.
  r = run_with(dir.path(), {"-s2", "d", "*.csv", "thin", "2", "0"}, nobody);
  EXPECT_EQ(r.exit_status, 1);  // locked.csv could not be thinned: the run fails
  EXPECT_TRUE(file_exists(dir / "thin/a_resample.csv"));
  EXPECT_FALSE(file_exists(dir / "thin/locked_resample.csv"));
  EXPECT_FALSE(file_exists(dir / "thin/shut"));
}

// A folder where a file is expected: named by a list as a recording, found
// under a recording's name, or standing where a span file would be.
TEST_P(HostileTree, FoldersWhereFilesAreExpected) {
  const Threading& t = GetParam();
  const std::string config = std::string(kSmallWindowConfig) + t.config;
  const std::string echo = std::string(kSmallWindowEcho) + t.echo;
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", config);
  write_file(dir / "d/a.csv", small_recording(1, 4));
  fs::create_directories(dir / "d/a.csi");                    // no span file
  write_file(dir / "d/x.csv/b.csv", small_recording(10, 3));  // a folder named like a recording
  write_file(dir / "set.lst", "d/x.csv\nd/a.csv\nd\n");

  RunResult r = run_in(dir.path(), {"-l", "set.lst"});
  EXPECT_EQ(r.out, echo + summary_line("d/a.csv", 2, 0, 0));
  EXPECT_EQ(r.exit_status, 0);

  const std::string d = real_path(dir / "d") + "/";
  r = run_in(dir.path(), {"-r", "d", "*.csv", "out.lst"});
  EXPECT_EQ(r.out,
            echo + summary_line(d + "a.csv", 2, 0, 0) + summary_line(d + "x.csv/b.csv", 1, 144, 8));
  EXPECT_EQ(r.exit_status, 0);
}

// A FIFO is never opened for reading, wherever it is met: as a recording in
// a tree or a list, as a span file, as the working folder's configuration.
// Every command ends (a hang would be killed after 30 s and fail the test).
TEST_P(HostileTree, FifosAreNeverWaitedFor) {
  const Threading& t = GetParam();
  ScratchFolder dir;
  write_file(dir / "d/a.csv", small_recording(1, 27));
  // The configuration is a FIFO too, unless it has to set the threads.
  std::vector<std::string> fifos = {"d/a.csi", "d/p.csv", "d/sub/q.csv"};
  if (*t.config != '\0') {
    write_file(dir / "sigprep.cnf", t.config);
  } else {
    fifos.push_back("sigprep.cnf");
  }
  for (const std::string& fifo : fifos) {
    fs::create_directories((dir / fifo).substr(0, (dir / fifo).rfind('/')));
    ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0) << fifo;
  }
  const std::string echo = t.echo;
  write_file(dir / "set.lst", "d/p.csv\nd/a.csv\n");
  write_file(dir / "search.list", "d,*.csv\n");
  RunOptions bounded;
  bounded.timeout_seconds = 30;
  const std::string d = real_path(dir / "d");
  const std::string a = echo + summary_line("d/a.csv", 3, 0, 0);
  const std::string a_found = echo + summary_line(d + "/a.csv", 3, 0, 0);
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exit_status;
  } const cases[] = {
      {{"-l", "set.lst"}, a, 0},
      {{"-r", "d", "*.csv", "out.lst"}, a_found, 0},
      {{"-r2", "search.list", "out.lst"},
       a_found.substr(0, echo.size()) + d + ", *.csv\n" + a_found.substr(echo.size()),
       0},
      // Thinning decides by the last file visited: the FIFO q.csv in d/sub.
      {{"-s2", "d", "*.csv", "thin", "5", "0"}, failed(echo), 1},
      {{"-s", "d", "*.csv", "flat", "5", "0"}, failed(echo), 1},  // p.csv comes last
  };
  for (const Case& c : cases) {
    const RunResult r = run_with(dir.path(), c.args, bounded);
    EXPECT_FALSE(r.timed_out) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.exit_status, c.exit_status) << c.args[0];
  }
  EXPECT_EQ(read_file(dir / "out.lst"), d + "/a.csv,1,1\n");
  EXPECT_TRUE(file_exists(dir / "thin/a_resample.csv"));
  EXPECT_FALSE(file_exists(dir / "thin/p_resample.csv"));
  EXPECT_FALSE(file_exists(dir / "thin/sub/q_resample.csv"));
}

// Folders that link to each other (and to themselves) are not walked into,
// so every walk ends and every recording is taken once.
TEST_P(HostileTree, LinkedFoldersAreNotEntered) {
  const Threading& t = GetParam();
  const std::string config = std::string(kSmallWindowConfig) + t.config;
  const std::string echo = std::string(kSmallWindowEcho) + t.echo;
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", config);
  write_file(dir / "d/x/a.csv", small_recording(1, 3));
  write_file(dir / "d/y/b.csv", small_recording(2, 3));
  fs::create_directory_symlink("../y", dir / "d/x/to_y");
  fs::create_directory_symlink("../x", dir / "d/y/to_x");
  fs::create_directory_symlink(".", dir / "d/self");
  fs::create_directory_symlink(dir.path(), dir / "d/x/root");
  RunOptions bounded;
  bounded.timeout_seconds = 30;
  const std::string d = real_path(dir / "d");
  const RunResult r = run_with(dir.path(), {"-r", "d", "*.csv", "out.lst"}, bounded);
  EXPECT_EQ(r.out,
            echo + summary_line(d + "/x/a.csv", 1, 0, 0) + summary_line(d + "/y/b.csv", 1, 72, 4));
  EXPECT_EQ(r.exit_status, 0);

  const RunResult s = run_with(dir.path(), {"-s2", "d", "*.csv", "thin", "1", "0"}, bounded);
  EXPECT_EQ(s.exit_status, 0);
  EXPECT_EQ(read_file(dir / "thin/x/a_resample.csv"), small_recording(1, 3));
  EXPECT_FALSE(file_exists(dir / "thin/x/to_y"));
}

// 200 nested folders: the walk reaches the bottom and names it whole, and
// -s2 mirrors every level.
TEST_P(HostileTree, VeryDeepTree) {
  const Threading& t = GetParam();
  const std::string config = std::string(kSmallWindowConfig) + t.config;
  const std::string echo = std::string(kSmallWindowEcho) + t.echo;
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", config);
  std::string deep = "d";
  for (int level = 0; level < 200; ++level) deep += "/l" + std::to_string(level % 10);
  write_file(dir / "d/top.csv", small_recording(1, 3));
  write_file(dir / (deep + "/bottom.csv"), small_recording(2, 4));
  const std::string d = real_path(dir / "d");
  const std::string bottom = real_path(dir.path()) + "/" + deep + "/bottom.csv";

  RunResult r = run_in(dir.path(), {"-r", "d", "*.csv", "out.lst"});
  EXPECT_EQ(r.out, echo + summary_line(d + "/top.csv", 1, 0, 0) + summary_line(bottom, 2, 72, 4));
  EXPECT_EQ(r.exit_status, 0);

  r = run_in(dir.path(), {"-s2", "d", "*.csv", "thin", "1", "0"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir / ("thin" + deep.substr(1) + "/bottom_resample.csv")),
            small_recording(2, 4));
}

// Names with blanks, quotes, non-ASCII and invalid UTF-8 bytes and leading
// dashes are used as they are: found, windowed, listed, and the list builds
// the same dataset again.  A comma cannot be told from the list's own
// separator: such a recording is windowed and indexed by the search, but its
// list line names a different file.
TEST_P(HostileTree, AwkwardNamesAreTakenAsTheyAre) {
  const Threading& t = GetParam();
  const std::string config = std::string(kSmallWindowConfig) + t.config;
  const std::string echo = std::string(kSmallWindowEcho) + t.echo;
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", config);
  const std::vector<std::string> names = {
      "-dash.csv",       "\"quoted\".csv",  "it's.csv",      "with space.csv",
      "caf\xc3\xa9.csv", "raw\xff\xfe.csv", "tab\there.csv", "#hash.csv",
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    write_file(dir / ("-d/" + names[i]), small_recording(static_cast<int>(i), 3));
  }
  // Leading dashes in the command's own arguments are names too.
  RunResult r = run_in(dir.path(), {"-r", "-d", "*.csv", "-out.lst"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  const std::string listed = read_file(dir / "-out.lst");
  for (const std::string& name : names) {
    EXPECT_NE(listed.find("/-d/" + name + ",1,1\n"), std::string::npos) << name;
  }
  const DatasetCheck check = check_dataset(dir / "-out.lst", kSmallWindow);
  EXPECT_EQ(check.problem, "");
  EXPECT_EQ(check.windows, static_cast<std::int64_t>(names.size()));

  // The list written by the search builds the same dataset again.
  fs::copy_file(dir / "-out.lst", dir / "again.lst");
  r = run_in(dir.path(), {"-l", "again.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir / "again.xtr"), read_file(dir / "-out.xtr"));
  EXPECT_EQ(read_file(dir / "again.xyl"), read_file(dir / "-out.xyl"));

  // The comma: indexed by the search, lost by the list.
  write_file(dir / "c/comma,name.csv", small_recording(50, 3));
  r = run_in(dir.path(), {"-r", "c", "*.csv", "comma.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(check_dataset(dir / "comma.lst", kSmallWindow).windows, 1);
  EXPECT_EQ(check_dataset(dir / "comma.lst", kSmallWindow).problem, "");
  const std::string comma_index = read_file(dir / "comma.xyl");
  r = run_in(dir.path(), {"-l", "comma.lst"});
  EXPECT_EQ(r.out, echo + "sigprep : comma.lst, no recording read.\n\n" + usage());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(read_file(dir / "comma.xyl"), comma_index);  // left as the search wrote it
}

INSTANTIATE_TEST_SUITE_P(Threads, HostileTree, testing::ValuesIn(kThreadings), threading_test_name);

}  // namespace
}  // namespace sigprep::e2e
