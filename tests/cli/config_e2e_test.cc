// Configuration files as the built binary finds them: the file beside the
// executable (named after it), then "sigprep.cnf" in the working folder.
// Each test runs a copy of the binary in a folder of its own, so no stray
// configuration file can take part.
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

TEST(ConfigEcho, NoConfigurationAnywherePrintsNoEcho) {
  ScratchFolder dir;
  copy_binary_to(dir / "bin/sigprep");
  write_file(dir / "work/readme.txt", "not a configuration\n");
  const RunResult r = run_in(dir / "work", {}, dir / "bin/sigprep");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string("\n") + usage());
  EXPECT_EQ(r.err, "");
}

TEST(ConfigEcho, BesideFileFirstThenWorkingFolderAndAlwaysBeforeUsage) {
  ScratchFolder dir;
  copy_binary_to(dir / "bin/sigprep");
  write_file(dir / "bin/sigprep.cnf",
             "# beside the executable\n"
             "WINDOW_SIZE 40\n"
             "FILE_TYPE 2\n"
             "WINDOW_SHIFT 0\n");
  // The threshold is checked against the window size the first file set.
  write_file(dir / "work/sigprep.cnf",
             "window_size 50\n"
             "ytrain_threshold 45\n"
             "ACC_SCALE_FACTOR 0\n"
             "WINDOW_SHIFT 2\n");
  const std::string echo =
      "  +window_size : 40\n"
      "  +file_type : 2 (KFALL)\n"
      "  +window_shift : 0 (Invalid)\n"
      "  +window_size : 50\n"
      "  +ytrain_threshold : 45\n"
      "  +acc_scale_factor : 0.000 (Invalid)\n"
      "  +window_shift : 2\n";
  // Standard output is the echo alone; the out-of-range values and the
  // settings both files set are told on standard error, an out-of-range
  // value that the working folder's file replaces with what is used.
  const std::string beside = std::filesystem::canonical(dir.path()).string() + "/bin/sigprep.cnf";
  const std::string warnings =
      "sigprep: warning: " + beside +
      ":4: WINDOW_SHIFT 0 is invalid (valid: 1 or more); sigprep.cnf:4 sets it again, and that "
      "value is used\n"
      "sigprep: warning: sigprep.cnf:3: ACC_SCALE_FACTOR 0 is invalid (valid: above 0); "
      "accelerometer values will be multiplied by it all the same\n"
      "sigprep: warning: WINDOW_SIZE is set in " +
      beside + " (line 2) and in sigprep.cnf (line 1); the value of sigprep.cnf is used\n" +
      "sigprep: warning: WINDOW_SHIFT is set in " + beside +
      " (line 4) and in sigprep.cnf (line 4); the value of sigprep.cnf is used\n";
  // What is wrong with the command line is told after what is wrong with
  // the configuration.
  const struct {
    std::vector<std::string> args;
    std::string after_echo;
    std::string misuse;
  } cases[] = {
      {{}, std::string("\n") + usage(), ""},
      {{"-h"}, std::string("\n") + usage(), ""},
      {{"-q", "a"},
       usage(),  // usage at once after the echo
       "sigprep: error: unknown option '-q'; sigprep -h lists the options\n"},
      {{"-l", "a", "b"},
       usage(),
       "sigprep: error: -l takes one argument, <lst_file>; 2 were given\n"},
      {{"-zz", "a", "b", "c"},
       std::string("\n") + usage(),
       "sigprep: error: unknown option '-zz'; sigprep -h lists the options\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_in(dir / "work", c.args, dir / "bin/sigprep");
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(r.exit_status, 1) << label;
    EXPECT_EQ(r.out, echo + c.after_echo) << label;
    EXPECT_EQ(r.err, warnings + c.misuse) << label;
  }
}

TEST(ConfigEcho, BesideFileFollowsTheExecutableName) {
  struct Case {
    std::string executable;           // relative to the scratch folder
    std::string beside;               // the file that must be read
    std::vector<std::string> decoys;  // files that must not be read
  } cases[] = {
      {"bin/tool.bin", "bin/tool.cnf", {"bin/tool.bin.cnf", "bin/sigprep.cnf"}},
      {"bin/mytool", "bin/mytool.cnf", {"bin/sigprep.cnf", "bin/mytcnf", "work/mytool.cnf"}},
      {"raw.set/sigprep", "raw.set/sigprep.cnf", {"raw.cnf", "raw.set/sigpcnf"}},
      {"a.b/c.d/tool.v2.exe", "a.b/c.d/tool.v2.cnf", {"a.b/c.cnf", "a.b/c.d/tool.cnf"}},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    copy_binary_to(dir / c.executable);
    write_file(dir / c.beside, "WINDOW_SHIFT 3\n");
    for (const std::string& decoy : c.decoys) write_file(dir / decoy, "FILE_TYPE 7\n");
    write_file(dir / "work/sigprep.cnf", "BLOCK_REPEAT_COUNT 2\n");
    const RunResult r = run_in(dir / "work", {"-q", "a"}, dir / c.executable);
    EXPECT_EQ(r.exit_status, 1) << c.executable;
    EXPECT_EQ(r.out, std::string("  +window_shift : 3\n  +block_repeat_count : 2\n") + usage())
        << c.executable;
  }
}

TEST(ConfigEcho, WorkingFolderBesideTheExecutableReadsTheFileTwice) {
  ScratchFolder dir;
  copy_binary_to(dir / "bin/sigprep");
  write_file(dir / "bin/sigprep.cnf", "FILE_TYPE 2\nWINDOW_SIZE 0\nACC_SCALE_FACTOR -1\n");
  const RunResult r = run_in(dir / "bin", {}, dir / "bin/sigprep");
  EXPECT_EQ(r.exit_status, 1);
  const std::string once =
      "  +file_type : 2 (KFALL)\n  +window_size : 0 (Invalid)\n  +acc_scale_factor : -1.000 "
      "(Invalid)\n";
  EXPECT_EQ(r.out, once + once + "\n" + usage());
  // One file, so its value is told once and no setting is "set twice".
  EXPECT_EQ(r.err,
            "sigprep: warning: sigprep.cnf:3: ACC_SCALE_FACTOR -1 is invalid (valid: above 0); "
            "accelerometer values will be multiplied by it all the same\n");
}

TEST(ConfigEcho, LongConfigurationLineIsOneLine) {
  // Over 2000 characters: the setting on it applies, and nothing in its tail
  // is taken for a line of its own.
  ScratchFolder dir;
  copy_binary_to(dir / "bin/sigprep");
  std::string line = "GYRO_SCALE_FACTOR 2.5";
  line += std::string(1023 - line.size(), ' ') + "FILE_TYPE 3 ";
  line += std::string(1500, ' ') + "WINDOW_SIZE 9\n";
  ASSERT_GT(line.size(), 2000u);
  write_file(dir / "work/sigprep.cnf", line + "WINDOW_SHIFT 4\n");
  const RunResult r = run_in(dir / "work", {"-q", "a"}, dir / "bin/sigprep");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string("  +gyro_scale_factor : 2.500\n  +window_shift : 4\n") + usage());
}

