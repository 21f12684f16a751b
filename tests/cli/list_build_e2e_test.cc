// Dataset builds from a list file (-l, -l0, -l1), seen from outside: standard
// output, exit status and the bytes of all four dataset files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

// Data row i (counted from 1 in file order) of every test recording holds
// accelerometer (i, -i, i/4) and gyroscope (10i, -10i, 0.5).
std::string kfall_row(int i) {
  char line[160];
  std::snprintf(line, sizeof line, "%.2f,%d,%g,%g,%g,%g,%g,0.5,-2.7,80.3,-167.5\n", i / 100.0, i,
                double(i), double(-i), i / 4.0, 10.0 * i, -10.0 * i);
  return line;
}

const char kKfallHeader[] =
    "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ,EulerX,EulerY,EulerZ\n";

std::string kfall(int rows) {
  std::string text = kKfallHeader;
  for (int i = 1; i <= rows; ++i) text += kfall_row(i);
  return text;
}

std::string row_bytes(int i, float acc_scale = 1.0f, float gyro_scale = 1.0f) {
  const float k = static_cast<float>(i);
  return f32le({k * acc_scale, -k * acc_scale, k / 4 * acc_scale, 10 * k * gyro_scale,
                -10 * k * gyro_scale, 0.5f * gyro_scale});
}

// The windows whose first data rows (file order, from 1) are `firsts`.
std::string windows(const std::vector<int>& firsts, int window_size) {
  std::string out;
  for (int first : firsts)
    for (int i = first; i < first + window_size; ++i) out += row_bytes(i);
  return out;
}

std::string labels(const std::vector<int>& values) {
  std::string out;
  for (int v : values) out += i32le({v});
  return out;
}

const char kType2Echo[] = "  +file_type : 2 (KFALL)\n";

struct Outcome {
  std::string out;
  int exit_status;
  std::string xtr, ytr, xyl;
};

// Runs the build in `dir` and compares everything it leaves behind; the list
// itself is never changed.
void expect_build(const ScratchFolder& dir, const std::vector<std::string>& args,
                  const Outcome& expected, const std::string& what) {
  const std::string list_before = read_file(dir / "set.lst");
  RunResult r = run_in(dir.path(), args);
  EXPECT_EQ(r.out, expected.out) << what;
  EXPECT_EQ(r.exit_status, expected.exit_status) << what;
  // Standard error ends with the build's summary (the warnings these
  // deliberately odd inputs draw are checked by the diagnostics tests).
  EXPECT_TRUE(ends_with_summary(r.err)) << what << r.err;
  EXPECT_EQ(read_file(dir / "set.xtr"), expected.xtr) << what;
  EXPECT_EQ(read_file(dir / "set.ytr"), expected.ytr) << what;
  EXPECT_EQ(read_file(dir / "set.xyl"), expected.xyl) << what;
  EXPECT_EQ(read_file(dir / "set.lst"), list_before) << what;
}

TEST(ListBuild, TwoRecordingsFollowEachOther) {
  // 27 and 29 rows at window size 25: 3 and 5 windows, 4800 + 32 bytes.
  for (const char* name : {"set.lst", "set.txt", "set"}) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", "FILE_TYPE 2\n");
    write_file(dir / "a.csv", kfall(27));
    write_file(dir / "b.csv", kfall(29));
    write_file(dir / "set.lst", "a.csv\nb.csv\n");
    write_file(dir / "set.txt", "never read\n");
    const std::string xtr = windows({1, 2, 3}, 25) + windows({1, 2, 3, 4, 5}, 25);
    ASSERT_EQ(xtr.size(), 4800u);
    expect_build(dir, {"-l", name},
                 {std::string(kType2Echo) + "sigprep : a.csv (0, 0) -> 3,0,0\n"
                                            "sigprep : b.csv (0, 0) -> 5,1800,12\n",
                  0, xtr, labels(std::vector<int>(8, 0)), "a.csv,3,0,0\nb.csv,5,1800,12\n"},
                 name);
  }
}

