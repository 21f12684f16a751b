// A build that was given recordings to read and read none of them (a
// mistyped search folder, a selector that matches nothing, a list whose
// recordings are all missing) fails with "sigprep : <lst_file>, no recording
// read." and leaves the dataset's files as they were: an earlier dataset of
// that name untouched, description included, and no file created where
// there was none.  A build given nothing to read still makes an empty
// dataset, and a recording that opens counts as read even when it gives no
// window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

namespace fs = std::filesystem;

// The dataset's files other than the list, with what an earlier build left.
const std::map<std::string, std::string> kOldFiles = {
    {"set.xtr", "old windows"},
    {"set.ytr", "old labels"},
    {"set.xyl", "old.csv,1,0,0\n"},
    {"set.json", "{\"format\": \"sigprep-dataset\"}\n"},
};

std::string no_recording_read(const std::string& lst_file) {
  return "sigprep : " + lst_file + ", no recording read.\n\n" + usage();
}

struct UnreadCase {
  const char* name;
  std::vector<std::string> args;
  std::string list;     // set.lst: the list of -l, else the earlier dataset's list ("" none)
  std::string why;      // on standard error
  std::string in = "";  // the working folder, below the scratch folder
};

void write_inputs(const ScratchFolder& dir) {
  write_file(dir / "sigprep.cnf", kSmallWindowConfig);
  write_file(dir / "sub/sigprep.cnf", kSmallWindowConfig);
  write_file(dir / "rec/a.csv", small_recording(1, 5));
  write_file(dir / "plain", "not a folder\n");
  write_file(dir / "missing.txt", "recz,*.csv\nrec,*.txt,2\n");
  // A FIFO is refused as a recording, as one that cannot be opened.
  fs::create_directories(dir / "fifo");
  ASSERT_EQ(mkfifo((dir / "fifo/p.csv").c_str(), 0600), 0);
}

TEST(UnreadBuild, BuildThatReadsNoRecordingLeavesTheDatasetAsItWas) {
  const UnreadCase cases[] = {
      {"search folder missing", {"-r", "recz", "*.csv", "set.lst"}, "", "found no file to read"},
      {"search folder missing, -r0 with counts",
       {"-r0", "recz", "*.csv", "set.lst", "2", "3"},
       "",
       "found no file to read"},
      {"search folder that is a file",
       {"-r1", "plain", "*.csv", "set.lst"},
       "",
       "found no file to read"},
      {"selector that matches nothing",
       {"-r", "rec", "*.txt", "set.lst"},
       "",
       "found no file to read"},
      {"every file found fails to open",
       {"-r", "fifo", "*.csv", "set.lst"},
       "",
       "the one recording found could not be opened"},
      {"search list whose searches find nothing",
       {"-r2", "missing.txt", "set.lst"},
       "",
       "found no file to read"},
      {"search list, -r21", {"-r21", "missing.txt", "set.lst"}, "", "found no file to read"},
      {"list of recordings that are all missing",
       {"-l", "set.lst"},
       "# old\nmissing.csv\nrec/gone.csv,2\n",
       "none of the 2 recordings the list names"},
      {"list whose only recording cannot be opened, -l1",
       {"-l1", "set.lst"},
       "fifo/p.csv\n",
       "the one recording the list names could not be opened"},
      {"list read from another folder",
       {"-l0", "../set.lst"},
       "rec/a.csv\n",
       "taken from the working folder",
       "sub"},
  };
  for (const UnreadCase& c : cases) {
    for (const bool earlier_dataset : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (earlier_dataset ? ", over an earlier dataset" : ""));
      ScratchFolder dir;
      write_inputs(dir);
      if (!c.list.empty()) write_file(dir / "set.lst", c.list);
      if (earlier_dataset) {
        for (const auto& [name, content] : kOldFiles) write_file(dir / name, content);
        if (c.list.empty()) write_file(dir / "set.lst", "old.csv,1,1\n");
      }
      const RunResult r = run_in(c.in.empty() ? dir.path() : dir / c.in, c.args);
      const std::string& lst_file = c.args[0] == "-r2" || c.args[0] == "-r21" ? c.args[2]
                                    : c.args[0][1] == 'r'                     ? c.args[3]
                                                                              : c.args[1];
      // A search list's searches are echoed as they start.
      const std::string root = real_path(dir.path());
      const std::string echo = c.args[0].size() >= 3 && c.args[0][2] == '2'
                                   ? root + "/recz, *.csv\n" + root + "/rec, *.txt\n"
                                   : "";
      EXPECT_EQ(r.out, kSmallWindowEcho + echo + no_recording_read(lst_file));
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_NE(r.err.find("error: " + lst_file + ": no recording read: "), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("no file of the dataset was created or changed"), std::string::npos);
      for (const auto& [name, content] : kOldFiles) {
        if (earlier_dataset) {
          EXPECT_EQ(read_file(dir / name), content) << name;
        } else {
          EXPECT_FALSE(file_exists(dir / name)) << name;
        }
      }
      if (c.list.empty()) {
        EXPECT_EQ(file_exists(dir / "set.lst"), earlier_dataset);
        if (earlier_dataset) {
          EXPECT_EQ(read_file(dir / "set.lst"), "old.csv,1,1\n");
        }
      } else {
        EXPECT_EQ(read_file(dir / "set.lst"), c.list);
      }
    }
  }
}

