// The resample commands -s and -s2 run as a user runs them, in a scratch
// folder: what they print, their exit status and every file they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

namespace fs = std::filesystem;

using Tree = std::vector<std::string>;

// Every entry below `root`, relative and sorted; folders end in '/'.
Tree tree_of(const std::string& root) {
  Tree entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory() && !it->is_symlink()) rel += '/';
    entries.push_back(rel);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string failed_output() { return std::string("\n") + usage(); }

const char kSource[] = "head\nd0\nd1\nd2\nd3\nd4\nd5\nd6\n";

class Resample : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args) { return run_in(dir.path(), args); }

  // Runs a command that must succeed silently.
  void expect_success(const std::vector<std::string>& args, const std::string& label = "") {
    RunResult r = run(args);
    EXPECT_EQ(r.exit_status, 0) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, "") << label;
  }
  // Runs a command that must fail with the empty line and the usage block,
  // telling why on standard error as an error.
  void expect_failure(const std::vector<std::string>& args, const std::string& label = "") {
    RunResult r = run(args);
    EXPECT_EQ(r.exit_status, 1) << label;
    EXPECT_EQ(r.out, failed_output()) << label;
    EXPECT_EQ(r.err.rfind("sigprep: error: ", 0), 0u) << label << r.err;
  }

  ScratchFolder dir;
};

struct ThinCase {
  const char* read_lines;
  const char* resample_index;
  std::string source;
  std::string expected;
  std::string told = "";  // standard error: what is said of the counts
};

// What is said of a line count that is not a plain whole number.
std::string count_told(const std::string& name, const std::string& word, const std::string& how) {
  return "sigprep: warning: " + name + " '" + word + "' " + how + "; give a whole number\n";
}

TEST_F(Resample, BothCommandsThinEveryFileAlike) {
  const std::string kBom = "\xEF\xBB\xBF";  // a UTF-8 byte-order mark
  const ThinCase cases[] = {
      {"1", "0", kSource, kSource},
      {"3", "0", kSource, "head\nd0\nd3\nd6\n"},
      {"3", "2", kSource, "head\nd2\nd5\n"},
      {"3", "3", kSource, "head\n"},   // index equal to read_lines passes the check
      {"3", "-1", kSource, "head\n"},  // negative index selects nothing
      {"0", "0", kSource, "head\n"},   // read_lines 0 ends after the first line
      {"0", "-4", kSource, "head\n"},
      // Numbers read as atoi reads them, and told as read.
      {"2x", " 1", kSource, "head\nd1\nd3\nd5\n",
       count_told("read_lines", "2x",
                  "is not a whole number; it is read as 2, the number it starts with") +
           count_told("resample_index", " 1",
                      "is not a whole number; it is read as 1, the number it starts with")},
      {"4294967298x", "+1", kSource, "head\nd1\nd3\nd5\n",
       count_told("read_lines", "4294967298x",
                  "is not a whole number; it is read as 2, the number it starts with wrapped "
                  "into a whole number (-2147483648 to 2147483647)")},
      {"abc", "0", kSource, "head\n",  // no digits: read_lines 0
       count_told("read_lines", "abc", "is not a number and is read as 0")},
      {"3", "x1", kSource, "head\nd0\nd3\nd6\n",
       count_told("resample_index", "x1", "is not a number and is read as 0")},
      {"3", "0", "", ""},
      {"3", "0", "only\n", "only\n"},
      {"2", "0", "h\na\nb\nc", "h\na\nc"},  // last line kept without a line end
      // A copy keeps the byte-order mark of its source, and only there.
      {"2", "0", kBom + "h\na\nb\n", kBom + "h\na\n"},
      {"2", "1", kBom + "h\na\n" + kBom + "b\n", kBom + "h\n" + kBom + "b\n"},
  };
  for (const char* option : {"-s", "-s2"}) {
    for (const ThinCase& c : cases) {
      const std::string label = std::string(option) + " " + c.read_lines + " " + c.resample_index +
                                " on \"" + c.source + "\"";
      ScratchFolder scratch;
      write_file(scratch / "src/walk.csv", c.source);
      RunResult r =
          run_in(scratch.path(), {option, "src", "*.csv", "dst", c.read_lines, c.resample_index});
      EXPECT_EQ(r.exit_status, 0) << label;
      EXPECT_EQ(r.out, "") << label;
      EXPECT_EQ(r.err, c.told) << label;
      EXPECT_EQ(tree_of(scratch / "dst"), Tree{"walk_resample.csv"}) << label;
      EXPECT_EQ(read_file(scratch / "dst/walk_resample.csv"), c.expected) << label;
      EXPECT_EQ(read_file(scratch / "src/walk.csv"), c.source) << label;
    }
  }
}

