// Configuration files as the built binary finds them: the file beside the
// executable (named after it), then "sigprep.cnf" in the working folder.
// Each test runs a copy of the binary in a folder of its own, so no stray
// configuration file can take part.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/e2e_support.h"

namespace sigprep::e2e {
namespace {

TEST(ConfigEcho, NoConfigurationAnywherePrintsNoEcho) {
  ScratchFolder dir;
  copy_binary_to(dir / "bin/sigprep");
  write_file(dir / "work/readme.txt", "not a configuration\n");
  const RunResult r = run_in(dir / "work", {}, dir / "bin/sigprep");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string("\n") + kUsage);
  EXPECT_EQ(r.err, "");
}

TEST(ConfigEcho, BesideFileFirstThenWorkingFolderAndAlwaysBeforeUsage) {
  ScratchFolder dir;
  copy_binary_to(dir / "bin/sigprep");
  write_file(dir / "bin/sigprep.cnf",
             "# beside the executable\n"
             "WINDOW_SIZE 40\n"
             "FILE_TYPE 2\n");
  // The threshold is checked against the window size the first file set.
  write_file(dir / "work/sigprep.cnf",
             "window_size 50\n"
             "ytrain_threshold 45\n"
             "ACC_SCALE_FACTOR 0\n");
  const std::string echo =
      "  +window_size : 40\n"
      "  +file_type : 2 (KFALL)\n"
      "  +window_size : 50\n"
      "  +ytrain_threshold : 45\n"
      "  +acc_scale_factor : 0.000 (Invalid)\n";
  // Standard output is the echo alone; the out-of-range value and the
  // setting both files set are told on standard error.
  const std::string beside = std::filesystem::canonical(dir.path()).string() + "/bin/sigprep.cnf";
  const std::string warnings =
      "sigprep: warning: sigprep.cnf:3: ACC_SCALE_FACTOR 0 is invalid (valid: above 0); "
      "accelerometer values will be multiplied by it all the same\n"
      "sigprep: warning: WINDOW_SIZE is set in " +
      beside + " (line 2) and in sigprep.cnf (line 1); the value of sigprep.cnf is used\n";
  // What is wrong with the command line is told after what is wrong with
  // the configuration.
  const struct {
    std::vector<std::string> args;
    std::string after_echo;
    std::string misuse;
  } cases[] = {
      {{}, std::string("\n") + kUsage, ""},
      {{"-h"}, std::string("\n") + kUsage, ""},
      {{"-q", "a"},
       kUsage,  // usage at once after the echo
       "sigprep: error: unknown option '-q'; sigprep -h lists the options\n"},
      {{"-l", "a", "b"},
       kUsage,
       "sigprep: error: -l takes one argument, <lst_file>; 2 were given\n"},
      {{"-zz", "a", "b", "c"},
       std::string("\n") + kUsage,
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
    EXPECT_EQ(r.out, std::string("  +window_shift : 3\n  +block_repeat_count : 2\n") + kUsage)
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
  EXPECT_EQ(r.out, once + once + "\n" + kUsage);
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
  EXPECT_EQ(r.out, std::string("  +gyro_scale_factor : 2.500\n  +window_shift : 4\n") + kUsage);
}

}  // namespace
}  // namespace sigprep::e2e