// At a terminal the failure's reason on standard error is not buried under
// the usage block: standard output keeps its own lines, and one line on
// standard error points to --help.  Scripts (the cases above) still get the
// usage block.
TEST(UnreadBuild, AtATerminalOneLinePointsToHelpInsteadOfTheUsageBlock) {
  ScratchFolder dir;
  write_inputs(dir);
  RunOptions at_terminal;
  at_terminal.stdout_terminal = true;
  const RunResult r = run_with(dir.path(), {"-r", "recz", "*.csv", "set.lst"}, at_terminal);
  std::string out = r.out;
  std::erase(out, '\r');
  EXPECT_EQ(out, std::string(kSmallWindowEcho) + "sigprep : set.lst, no recording read.\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("error: set.lst: no recording read: "), std::string::npos) << r.err;
  const std::string help_line = "sigprep: the usage of every command and setting: sigprep --help\n";
  ASSERT_GE(r.err.size(), help_line.size());
  EXPECT_EQ(r.err.substr(r.err.size() - help_line.size()), help_line) << r.err;
}

// A build given nothing to read makes an empty dataset, as it always did; a
// recording that opens counts as read, even when it gives no window.
TEST(UnreadBuild, BuildGivenNothingOrARecordingThatOpensMakesTheDataset) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string list;  // set.lst, for -l
    std::string out;   // after the configuration echo
  } const cases[] = {
      {"list that names nothing", {"-l", "set.lst"}, "# nothing yet\n\n", ""},
      {"search list without a search line", {"-r20", "empty.txt", "set.lst"}, "", ""},
      {"recording too short for a window",
       {"-l", "set.lst"},
       "short.csv\n",
       "sigprep : short.csv, too short.\n"},
      {"recording that gives no window of its label",
       {"-l1", "set.lst"},
       "rec/a.csv\n",
       "sigprep : rec/a.csv (0, 0) -> 0,0,0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", kSmallWindowConfig);
    write_file(dir / "rec/a.csv", small_recording(1, 5));
    write_file(dir / "short.csv", small_recording(1, 2));
    write_file(dir / "empty.txt", "# no search yet\n");
    if (!c.list.empty()) write_file(dir / "set.lst", c.list);
    for (const auto& [name, content] : kOldFiles) write_file(dir / name, content);
    const RunResult r = run_in(dir.path(), c.args);
    EXPECT_EQ(r.out, kSmallWindowEcho + c.out);
    EXPECT_EQ(r.exit_status, 0);
    for (const char* name : {"set.xtr", "set.ytr", "set.xyl"}) {
      EXPECT_EQ(read_file(dir / name), name == std::string("set.xyl") && c.list == "rec/a.csv\n"
                                           ? "rec/a.csv,0,0,0\n"
                                           : "")
          << name;
    }
    // The description is the new build's.
    EXPECT_NE(read_file(dir / "set.json").find("\"window_size\": 3"), std::string::npos);
  }
}

// The working folder is gone: a relative search folder cannot be made
// absolute, and the dataset is left as it was.
TEST(UnreadBuild, FolderThatCannotBeMadeAbsoluteLeavesTheDataset) {
  for (const bool earlier_dataset : {true, false}) {
    ScratchFolder dir;
    write_file(dir / "d/a.csv", small_recording(1, 30));
    const std::string root = real_path(dir.path());
    if (earlier_dataset)
      for (const auto& [name, content] : kOldFiles) write_file(dir / name, content);
    const RunResult r = run_in(dir.path(),
                               {"-c", "mkdir gone && cd gone && rmdir ../gone && exec '" +
                                          sigprep_binary() + "' -r d '*.csv' " + root + "/set.lst"},
                               "/bin/sh");
    EXPECT_EQ(r.out, "sigprep : d, not found.\n\n" + usage());
    EXPECT_EQ(r.exit_status, 1);
    for (const auto& [name, content] : kOldFiles) {
      if (earlier_dataset) {
        EXPECT_EQ(read_file(dir / name), content) << name;
      } else {
        EXPECT_FALSE(file_exists(dir / name)) << name;
      }
    }
    EXPECT_FALSE(file_exists(dir / "set.lst"));
  }
}

// A folder build whose first recordings cannot be opened makes its dataset
// at the first one that opens; files made then in the searched tree are
// never taken for recordings.
TEST(UnreadBuild, DatasetMadeInsideTheSearchedTreeIsNotTakenForARecording) {
  for (const Threading& t : kThreadings) {
    SCOPED_TRACE(t.name);
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", std::string(kSmallWindowConfig) + t.config);
    ASSERT_TRUE(fs::create_directories(dir / "tree"));
    ASSERT_EQ(mkfifo((dir / "tree/0.csv").c_str(), 0600), 0);
    write_file(dir / "tree/a.csv", small_recording(1, 5));
    const std::string tree = real_path(dir / "tree");
    const RunResult r = run_in(dir.path(), {"-r", "tree", "*", "tree/z.lst"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              kSmallWindowEcho + std::string(t.echo) + summary_line(tree + "/a.csv", 3, 0, 0));
    EXPECT_EQ(read_file(dir / "tree/z.lst"), tree + "/a.csv,1,1\n");
  }
}

}  // namespace
}  // namespace sigprep::e2e