// Window size 25, threshold 10, 200 rows: the windows end at rows 25 to 200.
TEST(ListBuild, LabelsFollowTheEventSpan) {
  struct Case {
    int event_start, event_end;
    int first_label1_end, last_label1_end;  // the label-1 windows end in this range
  } const cases[] = {
      {100, 180, 109, 180},
      {100, 110, 109, 110},  // windows ending at 111..124 hold the whole span, yet are 0
  };
  for (const Case& c : cases) {
    for (const char* option : {"-l", "-l0", "-l1"}) {
      ScratchFolder dir;
      write_file(dir / "sigprep.cnf", "FILE_TYPE 2\n");
      write_file(dir / "fall.csv", kfall(200));
      write_file(dir / "fall.csi", "# subject,task,event_start_row,event_end_row\nSA06,T20," +
                                       std::to_string(c.event_start) + "," +
                                       std::to_string(c.event_end) + "\n");
      write_file(dir / "set.lst", "fall.csv\n");
      std::vector<int> firsts, values;
      for (int last = 25; last <= 200; ++last) {
        const int label = last >= c.first_label1_end && last <= c.last_label1_end;
        if (std::string(option) == "-l0" && label == 1) continue;
        if (std::string(option) == "-l1" && label == 0) continue;
        firsts.push_back(last - 24);
        values.push_back(label);
      }
      char span[40];
      std::snprintf(span, sizeof span, "(%d, %d)", c.event_start, c.event_end);
      const std::string count = std::to_string(firsts.size());
      expect_build(
          dir, {option, "set.lst"},
          {std::string(kType2Echo) + "sigprep : fall.csv " + span + " -> " + count + ",0,0\n", 0,
           windows(firsts, 25), labels(values), "fall.csv," + count + ",0,0\n"},
          std::string(span) + " " + option);
    }
  }
}

// Lines that are not data rows, or that the parser rejects, take no row number.
std::string noisy_recording(int file_type, int rows) {
  std::string text = file_type == 2 ? kKfallHeader : "t,ax,ay,az,gx,gy,gz\n";
  text += "# comment\n\n";
  for (int i = 1; i <= rows; ++i) {
    if (file_type == 2) {
      text += kfall_row(i);
    } else {
      char line[120];
      std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%d,%d\n", i - 1, 8192 * i, -8192 * i,
                    2048 * i, 0, 0, 0);
      text += line;
    }
    if (i == 2) text += " 5,5,5,5,5,5,5,5\n+5,5,5,5,5,5,5,5\n.5,5,5,5,5,5,5,5\n-1,2,3\n";
  }
  return text;
}

std::string type1_windows(const std::vector<int>& firsts, int window_size) {
  std::string out;
  for (int first : firsts)
    for (int i = first; i < first + window_size; ++i)
      out += f32le({float(i), float(-i), float(i) / 4, 0, 0, 0});
  return out;
}

TEST(ListBuild, WindowRangesOfBothFileTypes) {
  // Span rows 3..5 with window size 3 and threshold 3: only a window of
  // exactly rows 3..5 is 1, which tells the two row numberings apart.
  struct Case {
    int file_type, window_shift;
    std::vector<int> firsts;  // data rows in file order, from 1
    std::vector<int> labels;
    const char* shift_echo;
  } const cases[] = {
      // Rows 1..8: windows 1-3, 3-5, 5-7; row 8 completes none.
      {2, 2, {1, 3, 5}, {0, 1, 0}, "  +window_shift : 2\n"},
      // Rows 0..7: windows 0-2, 2-4, 4-6.
      {1, 2, {1, 3, 5}, {0, 0, 0}, "  +window_shift : 2\n"},
      // A shift of 0 or less is a shift of 1.
      {2, 0, {1, 2, 3, 4, 5, 6}, {0, 0, 1, 0, 0, 0}, "  +window_shift : 0 (Invalid)\n"},
      {1, -4, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 1, 0, 0}, "  +window_shift : -4 (Invalid)\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", "FILE_TYPE " + std::to_string(c.file_type) +
                                        "\nWINDOW_SIZE 3\nWINDOW_SHIFT " +
                                        std::to_string(c.window_shift) + "\nYTRAIN_THRESHOLD 3\n");
    write_file(dir / "r.csv", noisy_recording(c.file_type, 8));
    write_file(dir / "r.csi", "a,b,3,5\n");
    write_file(dir / "set.lst", "r.csv\n");
    const std::string count = std::to_string(c.firsts.size());
    expect_build(dir, {"-l", "set.lst"},
                 {std::string(c.file_type == 2 ? kType2Echo : "  +file_type : 1 (Tavrine)\n") +
                      "  +window_size : 3\n" + c.shift_echo + "  +ytrain_threshold : 3\n" +
                      "sigprep : r.csv (3, 5) -> " + count + ",0,0\n",
                  0, c.file_type == 2 ? windows(c.firsts, 3) : type1_windows(c.firsts, 3),
                  labels(c.labels), "r.csv," + count + ",0,0\n"},
                 std::to_string(c.file_type) + " shift " + std::to_string(c.window_shift));
  }
}