TEST_F(Resample, OutputNamesPutResampleBeforeTheLastDot) {
  for (const char* name : {"walk.csv", "a.b.csv", "README", ".csv", "trail."}) {
    write_file(dir / "src/" + name, kSource);
  }
  expect_success({"-s", "src", "*", "dst", "4", "0"});
  EXPECT_EQ(tree_of(dir / "dst"), (Tree{"README_resample.", "_resample.csv", "a.b_resample.csv",
                                        "trail_resample.", "walk_resample.csv"}));
  EXPECT_EQ(read_file(dir / "dst/README_resample."), "head\nd0\nd4\n");
}

TEST_F(Resample, LongNamesAndDeepPathsAreFormedWhole) {
  const std::string name = std::string(200, 'n') + ".csv";
  std::string sub;
  for (int i = 0; i < 8; ++i) sub += "/" + std::string(60, static_cast<char>('a' + i));
  write_file(dir / ("src" + sub + "/" + name), kSource);
  write_file(dir / "src/" + name, kSource);
  expect_success({"-s2", "src", "*.csv", "dst", "3", "1"});
  const std::string out_name = std::string(200, 'n') + "_resample.csv";
  EXPECT_EQ(read_file(dir / ("dst" + sub + "/" + out_name)), "head\nd1\nd4\n");
  EXPECT_EQ(read_file(dir / "dst/" + out_name), "head\nd1\nd4\n");
}

// src/top.csv, src/notes.txt, src/p1/mid.csv, src/p1/t2/walk.csv, src/empty/
class ResampleTree : public Resample {
 protected:
  void SetUp() override {
    for (const char* name : {"top.csv", "notes.txt", "p1/mid.csv", "p1/t2/walk.csv"}) {
      write_file(dir / "src/" + name, kSource);
    }
    fs::create_directories(dir / "src/empty");
  }
};

TEST_F(ResampleTree, FlatTakesOnlyTheFolderItselfAndMirroredTheWholeTree) {
  expect_success({"-s", "src", "*.csv", "dst", "2", "1"});
  EXPECT_EQ(tree_of(dir / "dst"), Tree{"top_resample.csv"});

  expect_success({"-s2", "src", "*.csv", "dst2", "2", "1"});
  EXPECT_EQ(tree_of(dir / "dst2"), (Tree{"p1/", "p1/mid_resample.csv", "p1/t2/",
                                         "p1/t2/walk_resample.csv", "top_resample.csv"}));
  for (const char* out : {"top_resample.csv", "p1/mid_resample.csv", "p1/t2/walk_resample.csv"}) {
    EXPECT_EQ(read_file(dir / "dst2/" + out), "head\nd1\nd3\nd5\n") << out;
  }
}

