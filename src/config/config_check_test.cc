#include "config/config_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "util/diagnostics.h"

namespace sigprep {
namespace {

TEST(NearestSetting, MisspellingsFindTheSettingUnrelatedWordsNone) {
  EXPECT_STREQ(nearest_setting("WINDOW_SIZ"), "WINDOW_SIZE");
  EXPECT_STREQ(nearest_setting("WINDOWSIZE"), "WINDOW_SIZE");
  EXPECT_STREQ(nearest_setting("WINDOW_SHFT"), "WINDOW_SHIFT");
  EXPECT_STREQ(nearest_setting("THREAD"), "THREADS");
  EXPECT_STREQ(nearest_setting("FILETYPE"), "FILE_TYPE");
  EXPECT_EQ(nearest_setting("COLOUR"), nullptr);
  EXPECT_EQ(nearest_setting("X"), nullptr);
}

// Whole configuration lines through apply_config_line with a source: the
// setting is applied as always (stdout echo unchanged) and the warning names
// the file and line.
class ConfigWarnings : public ::testing::Test {
 protected:
  void SetUp() override { capture_diagnostics(&captured); }
  void TearDown() override { capture_diagnostics(nullptr); }
  std::string apply(const std::string& text) {
    captured.clear();
    capture_diagnostics(&captured);  // each line judged afresh, under no cap
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    source.line_number = 7;
    apply_config_line(config, line.data(), &source);
    return captured;
  }
  std::string captured;
  BuildConfig config;
  ConfigSource source{"my.cnf", 0, {}, {}, {}};
};

TEST_F(ConfigWarnings, EachKindOfLineGivesItsHint) {
  ::testing::internal::CaptureStdout();  // the echo, which these do not judge
  const struct {
    const char* line;
    const char* expected;  // "" for no warning
  } cases[] = {
      {"WINDOW_SIZE 50\n", ""},
      {"window_size 50\r\n", ""},
      {"ACC_SCALE_FACTOR 0.5\n", ""},
      {"# WINDOW_SIZ 50\n", ""},
      {"\n", ""},
      {"   \r\n", ""},
      {"WINDOW_SIZ 50\n",
       "sigprep: warning: my.cnf:7: unknown setting 'WINDOW_SIZ' is ignored; did you mean "
       "WINDOW_SIZE?\n"},
      {"WINDOW_SIZE=50\n",
       "sigprep: warning: my.cnf:7: the WINDOW_SIZE line is ignored: the setting and its value "
       "must be separated by a blank; write 'WINDOW_SIZE 50'\n"},
      {"WINDOW_SIZE\t50\n",
       "sigprep: warning: my.cnf:7: the WINDOW_SIZE line is ignored: a tab separates the setting "
       "from its value, where a blank must; write 'WINDOW_SIZE 50'\n"},
      {"WINDOW_SIZE 50ms\n",
       "sigprep: warning: my.cnf:7: WINDOW_SIZE value '50ms' is not a whole number; it is read as "
       "50\n"},
      {"WINDOW_SIZE 1e9\n",
       "sigprep: warning: my.cnf:7: WINDOW_SIZE value '1e9' is not a whole number; it is read as "
       "1\n"},
      {"GYRO_SCALE_FACTOR abc\n",
       "sigprep: warning: my.cnf:7: GYRO_SCALE_FACTOR value 'abc' is not a number; it is read as "
       "0\n"},
      {"WINDOW_SHIFT 2 rows\n",
       "sigprep: warning: my.cnf:7: text after the WINDOW_SHIFT value is ignored: 'rows'\n"},
      {"WINDOW_SHIFT\n", "sigprep: warning: my.cnf:7: WINDOW_SHIFT has no value and is ignored\n"},
      {"FILE_TYPE 4\n",
       "sigprep: warning: my.cnf:7: FILE_TYPE 4 is invalid (valid: 1 (integer counts), 2 (KFall "
       "decimals) or 3 (the columns COLUMNS names)); every build will be refused\n"},
      // THREADS 0 or less asks for the default: only a value that reads as
      // such without being written so is told what it gives.
      {"THREADS 0\n", ""},
      {"THREADS -3\n", ""},
      {"THREADS abc\n",
       "sigprep: warning: my.cnf:7: THREADS value 'abc' is not a whole number; it is read as 0\n"
       "sigprep: warning: my.cnf:7: THREADS 0 means the default number of threads: the cores the "
       "process may run on, at most 5\n"},
      {"THREADS\r\n", "sigprep: warning: my.cnf:7: THREADS has no value and is ignored\n"},
      {"THREADS \r\n",
       "sigprep: warning: my.cnf:7: THREADS has no value; it is read as 0\n"
       "sigprep: warning: my.cnf:7: THREADS 0 means the default number of threads: the cores the "
       "process may run on, at most 5\n"},
      // Numbers beyond an int are read as atoi wraps them: the number used is named.
      {"WINDOW_SIZE 2147483647\n", ""},
      {"THREADS -2147483648\n", ""},
      {"THREADS 4294967296\n",
       "sigprep: warning: my.cnf:7: THREADS 4294967296 does not fit a whole number setting "
       "(-2147483648 to 2147483647); it is read as 0\n"
       "sigprep: warning: my.cnf:7: THREADS 0 means the default number of threads: the cores the "
       "process may run on, at most 5\n"},
      {"WINDOW_SIZE 4294967300\n",
       "sigprep: warning: my.cnf:7: WINDOW_SIZE 4294967300 does not fit a whole number setting "
       "(-2147483648 to 2147483647); it is read as 4\n"},
      {"WINDOW_SIZE 99999999999\r\n",
       "sigprep: warning: my.cnf:7: WINDOW_SIZE 99999999999 does not fit a whole number setting "
       "(-2147483648 to 2147483647); it is read as 1215752191\n"},
      {"WINDOW_SIZE 123456789012345678901234567890\n",
       "sigprep: warning: my.cnf:7: WINDOW_SIZE 123456789012345678901234567890 does not fit a "
       "whole number setting (-2147483648 to 2147483647); it is read as -1\n"},
      {"FILE_TYPE 4294967298\n",
       "sigprep: warning: my.cnf:7: FILE_TYPE 4294967298 does not fit a whole number setting "
       "(-2147483648 to 2147483647); it is read as 2\n"},
      // Wrapped out of the setting's range: both are told, the second with its outcome.
      {"FILE_TYPE 4294967300\n",
       "sigprep: warning: my.cnf:7: FILE_TYPE 4294967300 does not fit a whole number setting "
       "(-2147483648 to 2147483647); it is read as 4\n"
       "sigprep: warning: my.cnf:7: FILE_TYPE 4 is invalid (valid: 1 (integer counts), 2 (KFall "
       "decimals) or 3 (the columns COLUMNS names)); every build will be refused\n"},
      {"BLOCK_REPEAT_COUNT -4294967294 copies\n",
       "sigprep: warning: my.cnf:7: BLOCK_REPEAT_COUNT -4294967294 does not fit a whole number "
       "setting (-2147483648 to 2147483647); it is read as 2\n"
       "sigprep: warning: my.cnf:7: text after the BLOCK_REPEAT_COUNT value is ignored: "
       "'copies'\n"},
      // Not a number: told as such, with the number it is read as.
      {"WINDOW_SIZE 4294967300ms\n",
       "sigprep: warning: my.cnf:7: WINDOW_SIZE value '4294967300ms' is not a whole number; it is "
       "read as 4\n"},
      // Decimal settings beyond float become infinities; an infinity or NaN
      // written as such is told for what it does to the values.
      {"ACC_SCALE_FACTOR 3.4e38\n", ""},
      {"GYRO_SCALE_FACTOR inf\n",
       "sigprep: warning: my.cnf:7: GYRO_SCALE_FACTOR inf is not a finite number; every gyroscope "
       "value it multiplies becomes infinite or NaN\n"},
      {"ACC_SCALE_FACTOR -inf\n",  // out of range: told once, as invalid
       "sigprep: warning: my.cnf:7: ACC_SCALE_FACTOR -inf is invalid (valid: above 0); "
       "accelerometer values will be multiplied by it all the same\n"},
      {"GYRO_SCALE_FACTOR nan\n",
       "sigprep: warning: my.cnf:7: GYRO_SCALE_FACTOR nan is not a finite number; every gyroscope "
       "value it multiplies becomes infinite or NaN\n"},
      {"ACC_SCALE_FACTOR 1e39\n",
       "sigprep: warning: my.cnf:7: ACC_SCALE_FACTOR 1e39 does not fit a decimal setting "
       "(-3.40282e+38 to 3.40282e+38); it is read as inf\n"},
      {"GYRO_SCALE_FACTOR -1e400\n",
       "sigprep: warning: my.cnf:7: GYRO_SCALE_FACTOR -1e400 does not fit a decimal setting "
       "(-3.40282e+38 to 3.40282e+38); it is read as -inf\n"},
  };
  std::vector<std::string> warnings;
  for (const auto& c : cases) warnings.push_back(apply(c.line));
  ::testing::internal::GetCapturedStdout();  // before any failure is printed
  for (std::size_t i = 0; i < warnings.size(); ++i)
    EXPECT_EQ(warnings[i], cases[i].expected) << cases[i].line;
}

TEST_F(ConfigWarnings, TheLineIsAppliedAsBeforeAndRecorded) {
  ::testing::internal::CaptureStdout();
  apply("WINDOW_SIZE 50ms\n");
  apply("THREADS 0\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  +window_size : 50\n  +threads : 0 (Invalid)\n");
  EXPECT_EQ(config.window_size, 50);
  EXPECT_EQ(config.threads, 0);
  ASSERT_EQ(source.settings_set.size(), 2u);
  EXPECT_EQ(source.settings_set[0].first, "WINDOW_SIZE");
  EXPECT_EQ(source.settings_set[0].second, 7);
}

// Lines in order, the check once the configuration is read, then the check
// a build makes when it starts: a threshold no window can reach is told once,
// by its line or by the build, never by both; a threshold marked against the
// WINDOW_SIZE of its time that fits the final one is used, and the mark is
// explained.
TEST(ThresholdFitsWindow, ToldOnceWhereverItComesFrom) {
  const char* const kDefault =
      "sigprep: warning: YTRAIN_THRESHOLD is 10 (the default), more than WINDOW_SIZE 4: no "
      "window can be labelled 1; set YTRAIN_THRESHOLD (1 to 4) in sigprep.cnf\n";
  const char* const kSetAfter =
      "sigprep: warning: YTRAIN_THRESHOLD 6 is more than WINDOW_SIZE 4, which was set after it: "
      "no window can be labelled 1; set YTRAIN_THRESHOLD (1 to 4) in sigprep.cnf\n";
  const struct {
    std::vector<std::string> lines;
    std::string expected;
  } cases[] = {
      {{"WINDOW_SIZE 4\n"}, kDefault},
      {{"WINDOW_SIZE 10\n"}, ""},
      {{"WINDOW_SIZE 4\n", "YTRAIN_THRESHOLD 4\n"}, ""},
      // Marked when read and still above the final window: told by its line only.
      {{"WINDOW_SIZE 4\n", "YTRAIN_THRESHOLD 6\n"},
       "sigprep: warning: a.cnf:2: YTRAIN_THRESHOLD 6 is more than WINDOW_SIZE 4: no window can "
       "be labelled 1; set YTRAIN_THRESHOLD (1 to 4)\n"},
      {{"WINDOW_SIZE 4\n", "YTRAIN_THRESHOLD 6\n", "WINDOW_SIZE 5\n"},
       "sigprep: warning: a.cnf:2: YTRAIN_THRESHOLD 6 is more than WINDOW_SIZE 5: no window can "
       "be labelled 1; set YTRAIN_THRESHOLD (1 to 5)\n"},
      {{"YTRAIN_THRESHOLD 40\n", "WINDOW_SIZE 30\n"},
       "sigprep: warning: a.cnf:1: YTRAIN_THRESHOLD 40 is more than WINDOW_SIZE 30: no window can "
       "be labelled 1; set YTRAIN_THRESHOLD (1 to 30)\n"},
      // Marked when read, yet within the final window: used as it is.
      {{"YTRAIN_THRESHOLD 40\n", "WINDOW_SIZE 50\n"},
       "sigprep: warning: a.cnf:1: YTRAIN_THRESHOLD 40 is echoed as (Invalid): it was checked "
       "against WINDOW_SIZE 25, in force when its line was read; it is valid for WINDOW_SIZE 50, "
       "the one used, and is used as it is; put WINDOW_SIZE before YTRAIN_THRESHOLD to avoid "
       "the mark\n"},
      {{"WINDOW_SIZE 0\n", "YTRAIN_THRESHOLD 6\n", "WINDOW_SIZE 4\n", "WINDOW_SIZE 6\n"},
       "sigprep: warning: a.cnf:2: YTRAIN_THRESHOLD 6 is echoed as (Invalid): it was checked "
       "against WINDOW_SIZE 0, in force when its line was read; it is valid for WINDOW_SIZE 6, "
       "the one used, and is used as it is; put WINDOW_SIZE before YTRAIN_THRESHOLD to avoid "
       "the mark\n"},
      // A marked line another one replaced is not the threshold used.
      {{"WINDOW_SIZE 4\n", "YTRAIN_THRESHOLD 6\n", "YTRAIN_THRESHOLD 3\n"}, ""},
      // Fitted the window of its time; a later WINDOW_SIZE is smaller.
      {{"YTRAIN_THRESHOLD 6\n", "WINDOW_SIZE 4\n"}, kSetAfter},
      {{"WINDOW_SIZE 8\n", "YTRAIN_THRESHOLD 6\n", "WINDOW_SIZE 4\n"}, kSetAfter},
      {{"YTRAIN_THRESHOLD 6\n", "WINDOW_SIZE 4\n", "WINDOW_SIZE 6\n"}, ""},
      // The default threshold set again by a line that fitted its window.
      {{"YTRAIN_THRESHOLD 10\n", "WINDOW_SIZE 4\n"},
       "sigprep: warning: YTRAIN_THRESHOLD 10 is more than WINDOW_SIZE 4, which was set after "
       "it: no window can be labelled 1; set YTRAIN_THRESHOLD (1 to 4) in sigprep.cnf\n"},
      // 0 or less is out of range under any window, told by its line.
      {{"YTRAIN_THRESHOLD 0\n", "WINDOW_SIZE 50\n"},
       "sigprep: warning: a.cnf:1: YTRAIN_THRESHOLD 0 is invalid (valid: 1 to WINDOW_SIZE); "
       "window labels will not follow the event spans as intended\n"},
      // No window at all is told on its own when the build starts.
      {{"WINDOW_SIZE 0\n"}, ""},
      {{"WINDOW_SIZE -4\n"}, ""},
      {{"WINDOW_SIZE 4\n", "YTRAIN_THRESHOLD 6\n", "WINDOW_SIZE 0\n"}, ""},
  };
  ::testing::internal::CaptureStdout();  // the echo
  std::vector<std::string> told;
  for (const auto& c : cases) {
    std::string captured;
    capture_diagnostics(&captured);
    BuildConfig config;
    ConfigSource source{"a.cnf", 0, {}, {}, {}};
    for (const std::string& text : c.lines) {
      std::vector<char> line(text.begin(), text.end());
      line.push_back('\0');
      ++source.line_number;
      apply_config_line(config, line.data(), &source);
    }
    check_threshold_line(source, config);
    check_threshold_fits_window(config, source.threshold);
    capture_diagnostics(nullptr);
    told.push_back(captured);
  }
  ::testing::internal::GetCapturedStdout();
  for (std::size_t i = 0; i < told.size(); ++i)
    EXPECT_EQ(told[i], cases[i].expected) << cases[i].lines.front() << "(case " << i << ")";
}

// What an out-of-range value would do is told only of the line builds use;
// a line that a later one (in this file or the next) replaces says so.
TEST_F(ConfigWarnings, AnOutOfRangeLineThatALaterOneReplacesSaysSo) {
  ::testing::internal::CaptureStdout();  // the echo
  const struct {
    std::map<std::string, std::pair<std::string, int>> last_set;
    const char* expected;
  } cases[] = {
      {{}, "sigprep: warning: my.cnf:7: FILE_TYPE 7 is invalid (valid: 1 (integer counts), 2 "
           "(KFall decimals) or 3 (the columns COLUMNS names)); every build will be refused\n"},
      {{{"FILE_TYPE", {"my.cnf", 7}}},
       "sigprep: warning: my.cnf:7: FILE_TYPE 7 is invalid (valid: 1 (integer counts), 2 "
       "(KFall decimals) or 3 (the columns COLUMNS names)); every build will be refused\n"},
      {{{"FILE_TYPE", {"my.cnf", 9}}},
       "sigprep: warning: my.cnf:7: FILE_TYPE 7 is invalid (valid: 1 (integer counts), 2 "
       "(KFall decimals) or 3 (the columns COLUMNS names)); my.cnf:9 sets it again, and that value is used\n"},
      {{{"FILE_TYPE", {"sigprep.cnf", 2}}, {"WINDOW_SHIFT", {"my.cnf", 7}}},
       "sigprep: warning: my.cnf:7: FILE_TYPE 7 is invalid (valid: 1 (integer counts), 2 "
       "(KFall decimals) or 3 (the columns COLUMNS names)); sigprep.cnf:2 sets it again, and that value is used\n"},
  };
  for (const auto& c : cases) {
    source.last_set = c.last_set;
    EXPECT_EQ(apply("FILE_TYPE 7\n"), c.expected);
  }
  ::testing::internal::GetCapturedStdout();
}

TEST_F(ConfigWarnings, ASettingBothFilesSetNamesBothAndTheWinner) {
  ConfigSource beside{"/opt/sigprep.cnf", 0, {{"WINDOW_SIZE", 2}, {"FILE_TYPE", 3}}, {}, {}};
  ConfigSource working{"sigprep.cnf", 0, {{"WINDOW_SHIFT", 1}, {"WINDOW_SIZE", 4}}, {}, {}};
  check_set_twice(beside, working);
  EXPECT_EQ(captured,
            "sigprep: warning: WINDOW_SIZE is set in /opt/sigprep.cnf (line 2) and in sigprep.cnf "
            "(line 4); the value of sigprep.cnf is used\n");
}

}  // namespace
}  // namespace sigprep