// Echo lines of a configuration file are printed in its line order; the
// tests below write WINDOW_SIZE 3 and YTRAIN_THRESHOLD 3 after these.
TEST(ListBuild, RepeatCountsFromTheListOrTheConfiguration) {
  // Six rows, window size 3: windows 1-3, 2-4, 3-5, 4-6; span 3..5 makes
  // the third one (and only it) label 1.
  struct Case {
    const char* list_line;
    const char* option;
    const char* counts_cnf;  // configuration lines for the counts
    const char* counts_echo;
    std::vector<int> firsts;  // every copy, in order
  } const cases[] = {
      {"r.csv,2,3", "-l1", "", "", {3, 3, 3, 3, 3, 3}},
      {"r.csv,2", "-l0", "", "", {1, 1, 2, 2, 4, 4}},
      {"r.csv,2,3", "-l", "", "", {1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4}},
      {"r.csv",
       "-l",
       "FILE_REPEAT_COUNT 2\nBLOCK_REPEAT_COUNT 2\n",
       "  +file_repeat_count : 2\n  +block_repeat_count : 2\n",
       {1, 1, 2, 2, 3, 3, 3, 3, 4, 4}},
      {"r.csv,1", "-l", "BLOCK_REPEAT_COUNT 2\n", "  +block_repeat_count : 2\n", {1, 2, 3, 3, 4}},
      {"r.csv, 2 ,1", "-l", "", "", {1, 1, 2, 2, 3, 3, 4, 4}},  // atoi skips the blank
      {"r.csv,1,0", "-l", "", "", {1, 2, 4}},
      {"r.csv,1,2,extra,fields", "-l", "", "", {1, 2, 3, 3, 4}},
      {"r.csv,", "-l", "", "", {1, 2, 3, 4}},  // a trailing comma adds no field
      // Counts of 0 or less write nothing, yet the recording is reported and indexed.
      {"r.csv,x", "-l", "", "", {}},
      {"r.csv,-2,5", "-l", "", "", {}},
      {"r.csv", "-l", "FILE_REPEAT_COUNT 0\n", "  +file_repeat_count : 0 (Invalid)\n", {}},
      {"r.csv,1,-1", "-l1", "", "", {}},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf",
               std::string("FILE_TYPE 2\n") + c.counts_cnf + "WINDOW_SIZE 3\nYTRAIN_THRESHOLD 3\n");
    write_file(dir / "r.csv", kfall(6));
    write_file(dir / "r.csi", "s,t,3,5\n");
    write_file(dir / "set.lst", std::string(c.list_line) + "\n");
    std::vector<int> values;
    for (int first : c.firsts) values.push_back(first == 3 ? 1 : 0);
    const std::string count = std::to_string(c.firsts.size());
    expect_build(
        dir, {c.option, "set.lst"},
        {std::string(kType2Echo) + c.counts_echo + "  +window_size : 3\n  +ytrain_threshold : 3\n" +
             "sigprep : r.csv (3, 5) -> " + count + ",0,0\n",
         0, windows(c.firsts, 3), labels(values), "r.csv," + count + ",0,0\n"},
        std::string(c.list_line) + " " + c.option);
  }
}

const char kSmallWindows[] = "FILE_TYPE 2\nWINDOW_SIZE 3\n";
const char kSmallWindowsEcho[] = "  +file_type : 2 (KFALL)\n  +window_size : 3\n";

