// Folder builds ("-r*" and "-r2*") seen from outside: what they print, the
// four dataset files they leave, and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

namespace fs = std::filesystem;

// Settings of most tests: three-row windows keep the recordings small.
constexpr char kConfig[] = "WINDOW_SIZE 3\n";
// The line the tool prints on standard output for kConfig's WINDOW_SIZE setting; every expected
// standard output of a run that reads kConfig begins with it.
constexpr char kConfigEcho[] = "  +window_size : 3\n";

// A file-type-1 recording of `rows` rows whose accelerometer x values are
// first, first + 1, ... g (counts of 8192 per g); the other channels are 0.
std::string recording(int first, int rows) {
  std::string text = "time,ax,ay,az,gx,gy,gz\n";
  for (int i = 0; i < rows; ++i) {
    // Column 0 counts rows and ax holds (first + i) g in counts. For example, recording(10, 4)
    // writes ax values 81920, 90112, 98304 and 106496.
    text += std::to_string(i) + "," + std::to_string((first + i) * 8192) + ",0,0,0,0,0\n";
  }
  return text;
}

// The xtr bytes of that recording cut into three-row windows, one row apart,
// each window written `copies` times.
std::string windows_of(int first, int rows, int copies = 1) {
  std::string bytes;
  // Windows start at each row while three rows still fit. Four rows give starts 0 and 1, so two
  // windows; fewer than three rows give an empty string.
  for (int start = 0; start + 3 <= rows; ++start) {
    std::string window;
    for (int r = start; r < start + 3; ++r) {
      // Each row is six little-endian floats: x in g, then five zeros. A window is therefore 3 * 6
      // * 4 = 72 bytes, which is the xtr offset step used across these tests.
      window += f32le({static_cast<float>(first + r), 0, 0, 0, 0, 0});
    }
    // Copies of one window sit next to each other, before the next window starts. This matches how
    // a recording listed with a count above 1 is expected to be written.
    for (int c = 0; c < copies; ++c) bytes += window;
  }
  return bytes;
}

// Label bytes for `labels` windows that are all labelled 0, at four bytes per label, which is the
// ytr offset step.
std::string zeros(int labels) {
  std::string bytes;
  for (int i = 0; i < labels; ++i) bytes += i32le({0});
  return bytes;
}

// The per-recording line on standard output: path, span in parentheses ("0, 0" when no span file
// is read), window count, then the byte offsets where its windows start in xtr and ytr.
std::string summary(const std::string& path, int windows, int xtr_offset, int ytr_offset,
                    const char* span = "0, 0") {
  return "sigprep : " + path + " (" + span + ") -> " + std::to_string(windows) + "," +
         std::to_string(xtr_offset) + "," + std::to_string(ytr_offset) + "\n";
}

// The scratch folder as the tool sees it through getcwd (no symbolic links).
std::string real(const ScratchFolder& dir) { return fs::canonical(dir.path()).string(); }