TEST_F(ResampleTree, TrailingSeparatorsAndAbsolutePathsGiveTheSameLayout) {
  const Tree flat{"top_resample.csv"};
  const Tree mirrored{"p1/", "p1/mid_resample.csv", "p1/t2/", "p1/t2/walk_resample.csv",
                      "top_resample.csv"};
  struct Spelling {
    std::string src, dst;
  };
  const Spelling spellings[] = {
      {"src/", "out"},
      {"src", "out/"},
      {"src//", "out//"},
      {dir / "src", dir / "abs/out"},
      {dir / "src/", dir / "abs/out/"},
  };
  for (const Spelling& s : spellings) {
    const std::string label = s.src + " -> " + s.dst;
    const std::string out = s.dst.front() == '/' ? s.dst : dir / s.dst;
    fs::create_directories(dir / "abs");
    expect_success({"-s", s.src, "*.csv", s.dst, "2", "1"}, label);
    EXPECT_EQ(tree_of(out), flat) << label;
    fs::remove_all(out);
    expect_success({"-s2", s.src, "*.csv", s.dst, "2", "1"}, label);
    EXPECT_EQ(tree_of(out), mirrored) << label;
    EXPECT_EQ(read_file(out + "/p1/t2/walk_resample.csv"), "head\nd1\nd3\nd5\n") << label;
    fs::remove_all(out);
  }
}

TEST_F(ResampleTree, DestinationWithAMissingParent) {
  // Flat: only dst itself is created, so every file fails.
  expect_failure({"-s", "src", "*.csv", "missing/dst", "2", "1"});
  EXPECT_FALSE(file_exists(dir / "missing"));

  // Mirrored: src's own file fails (dst alone is attempted), the files in
  // sub-folders are written with the whole chain; the one failure fails the
  // run.
  expect_failure({"-s2", "src", "*.csv", "missing/dst", "2", "1"});
  EXPECT_EQ(tree_of(dir / "missing"), (Tree{"dst/", "dst/p1/", "dst/p1/mid_resample.csv",
                                            "dst/p1/t2/", "dst/p1/t2/walk_resample.csv"}));

  // Only files of src itself: the last one fails, and so does the command.
  expect_failure({"-s2", "src", "top.*", "other/dst", "2", "1"});
  EXPECT_FALSE(file_exists(dir / "other"));
}

TEST_F(ResampleTree, IndexAboveReadLinesFailsEveryFileAndCreatesNothing) {
  for (const char* option : {"-s", "-s2"}) {
    expect_failure({option, "src", "*.csv", "dst", "2", "3"}, option);
    EXPECT_FALSE(file_exists(dir / "dst")) << option;
  }
}

TEST_F(ResampleTree, AWalkThatVisitsNothingFailsAndCreatesNothing) {
  for (const char* option : {"-s", "-s2"}) {
    expect_failure({option, "nowhere", "*.csv", "dst", "2", "1"}, option);
    expect_failure({option, "src", "*.dat", "dst", "2", "1"}, option);
    expect_failure({option, "src/empty", "*", "dst", "2", "1"}, option);
    EXPECT_FALSE(file_exists(dir / "dst")) << option;
  }
}