TEST(ListBuild, ListLinesAreReadByTheirOwnRules) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kSmallWindows);
  write_file(dir / "a.csv", kfall(4));
  // A path of more than 300 characters on one list line.
  std::string long_path = "d";
  for (int i = 0; i < 3; ++i) long_path += "/" + std::string(100, 'p');
  long_path += "/rec.csv";
  ASSERT_GT(long_path.size(), 300u);
  write_file(dir / long_path, kfall(3));
  write_file(dir / "set.lst",
             "# a comment\n"
             "#a.csv\n"
             " #a.csv\n"            // not a comment: a path that begins with a blank
             "\"a.csv\"\n"          // quotes stay part of the name
             "a.csv \n"             // so does a trailing blank
             "\r\n\n"               // empty lines
             "a.csv,1,1\r\n"        // CR LF
             "a.csv\rjunk,5,5\n" +  // cut at the first CR
                 long_path +
                 ",2\n" + "a.csv,2");  // a last line without a line end
  const std::string a = windows({1, 2}, 3);
  expect_build(
      dir, {"-l", "set.lst"},
      {std::string(kSmallWindowsEcho) +
           "sigprep : a.csv (0, 0) -> 2,0,0\n"
           "sigprep : a.csv (0, 0) -> 2,144,8\n"
           "sigprep : " +
           long_path +
           " (0, 0) -> 2,288,16\n"
           "sigprep : a.csv (0, 0) -> 4,432,24\n",
       0, a + a + windows({1, 1}, 3) + windows({1, 1, 2, 2}, 3), labels(std::vector<int>(10, 0)),
       "a.csv,2,0,0\na.csv,2,144,8\n" + long_path + ",2,288,16\na.csv,4,432,24\n"},
      "list rules");
}

TEST(ListBuild, SkipsRecordingsThatCannotBeWindowed) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kSmallWindows);
  write_file(dir / "a.csv", kfall(4));
  write_file(dir / "exact.csv", kfall(3));
  // Two rows and a few lines that are no rows: one row short of a window.
  write_file(dir / "short.csv", kfall(2) + "# x\n-1,2\n\n");
  std::filesystem::create_directories(dir / "folder.csv");
  write_file(dir / "set.lst", "a.csv\nmissing.csv\nshort.csv\nfolder.csv\nexact.csv\n");
  expect_build(dir, {"-l", "set.lst"},
               {std::string(kSmallWindowsEcho) + "sigprep : a.csv (0, 0) -> 2,0,0\n"
                                                 "sigprep : short.csv, too short.\n"
                                                 "sigprep : exact.csv (0, 0) -> 1,144,8\n",
                0, windows({1, 2, 1}, 3), labels({0, 0, 0}), "a.csv,2,0,0\nexact.csv,1,144,8\n"},
               "skipped recordings");

  // Not one recording windowed: still a successful build.
  write_file(dir / "set.lst", "missing.csv\nshort.csv\n");
  expect_build(
      dir, {"-l", "set.lst"},
      {std::string(kSmallWindowsEcho) + "sigprep : short.csv, too short.\n", 0, "", "", ""},
      "nothing windowed");
}

TEST(ListBuild, ScaleFactorsApplyInSinglePrecision) {
  struct Case {
    const char* cnf;
    const char* echo;
    float acc, gyro;
  } const cases[] = {
      {"ACC_SCALE_FACTOR 2.0\n", "  +acc_scale_factor : 2.000\n", 2.0f, 1.0f},
      {"GYRO_SCALE_FACTOR 0.1\n", "  +gyro_scale_factor : 0.100\n", 1.0f, 0.1f},
      {"ACC_SCALE_FACTOR 9.81\nGYRO_SCALE_FACTOR 0.0174533\n",
       "  +acc_scale_factor : 9.810\n  +gyro_scale_factor : 0.017\n", 9.81f, 0.0174533f},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", std::string(kSmallWindows) + c.cnf);
    write_file(dir / "r.csv", kfall(4));
    write_file(dir / "set.lst", "r.csv\n");
    std::string xtr;
    for (int first : {1, 2})
      for (int i = first; i < first + 3; ++i) xtr += row_bytes(i, c.acc, c.gyro);
    expect_build(dir, {"-l", "set.lst"},
                 {std::string(kSmallWindowsEcho) + c.echo + "sigprep : r.csv (0, 0) -> 2,0,0\n", 0,
                  xtr, labels({0, 0}), "r.csv,2,0,0\n"},
                 c.cnf);
  }
}