// a.csv (4 rows, 2 windows) and c.csv (5 rows, 3 windows) come before sub/b.csv. So c starts at
// 144 bytes and 8 bytes, and b starts at 144 + 216 = 360 and 8 + 12 = 20; notes.txt does not match
// the selector.
TEST(FolderBuild, TakesSelectedFilesOfAFolderBeforeItsSubFolders) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kConfig);
  write_file(dir / "data/a.csv", recording(10, 4));
  write_file(dir / "data/sub/b.csv", recording(20, 3));
  write_file(dir / "data/c.csv", recording(30, 5));
  write_file(dir / "data/notes.txt", "not a recording\n");
  const std::string data = real(dir) + "/data";

  // Only the list name is given; the other three dataset files take its base name with the
  // extensions xtr, ytr and xyl.
  RunResult r = run_in(dir.path(), {"-r", "data", "*.csv", "out.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kConfigEcho) + summary(data + "/a.csv", 2, 0, 0) +
                       summary(data + "/c.csv", 3, 144, 8) +
                       summary(data + "/sub/b.csv", 1, 360, 20));
  EXPECT_TRUE(ends_with_summary(r.err)) << r.err;
  // Three-row windows under the default threshold: nothing else is told.
  EXPECT_EQ(without_summary(r.err),
            "sigprep: warning: YTRAIN_THRESHOLD is 10 (the default), more than WINDOW_SIZE 3: no "
            "window can be labelled 1; set YTRAIN_THRESHOLD (1 to 3) in sigprep.cnf\n");
  // Each list line holds the path, then the file and block repeat counts, which are 1 and 1 when
  // no count words are given.
  EXPECT_EQ(read_file(dir / "out.lst"),
            data + "/a.csv,1,1\n" + data + "/c.csv,1,1\n" + data + "/sub/b.csv,1,1\n");
  // The index repeats each summary's numbers: path, window count, xtr offset and ytr offset.
  EXPECT_EQ(read_file(dir / "out.xyl"),
            data + "/a.csv,2,0,0\n" + data + "/c.csv,3,144,8\n" + data + "/sub/b.csv,1,360,20\n");
  EXPECT_EQ(read_file(dir / "out.xtr"), windows_of(10, 4) + windows_of(30, 5) + windows_of(20, 3));
  // 2 + 3 + 1 windows, all labelled 0, since no span file exists and the threshold cannot be
  // reached.
  EXPECT_EQ(read_file(dir / "out.ytr"), zeros(6));
}

// "?.csv" matches one-character names in any letter case; cc.csv and d.txt are left out, and the
// selector is applied in every subfolder too.
TEST(FolderBuild, SelectorIgnoresCaseAndPicksFilesOnlyInEveryFolder) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kConfig);
  for (const char* name : {"t/a.CSV", "t/B.csv", "t/cc.csv", "t/d.txt", "t/y/f.Csv",
                           "t/z.csv/e.csv", "t/z.csv/deep/g.csv"}) {
    write_file(dir / name, recording(1, 3));
  }
  const std::string t = real(dir) + "/t";

  RunResult r = run_in(dir.path(), {"-r", "t", "?.csv", "out.lst"});
  EXPECT_EQ(r.exit_status, 0);
  // z.csv is a folder: searched, never taken for a recording.
  const std::vector<std::string> found = {t + "/a.CSV", t + "/B.csv", t + "/y/f.Csv",
                                          t + "/z.csv/e.csv", t + "/z.csv/deep/g.csv"};
  std::string out = kConfigEcho, lst;
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Each found recording has three rows, so one 72-byte window and one 4-byte label; the i-th
    // one starts at 72 * i and 4 * i.
    out += summary(found[i], 1, static_cast<int>(72 * i), static_cast<int>(4 * i));
    lst += found[i] + ",1,1\n";
  }
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(read_file(dir / "out.lst"), lst);
}

// One folder-build run. counts are extra words after the list name; file_repeat and block_repeat
// are the counts expected in the list line. label_mode 2 expects both labels, 1 only label-1
// windows and 0 only label-0 windows, as the loops below build them.
struct CountCase {
  const char* option;
  std::string config;  // beyond kConfig
  std::string echo;    // its echo lines
  std::vector<std::string> counts;
  int file_repeat, block_repeat;  // listed and used
  int label_mode;
  std::string told = "";  // standard error before the summary
};

// The warning about a count word, with the shell hint for the selector
// "*.csv".
std::string count_told(const std::string& what) {
  // Each warning ends with the same shell hint, so two warnings concatenate into two complete
  // lines.
  return "sigprep: warning: " + what +
         "if the shell expanded an unquoted selector into file names, '*.csv' and the words "
         "after it are such names: quote the selector, as in \"*.csv\"\n";
}