// A type-1 recording of ten rows without a span file: seven four-row windows.
std::string ten_rows() {
  std::string text = "time,ax,ay,az,gx,gy,gz\n";
  for (int i = 0; i < 10; ++i) text += std::to_string(i) + "," + std::to_string(i) + ",0,0,0,0,0\n";
  return text;
}

// Numbers beyond an int, in the configuration, on the command line and in a
// list line, are read as they always were (the echo and the windows show
// the wrapped number) and each is told with the number used.
TEST(ConfigRanges, NumbersBeyondAnIntAreUsedAsReadAndTold) {
  ScratchFolder dir;
  copy_binary_to(dir / "bin/sigprep");
  write_file(dir / "work/sigprep.cnf",
             "WINDOW_SIZE 4294967300\nFILE_TYPE 4294967297\nYTRAIN_THRESHOLD 4\n");
  write_file(dir / "work/rec.csv", ten_rows());
  write_file(dir / "work/in.lst", "rec.csv,4294967299\n");
  const std::string work = std::filesystem::canonical(dir / "work").string();
  const std::string echo =
      "  +window_size : 4\n  +file_type : 1 (Tavrine)\n  +ytrain_threshold : 4\n";
  const std::string config_told =
      "sigprep: warning: sigprep.cnf:1: WINDOW_SIZE 4294967300 does not fit a whole number "
      "setting (-2147483648 to 2147483647); it is read as 4\n"
      "sigprep: warning: sigprep.cnf:2: FILE_TYPE 4294967297 does not fit a whole number setting "
      "(-2147483648 to 2147483647); it is read as 1\n";
  const struct {
    std::vector<std::string> args;
    std::string out;   // after the echo
    std::string told;  // after the configuration's warnings, without the summary
    std::string lst_file, lst;
    std::size_t windows;
  } cases[] = {
      {{"-r", ".", "*.csv", "s.lst", "4294967298"},
       "sigprep : " + work + "/rec.csv (0, 0) -> 14,0,0\n",
       "sigprep: warning: file_repeat_count '4294967298' does not fit a whole number "
       "(-2147483648 to 2147483647); it is read as 2\n",
       "s.lst",
       work + "/rec.csv,2,1\n",
       14},
      // Wrapped to 0, which leaves the configured count.
      {{"-r", ".", "*.csv", "s.lst", "4294967296"},
       "sigprep : " + work + "/rec.csv (0, 0) -> 7,0,0\n",
       "sigprep: warning: file_repeat_count '4294967296' does not fit a whole number "
       "(-2147483648 to 2147483647); it is read as 0 (the configured count is used)\n",
       "s.lst",
       work + "/rec.csv,1,1\n",
       7},
      {{"-l", "in.lst"},
       "sigprep : rec.csv (0, 0) -> 21,0,0\n",
       "sigprep: warning: rec.csv in the list: file_repeat_count '4294967299' does not fit a "
       "whole number (-2147483648 to 2147483647); it is read as 3\n",
       "in.lst",
       "rec.csv,4294967299\n",
       21},
  };
  for (const auto& c : cases) {
    const RunResult r = run_in(dir / "work", c.args, dir / "bin/sigprep");
    EXPECT_EQ(r.exit_status, 0) << c.args[0];
    EXPECT_EQ(r.out, echo + c.out) << c.args[0];
    EXPECT_TRUE(ends_with_summary(r.err)) << r.err;
    EXPECT_EQ(without_summary(r.err), config_told + c.told) << c.args[0];
    EXPECT_EQ(read_file(dir / ("work/" + c.lst_file)), c.lst) << c.args[0];
    const std::string base = c.lst_file.substr(0, c.lst_file.size() - 4);
    EXPECT_EQ(read_file(dir / ("work/" + base + ".xtr")).size(), c.windows * 4 * 24) << c.args[0];
  }
}