// Recording lines are whole lines, handed to the parser with their line end.
TEST(ListBuild, RecordingLinesAreWholeLines) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 1\n");
  // 18 characters, then digits up to column 255, then text that would pass
  // for a row of its own if the line were cut there.
  std::string long_row = "1,16384,0,0,0,0,0," + std::string(255 - 18, '7') + "3,24576,0,0,0,0,0\n";
  write_file(dir / "r.csv",
             "0,8192,0,0,0,0,\n" +               // 7 fields: the line end is the seventh
                 long_row + "2,8192,0,0,0,0,");  // 6 fields without a line end: rejected
  write_file(dir / "set.lst", "r.csv\n");
  expect_build(dir, {"-l", "set.lst"},
               {"  +window_size : 1\nsigprep : r.csv (0, 0) -> 2,0,0\n", 0,
                f32le({1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}), labels({0, 0}), "r.csv,2,0,0\n"},
               "whole lines");
}

TEST(ListBuild, WindowSizeWithoutAWindowIsRefused) {
  for (const char* size : {"0", "-1"}) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", std::string("FILE_TYPE 2\nWINDOW_SIZE ") + size + "\n");
    write_file(dir / "r.csv", kfall(4));
    write_file(dir / "set.lst", "r.csv\nmissing.csv\nr.csv\n");
    expect_build(dir, {"-l", "set.lst"},
                 {std::string(kType2Echo) + "  +window_size : " + size +
                      " (Invalid)\n"
                      "sigprep : window_data, not allocated.\n"
                      "sigprep : window_data, not allocated.\n",
                  0, "", "", ""},
                 size);
  }
}

TEST(ListBuild, FailsWhenItsDatasetCannotBeOpened) {
  {  // no list
    ScratchFolder dir;
    RunResult r = run_in(dir.path(), {"-l", "set.lst"});
    EXPECT_EQ(r.out, std::string("\n") + usage());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(file_exists(dir / "set.xtr"));
    EXPECT_FALSE(file_exists(dir / "set.xyl"));
  }
  {  // invalid file type: nothing opened
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", "FILE_TYPE 4\n");
    write_file(dir / "set.lst", "r.csv\n");
    RunResult r = run_in(dir.path(), {"-l1", "set.lst"});
    EXPECT_EQ(r.out, std::string("  +file_type : 4 (Invalid)\n"
                                 "sigprep : invalid file_type (4)\n\n") +
                         usage());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(file_exists(dir / "set.xtr"));
  }
  {  // the window data file cannot be created
    ScratchFolder dir;
    write_file(dir / "set.lst", "r.csv\n");
    std::filesystem::create_directories(dir / "set.xtr");
    RunResult r = run_in(dir.path(), {"-l0", "set.lst"});
    EXPECT_EQ(r.out, std::string("\n") + usage());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(file_exists(dir / "set.ytr"));
    EXPECT_EQ(read_file(dir / "set.lst"), "r.csv\n");
  }
  {  // only comments and empty lines: an empty dataset
    ScratchFolder dir;
    write_file(dir / "set.lst", "# nothing\n\n\r\n#\n");
    write_file(dir / "set.xtr", "old");
    expect_build(dir, {"-l", "set.lst"}, {"", 0, "", "", ""}, "empty list");
  }
}