// One recording with a label-1 window (rows 0-2) and a label-0 window (1-3).
TEST(FolderBuild, CountArgumentsReplaceOnlyWhenPositive) {
  // Cases with no count words, positive words, words atoi reads partly, zero or negative words,
  // invalid configured counts, and the -r1 and -r0 variants.
  const CountCase cases[] = {
      {"-r", "", "", {}, 1, 1, 2},
      {"-r", "", "", {"3", "2"}, 3, 2, 2},
      {"-r", "", "", {"3"}, 3, 1, 2},
      // A word is read as atoi reads it, and the warning says as what.
      {"-r",
       "",
       "",
       {"abc", "2x"},
       1,
       2,
       2,
       count_told("file_repeat_count 'abc' is not a number and is read as 0 (the configured count "
                  "is used); ") +
           count_told("block_repeat_count '2x' is not a whole number; it is read as 2, the "
                      "number it starts with; give a whole number, or, ")},
      {"-r",
       "BLOCK_REPEAT_COUNT 2\n",
       "  +block_repeat_count : 2\n",
       {"3x", "0.9"},
       3,
       2,
       2,
       count_told("file_repeat_count '3x' is not a whole number; it is read as 3, the number it "
                  "starts with; give a whole number, or, ") +
           count_told("block_repeat_count '0.9' is not a whole number; it is read as 0, the "
                      "number it starts with (the configured count is used); give a whole "
                      "number, or, ")},
      {"-r",
       "FILE_REPEAT_COUNT 2\nBLOCK_REPEAT_COUNT 3\n",
       "  +file_repeat_count : 2\n  +block_repeat_count : 3\n",
       {"0", "-1"},
       2,
       3,
       2},
      {"-r",
       "FILE_REPEAT_COUNT 0\nBLOCK_REPEAT_COUNT -3\n",
       "  +file_repeat_count : 0 (Invalid)\n  +block_repeat_count : -3 (Invalid)\n",
       {},
       1,
       1,
       2,
       "sigprep: warning: sigprep.cnf:3: FILE_REPEAT_COUNT 0 is invalid (valid: 1 or more); list "
       "builds will write no window of a recording without its own count; folder builds will use "
       "1\n"
       "sigprep: warning: sigprep.cnf:4: BLOCK_REPEAT_COUNT -3 is invalid (valid: 1 or more); list "
       "builds will write no label-1 window of a recording without its own count; folder builds "
       "will use 1\n"},
      {"-r",
       "BLOCK_REPEAT_COUNT 0\n",
       "  +block_repeat_count : 0 (Invalid)\n",
       {"2"},
       2,
       1,
       2,
       "sigprep: warning: sigprep.cnf:3: BLOCK_REPEAT_COUNT 0 is invalid (valid: 1 or more); list "
       "builds will write no label-1 window of a recording without its own count; folder builds "
       "will use 1\n"},
      {"-r1", "", "", {"3", "2"}, 3, 2, 1},
      {"-r0", "", "", {"3", "2"}, 3, 2, 0},
  };
  for (const CountCase& c : cases) {
    ScratchFolder dir;
    // YTRAIN_THRESHOLD 2 lets the span in r.csi give the first window label 1 while the second
    // stays 0, as the comment above the test states.
    write_file(dir / "sigprep.cnf", std::string(kConfig) + "YTRAIN_THRESHOLD 2\n" + c.config);
    write_file(dir / "rec/r.csv", recording(5, 4));
    write_file(dir / "rec/r.csi", "x,x,1,2\n");
    const std::string path = real(dir) + "/rec/r.csv";
    std::vector<std::string> args = {c.option, "rec", "*.csv", "out.lst"};
    // Count words follow the list name on the command line.
    args.insert(args.end(), c.counts.begin(), c.counts.end());
    // Identifies the failing case in each expectation's message.
    std::string label = std::string(c.option) + " " + c.config;
    for (const std::string& a : c.counts) label += " " + a;

    std::string xtr, ytr;
    int windows = 0;
    // Expected bytes. The label-1 window (values 5 to 7) is written file_repeat * block_repeat
    // times, then the label-0 window (values 6 to 8) file_repeat times. With counts 3 and 2 that
    // gives 6 + 3 = 9 windows.
    if (c.label_mode != 0) {
      for (int i = 0; i < c.file_repeat * c.block_repeat; ++i, ++windows) {
        xtr += windows_of(5, 3);
        ytr += i32le({1});
      }
    }
    if (c.label_mode != 1) {
      for (int i = 0; i < c.file_repeat; ++i, ++windows) {
        xtr += windows_of(6, 3);
        ytr += i32le({0});
      }
    }

    RunResult r = run_in(dir.path(), args);
    EXPECT_EQ(r.exit_status, 0) << label;
    // The span "1, 2" comes from r.csi; offsets are 0 because r.csv is the only recording.
    EXPECT_EQ(r.out, std::string(kConfigEcho) + "  +ytrain_threshold : 2\n" + c.echo +
                         summary(path, windows, 0, 0, "1, 2"))
        << label;
    EXPECT_EQ(read_file(dir / "out.lst"), path + "," + std::to_string(c.file_repeat) + "," +
                                              std::to_string(c.block_repeat) + "\n")
        << label;
    EXPECT_EQ(read_file(dir / "out.xtr"), xtr) << label;
    EXPECT_EQ(read_file(dir / "out.ytr"), ytr) << label;
    EXPECT_EQ(without_summary(r.err), c.told) << label;
  }
}