// Every way a run fails, with the whole of standard error: each message is
// an error (the command fails), names what is wrong and creates nothing.
TEST_F(ResampleTree, FailuresAreToldAsErrors) {
  write_file(dir / "plain.txt", kSource);
  const char kQuote[] =
      "; nothing is thinned: check the selector (quote it so that the shell "
      "does not expand it)\n";
  struct FailureCase {
    std::vector<std::string> args;
    std::string err;
    const char* absent;  // what the run must not create
  };
  const FailureCase cases[] = {
      {{"-s", "nosrc", "*", "dst", "3", "0"},
       "sigprep: error: source folder nosrc not found (No such file or directory); nothing is "
       "thinned\n",
       "dst"},
      {{"-s2", "nosrc/", "*", "dst", "3", "0"},
       "sigprep: error: source folder nosrc/ not found (No such file or directory); nothing is "
       "thinned\n",
       "dst"},
      {{"-s", "plain.txt", "*", "dst", "3", "0"},
       "sigprep: error: source folder plain.txt is not a folder; nothing is thinned\n",
       "dst"},
      {{"-s2", "plain.txt", "*", "dst", "3", "0"},
       "sigprep: error: source folder plain.txt is not a folder; nothing is thinned\n",
       "dst"},
      {{"-s", "src", "zzz", "dst", "3", "0"},
       std::string("sigprep: error: no file in src matches 'zzz'") + kQuote,
       "dst"},
      {{"-s2", "src", "*.dat", "dst", "3", "0"},
       std::string("sigprep: error: no file in src or its sub-folders matches '*.dat'") + kQuote,
       "dst"},
      // Refused once for all the files it refuses.
      {{"-s", "src", "*", "dst", "3", "5"},
       "sigprep: error: resample_index 5 is above read_lines 3: no file is thinned; give an index "
       "from 0 to read_lines - 1\n",
       "dst"},
      {{"-s2", "src", "*.csv", "dst", "1", "2"},
       "sigprep: error: resample_index 2 is above read_lines 1: no file is thinned; give an index "
       "from 0 to read_lines - 1\n",
       "dst"},
      // A file where the destination folder should be: told as what it is.
      {{"-s", "src", "top.csv", "plain.txt", "3", "0"},
       "sigprep: error: src/top.csv: not thinned: the destination folder plain.txt exists but is "
       "not a folder; remove it or choose another destination folder\n",
       "plain_resample.txt"},
      {{"-s2", "src", "*.csv", "plain.txt", "3", "0"},
       "sigprep: error: src/top.csv: not thinned: the destination folder plain.txt exists but is "
       "not a folder; remove it or choose another destination folder\n"
       "sigprep: error: src/p1/mid.csv: not thinned: the destination folder plain.txt/p1 cannot "
       "be made or reached (Not a directory)\n"
       "sigprep: error: src/p1/t2/walk.csv: not thinned: the destination folder plain.txt/p1/t2 "
       "cannot be made or reached (Not a directory)\n",
       "plain_resample.txt"},
      {{"-s", "src", "*", "missing/dst", "3", "0"},
       "sigprep: error: src/notes.txt: not thinned: the destination folder missing/dst does not "
       "exist (it is created, but not its parents)\n"
       "sigprep: error: src/top.csv: not thinned: the destination folder missing/dst does not "
       "exist (it is created, but not its parents)\n",
       "missing"},
  };
  for (const FailureCase& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_status, 1) << label;
    EXPECT_EQ(r.out, failed_output()) << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_FALSE(file_exists(dir / c.absent)) << label;
    EXPECT_EQ(read_file(dir / "plain.txt"), kSource) << label;
  }
}

TEST_F(ResampleTree, AnExistingOutputIsOverwritten) {
  write_file(dir / "dst/p1/mid_resample.csv", "stale content, longer than the new output\n");
  expect_success({"-s2", "src", "*.csv", "dst", "3", "3"});
  EXPECT_EQ(read_file(dir / "dst/p1/mid_resample.csv"), "head\n");
}

