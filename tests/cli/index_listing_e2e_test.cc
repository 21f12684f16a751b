// "-p" and "-y" seen from outside: whole output, exit status.
#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

const std::string kLongPath = "/recordings/kfall/subject_07/fall_from_chair_T21R03.csv";

struct ListingCase {
  const char* name;
  std::string index;     // content of data.xyl
  std::string expected;  // whole standard output
  std::string err = "";  // whole standard error: lines that are no index lines are told
};

TEST(IndexListingE2E, PrintsFirstFourFieldsOfEveryCompleteLine) {
  const ListingCase cases[] = {
      {"normal", "rec/a.csv,120,0,0\nrec/b.csv,30,288000,480\n",
       "                               rec/a.csv,  120,          0,        0\n"
       "                               rec/b.csv,   30,     288000,      480\n"},
      {"empty", "", ""},
      {"short lines skipped", "\n\nrec/a.csv\nrec/a.csv,1\nrec/a.csv,1,2\n,\nrec/c.csv,5,10,20\n",
       "                               rec/c.csv,    5,         10,       20\n",
       "sigprep: warning: data.xyl: 4 of its 7 lines are no index lines (fewer than 4 "
       "comma-separated fields) and were not listed\n"},
      {"one short line, empty lines not counted", "\r\nrec/a.csv,1,2\nrec/c.csv,5,10,20\n\n",
       "                               rec/c.csv,    5,         10,       20\n",
       "sigprep: warning: data.xyl: 1 of its 4 lines is no index line (fewer than 4 "
       "comma-separated fields) and was not listed\n"},
      {"a configuration saved under the index's name", "WINDOW_SIZE 50\nTHREADS 2\n", "",
       "sigprep: warning: data.xyl: none of its 2 lines is an index line (<path>,<windows>,<xtr "
       "offset>,<ytr offset>), so nothing was listed; is it the index of a dataset?\n"},
      {"one line of text", "hello", "",
       "sigprep: warning: data.xyl: its one line is no index line (<path>,<windows>,<xtr "
       "offset>,<ytr offset>), so nothing was listed; is it the index of a dataset?\n"},
      {"more than four fields", "rec/a.csv,1,2,3,4,5,6,7,8,9\n",
       "                               rec/a.csv,    1,          2,        3\n"},
      {"path longer than the column",
       kLongPath + ",7,14400,28\n" + "rec/a.csv,123456,1234567890123,123456789\n",
       kLongPath + ",    7,      14400,       28\n" +
           "                               rec/a.csv, 123456, 1234567890123, 123456789\n"},
  };
  for (const ListingCase& c : cases) {
    ScratchFolder dir;
    write_file(dir / "data.xyl", c.index);  // no data.lst: the list is never needed
    RunResult r = run_in(dir.path(), {"-p", "data.lst"});
    EXPECT_EQ(r.exit_status, 0) << c.name;
    EXPECT_EQ(r.out, c.expected) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// A person at a terminal gets column headings on standard error, aligned
// with the rows; standard output is the same table either way.
TEST(IndexListingE2E, ColumnHeadingsOnStandardErrorAtATerminalOnly) {
  ScratchFolder dir;
  write_file(dir / "data.xyl", "rec/a.csv,120,0,0\n");
  RunOptions at_terminal;
  at_terminal.stderr_terminal = true;
  const RunResult r = run_with(dir.path(), {"-p", "data.lst"}, at_terminal);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "                               rec/a.csv,  120,          0,        0\n");
  EXPECT_EQ(r.err, "                               recording, wins, xtr offset, ytr offset\r\n");
  // Not a terminal (every case above): no heading.
  EXPECT_EQ(run_in(dir.path(), {"-p", "data.lst"}).err, "");
}

TEST(IndexListingE2E, AnyNameOfTheDatasetFindsTheIndex) {
  ScratchFolder dir;
  write_file(dir / "sets/data.xyl", "a.csv,1,0,0\n");
  write_file(dir / "sets/data.lst", "a.csv\n");
  const std::string row = "                                   a.csv,    1,          0,        0\n";
  for (const char* name : {"sets/data.lst", "sets/data.xtr", "sets/data.", "sets/data"}) {
    RunResult r = run_in(dir.path(), {"-p", name});
    EXPECT_EQ(r.exit_status, 0) << name;
    EXPECT_EQ(r.out, row) << name;
  }
}

TEST(IndexListingE2E, MissingIndexFailsNamingItAndTheReason) {
  ScratchFolder dir;
  write_file(dir / "data.lst", "a.csv\n");  // the list alone is not enough
  write_file(dir / "folder.xyl/x", "");     // an index that is a folder
  const struct {
    const char* list;
    const char* out_path;
    const char* reason;
  } cases[] = {{"data.lst", "data.xyl", "No such file or directory"},
               {"folder.lst", "folder.xyl", "it is a folder"}};
  for (const auto& c : cases) {
    RunResult r = run_in(dir.path(), {"-p", c.list});
    EXPECT_EQ(r.exit_status, 1) << c.list;
    EXPECT_EQ(r.out, std::string("sigprep : ") + c.out_path + ", not opened.\n\n" + usage());
    EXPECT_EQ(r.err, std::string("sigprep: error: ") + c.out_path + ": index not opened (" +
                         c.reason + ")\n");
  }
}

// The files of a dataset are named from the last dot of the whole name: a
// dot in a folder part ("./", "../", "v1.2/") takes the file name away, and
// that is told before the files are looked for.
TEST(DatasetNameE2E, LastDotInAFolderIsTold) {
  ScratchFolder dir;
  write_file(dir / "set.lst", "r.csv\n");
  write_file(dir / "set.xyl", "r.csv,1,0,0\n");
  write_file(dir / "runs/v1.2/set.xyl", "r.csv,1,0,0\n");
  const std::string warning = "sigprep: warning: %s: the name's last dot lies in its folder part, so "
                              "the dataset's files are named from that dot (%s); write %s.lst to "
                              "name them after %s\n";
  auto told = [&](const std::string& name, const std::string& example,
                  const std::string& file_name = "set") {
    std::string text = warning;
    for (const std::string& part : {name, example, name, file_name})
      text.replace(text.find("%s"), 2, part);
    return text;
  };
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-p", "./set"}, told("./set", ".xyl") + "sigprep: error: .xyl: index not opened (No such "
                                                "file or directory)\n"},
      {{"-p", "runs/v1.2/set"},
       told("runs/v1.2/set", "runs/v1.xyl") +
           "sigprep: error: runs/v1.xyl: index not opened (No such file or directory)\n"},
      {{"-l", "./set"}, told("./set", ".lst") + "sigprep: error: .lst: list not opened (No such "
                                                "file or directory)\n"},
      // Both names reach .lst: the warnings say why they are one dataset.
      {{"-a", "./new", "./set"},
       told("./new", ".lst", "new") + told("./set", ".lst") +
           "sigprep: error: ./new and ./set name the same dataset; the append would overwrite "
           "the dataset it copies: give the new list a name of its own; nothing was moved or "
           "copied\n"},
      // Named with an extension, or without a dot before the file name:
      // nothing to tell.
      {{"-p", "./set.lst"}, ""},
      {{"-p", "set"}, ""},
  };
  for (const auto& c : cases) {
    RunResult r = run_in(dir.path(), c.args);
    EXPECT_EQ(without_summary(r.err), c.err) << c.args[1];
  }
  EXPECT_FALSE(file_exists(dir / ".xtr"));  // the refused build wrote nothing
}

TEST(YCommandE2E, SucceedsSilentlyWithAnyPath) {
  ScratchFolder dir;
  write_file(dir / "data.lst", "a.csv\n");
  for (const char* name : {"data.lst", "absent.lst", "/no/such/folder/x"}) {
    RunResult r = run_in(dir.path(), {"-y", name});
    EXPECT_EQ(r.exit_status, 0) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

}  // namespace
}  // namespace sigprep::e2e
