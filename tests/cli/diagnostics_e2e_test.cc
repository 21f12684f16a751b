// What a user meets when something goes wrong: each case is a mistake a new
// user makes (a misspelt setting, files of another layout, a missing list, a
// selector the shell expanded, ...).  Standard output stays what scripts
// parse, byte for byte; the standard-error line must name what was found and
// what to do.
#include <gtest/gtest.h>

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

// A file-type-2 (KFall) recording: time, frame counter, six decimal values.
std::string kfall_recording(int rows) {
  // The header is a single line, so `rows` counts data lines only. It names a time, a frame
  // counter and six values: the eight fields the FILE_TYPE 2 cases expect.
  std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  // Row i gets the time "0.0" followed by i + 1, and the counter i + 1. For example, i = 0 gives
  // "0.01,1," and i = 4 gives "0.05,5,". The six values are the same on every row and carry a
  // decimal point, which the case without FILE_TYPE 2 expects the tool to notice.
  for (int i = 0; i < rows; ++i)
    text += "0.0" + std::to_string(i + 1) + "," + std::to_string(i + 1) +
            ",-1.122619,0.009707,0.057075,3.636697,-9.498660,-5.706722\n";
  return text;
}

// A raw export whose values are padded with blanks, the first one included.
std::string padded_recording(int rows) {
  std::string text;
  // There is no header, so each of the `rows` lines is data. Every line has seven fields, and the
  // first field is padded too, so the case with 6 rows expects "6 of 6 lines begin with a blank".
  for (int i = 0; i < rows; ++i) text += "   7,-255, -13,  -1,  -3,  18,  14\n";
  return text;
}

// The next search starts just past the inserted text (at + to.size()), so a replacement that
// itself contains `from` is not scanned again. For example, "@/rec" with "@" replaced by "/tmp/x"
// becomes "/tmp/x/rec" after one pass.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// This is the echo the tool prints on standard output for the setting WINDOW_SIZE 3. Cases whose
// later config line is bad still expect only this echo: the bad line is warned about and leaves
// the value at 3, or, as with "3ms" or "3e9", is read as 3.
const char kEcho3[] = "  +window_size : 3\n";
// This is the echo of YTRAIN_THRESHOLD 2. Cases that set both settings expect it right after
// kEcho3, in the order the config file gives them.
const char kEchoThreshold2[] = "  +ytrain_threshold : 2\n";
// What a failed command prints last: an empty line and the usage block.
std::string failed_output() { return "\n" + usage(); }

// Each Case is one mistake. It gives the files to create, the command line, the whole expected
// standard output, the exit status, and what standard error must and must not hold.
struct Case {
  const char* name;
  // Each file is written under the scratch folder before the run. Paths may include folders such
  // as "rec/".
  std::map<std::string, std::string> files;  // relative path -> content
  std::vector<std::string> args;
  // Standard output is compared whole, after every "@" is replaced by the scratch folder's
  // resolved path.
  std::string out;  // "@" stands for the scratch folder as the tool sees it
  // 0 marks a mistake that is only warned about while the build goes on; 1 marks a run that fails.
  int exit_status;
  // Each entry is searched for as a substring of standard error, so order and surrounding text are
  // free.
  std::vector<std::string> words;        // standard error must hold each ("@" as above)
  // The WINDOW_SIZE 0 case uses this. Its two recordings print two "not allocated" lines on
  // standard output, yet "WINDOW_SIZE is 0" must appear on standard error only once.
  const char* once = nullptr;            // ... and this exactly once
  // Each path is checked with file_exists after the run. The append and build cases use it to show
  // that a failed run leaves no target or temporary file.
  std::vector<std::string> absent = {};  // files the run must not leave
  // When set, the run goes through run_limited with this shell text first. For example, "ln -s
  // /dev/full set.xtr" turns a dataset file into a device that refuses every byte, and "exec
  // >/dev/full" does the same to standard output.
  const char* shell = nullptr;           // run through the shell after this
};

// The span messages show that this recording has 4 rows. With WINDOW_SIZE 3 that gives 4 - 3 + 1 =
// 2 windows, hence the 2 in the summary lines below.
const std::string kA = small_recording(1, 4);  // 2 windows of 3 rows