// The working folder is work, which holds its own sigprep.cnf, so the relative search folders are
// resolved against it.
TEST(FolderBuild, SearchFolderIsMadeAbsolute) {
  ScratchFolder dir;
  write_file(dir / "work/sigprep.cnf", kConfig);
  write_file(dir / "data/x.csv", recording(1, 3));
  const std::string data = real(dir) + "/data";
  struct Case {
    std::string search_folder, folder;
  };
  // Folded, never resolved: a folder given through a link keeps its name.
  const Case cases[] = {
      {"../data", data},
      {"./../work/../data/", data},
      {real(dir) + "//data/.", data},
      {dir.path() + "/work/../data", dir.path() + "/data"},
  };
  for (const Case& c : cases) {
    // The list is named out.txt, yet the files are written under the base name with .lst; the last
    // check proves no out.txt appears.
    RunResult r = run_in(dir / "work", {"-r", c.search_folder, "*.csv", "out.txt"});
    const std::string path = c.folder + "/x.csv";
    EXPECT_EQ(r.exit_status, 0) << c.search_folder;
    EXPECT_EQ(r.out, std::string(kConfigEcho) + summary(path, 1, 0, 0)) << c.search_folder;
    EXPECT_EQ(read_file(dir / "work/out.lst"), path + ",1,1\n") << c.search_folder;
    EXPECT_EQ(read_file(dir / "work/out.xyl"), path + ",1,0,0\n") << c.search_folder;
    EXPECT_FALSE(file_exists(dir / "work/out.txt"));
  }
}

TEST(FolderBuild, FailedRecordingIsNeitherListedNorIndexed) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kConfig);
  write_file(dir / "d/a.csv", recording(1, 3));
  write_file(dir / "d/b.csv", recording(50, 2));  // one row short of a window
  write_file(dir / "d/c.csv", recording(9, 4));
  write_file(dir / "d/e.csv", "");
  const std::string d = real(dir) + "/d";

  RunResult r = run_in(dir.path(), {"-r", "d", "*.csv", "set.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kConfigEcho) + summary(d + "/a.csv", 1, 0, 0) + "sigprep : " + d +
                       "/b.csv, too short.\n" + summary(d + "/c.csv", 2, 72, 4) + "sigprep : " + d +
                       "/e.csv, too short.\n");
  EXPECT_EQ(read_file(dir / "set.lst"), d + "/a.csv,1,1\n" + d + "/c.csv,1,1\n");
  EXPECT_EQ(read_file(dir / "set.xyl"), d + "/a.csv,1,0,0\n" + d + "/c.csv,2,72,4\n");
  EXPECT_EQ(read_file(dir / "set.xtr"), windows_of(1, 3) + windows_of(9, 4));
}