// A YTRAIN_THRESHOLD above WINDOW_SIZE leaves every window labelled 0.  The
// builds and -a tell it once when it is the default or its line came before
// the WINDOW_SIZE; a line marked (Invalid) when read is judged against the
// final WINDOW_SIZE, after both files, by every command: told as labelling
// nothing when above it, else used as it is and its mark explained; commands
// that label nothing say nothing of the rest.
TEST(ConfigRanges, ThresholdAboveTheWindowIsToldOnceByCommandsThatLabel) {
  const std::string kDefault =
      "sigprep: warning: YTRAIN_THRESHOLD is 10 (the default), more than WINDOW_SIZE 4: no "
      "window can be labelled 1; set YTRAIN_THRESHOLD (1 to 4) in sigprep.cnf\n";
  const std::string kSetBefore =
      "sigprep: warning: YTRAIN_THRESHOLD 6 is more than WINDOW_SIZE 4, which was set after it: "
      "no window can be labelled 1; set YTRAIN_THRESHOLD (1 to 4) in sigprep.cnf\n";
  const std::string kNoFall = i32le({0, 0, 0, 0, 0, 0, 0});
  // Windows ending on rows 6 to 8 hold four event rows.
  const std::string kFall = i32le({0, 0, 0, 1, 1, 1, 0});
  const std::string kBeside = "BESIDE";  // the path of the file beside the executable
  const std::string kExplained =
      "4 is echoed as (Invalid): it was checked against WINDOW_SIZE 3, in force when its line "
      "was read; it is valid for WINDOW_SIZE 4, the one used, and is used as it is; put "
      "WINDOW_SIZE before YTRAIN_THRESHOLD to avoid the mark\n";
  const struct {
    std::string beside_cnf, cnf, echo;
    std::string config_told;  // by every command
    std::string build_told;   // then by -l and -a, before the summary
    std::string labels;       // of the seven windows
  } cases[] = {
      {"", "WINDOW_SIZE 4\n", "  +window_size : 4\n", "", kDefault, kNoFall},
      {"", "YTRAIN_THRESHOLD 6\nWINDOW_SIZE 4\n", "  +ytrain_threshold : 6\n  +window_size : 4\n",
       "", kSetBefore, kNoFall},
      {"", "WINDOW_SIZE 4\nYTRAIN_THRESHOLD 6\n",
       "  +window_size : 4\n  +ytrain_threshold : 6 (Invalid)\n",
       "sigprep: warning: sigprep.cnf:2: YTRAIN_THRESHOLD 6 is more than WINDOW_SIZE 4: no window "
       "can be labelled 1; set YTRAIN_THRESHOLD (1 to 4)\n",
       "", kNoFall},
      {"", "WINDOW_SIZE 4\nYTRAIN_THRESHOLD 4\n", "  +window_size : 4\n  +ytrain_threshold : 4\n",
       "", "", kFall},
      // Marked against the WINDOW_SIZE of its time, valid for the one used:
      // the windows are labelled by it.
      {"", "WINDOW_SIZE 3\nYTRAIN_THRESHOLD 4\nWINDOW_SIZE 4\n",
       "  +window_size : 3\n  +ytrain_threshold : 4 (Invalid)\n  +window_size : 4\n",
       "sigprep: warning: sigprep.cnf:2: YTRAIN_THRESHOLD " + kExplained, "", kFall},
      // The same across the two files: the final values are those after both.
      {"WINDOW_SIZE 3\nYTRAIN_THRESHOLD 4\n", "WINDOW_SIZE 4\n",
       "  +window_size : 3\n  +ytrain_threshold : 4 (Invalid)\n  +window_size : 4\n",
       "sigprep: warning: WINDOW_SIZE is set in " + kBeside +
           " (line 1) and in sigprep.cnf (line 1); the value of sigprep.cnf is used\n"
           "sigprep: warning: " +
           kBeside + ":2: YTRAIN_THRESHOLD " + kExplained,
       "", kFall},
      {"WINDOW_SIZE 8\nYTRAIN_THRESHOLD 6\n", "WINDOW_SIZE 4\n",
       "  +window_size : 8\n  +ytrain_threshold : 6\n  +window_size : 4\n",
       "sigprep: warning: WINDOW_SIZE is set in " + kBeside +
           " (line 1) and in sigprep.cnf (line 1); the value of sigprep.cnf is used\n",
       kSetBefore, kNoFall},
      // A marked threshold the working folder replaces is not the one used.
      {"WINDOW_SIZE 4\nYTRAIN_THRESHOLD 6\n", "YTRAIN_THRESHOLD 4\n",
       "  +window_size : 4\n  +ytrain_threshold : 6 (Invalid)\n  +ytrain_threshold : 4\n",
       "sigprep: warning: YTRAIN_THRESHOLD is set in " + kBeside +
           " (line 2) and in sigprep.cnf (line 1); the value of sigprep.cnf is used\n",
       "", kFall},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    copy_binary_to(dir / "bin/sigprep");
    if (!c.beside_cnf.empty()) write_file(dir / "bin/sigprep.cnf", c.beside_cnf);
    write_file(dir / "work/sigprep.cnf", c.cnf);
    write_file(dir / "work/rec.csv", ten_rows());
    write_file(dir / "work/rec.csi", "0,0,3,8\n");  // a fall on rows 3 to 8
    write_file(dir / "work/set.lst", "rec.csv\n");
    // The same rows under another name: a recording of its own to append.
    write_file(dir / "work/again.csv", ten_rows());
    write_file(dir / "work/again.csi", "0,0,3,8\n");
    write_file(dir / "work/more.lst", "again.csv\n");
    std::string config_told = c.config_told;
    const std::string beside = std::filesystem::canonical(dir.path()).string() + "/bin/sigprep.cnf";
    for (std::size_t at; (at = config_told.find(kBeside)) != std::string::npos;)
      config_told.replace(at, kBeside.size(), beside);
    const RunResult build = run_in(dir / "work", {"-l", "set.lst"}, dir / "bin/sigprep");
    EXPECT_EQ(build.exit_status, 0) << c.cnf;
    EXPECT_EQ(build.out, c.echo + "sigprep : rec.csv (3, 8) -> 7,0,0\n") << c.cnf;
    EXPECT_TRUE(ends_with_summary(build.err)) << build.err;
    EXPECT_EQ(without_summary(build.err), config_told + c.build_told) << c.cnf;
    const RunResult append =
        run_in(dir / "work", {"-a", "more.lst", "set.lst"}, dir / "bin/sigprep");
    EXPECT_EQ(append.exit_status, 0) << c.cnf;
    EXPECT_EQ(append.out, c.echo + "sigprep : again.csv (3, 8) -> 7,672,28\n") << c.cnf;
    EXPECT_EQ(without_summary(append.err), config_told + c.build_told) << c.cnf;
    EXPECT_EQ(read_file(dir / "work/more.ytr"), c.labels + c.labels) << c.cnf;
    // -p labels nothing: only what the configuration's lines show is told.
    const RunResult print = run_in(dir / "work", {"-p", "set.lst"}, dir / "bin/sigprep");
    EXPECT_EQ(print.exit_status, 0) << c.cnf;
    EXPECT_EQ(print.err, config_told) << c.cnf;
  }
}

}  // namespace
}  // namespace sigprep::e2e