// An existing output that is its source on disk (a symbolic link to it, or a
// second name of it) is not opened: writing it would empty the source
// before it is read.  That file fails the run and both stay as they were;
// the other files are thinned.
TEST_F(Resample, AnOutputThatIsItsSourceIsLeftAloneAndFailsTheRun) {
  struct LinkCase {
    const char* option;
    const char* dst;
    const char* output;  // made a link to `source` before the run
    const char* source;
    bool symbolic;
    Tree thinned;  // the outputs written
  };
  const LinkCase cases[] = {
      {"-s", "dst", "dst/a_resample.csv", "src/a.csv", true, {"dst/b_resample.csv"}},
      {"-s", "dst", "dst/a_resample.csv", "src/a.csv", false, {"dst/b_resample.csv"}},
      {"-s2",
       "dst",
       "dst/p/a_resample.csv",
       "src/p/a.csv",
       true,
       {"dst/a_resample.csv", "dst/b_resample.csv"}},
      // dst is src: the link lies beside its source.
      {"-s2",
       "src",
       "src/p/a_resample.csv",
       "src/p/a.csv",
       false,
       {"src/a_resample.csv", "src/b_resample.csv"}},
  };
  for (const LinkCase& c : cases) {
    const std::string label = std::string(c.option) + " " + c.output +
                              (c.symbolic ? " symbolic link" : " hard link") + " to " + c.source;
    ScratchFolder scratch;
    for (const char* name : {"src/a.csv", "src/b.csv", "src/p/a.csv"})
      write_file(scratch / name, kSource);
    fs::create_directories(fs::path(scratch / c.output).parent_path());
    if (c.symbolic) {
      fs::create_symlink(scratch / c.source, scratch / c.output);
    } else {
      fs::create_hard_link(scratch / c.source, scratch / c.output);
    }
    RunResult r = run_in(scratch.path(), {c.option, "src", "?.csv", c.dst, "2", "0"});
    EXPECT_EQ(r.exit_status, 1) << label;
    EXPECT_EQ(r.out, failed_output()) << label;
    EXPECT_EQ(r.err, std::string("sigprep: error: ") + c.source + ": not thinned: its output " +
                         c.output +
                         " is the same file on disk (a link to it), and writing the output would "
                         "destroy the source; remove the link or choose another destination "
                         "folder\n")
        << label;
    EXPECT_EQ(read_file(scratch / c.source), kSource) << label;
    EXPECT_EQ(fs::is_symlink(scratch / c.output), c.symbolic) << label;
    EXPECT_TRUE(fs::equivalent(scratch / c.output, scratch / c.source)) << label;
    for (const std::string& output : c.thinned)
      EXPECT_EQ(read_file(scratch / output), "head\nd0\nd2\nd4\nd6\n") << label << output;
  }
}

// A file that cannot be thinned fails the run wherever it comes in the walk;
// the walk still visits every file.  A dangling link is selected like a file
// but cannot be opened, even by root.
TEST_F(Resample, AnyFailedFileFailsTheRun) {
  struct OrderCase {
    const char* broken;  // name of the unreadable file
    const char* good;
    bool succeeds;
  };
  const OrderCase cases[] = {{"a.csv", "b.csv", false}, {"b.csv", "a.csv", false}};
  for (const char* option : {"-s", "-s2"}) {
    for (const OrderCase& c : cases) {
      const std::string label = std::string(option) + " broken " + c.broken;
      ScratchFolder scratch;
      write_file(scratch / "src/" + c.good, kSource);
      fs::create_symlink(scratch / "no-such-target", scratch / "src/" + c.broken);
      RunResult r = run_in(scratch.path(), {option, "src", "*.csv", "dst", "4", "2"});
      EXPECT_EQ(r.exit_status, c.succeeds ? 0 : 1) << label;
      EXPECT_EQ(r.out, c.succeeds ? "" : failed_output()) << label;
      // The readable file is thinned either way; the broken one leaves nothing.
      const std::string good_out = std::string(c.good).substr(0, 1) + "_resample.csv";
      EXPECT_EQ(tree_of(scratch / "dst"), Tree{good_out}) << label;
      EXPECT_EQ(read_file(scratch / ("dst/" + good_out)), "head\nd2\nd6\n") << label;
    }
  }
}