// The selector "*" matches everything under tree, including an earlier dataset whose files hold a
// valid recording and a hard link to its xtr; only a.csv and sub/b.csv may be taken.
TEST(FolderBuild, NeverTakesItsOwnDatasetFilesForRecordings) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kConfig);
  write_file(dir / "tree/a.csv", recording(1, 3));
  write_file(dir / "tree/sub/b.csv", recording(2, 3));
  // An earlier dataset of the same name, and a second name of its xtr: both
  // are passed over; the new files replace the names, so the second name
  // keeps the earlier bytes.
  for (const char* ext : {"lst", "xtr", "ytr", "xyl"}) {
    write_file(dir / (std::string("tree/sub/set.") + ext), recording(7, 5));
  }
  // z_alias.bin and the old set.xtr are one file under two names. Reading back recording(7, 5)
  // afterwards shows the new set.xtr was put under the name rather than written into that file.
  fs::create_hard_link(dir / "tree/sub/set.xtr", dir / "tree/z_alias.bin");
  const std::string tree = real(dir) + "/tree";

  // The list path is spelled with "." and ".." so that its dataset files must be recognised
  // despite that spelling.
  RunResult r = run_in(dir.path(), {"-r", "tree", "*", "tree/./sub/../sub/set.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kConfigEcho) + summary(tree + "/a.csv", 1, 0, 0) +
                       summary(tree + "/sub/b.csv", 1, 72, 4));
  EXPECT_EQ(read_file(dir / "tree/sub/set.lst"), tree + "/a.csv,1,1\n" + tree + "/sub/b.csv,1,1\n");
  EXPECT_EQ(read_file(dir / "tree/sub/set.xtr"), windows_of(1, 3) + windows_of(2, 3));
  EXPECT_EQ(read_file(dir / "tree/z_alias.bin"), recording(7, 5));
}