// The shell-expanded case shows how positions are read. `-r rec one.csv two.csv u2.lst` takes
// one.csv as the selector, two.csv as the list and u2.lst as the file_repeat_count. That is why
// each of those three names appears in its own message.
const Case kCases[] = {
    {"misspelt setting",
     {{"sigprep.cnf", "WINDOW_SIZE 3\nWINDOW_SIZ 50\n"},
      {"rec/a.csv", kA},
      {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/a.csv", 2, 0, 0),
     0,
     {"sigprep.cnf:2", "unknown setting 'WINDOW_SIZ'", "did you mean WINDOW_SIZE?"}},
    {"KEY=VALUE",
     {{"sigprep.cnf", "WINDOW_SIZE 3\nWINDOW_SIZE=50\n"},
      {"rec/a.csv", kA},
      {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/a.csv", 2, 0, 0),
     0,
     {"sigprep.cnf:2", "separated by a blank", "'WINDOW_SIZE 50'"}},
    {"tab instead of the blank",
     {{"sigprep.cnf", "WINDOW_SIZE 3\nWINDOW_SIZE\t50\n"},
      {"rec/a.csv", kA},
      {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/a.csv", 2, 0, 0),
     0,
     {"sigprep.cnf:2", "a tab separates"}},
    {"value with a unit",
     {{"sigprep.cnf", "WINDOW_SIZE 3ms\n"}, {"rec/a.csv", kA}, {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/a.csv", 2, 0, 0),
     0,
     {"sigprep.cnf:1", "'3ms' is not a whole number", "read as 3"}},
    {"value in exponent form",
     {{"sigprep.cnf", "WINDOW_SIZE 3e9\n"}, {"rec/a.csv", kA}, {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/a.csv", 2, 0, 0),
     0,
     {"sigprep.cnf:1", "'3e9' is not a whole number", "read as 3"}},
    {"KFall files without FILE_TYPE 2",
     {{"sigprep.cnf", "WINDOW_SIZE 3\n"},
      {"rec/k.csv", kfall_recording(5)},
      {"set.lst", "rec/k.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/k.csv", 3, 0, 0),
     0,
     {"rec/k.csv", "decimal point", "set FILE_TYPE 2"}},
    {"seven-field files under FILE_TYPE 2",
     {{"sigprep.cnf", "FILE_TYPE 2\nWINDOW_SIZE 3\n"},
      {"rec/a.csv", kA},
      {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     "  +file_type : 2 (KFALL)\n" + std::string(kEcho3) + "sigprep : rec/a.csv, too short.\n",
     0,
     {"rec/a.csv: 4 of 4 data lines have fewer than 8 fields",
      "FILE_TYPE 2 expects a time, a frame counter and six values", "set FILE_TYPE 1"}},
    {"values padded with blanks",
     {{"sigprep.cnf", "WINDOW_SIZE 3\n"},
      {"rec/s.csv", padded_recording(6)},
      {"set.lst", "rec/s.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + "sigprep : rec/s.csv, too short.\n",
     0,
     {"rec/s.csv", "6 of 6 lines begin with a blank", "remove the padding", "1 too short"}},
    {"list that is not there",
     {},
     {"-l", "nosuch.lst"},
     failed_output(),
     1,
     {"nosuch.lst", "list not opened", "No such file or directory"}},
    {"search folder that is not there",
     {},
     {"-r", "nosuchdir", "*.csv", "x.lst"},
     "sigprep : x.lst, no recording read.\n" + failed_output(),
     1,
     {"search folder @/nosuchdir not found", "No such file or directory",
      "x.lst: no recording read: the search found no file to read"}},
    {"search folder that is a file",
     {{"plain", "x\n"}},
     {"-r", "plain", "*.csv", "x.lst"},
     "sigprep : x.lst, no recording read.\n" + failed_output(),
     1,
     {"search folder @/plain is not a folder",
      "x.lst: no recording read: the search found no file to read"}},
    {"selector that matches nothing",
     {{"rec/a.csv", kA}},
     {"-r", "rec", "*.txt", "x.lst"},
     "sigprep : x.lst, no recording read.\n" + failed_output(),
     1,
     {"no file in @/rec or its sub-folders matches '*.txt'",
      "x.lst: no recording read: the search found no file to read"}},
    {"search list that is not there",
     {},
     {"-r2", "nosuch.list", "x.lst"},
     "sigprep : nosuch.list, not opened.\n" + failed_output(),
     1,
     {"nosuch.list: search list not opened (No such file or directory)"}},
    {"listed recording that is not there",
     {{"sigprep.cnf", "WINDOW_SIZE 3\n"},
      {"rec/a.csv", kA},
      {"set.lst", "rec/gone.csv\nrec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/a.csv", 2, 0, 0),
     0,
     {"rec/gone.csv: recording not opened (No such file or directory)", "1 not opened"}},
    {"selector expanded by the shell",
     {{"one.csv", kA}, {"two.csv", kA}, {"rec/a.csv", kA}},
     {"-r", "rec", "one.csv", "two.csv", "u2.lst"},
     "sigprep : two.csv, no recording read.\n" + failed_output(),
     1,
     {"file_repeat_count 'u2.lst' is not a number", "quote the selector",
      "no file in @/rec or its sub-folders matches 'one.csv'",
      "two.csv: no recording read: the search found no file to read"}},
    {"WINDOW_SIZE 0",
     {{"sigprep.cnf", "WINDOW_SIZE 0\n"},
      {"rec/a.csv", kA},
      {"rec/b.csv", kA},
      {"set.lst", "rec/a.csv\nrec/b.csv\n"}},
     {"-l", "set.lst"},
     "  +window_size : 0 (Invalid)\n"
     "sigprep : window_data, not allocated.\n"
     "sigprep : window_data, not allocated.\n",
     0,
     {"a window needs 1 row or more"},
     "WINDOW_SIZE is 0"},
    {"span file that ends before it starts",
     {{"sigprep.cnf", "WINDOW_SIZE 3\n"},
      {"rec/a.csv", kA},
      {"rec/a.csi", "s,t,3,1\n"},
      {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/a.csv", 2, 0, 0, "3, 1"),
     0,
     {"rec/a.csi", "ends (row 1) before it starts (row 3)"}},
    {"span file outside the recording",
     {{"sigprep.cnf", "WINDOW_SIZE 3\n"},
      {"rec/a.csv", kA},
      {"rec/a.csi", "s,t,50,60\n"},
      {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/a.csv", 2, 0, 0, "50, 60"),
     0,
     {"rec/a.csi", "outside the 4 rows of rec/a.csv"}},
    {"span file without a usable line",
     {{"sigprep.cnf", "WINDOW_SIZE 3\n"},
      {"rec/a.csv", kA},
      {"rec/a.csi", "# start,end\n3;1\n"},
      {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + summary_line("rec/a.csv", 2, 0, 0),
     0,
     {"rec/a.csi: no line with a start and an end row"}},
    {"span of an event shorter than YTRAIN_THRESHOLD",
     {{"sigprep.cnf", "WINDOW_SIZE 3\nYTRAIN_THRESHOLD 2\n"},
      {"rec/a.csv", kA},
      {"rec/a.csi", "s,t,2,2\n"},
      {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + kEchoThreshold2 + summary_line("rec/a.csv", 2, 0, 0, "2, 2"),
     0,
     {"rec/a.csi: the event (rows 2 to 2) has 1 row, fewer than YTRAIN_THRESHOLD 2; no window "
      "of rec/a.csv is labelled 1"}},
    {"span of an event that ends before the first window",
     {{"sigprep.cnf", "WINDOW_SIZE 3\nYTRAIN_THRESHOLD 2\n"},
      {"rec/a.csv", kA},
      {"rec/a.csi", "s,t,0,1\n"},
      {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + kEchoThreshold2 + summary_line("rec/a.csv", 2, 0, 0, "0, 1"),
     0,
     {"rec/a.csi: the event (rows 0 to 1) ends before the first window of rec/a.csv does (row 2, "
      "WINDOW_SIZE 3)"}},
    {"values that are not finite numbers",
     {{"sigprep.cnf", "FILE_TYPE 2\nWINDOW_SIZE 3\n"},
      {"rec/k.csv", kfall_recording(3) + "0.04,4,nan,1,2,3,4,inf\n0.05,5,1e40,1,2,3,4,5\n"},
      {"set.lst", "rec/k.csv\n"}},
     {"-l", "set.lst"},
     "  +file_type : 2 (KFALL)\n" + std::string(kEcho3) + summary_line("rec/k.csv", 3, 0, 0),
     0,
     {"rec/k.csv: 3 values are not finite numbers (nan, inf, or beyond float32's range), the "
      "first on line 5",
      "correct or remove the lines"},
     "not finite"},
    {"values that hold no number",
     {{"sigprep.cnf", "FILE_TYPE 2\nWINDOW_SIZE 3\n"},
      {"rec/k.csv", kfall_recording(3) + "0.04,4,\"1.5\",1,2,3,4,5\n0.05,5,,NA,2,3,4,5\n"},
      {"set.lst", "rec/k.csv\n"}},
     {"-l", "set.lst"},
     "  +file_type : 2 (KFALL)\n" + std::string(kEcho3) + summary_line("rec/k.csv", 3, 0, 0),
     0,
     {"rec/k.csv: 3 values hold no number (an empty field, a word, or a number in quotes) and "
      "are read as 0, the first on line 5",
      "correct the export"},
     "no number"},
    {"append with another window size",
     {{"sigprep.cnf", "WINDOW_SIZE 4\n"},
      {"old.lst", "x.csv\n"},
      {"old.xtr", std::string(2 * 3 * 24, '\0')},
      {"old.ytr", std::string(2 * 4, '\0')},
      {"old.xyl", "x.csv,2,0,0\n"},
      {"new.lst", "rec/a.csv\n"},
      {"rec/a.csv", kA}},
     {"-a", "new.lst", "old.lst"},
     "  +window_size : 4\nsigprep : old.xtr, not windows of 4 rows.\n" + failed_output(),
     1,
     {"old.xtr", "not windows of WINDOW_SIZE 4 rows"},
     nullptr,
     {"new.lst.tmp", "new.xtr", "new.ytr", "new.xyl"}},
    {"append with an invalid FILE_TYPE",
     {{"sigprep.cnf", "FILE_TYPE 4\n"},
      {"old.lst", ""},
      {"old.xtr", ""},
      {"old.ytr", ""},
      {"old.xyl", ""},
      {"new.lst", "rec/a.csv\n"},
      {"rec/a.csv", kA}},
     {"-a", "new.lst", "old.lst"},
     "  +file_type : 4 (Invalid)\nsigprep : invalid file_type (4)\n" + failed_output(),
     1,
     {"FILE_TYPE 4 is not 1, 2 or 3", "nothing was moved"},
     nullptr,
     {"new.lst.tmp", "new.xtr", "new.ytr", "new.xyl"}},
    {"build with an invalid FILE_TYPE",
     {{"sigprep.cnf", "FILE_TYPE 4\n"}, {"rec/a.csv", kA}, {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     "  +file_type : 4 (Invalid)\nsigprep : invalid file_type (4)\n" + failed_output(),
     1,
     {"error: FILE_TYPE 4 is not 1, 2 or 3", "set.lst is not built"},
     "is not 1, 2 or 3",
     {"set.xtr", "set.ytr", "set.xyl"}},
    {"windows onto a full disk",
     {{"sigprep.cnf", "WINDOW_SIZE 3\n"},
      {"rec/a.csv", kA},
      {"rec/b.csv", kA},
      {"set.lst", "rec/a.csv\nrec/b.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + "sigprep : xtrain, not written.\nsigprep : xtrain, not written.\n" +
         failed_output(),
     1,
     {"error: set.xtr: not written (No space left on device); rec/a.csv is left out of the "
      "dataset",
      "rec/b.csv is left out", "make room"},
     nullptr,
     {},
     "ln -s /dev/full set.xtr"},
    {"index onto a full disk",
     {{"sigprep.cnf", "WINDOW_SIZE 3\n"}, {"rec/a.csv", kA}, {"set.lst", "rec/a.csv\n"}},
     {"-l", "set.lst"},
     std::string(kEcho3) + "sigprep : set.xyl, not written.\n" + failed_output(),
     1,
     {"error: set.xyl: not written (No space left on device); rec/a.csv is left out"},
     "set.xyl: not written",
     {},
     "ln -s /dev/full set.xyl"},
    {"thinning where an early file fails",
     {{"src/a.csv", "h\n1\n2\n"},
      {"src/b.csv", "h\n3\n4\n"},
      {"dst/a_resample.csv/in-the-way", ""}},
     {"-s", "src", "*.csv", "dst", "2", "0"},
     failed_output(),
     1,
     {"src/a.csv: not thinned", "dst/a_resample.csv could not be written"}},
    {"thinning line counts that are no numbers",
     {{"src/a.csv", "h\n1\n2\n"}},
     {"-s", "src", "*.csv", "dst", "two", "0"},
     "",
     0,
     {"read_lines 'two' is not a number"}},
    {"index listed to a full disk",
     {{"set.xyl", "a.csv,1,0,0\n"}},
     {"-p", "set.lst"},
     "",
     1,
     {"standard output could not be written", "No space left on device"},
     nullptr,
     {},
     "exec >/dev/full"},
};

// Each case runs in its own fresh scratch folder, so no file from one case reaches another.
TEST(DiagnosticsE2E, EveryMistakeIsToldOnStandardErrorAndStandardOutputStaysAsItWas) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    for (const auto& [path, content] : c.files) write_file(dir / path, content);
    // The tool prints absolute paths, for example "search folder @/nosuchdir". The folder is
    // resolved the way the tool sees it, so that "@" expands to the same text.
    const std::string here = real_path(dir.path());
    // Only cases with `shell` set pass through the shell; the others run the binary directly.
    const RunResult r =
        c.shell != nullptr ? run_limited(dir.path(), c.shell, c.args) : run_in(dir.path(), c.args);
    // Standard output is what scripts parse, so it must match byte for byte.
    EXPECT_EQ(r.out, replace_all(c.out, "@", here));
    EXPECT_EQ(r.exit_status, c.exit_status);
    for (const std::string& word : c.words)
      EXPECT_NE(r.err.find(replace_all(word, "@", here)), std::string::npos)
          << "missing: " << word << "\nin: " << r.err;
    if (c.once != nullptr) {
      // The second search starts one character after the first match. Finding nothing there proves
      // the text occurs exactly once.
      const std::size_t first = r.err.find(c.once);
      EXPECT_NE(first, std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(c.once, first + 1), std::string::npos) << r.err;
    }
    // Files named in `absent` must not exist after the run, whatever the exit status.
    for (const std::string& path : c.absent) EXPECT_FALSE(file_exists(dir / path)) << path;
    // Every line on standard error is the tool's, whole: "sigprep: ".
    std::size_t start = 0;
    // This walks standard error line by line. Empty standard error passes at once.
    while (start < r.err.size()) {
      // compare() returns 0 only when the 9 characters at `start` are exactly "sigprep: ". A
      // shorter tail fails.
      EXPECT_EQ(r.err.compare(start, 9, "sigprep: "), 0) << r.err.substr(start);
      const std::size_t end = r.err.find('\n', start);
      // This is a fatal assertion, so it returns from the whole test body. A line without its
      // newline ends the remaining cases too, not only this one.
      ASSERT_NE(end, std::string::npos) << "unterminated: " << r.err.substr(start);
      // The next line starts just after the newline. After the last line, `start` equals the size
      // and the loop stops.
      start = end + 1;
    }
    // A build, whatever became of it, ends with its summary.
    const std::string option = c.args[0];
    // option[1] is the letter after the dash. So -l, -l0, -l1, -r, -r2 and -a count as builds,
    // while -s and -p do not.
    const bool build = option[1] == 'l' || option[1] == 'r' || option[1] == 'a';
    // A build must end with its summary even when it fails, as in "list that is not there". A -p
    // or -s run must never print one.
    EXPECT_EQ(ends_with_summary(r.err), build) << r.err;
  }
}

// The same faults cause the same standard-error lines, and the same standard
// output, whether recordings are windowed on the build's thread alone or on
// worker threads.
TEST(DiagnosticsE2E, WorkerThreadsTellTheSame) {
  // The same table is reused here, but only standard error and output are compared between the two
  // runs, never with c.out. `shell` is not applied, so the full-disk cases run on an ordinary disk
  // here.
  for (const Case& c : kCases) {
    const std::string option = c.args[0];
    // Only -l and -r runs are compared; -r2, -a, -s and -p cases are skipped.
    if (option != "-l" && option != "-r") continue;
    SCOPED_TRACE(c.name);
    RunResult runs[2];
    for (int threads = 0; threads < 2; ++threads) {
      ScratchFolder dir;
      for (const auto& [path, content] : c.files) write_file(dir / path, content);
      // The case's own config is kept and THREADS is appended to it. A case without sigprep.cnf
      // gets one that holds only the THREADS line.
      std::string config = c.files.count("sigprep.cnf") ? c.files.at("sigprep.cnf") : "";
      config += threads == 0 ? "THREADS 1\n" : "THREADS 3\n";
      write_file(dir / "sigprep.cnf", config);
      runs[threads] = run_in(dir.path(), c.args);
      // The summary is dropped before the comparison. Each run's own folder path becomes "@"
      // again, because the two runs use different scratch folders.
      runs[threads].err =
          replace_all(without_summary(runs[threads].err), real_path(dir.path()), "@");
      // Standard output is made folder-independent the same way as standard error.
      runs[threads].out = replace_all(runs[threads].out, real_path(dir.path()), "@");
    }
    // Only the echo of the THREADS line tells the two runs apart.
    EXPECT_EQ(replace_all(runs[1].out, "  +threads : 3\n", ""),
              replace_all(runs[0].out, "  +threads : 1\n", ""));
    // Standard error must match line for line, so worker threads may not reorder or merge
    // messages.
    EXPECT_EQ(runs[1].err, runs[0].err);
  }
}

// Whether a span file labels nothing is judged on the windows cut, not on
// those the label mode writes; a threshold above the window, which labels
// nothing in any recording, is no fault of the span files and is not
// repeated for each of them.
TEST(DiagnosticsE2E, SpanThatLabelsNothingIsJudgedOnEveryWindowCut) {
  // This local Case hides the table type above within this test.
  struct Case {
    const char* name;
    const char* config;
    const char* option;
    const char* span;
    // This records whether every one of the three span files must draw a "the event" warning.
    bool warned;
  } const cases[] = {
      {"label-1 windows only, none labelled 1", "YTRAIN_THRESHOLD 2\n", "-l1", "s,t,2,2\n", true},
      {"label-0 windows only, some labelled 1", "YTRAIN_THRESHOLD 2\n", "-l0", "s,t,0,3\n", false},
      {"no window written at all", "YTRAIN_THRESHOLD 2\nFILE_REPEAT_COUNT -1\n", "-l", "s,t,2,2\n",
       true},
      {"threshold above the window", "", "-l", "s,t,0,3\n", false},
  };
  // With 4 rows and WINDOW_SIZE 3, a span of 2,2 is one row, fewer than YTRAIN_THRESHOLD 2, so no
  // window is labelled 1. That holds even when -l1 or FILE_REPEAT_COUNT -1 leaves nothing written.
  // A span of 0,3 with threshold 2 labels some window 1, so -l0 stays quiet although it writes
  // only label-0 windows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", std::string("WINDOW_SIZE 3\n") + c.config);
    std::string list;
    for (const char* name : {"a", "b", "c"}) {
      // `/` binds before `+`, so ".csv" is appended to the joined path rather than to the name.
      write_file(dir / name + std::string(".csv"), kA);
      write_file(dir / name + std::string(".csi"), c.span);
      // The list names are relative, because the run's working folder is the scratch folder.
      list += name + std::string(".csv\n");
    }
    write_file(dir / "set.lst", list);
    // Exit status 0 is expected in all four cases: a span that labels nothing is only warned
    // about.
    const RunResult r = run_in(dir.path(), {c.option, "set.lst"});
    EXPECT_EQ(r.exit_status, 0);
    for (const char* name : {"a", "b", "c"}) {
      // This prefix matches both the short-event warning and the ends-before-the-first-window
      // warning, and is tied to one span file.
      const std::string said = name + std::string(".csi: the event");
      EXPECT_EQ(r.err.find(said) != std::string::npos, c.warned) << said << "\nin: " << r.err;
    }
  }
}

// A closed pipe on standard output (a reader that went away) is a failed run,
// not a silent success, and not a death by SIGPIPE.
TEST(DiagnosticsE2E, ClosedPipeOnStandardOutputFailsTheRun) {
  ScratchFolder dir;
  // This gives -p a one-line index to print, so the tool really writes to the closed pipe.
  write_file(dir / "set.xyl", "a.csv,1,0,0\n");
  // The reader closes its end and says so before the tool starts to write.
  const std::string script =
      "( while [ ! -e closed ]; do sleep 0.01; done; \"$0\" \"$@\"; echo $? > status ) | "
      "{ exec 0<&-; : > closed; sleep 0.5; }";
  // /bin/sh -c takes the words after the script as $0 and $@. The subshell therefore runs the
  // binary with "-p set.lst".
  const RunResult r =
      run_in(dir.path(), {"-c", script, sigprep_binary(), "-p", "set.lst"}, "/bin/sh");
  // A pipeline's status is that of its reader, so the left side stores the tool's own $? in
  // "status". Death by SIGPIPE would show there as 141 (128 + 13), not 1.
  EXPECT_EQ(read_file(dir / "status"), "1\n");
  // The message must name the reason the system gave for the failed write.
  EXPECT_NE(r.err.find("sigprep: error: standard output could not be written (Broken pipe)"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace sigprep::e2e

namespace sigprep::e2e {
namespace {

// The warnings about span files that label nothing stop after a few; the
// build's summary counts every recording whose event labelled no window 1.
TEST(DiagnosticsE2E, SummaryCountsEveryEventThatLabelledNoWindow) {
  ScratchFolder dir;
  // Threshold 2 makes a one-row event too short to label any window.
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 3\nYTRAIN_THRESHOLD 2\n");
  struct Recording {
    const char* name;
    // Without a span file a recording has no event, so it is never counted.
    const char* span;  // nullptr: no span file
    // An entry is counted when its span file states an event, yet no window is labelled 1.
    bool counted;
  } const recordings[] = {
      {"labelled", "start,end,2,6\n", false},
      {"no_span", nullptr, false},
      {"one_row_event", "start,end,5,5\n", true},
      {"ends_before_it_starts", "start,end,6,2\n", true},
      {"outside1", "start,end,50,60\n", true},
      {"outside2", "start,end,50,60\n", true},
      {"outside3", "start,end,50,60\n", true},
      {"outside4", "start,end,50,60\n", true},
      {"outside5", "start,end,50,60\n", true},
      {"no_usable_line", "start,end\n", false},
  };
  // All ten recordings share one list, so a single build meets every kind of span file.
  std::string list;
  // `counted` is derived from the table rather than written out: 1 + 1 + 5 = 7. Those are the
  // one-row event, the reversed span and the five spans outside the rows.
  int counted = 0;
  for (const Recording& r : recordings) {
    write_file(dir / (std::string(r.name) + ".csv"), small_recording(1, 10));
    // "no_usable_line" has a span file with no start and end rows, so it names no event and is
    // left out of the count.
    if (r.span != nullptr) write_file(dir / (std::string(r.name) + ".csi"), r.span);
    list += std::string(r.name) + ".csv\n";
    counted += r.counted ? 1 : 0;
  }
  write_file(dir / "set.lst", list);
  // -l0 writes only label-0 windows, yet its summary must report the same count as -l, because the
  // judgement rests on the windows cut.
  for (const char* option : {"-l", "-l0"}) {
    const RunResult r = run_in(dir.path(), {option, "set.lst"});
    EXPECT_EQ(r.exit_status, 0) << option;
    // Seven warned span files are enough to reach the cap. "more" shows that later warnings were
    // folded into one line.
    EXPECT_NE(r.err.find("more"), std::string::npos) << r.err;  // the warnings were capped
    // The fragment starts with "), " to tie it to the summary line, and it checks the exact count
    // next to the "0 recordings skipped" that follows.
    EXPECT_NE(r.err.find("), " + std::to_string(counted) +
                         " recordings with an event but no window labelled 1, 0 recordings "
                         "skipped"),
              std::string::npos)
        << option << "\n"
        << r.err;
  }
}

}  // namespace
}  // namespace sigprep::e2e
