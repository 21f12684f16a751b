// Dispatch and usage rules of the command line, seen from outside: a command
// line that matches no command ends with the usage block on standard output
// and exit status 1, and one "sigprep: error:" line on standard error says
// what is wrong, unless the user asked for the usage block.
#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

const char kSearchArguments[] =
    "<search_dir> <file_selector> <lst_file> [<file_repeat_count> [<block_repeat_count>]]";
const char kThinArguments[] = "<src_dir> <file_selector> <dst_dir> <read_lines> <resample_index>";
const char kExpanded[] =
    ": most likely the shell expanded an unquoted selector into file names; quote the selector, "
    "as in \"*.csv\"";

std::string error_line(const std::string& text) { return "sigprep: error: " + text + "\n"; }

std::string label_of(const std::vector<std::string>& args) {
  std::string label = "sigprep";
  for (const std::string& a : args) label += " '" + a + "'";
  return label;
}

// Every test that expects the usage block reads it from
// tests/golden/usage.txt: that file is the block this binary prints, byte
// for byte.  A change to the block fails here first, naming the file to
// update.
TEST(Usage, GoldenUsageBlockIsWhatTheBinaryPrints) {
  ScratchFolder dir;
  const RunResult r = run_in(dir.path(), {"-h"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "\n" + usage())
      << "tests/golden/usage.txt is not the usage block " << sigprep_binary() << " prints";
}

struct UsageCase {
  std::vector<std::string> args;
  bool empty_line_first;  // failed command (or odd word count) vs. unrecognised at 3/4 words
  std::string err;
};

TEST(Usage, MisuseEndsWithUsageAndStatus1AndSaysWhatIsWrong) {
  const UsageCase cases[] = {
      // Requests for the usage block: no error line.
      {{}, true, ""},
      {{"-h"}, true, ""},
      {{"-h", "-l"}, false, ""},
      // Options the tool does not know.
      {{"-x"}, true, error_line("unknown option '-x'; sigprep -h lists the options")},
      {{"-q", "a"}, false, error_line("unknown option '-q'; sigprep -h lists the options")},
      {{"-zz", "a", "b", "c"},
       true,
       error_line("unknown option '-zz'; sigprep -h lists the options")},
      {{"set.lst"}, true, error_line("unknown option 'set.lst'; sigprep -h lists the options")},
      {{""}, true, error_line("unknown option ''; sigprep -h lists the options")},
      {{"-L", "a.lst"},
       false,
       error_line("unknown option '-L'; options are case-sensitive: did you mean -l?")},
      {{"-S2", "src", "*", "dst", "3", "0"},
       true,
       error_line("unknown option '-S2'; options are case-sensitive: did you mean -s2?")},
      // Known options with a number of arguments they do not take.
      {{"-l"}, true, error_line("-l takes one argument, <lst_file>; none was given")},
      {{"-l", "a", "b"}, false, error_line("-l takes one argument, <lst_file>; 2 were given")},
      {{"-l1", "1", "2", "3", "4", "5", "6"},
       true,
       error_line("-l1 takes one argument, <lst_file>; 6 were given")},
      {{"-p"}, true, error_line("-p takes one argument, <lst_file>; none was given")},
      {{"-y", "a", "b"}, false, error_line("-y takes one argument, <lst_file>; 2 were given")},
      {{"-a", "x"},
       false,
       error_line("-a takes two arguments, <lst_file> <org_lst_file>; 1 was given")},
      {{"-a0", "x", "y", "z"},
       true,
       error_line("-a0 takes two arguments, <lst_file> <org_lst_file>; 3 were given")},
      {{"-r21", "x"},
       false,
       error_line("-r21 takes two arguments, <search_list> <lst_file>; 1 was given")},
      // No selector among its arguments: too many words are not told as an
      // expanded selector.
      {{"-r2", "a", "b", "c"},
       true,
       error_line("-r2 takes two arguments, <search_list> <lst_file>; 3 were given")},
      {{"-r", "."},
       false,
       error_line(std::string("-r takes three to five arguments, ") + kSearchArguments +
                  "; 1 was given")},
      {{"-r0"},
       true,
       error_line(std::string("-r0 takes three to five arguments, ") + kSearchArguments +
                  "; none was given")},
      // An unquoted "*.csv" the shell turned into four names.
      {{"-r1", ".", "a.csv", "b.csv", "c.csv", "d.csv", "r1.lst"},
       true,
       error_line(std::string("-r1 takes three to five arguments, ") + kSearchArguments +
                  "; 6 were given" + kExpanded)},
      {{"-s", "a", "b", "c", "1"},
       true,
       error_line(std::string("-s takes five arguments, ") + kThinArguments + "; 4 were given")},
      {{"-s2", "src", "a.csv", "b.csv", "dst", "3", "0"},
       true,
       error_line(std::string("-s2 takes five arguments, ") + kThinArguments + "; 6 were given" +
                  kExpanded)},
  };
  for (const UsageCase& c : cases) {
    ScratchFolder dir;
    RunResult r = run_in(dir.path(), c.args);
    const std::string label = label_of(c.args);
    EXPECT_EQ(r.exit_status, 1) << label;
    EXPECT_EQ(r.out, std::string(c.empty_line_first ? "\n" : "") + usage()) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

// The case the error is there for, run through a real shell: "*.csv" left
// unquoted becomes the names of the working folder's CSV files.  Nothing is
// built or thinned.
TEST(Usage, AnUnquotedSelectorTheShellExpandedIsToldToBeQuoted) {
  struct ShellCase {
    const char* command;
    std::string err;
  };
  const ShellCase cases[] = {
      {"-r . *.csv r1.lst", error_line(std::string("-r takes three to five arguments, ") +
                                       kSearchArguments + "; 6 were given" + kExpanded)},
      {"-s . *.csv dst 3 0", error_line(std::string("-s takes five arguments, ") + kThinArguments +
                                        "; 8 were given" + kExpanded)},
      {"-s2 . *.csv dst 3 0", error_line(std::string("-s2 takes five arguments, ") +
                                         kThinArguments + "; 8 were given" + kExpanded)},
  };
  for (const ShellCase& c : cases) {
    ScratchFolder dir;
    for (const char* name : {"a.csv", "b.csv", "c.csv", "d.csv"}) write_file(dir / name, "h\n1\n");
    RunResult r = run_in(
        dir.path(), {"-c", std::string("exec \"$0\" ") + c.command, sigprep_binary()}, "/bin/sh");
    EXPECT_EQ(r.exit_status, 1) << c.command;
    EXPECT_EQ(r.out, std::string("\n") + usage()) << c.command;
    EXPECT_EQ(r.err, c.err) << c.command;
    EXPECT_FALSE(file_exists(dir / "r1.xtr")) << c.command;
    EXPECT_FALSE(file_exists(dir / "dst")) << c.command;
  }
}

}  // namespace
}  // namespace sigprep::e2e

namespace sigprep::e2e {
namespace {

// --version and --help print what they are asked for and succeed; no
// configuration is read for them, so its echo does not come first.  With
// anything after them they are options the tool does not know.
TEST(Usage, VersionAndHelpPrintAloneAndSucceed) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 50\n");
  RunResult r = run_in(dir.path(), {"--version"});
  EXPECT_EQ(r.out, std::string("sigprep ") + SIGPREP_VERSION + "\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");

  r = run_in(dir.path(), {"--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.compare(0, usage().size(), usage()), 0) << r.out;
  // One line per command, and where the manual is.
  for (const char* line :
       {"\n  -l, -l0, -l1 ", "\n  -r, -r0, -r1 ", "\n  -r2, -r20, -r21 ", "\n  -a, -a0, -a1 ",
        "\n  -y ", "\n  -s, -s2 ", "\n  -p ", "\n  -h ", "doc/sigprep.1", "man ./doc/sigprep.1"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version", "x"}, {"--help", "-l"}}) {
    r = run_in(dir.path(), args);
    EXPECT_EQ(r.exit_status, 1) << args[0];
    EXPECT_EQ(r.out, std::string("  +window_size : 50\n") + usage()) << args[0];
  }
}

}  // namespace
}  // namespace sigprep::e2e