// No sigprep.cnf exists yet, so nothing is echoed. The missing folder nodir makes the dataset
// unopenable, giving exit status 1 with a blank line and the usage text.
TEST(FolderBuild, DatasetThatCannotBeOpenedFails) {
  ScratchFolder dir;
  write_file(dir / "d/a.csv", recording(1, 30));
  RunResult r = run_in(dir.path(), {"-r", "d", "*.csv", "nodir/out.lst"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string("\n") + usage());

  // An invalid FILE_TYPE also fails the build before any dataset file is created.
  write_file(dir / "sigprep.cnf", "FILE_TYPE 4\n");
  r = run_in(dir.path(), {"-r", "d", "*.csv", "out.lst"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string("  +file_type : 4 (Invalid)\nsigprep : invalid file_type (4)\n\n") +
                       usage());
  EXPECT_FALSE(file_exists(dir / "out.lst"));
}

TEST(FolderBuild, ListThatCannotBeWrittenFailsTheBuild) {
  // Every write to /dev/full fails with no space left, so listing out.lst there makes the list
  // write fail after the recording was already windowed.
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kConfig);
  write_file(dir / "d/a.csv", recording(1, 3));
  write_file(dir / "list", "d,*.csv\n");
  fs::create_symlink("/dev/full", dir / "out.lst");
  const std::string a = real(dir) + "/d/a.csv";
  RunResult r = run_in(dir.path(), {"-r", "d", "*.csv", "out.lst"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string(kConfigEcho) + summary(a, 1, 0, 0) +
                       "sigprep : out.lst, not written.\n\n" + usage());
  EXPECT_FALSE(file_exists(dir / "out.xyl"));  // nothing of a failed build is put in place

  // The same write failure through a search list gives the same status and message.
  r = run_in(dir.path(), {"-r2", "list", "out.lst"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string(kConfigEcho) + real(dir) + "/d, *.csv\n" + summary(a, 1, 0, 0) +
                       "sigprep : out.lst, not written.\n\n" + usage());
}

// Runs the tool from a working folder that is removed before it starts, so
// a relative folder cannot be made absolute.
RunResult run_in_removed_folder(const ScratchFolder& dir, const std::string& args) {
  // The shell creates a folder, enters it, removes it and then replaces itself with the tool, so
  // getcwd fails inside the tool. The arguments are pasted into the shell command, which is why
  // callers quote '*.csv'.
  return run_in(
      dir.path(),
      {"-c", "mkdir gone && cd gone && rmdir ../gone && exec '" + sigprep_binary() + "' " + args},
      "/bin/sh");
}

// The dataset path is absolute because relative output cannot be reached from the removed folder.
TEST(FolderBuild, FolderThatCannotBeMadeAbsoluteIsNotFound) {
  ScratchFolder dir;
  write_file(dir / "d/a.csv", recording(1, 25));
  const std::string out = real(dir) + "/out.lst";
  RunResult r = run_in_removed_folder(dir, "-r d '*.csv' " + out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string("sigprep : d, not found.\n\n") + usage());
  EXPECT_FALSE(file_exists(out));

  // An absolute folder needs no working folder.
  r = run_in_removed_folder(dir, "-r " + real(dir) + "/d '*.csv' " + out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(out), real(dir) + "/d/a.csv,1,1\n");
}

// FILE_REPEAT_COUNT 5 is configured, but every listed count below differs from it, so the counts
// come from the search lines.
TEST(SearchListBuild, RunsEverySearchWithCountsCarriedOver) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", std::string(kConfig) + "FILE_REPEAT_COUNT 5\n");
  write_file(dir / "a/x.csv", recording(1, 3));
  write_file(dir / "a/skip.txt", recording(1, 3));
  write_file(dir / "b/y.csv", recording(2, 3));
  write_file(dir / "c/z.CSV", recording(3, 3));
  write_file(dir / "d/w.csv", recording(4, 3));
  write_file(dir / "searches.txt",
             "# folder, selector, counts\n"
             "a,*.csv,3\n"
             "b,*.csv\n"     // counts of the line before stay
             "a\n"           // no selector: skipped, with its counts
             "a,\n"          // a trailing comma makes no field
             "c,?.csv,,4\n"  // empty count: 1
             "missing,*.csv,2,2\n"
             "d/, *.csv\n"  // the blank belongs to the selector
             "d,*.csv,-1,x\r\n"
             " #b,*.csv\n"
             "\n");
  const std::string root = real(dir);

  // Each search line is echoed as absolute folder and selector before its recordings. x and y take
  // 3 windows each (216 bytes), so z starts at 432 and 24 and w at 504 and 28; lines for missing,
  // "d/" with " *.csv" and " #b" find nothing.
  RunResult r = run_in(dir.path(), {"-r2", "searches.txt", "set.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kConfigEcho) + "  +file_repeat_count : 5\n" + root + "/a, *.csv\n" +
                       summary(root + "/a/x.csv", 3, 0, 0) + root + "/b, *.csv\n" +
                       summary(root + "/b/y.csv", 3, 216, 12) + root + "/c, ?.csv\n" +
                       summary(root + "/c/z.CSV", 1, 432, 24) + root + "/missing, *.csv\n" + root +
                       "/d,  *.csv\n" + root + "/d, *.csv\n" +
                       summary(root + "/d/w.csv", 1, 504, 28) + root + "/ #b, *.csv\n");
  EXPECT_EQ(read_file(dir / "set.lst"), root + "/a/x.csv,3,1\n" + root + "/b/y.csv,3,1\n" + root +
                                            "/c/z.CSV,1,4\n" + root + "/d/w.csv,1,1\n");
  EXPECT_EQ(read_file(dir / "set.xtr"),
            windows_of(1, 3, 3) + windows_of(2, 3, 3) + windows_of(3, 3) + windows_of(4, 3));
  // 3 + 3 + 1 + 1 windows, all labelled 0.
  EXPECT_EQ(read_file(dir / "set.ytr"), zeros(8));
}

// "x.csv" and "X.CSV" both match x.csv, since selectors ignore case.
TEST(SearchListBuild, SameSearchTwiceTakesItsRecordingsTwice) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kConfig);
  write_file(dir / "a/x.csv", recording(1, 3));
  write_file(dir / "list", "a,x.csv\na,X.CSV,2\n");
  const std::string a = real(dir) + "/a";
  // The dataset name "set" has no extension, and the files are still written as set.lst and
  // set.xtr.
  RunResult r = run_in(dir.path(), {"-r21", "list", "set"});
  EXPECT_EQ(r.exit_status, 0);
  // -r21 writes only label-1 windows: none here, yet both are listed.
  EXPECT_EQ(r.out, std::string(kConfigEcho) + a + ", x.csv\n" + summary(a + "/x.csv", 0, 0, 0) + a +
                       ", X.CSV\n" + summary(a + "/x.csv", 0, 0, 0));
  EXPECT_EQ(read_file(dir / "set.lst"), a + "/x.csv,1,1\n" + a + "/x.csv,2,1\n");
  EXPECT_EQ(read_file(dir / "set.xtr"), "");
}

// There is no configuration and the list has only a comment, so nothing is printed, yet all four
// files are created empty.
TEST(SearchListBuild, EmptyListGivesAnEmptyDataset) {
  ScratchFolder dir;
  write_file(dir / "list.txt", "# nothing yet\n");
  RunResult r = run_in(dir.path(), {"-r20", "list.txt", "set.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  for (const char* ext : {"lst", "xtr", "ytr", "xyl"}) {
    EXPECT_TRUE(file_exists(dir / (std::string("set.") + ext))) << ext;
    EXPECT_EQ(read_file(dir / (std::string("set.") + ext)), "") << ext;
  }
}

// A missing list fails before the existing set.lst is touched and before any xtr appears.
TEST(SearchListBuild, ListOrDatasetThatCannotBeOpened) {
  ScratchFolder dir;
  write_file(dir / "set.lst", "kept\n");
  RunResult r = run_in(dir.path(), {"-r2", "nolist.txt", "set.lst"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string("sigprep : nolist.txt, not opened.\n\n") + usage());
  EXPECT_EQ(read_file(dir / "set.lst"), "kept\n");
  EXPECT_FALSE(file_exists(dir / "set.xtr"));

  write_file(dir / "list.txt", ".,*.csv\n");
  r = run_in(dir.path(), {"-r2", "list.txt", "nodir/set.lst"});
  EXPECT_EQ(r.exit_status, 1);
  // A dataset in a missing folder is reported as the state that could not be opened.
  EXPECT_EQ(r.out, std::string("sigprep : state, not opened (nodir/set.lst).\n\n") + usage());

  write_file(dir / "sigprep.cnf", "FILE_TYPE 4\n");
  r = run_in(dir.path(), {"-r2", "list.txt", "set.lst"});
  EXPECT_EQ(r.exit_status, 1);
  // An invalid FILE_TYPE also fails the search-list build, and set.lst still holds its earlier
  // text.
  EXPECT_EQ(r.out, std::string("  +file_type : 4 (Invalid)\nsigprep : invalid file_type (4)\n") +
                       "sigprep : state, not opened (set.lst).\n\n" + usage());
  EXPECT_EQ(read_file(dir / "set.lst"), "kept\n");
}

// The first line's relative folder cannot be made absolute and is skipped. Its count 2 still
// reaches the next line, whose list line reads 2,1.
TEST(SearchListBuild, LineWhoseFolderCannotBeMadeAbsoluteIsSkipped) {
  ScratchFolder dir;
  write_file(dir / "d/a.csv", recording(1, 25));
  const std::string root = real(dir);
  write_file(dir / "list", "d,*.csv,2\n" + root + "/d,*.csv\n");
  RunResult r = run_in_removed_folder(dir, "-r2 " + root + "/list " + root + "/set.lst");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "sigprep : d, not found.\n" + root + "/d, *.csv\n" +
                       summary(root + "/d/a.csv", 2, 0, 0));
  EXPECT_EQ(read_file(dir / "set.lst"), root + "/d/a.csv,2,1\n");
}

TEST(SearchListBuild, LongLinesAreReadWhole) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kConfig);
  // Three 120-character folder names make the list line, with its 40-star selector, longer than
  // 400 characters.
  const std::string deep =
      std::string(120, 'n') + "/" + std::string(120, 'm') + "/" + std::string(120, 'o');
  write_file(dir / (deep + "/r.csv"), recording(1, 3));
  const std::string root = real(dir);
  // "./n.../m.../o.../../o..." folds back to the deep folder; the 40 stars followed by r.csv still
  // match r.csv.
  write_file(dir / "list", "./" + deep + "/../" + std::string(120, 'o') + "," +
                               std::string(40, '*') + "r.csv,2\n");
  RunResult r = run_in(dir.path(), {"-r2", "list", "set.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir / "set.lst"), root + "/" + deep + "/r.csv,2,1\n");
}

TEST(FolderBuild, ListGivenBackToListBuildRebuildsTheSameDataset) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", std::string(kConfig) + "YTRAIN_THRESHOLD 2\n");
  write_file(dir / "t/s1/fall.csv", recording(1, 9));
  write_file(dir / "t/s1/fall.csi", "x,x,2,6\n");
  write_file(dir / "t/s1/walk.csv", recording(40, 6));
  write_file(dir / "t/s2/fall.csv", recording(70, 8));
  write_file(dir / "t/s2/fall.csi", "x,x,0,4\n");
  // Each folder build is followed by the list build with the same suffix ("-r1" becomes "-l1").
  // Rebuilding from a copy of its list must give identical xtr, ytr and xyl files.
  for (const char* build : {"-r", "-r1", "-r0"}) {
    RunResult r = run_in(dir.path(), {build, "t", "*.csv", "first.lst", "3", "2"});
    ASSERT_EQ(r.exit_status, 0) << build;
    fs::copy_file(dir / "first.lst", dir / "again.lst", fs::copy_options::overwrite_existing);
    // build + 2 skips the "-r" and keeps any label-mode digit.
    const std::string list_build = std::string("-l") + (build + 2);
    r = run_in(dir.path(), {list_build, "again.lst"});
    ASSERT_EQ(r.exit_status, 0) << build;
    // Checks that the compared datasets are not trivially empty.
    EXPECT_FALSE(read_file(dir / "first.xtr").empty()) << build;
    EXPECT_EQ(read_file(dir / "again.xtr"), read_file(dir / "first.xtr")) << build;
    EXPECT_EQ(read_file(dir / "again.ytr"), read_file(dir / "first.ytr")) << build;
    EXPECT_EQ(read_file(dir / "again.xyl"), read_file(dir / "first.xyl")) << build;
  }
}

// A list line is cut at its commas, so a path holding one cannot come back
// through -l: the recording is still windowed and listed as found, and the
// user is told which path it is.
TEST(FolderBuild, PathThatTheListCannotGiveBackIsTold) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", std::string(kConfig) + "YTRAIN_THRESHOLD 2\n");
  // The comma in "a,b.csv" is the case under test; c.csv is an ordinary recording for comparison.
  write_file(dir / "t/a,b.csv", recording(1, 4));
  write_file(dir / "t/c.csv", recording(10, 4));
  const RunResult r = run_in(dir.path(), {"-r", "t", "*.csv", "set.lst"});
  const std::string t = real(dir) + "/t/";
  EXPECT_EQ(r.exit_status, 0);
  // a,b.csv has four rows, giving two windows of 144 bytes, so c.csv starts at 144 and 8.
  EXPECT_EQ(r.out, std::string(kConfigEcho) + "  +ytrain_threshold : 2\n" +
                       summary(t + "a,b.csv", 2, 0, 0) +
                       summary(t + "c.csv", 2, 144, 8));
  EXPECT_EQ(without_summary(r.err),
            "sigprep: warning: " + t +
                "a,b.csv: the path holds a comma or a line break, so its list line cannot be read "
                "back by -l; rename it to build the dataset again from the list\n");
  EXPECT_EQ(read_file(dir / "set.lst"), t + "a,b.csv,1,1\n" + t + "c.csv,1,1\n");
}

}  // namespace
}  // namespace sigprep::e2e