TEST_F(ResampleTree, FlatWalkIntoItsOwnFolderEnds) {
  // dst inside src: a flat walk never looks into it, also on a second run.
  for (int run_count = 0; run_count < 2; ++run_count) {
    expect_success({"-s", "src", "*.csv", "src/out", "2", "0"});
    EXPECT_EQ(tree_of(dir / "src/out"), Tree{"top_resample.csv"});
  }
  fs::remove_all(dir / "src/out");

  // dst is src: outputs written into src are not selected again in the same
  // run.
  expect_success({"-s", "src", "*.csv", "src", "2", "0"});
  EXPECT_EQ(tree_of(dir / "src"), (Tree{"empty/", "notes.txt", "p1/", "p1/mid.csv", "p1/t2/",
                                        "p1/t2/walk.csv", "top.csv", "top_resample.csv"}));
  EXPECT_EQ(read_file(dir / "src/top_resample.csv"), "head\nd0\nd2\nd4\nd6\n");
  // A later run writes top_resample.csv again, over the file of that name
  // it listed, and so never takes that file for a source: no
  // top_resample_resample.csv.
  expect_success({"-s", "src", "*.csv", "src", "2", "0"});
  EXPECT_EQ(read_file(dir / "src/top_resample.csv"), "head\nd0\nd2\nd4\nd6\n");
  EXPECT_FALSE(file_exists(dir / "src/top_resample_resample.csv"));
  // A file of that name that this run does not write is a source like any
  // other.
  fs::remove(dir / "src/top.csv");
  expect_success({"-s", "src", "*.csv", "src", "2", "0"});
  EXPECT_EQ(read_file(dir / "src/top_resample_resample.csv"), "head\nd0\nd4\n");
}

TEST_F(ResampleTree, MirroredWalkNeverEntersItsDestination) {
  const Tree original{"empty/", "notes.txt",      "p1/",    "p1/mid.csv",
                      "p1/t2/", "p1/t2/walk.csv", "top.csv"};
  const Tree outputs{"p1/", "p1/mid_resample.csv", "p1/t2/", "p1/t2/walk_resample.csv",
                     "top_resample.csv"};
  struct InsideCase {
    const char* dst;         // as typed
    const char* dst_folder;  // below src
    bool exists_before;
    Tree expected;
  };
  const InsideCase cases[] = {
      {"src/out", "out", true, outputs},
      {"src/out", "out", false, outputs},
      {"src/./out", "out", true, outputs},
      // Created by the visit of top.csv, before the walk reaches p1 and lists
      // it: must be kept out all the same.
      {"src/p1/out", "p1/out", false, outputs},
      {"src/p1/out", "p1/out", true, outputs},
      {"src/p1/../p1/out", "p1/out", false, outputs},
      // Its parent is missing when top.csv is visited (that file fails); the
      // visit of p1/mid.csv creates the whole chain before t2 is listed.
      {"src/p1/t2/deep/out",
       "p1/t2/deep/out",
       false,
       {"p1/", "p1/mid_resample.csv", "p1/t2/", "p1/t2/walk_resample.csv"}},
  };
  for (const InsideCase& c : cases) {
    const std::string label = std::string(c.dst) + (c.exists_before ? " (existing)" : "");
    ScratchFolder scratch;
    for (const char* name : {"top.csv", "notes.txt", "p1/mid.csv", "p1/t2/walk.csv"}) {
      write_file(scratch / "src/" + name, kSource);
    }
    fs::create_directories(scratch / "src/empty");
    if (c.exists_before) fs::create_directories(scratch / "src/" + c.dst_folder);
    RunResult r = run_in(scratch.path(), {"-s2", "src", "*.csv", c.dst, "2", "0"});
    // Where top.csv could not be thinned, the run fails.
    const bool top_fails =
        std::find(c.expected.begin(), c.expected.end(), "top_resample.csv") == c.expected.end();
    EXPECT_EQ(r.exit_status, top_fails ? 1 : 0) << label;
    EXPECT_EQ(r.out, top_fails ? failed_output() : "") << label;
    EXPECT_EQ(tree_of(scratch / "src/" + c.dst_folder), c.expected) << label;
  }

  // dst is src itself: each output lands beside its source and is not thinned
  // again in the same run.
  expect_success({"-s2", "src", "*.csv", "src", "2", "0"});
  Tree expected = original;
  for (const char* out : {"p1/mid_resample.csv", "p1/t2/walk_resample.csv", "top_resample.csv"}) {
    expected.push_back(out);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree_of(dir / "src"), expected);
  EXPECT_EQ(read_file(dir / "src/p1/t2/walk_resample.csv"), "head\nd0\nd2\nd4\nd6\n");
}

}  // namespace
}  // namespace sigprep::e2e