// A dataset file that cannot take what is written to it: each recording
// fails with the message of that file, leaves the others as they were, and
// the build ends in failure.
TEST(ListBuild, FullDiskFailsTheRecordingAndTheBuild) {
  struct Case {
    const char* full_file;
    const char* message;  // printed once per recording; %s: the file's path
  } const cases[] = {
      {"set.xtr", "sigprep : xtrain, not written.\n"},
      {"set.ytr", "sigprep : ytrain, not written.\n"},
      {"set.xyl", "sigprep : set.xyl, not written.\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", kSmallWindows);
    write_file(dir / "a.csv", kfall(4));
    write_file(dir / "b.csv", kfall(5));
    write_file(dir / "set.lst", "a.csv\nb.csv\n");
    ASSERT_EQ(symlink("/dev/full", (dir / c.full_file).c_str()), 0);
    RunResult r = run_in(dir.path(), {"-l", "set.lst"});
    EXPECT_EQ(r.out, std::string(kSmallWindowsEcho) + c.message + c.message + "\n" + usage())
        << c.full_file;
    EXPECT_EQ(r.exit_status, 1) << c.full_file;
    // Nothing of the failed recordings is left in the other files.
    for (const char* name : {"set.xtr", "set.ytr", "set.xyl"}) {
      if (std::string(name) == c.full_file) continue;
      EXPECT_EQ(read_file(dir / name), "") << c.full_file << ": " << name;
    }
  }
}

// A write that fails half-way through a recording (here: the file size
// limit, which the tool turns into a write error itself) cuts the recording
// back, the build goes on to tell of the rest, and fails naming the file and
// the reason: nothing of it is put in place, an earlier dataset stays.
TEST(ListBuild, FailedRecordingFailsTheBuildAndKeepsTheOldDataset) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", "FILE_TYPE 2\n");
  write_file(dir / "a.csv", kfall(27));  // 3 windows, 1800 bytes
  write_file(dir / "b.csv", kfall(29));  // 5 windows, 3000 bytes: past the limit
  write_file(dir / "c.csv", kfall(25));  // 1 window, 600 bytes
  write_file(dir / "set.lst", "c.csv\n");
  ASSERT_EQ(run_in(dir.path(), {"-l", "set.lst"}).exit_status, 0);
  const std::string old_files[] = {read_file(dir / "set.xtr"), read_file(dir / "set.ytr"),
                                   read_file(dir / "set.xyl"), read_file(dir / "set.json")};
  write_file(dir / "set.lst", "a.csv\nb.csv\nc.csv\n");
  // 5 blocks of 512 bytes: 2560 bytes per file.
  RunResult r = run_in(dir.path(), {"-c", "ulimit -f 5 && exec \"$0\" -l set.lst", sigprep_binary()},
                       "/bin/sh");
  EXPECT_EQ(r.out, std::string(kType2Echo) +
                       "sigprep : a.csv (0, 0) -> 3,0,0\n"
                       "sigprep : xtrain, not written.\n"
                       "sigprep : c.csv (0, 0) -> 1,1800,12\n\n" +
                       usage());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  const std::string now[] = {read_file(dir / "set.xtr"), read_file(dir / "set.ytr"),
                             read_file(dir / "set.xyl"), read_file(dir / "set.json")};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(now[i], old_files[i]) << i;
  EXPECT_FALSE(file_exists(dir / ".set.sigprep-new.xtr"));
}

// The bundled examples (the README's Quick start) build without a skipped
// recording, and their falls give label-1 windows.
TEST(ListBuild, ExampleRecordingsBuild) {
  ScratchFolder dir;
  const std::filesystem::path examples = std::filesystem::path(SIGPREP_SOURCE_DIR) / "examples";
  for (const char* name : {"example.lst", "sigprep.cnf"})
    std::filesystem::copy_file(examples / name, dir / name);
  std::filesystem::copy(examples / "recordings", dir / "recordings",
                        std::filesystem::copy_options::recursive);
  RunResult r = run_in(dir.path(), {"-l", "example.lst"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  int summaries = 0;
  for (std::size_t at = r.out.find("sigprep : "); at != std::string::npos;
       at = r.out.find("sigprep : ", at + 1)) {
    ++summaries;
  }
  EXPECT_EQ(summaries, 6) << r.out;
  EXPECT_EQ(r.out.find("too short"), std::string::npos) << r.out;
  const std::string ytr = read_file(dir / "example.ytr");
  EXPECT_NE(ytr.find(i32le({1})), std::string::npos);
  // 50-row windows: 1200 bytes in xtr for every 4 in ytr.
  EXPECT_EQ(read_file(dir / "example.xtr").size(), ytr.size() / 4 * 1200);
}

}  // namespace
}  // namespace sigprep::e2e
