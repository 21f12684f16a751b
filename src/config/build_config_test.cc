/*
 * Tests the settings reader, which turns each configuration line into a change to a BuildConfig.
 * apply_config_line handles one line and echoes "  +key : value" to standard output, adding "
 * (Invalid)" to a value that fails its check. read_config_file applies a file's lines in order.
 * read_config_quietly produces the same settings but prints nothing and collects warnings as
 * strings. config_path_beside turns an executable's path into the path of its .cnf file. Standard
 * output is captured through gtest's internal capture, and warnings through capture_diagnostics,
 * which each test resets to nullptr before it ends.
 */
#include "config/build_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/scratch_files.h"
#include "config/config_check.h"
#include "util/diagnostics.h"

namespace sigprep {
namespace {

using e2e::bits_of;

// Field-by-field comparison; floats by their bits, so NaN is comparable.
void expect_config_eq(const BuildConfig& got, const BuildConfig& want, const std::string& label) {
  // Only the numeric fields are compared here; tests that set labels, classes, columns, units or
  // fall-trial settings compare those fields themselves.
  EXPECT_EQ(got.file_type, want.file_type) << label;
  EXPECT_EQ(got.window_size, want.window_size) << label;
  EXPECT_EQ(got.window_shift, want.window_shift) << label;
  EXPECT_EQ(got.ytrain_threshold, want.ytrain_threshold) << label;
  EXPECT_EQ(bits_of(got.acc_scale_factor), bits_of(want.acc_scale_factor))
      << label << " acc " << got.acc_scale_factor << " want " << want.acc_scale_factor;
  EXPECT_EQ(bits_of(got.gyro_scale_factor), bits_of(want.gyro_scale_factor))
      << label << " gyro " << got.gyro_scale_factor << " want " << want.gyro_scale_factor;
  EXPECT_EQ(got.file_repeat_count, want.file_repeat_count) << label;
  EXPECT_EQ(got.block_repeat_count, want.block_repeat_count) << label;
  EXPECT_EQ(got.threads, want.threads) << label;
}

// Applies `lines` in order to a default configuration; returns the echo.
std::string apply_lines(BuildConfig& config, const std::vector<std::string>& lines) {
  // Every line's echo goes into one captured string, so a multi-line case checks the echoes and
  // their order together.
  testing::internal::CaptureStdout();
  for (const std::string& text : lines) {
    std::string buffer = text;
    // apply_config_line takes a writable char pointer, so each line is copied into its own string
    // instead of pointing into the test data.
    apply_config_line(config, buffer.data());
  }
  // Output printed through stdio may still sit in stdout's buffer; flushing moves it into the
  // capture before it is read.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Builds a default config with one change applied. Only lambdas with an empty capture list convert
// to this function pointer, which is why every table lambda captures nothing.
BuildConfig with(void (*change)(BuildConfig&)) {
  BuildConfig c;
  change(c);
  return c;
}

TEST(ApplyConfigLine, DefaultsAreTheDocumentedOnes) {
  const BuildConfig c;
  // The nine values follow BuildConfig's member order, the same order expect_config_eq checks:
  // file type 1, window 25, shift 1, threshold 10, both scale factors 1.0, both repeat counts 1,
  // threads 0. Members after these keep their own defaults.
  expect_config_eq(c, BuildConfig{1, 25, 1, 10, 1.0f, 1.0f, 1, 1, 0},
                   "defaults");  // THREADS: the cores
}

TEST(ApplyConfigLine, LabelSettings) {
  // The cases show two behaviours. An unknown LABEL_RULE word leaves the rule as it was, but
  // "CLASSES ," still replaces the list, which ends empty rather than {"A"}. "LABELS\tclass"
  // changes nothing and echoes nothing, because a tab does not separate the key from its value.
  struct Case {
    std::vector<std::string> lines;
    LabelRule rule;
    LabelPartial partial;
    LabelKind labels;
    std::vector<std::string> classes;
    std::string echo;
  } cases[] = {
      {{"LABEL_RULE majority\n"},
       LabelRule::kMajority,
       LabelPartial::kKeep,
       LabelKind::kEvent,
       {},
       "  +label_rule : majority\n"},
      {{"label_rule LAST\r\n", "LABEL_PARTIAL Drop\n", "LABELS class"},
       LabelRule::kLast,
       LabelPartial::kDrop,
       LabelKind::kClass,
       {},
       "  +label_rule : last\n  +label_partial : drop\n  +labels : class\n"},
      // A word that is no value leaves the setting as it was.
      {{"LABEL_RULE any\n", "LABEL_RULE mostly\n", "LABELS\tclass\n"},
       LabelRule::kAny,
       LabelPartial::kKeep,
       LabelKind::kEvent,
       {},
       "  +label_rule : any\n  +label_rule : mostly (Invalid)\n"},
      // Names are cut at commas and trimmed; blanks inside a name stay.
      {{"CLASSES  FALL , ALERT,,no  event \r\n"},
       LabelRule::kThreshold,
       LabelPartial::kKeep,
       LabelKind::kEvent,
       {"FALL", "ALERT", "no  event"},
       "  +classes : FALL,ALERT,no  event\n"},
      {{"CLASSES A\n", "CLASSES ,\n"},
       LabelRule::kThreshold,
       LabelPartial::kKeep,
       LabelKind::kEvent,
       {},
       "  +classes : A\n  +classes :  (Invalid)\n"},
  };
  // Each case starts from a fresh default config, so a setting its lines do not touch is expected
  // at its default: threshold rule, keep partial windows, event labels, no classes.
  for (const Case& c : cases) {
    BuildConfig config;
    const std::string echo = apply_lines(config, c.lines);
    EXPECT_EQ(echo, c.echo) << c.lines[0];
    EXPECT_EQ(config.label_rule, c.rule) << c.lines[0];
    EXPECT_EQ(config.label_partial, c.partial) << c.lines[0];
    EXPECT_EQ(config.labels, c.labels) << c.lines[0];
    EXPECT_EQ(config.classes, c.classes) << c.lines[0];
  }
}

// The settings of FILE_TYPE 3 and FALL_TRIAL_REST: what each line sets,
// its echo, and what standard error is told about it.
TEST(ApplyConfigLine, ColumnsUnitsAndFallTrialRest) {
  // An invalid COLUMNS list is still stored (the four-name case keeps all four names), while an
  // unknown GYRO_UNIT word leaves the unit at deg/s. Extra words after a FALL_TRIAL_REST value
  // only raise a warning, so "drop rest" still sets drop and leaves the class name empty.
  struct Case {
    const char* line;
    std::vector<std::string> columns;
    AccUnit acc;
    GyroUnit gyro;
    FallTrialRest rest;
    std::string rest_class;
    std::string echo;
    std::string told;
  } cases[] = {
      {"COLUMNS ax, ay ,az,3,4,5\r\n", {"ax", "ay", "az", "3", "4", "5"}, AccUnit::kG,
       GyroUnit::kDegreesPerSecond, FallTrialRest::kNone, "", "  +columns : ax,ay,az,3,4,5\n", ""},
      {"COLUMNS ax,ay,az\n", {"ax", "ay", "az"}, AccUnit::kG, GyroUnit::kDegreesPerSecond,
       FallTrialRest::kNone, "", "  +columns : ax,ay,az\n", ""},
      {"COLUMNS ax,ay,az,gx\n", {"ax", "ay", "az", "gx"}, AccUnit::kG, GyroUnit::kDegreesPerSecond,
       FallTrialRest::kNone, "", "  +columns : ax,ay,az,gx (Invalid)\n",
       "my.cnf:1: COLUMNS names 4 columns: more than an accelerometer's three"},
      {"ACC_UNIT M/S2\n", {}, AccUnit::kMetresPerSecond2, GyroUnit::kDegreesPerSecond,
       FallTrialRest::kNone, "", "  +acc_unit : m/s2\n", ""},
      {"GYRO_UNIT rad/s\n", {}, AccUnit::kG, GyroUnit::kRadiansPerSecond, FallTrialRest::kNone, "",
       "  +gyro_unit : rad/s\n", ""},
      {"GYRO_UNIT radians\n", {}, AccUnit::kG, GyroUnit::kDegreesPerSecond, FallTrialRest::kNone,
       "", "  +gyro_unit : radians (Invalid)\n",
       "my.cnf:1: GYRO_UNIT 'radians' is no value of it (valid: deg/s or rad/s); the line is "
       "ignored and GYRO_UNIT stays deg/s"},
      {"FALL_TRIAL_REST drop\n", {}, AccUnit::kG, GyroUnit::kDegreesPerSecond,
       FallTrialRest::kDrop, "", "  +fall_trial_rest : drop\n", ""},
      {"fall_trial_rest Class  rest\r\n", {}, AccUnit::kG, GyroUnit::kDegreesPerSecond,
       FallTrialRest::kClass, "rest", "  +fall_trial_rest : class rest\n", ""},
      {"FALL_TRIAL_REST class rest of trial\n", {}, AccUnit::kG, GyroUnit::kDegreesPerSecond,
       FallTrialRest::kClass, "rest", "  +fall_trial_rest : class rest\n",
       "my.cnf:1: text after the FALL_TRIAL_REST value is ignored: ' of trial'"},
      // A line end inside the value ends the name, as a blank does.
      {"FALL_TRIAL_REST class rest\rX\n", {}, AccUnit::kG, GyroUnit::kDegreesPerSecond,
       FallTrialRest::kClass, "rest", "  +fall_trial_rest : class rest\n", ""},
      {"FALL_TRIAL_REST class\n", {}, AccUnit::kG, GyroUnit::kDegreesPerSecond,
       FallTrialRest::kClass, "", "  +fall_trial_rest : class\n",
       "my.cnf:1: FALL_TRIAL_REST class needs a class name after it"},
      {"FALL_TRIAL_REST drop rest\n", {}, AccUnit::kG, GyroUnit::kDegreesPerSecond,
       FallTrialRest::kDrop, "", "  +fall_trial_rest : drop\n",
       "my.cnf:1: text after the FALL_TRIAL_REST value is ignored: 'rest'"},
  };
  for (const Case& c : cases) {
    BuildConfig config;
    // The source's path and line number make up the "my.cnf:1:" prefix of every warning expected
    // in this table.
    ConfigSource source;
    source.path = "my.cnf";
    source.line_number = 1;
    std::string told;
    // Warnings go into told for this case only; the reset to nullptr below stops a later test from
    // writing into this local string.
    capture_diagnostics(&told);
    std::string line = c.line;
    testing::internal::CaptureStdout();
    apply_config_line(config, line.data(), &source);
    std::fflush(stdout);
    const std::string echo = testing::internal::GetCapturedStdout();
    capture_diagnostics(nullptr);
    EXPECT_EQ(echo, c.echo) << c.line;
    EXPECT_EQ(config.columns, c.columns) << c.line;
    EXPECT_EQ(config.acc_unit, c.acc) << c.line;
    EXPECT_EQ(config.gyro_unit, c.gyro) << c.line;
    EXPECT_EQ(config.fall_trial_rest, c.rest) << c.line;
    EXPECT_EQ(config.fall_trial_rest_class, c.rest_class) << c.line;
    if (c.told.empty()) {
      EXPECT_EQ(told, "") << c.line;
    } else {
      // rfind with position 0 matches only at the start, so this is a starts-with check. Only the
      // beginning of each warning is fixed, not any text that follows it.
      EXPECT_EQ(told.rfind("sigprep: warning: " + c.told, 0), 0u) << told;
    }
  }
  // A later line of another word clears the name.
  BuildConfig config;
  testing::internal::CaptureStdout();
  // Setting class and then none checks that none clears both the mode and the stored class name.
  std::string first = "FALL_TRIAL_REST class rest\n", second = "FALL_TRIAL_REST none\n";
  apply_config_line(config, first.data());
  apply_config_line(config, second.data());
  // The echo of these two lines is discarded; only the state they leave behind matters here.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(config.fall_trial_rest, FallTrialRest::kNone);
  EXPECT_EQ(config.fall_trial_rest_class, "");
}

TEST(ApplyConfigLine, Table) {
  // Keys are matched without regard to case, and only spaces split tokens. "WINDOW_SIZE=40" and a
  // tab after the key give no value token, so the line is silent. "WINDOW_SIZE \n" does have a
  // value token, the line end alone, which atoi reads as 0 and the echo marks Invalid.
  struct Case {
    // The wrapped cases expect the input reduced modulo 2^32: 4294967300 = 2^32 + 4 gives 4,
    // 99999999999 − 23·4294967296 gives 1215752191, −(2^32 + 1) gives −1, and 2^32 + 2 gives file
    // type 2.
    std::vector<std::string> lines;
    // A threshold is valid only when 1 ≤ threshold ≤ the window size in force at its own line.
    // With the default window of 25, 25 passes and 26 fails. Under window −5, a threshold of 1 is
    // Invalid. A later WINDOW_SIZE does not re-judge an earlier threshold in either direction.
    BuildConfig want;
    // ACC_SCALE_FACTOR must be above zero after narrowing: 0, −0.5 and nan are Invalid, and 1e-50
    // becomes 0 so it is Invalid too. Infinity, including 1e39, which is beyond float32, passes.
    // GYRO_SCALE_FACTOR accepts 0 and negatives. atof reads "0x10" as 16, and file type names
    // appear only for 1 to 3.
    std::string echo;
  } cases[] = {
      // Keys are upper-cased; tokens are separated by runs of spaces only.
      {{"window_size 40\n"},
       with([](BuildConfig& c) { c.window_size = 40; }),
       "  +window_size : 40\n"},
      {{"Window_Size 40\n"},
       with([](BuildConfig& c) { c.window_size = 40; }),
       "  +window_size : 40\n"},
      {{"   WINDOW_SIZE    40   \n"},
       with([](BuildConfig& c) { c.window_size = 40; }),
       "  +window_size : 40\n"},
      {{"WINDOW_SIZE 40\r\n"},
       with([](BuildConfig& c) { c.window_size = 40; }),
       "  +window_size : 40\n"},
      {{"WINDOW_SIZE 40"},
       with([](BuildConfig& c) { c.window_size = 40; }),
       "  +window_size : 40\n"},
      // No value token: no effect, no output.
      {{"WINDOW_SIZE=40\n"}, BuildConfig{}, ""},
      {{"WINDOW_SIZE\t40\n"}, BuildConfig{}, ""},
      {{"WINDOW_SIZE\n"}, BuildConfig{}, ""},
      {{"WINDOW_SIZE"}, BuildConfig{}, ""},
      {{"WINDOW_SIZE   "}, BuildConfig{}, ""},
      {{""}, BuildConfig{}, ""},
      {{"\n"}, BuildConfig{}, ""},
      {{"     \n"}, BuildConfig{}, ""},
      // The line end alone is the value token: 0, invalid.
      {{"WINDOW_SIZE \n"},
       with([](BuildConfig& c) { c.window_size = 0; }),
       "  +window_size : 0 (Invalid)\n"},
      {{"WINDOW_SIZE   \r\n"},
       with([](BuildConfig& c) { c.window_size = 0; }),
       "  +window_size : 0 (Invalid)\n"},
      // Tabs are no separators, but atoi skips them inside the value token.
      {{"WINDOW_SIZE \t40\n"},
       with([](BuildConfig& c) { c.window_size = 40; }),
       "  +window_size : 40\n"},
      {{"WINDOW_SIZE 40\t50\n"},
       with([](BuildConfig& c) { c.window_size = 40; }),
       "  +window_size : 40\n"},
      {{"WINDOW_SIZE 40 50\n"},
       with([](BuildConfig& c) { c.window_size = 40; }),
       "  +window_size : 40\n"},
      {{"WINDOW_SIZE abc\n"},
       with([](BuildConfig& c) { c.window_size = 0; }),
       "  +window_size : 0 (Invalid)\n"},
      {{"WINDOW_SIZE 40abc\n"},
       with([](BuildConfig& c) { c.window_size = 40; }),
       "  +window_size : 40\n"},
      {{"WINDOW_SIZE -3\n"},
       with([](BuildConfig& c) { c.window_size = -3; }),
       "  +window_size : -3 (Invalid)\n"},
      {{"WINDOW_SIZE +7\n"},
       with([](BuildConfig& c) { c.window_size = 7; }),
       "  +window_size : 7\n"},
      // Beyond an int, atoi's wrapped number is used and echoed (the warning
      // naming it is config_check's).
      {{"WINDOW_SIZE 4294967300\n"},
       with([](BuildConfig& c) { c.window_size = 4; }),
       "  +window_size : 4\n"},
      {{"WINDOW_SIZE 99999999999\n"},
       with([](BuildConfig& c) { c.window_size = 1215752191; }),
       "  +window_size : 1215752191\n"},
      {{"WINDOW_SIZE -4294967297\n"},
       with([](BuildConfig& c) { c.window_size = -1; }),
       "  +window_size : -1 (Invalid)\n"},
      {{"FILE_TYPE 4294967298\n"},
       with([](BuildConfig& c) { c.file_type = 2; }),
       "  +file_type : 2 (KFALL)\n"},
      // Comments go by the first character only.
      {{"#WINDOW_SIZE 40\n"}, BuildConfig{}, ""},
      {{"# WINDOW_SIZE 40\n"}, BuildConfig{}, ""},
      {{"   # WINDOW_SIZE 40\n"}, BuildConfig{}, ""},  // key "#": unrecognised
      {{" #WINDOW_SIZE 40\n"}, BuildConfig{}, ""},
      // Unrecognised keys.
      {{"WINDOW_SIZES 40\n"}, BuildConfig{}, ""},
      {{"WINDOW_SIZE: 40\n"}, BuildConfig{}, ""},
      {{"WINDOW-SIZE 40\n"}, BuildConfig{}, ""},
      // ytrain_threshold against the window size in force at its line.
      {{"YTRAIN_THRESHOLD 30\n"},
       with([](BuildConfig& c) { c.ytrain_threshold = 30; }),
       "  +ytrain_threshold : 30 (Invalid)\n"},
      {{"YTRAIN_THRESHOLD 30\n", "WINDOW_SIZE 40\n"},
       with([](BuildConfig& c) { c.ytrain_threshold = 30, c.window_size = 40; }),
       "  +ytrain_threshold : 30 (Invalid)\n  +window_size : 40\n"},
      {{"WINDOW_SIZE 40\n", "YTRAIN_THRESHOLD 30\n"},
       with([](BuildConfig& c) { c.ytrain_threshold = 30, c.window_size = 40; }),
       "  +window_size : 40\n  +ytrain_threshold : 30\n"},
      {{"YTRAIN_THRESHOLD 25\n"},
       with([](BuildConfig& c) { c.ytrain_threshold = 25; }),
       "  +ytrain_threshold : 25\n"},
      {{"YTRAIN_THRESHOLD 26\n"},
       with([](BuildConfig& c) { c.ytrain_threshold = 26; }),
       "  +ytrain_threshold : 26 (Invalid)\n"},
      {{"YTRAIN_THRESHOLD 1\n"},
       with([](BuildConfig& c) { c.ytrain_threshold = 1; }),
       "  +ytrain_threshold : 1\n"},
      {{"YTRAIN_THRESHOLD 0\n"},
       with([](BuildConfig& c) { c.ytrain_threshold = 0; }),
       "  +ytrain_threshold : 0 (Invalid)\n"},
      // An invalid window size is still the one in force.
      {{"WINDOW_SIZE -5\n", "YTRAIN_THRESHOLD 1\n"},
       with([](BuildConfig& c) { c.window_size = -5, c.ytrain_threshold = 1; }),
       "  +window_size : -5 (Invalid)\n  +ytrain_threshold : 1 (Invalid)\n"},
      {{"WINDOW_SIZE 5\n", "YTRAIN_THRESHOLD 5\n", "WINDOW_SIZE 4\n"},
       with([](BuildConfig& c) { c.window_size = 4, c.ytrain_threshold = 5; }),
       "  +window_size : 5\n  +ytrain_threshold : 5\n  +window_size : 4\n"},
      // Floats: narrowed to float32 before the check, printed with %.3f.
      {{"GYRO_SCALE_FACTOR -2\n"},
       with([](BuildConfig& c) { c.gyro_scale_factor = -2.0f; }),
       "  +gyro_scale_factor : -2.000\n"},
      {{"GYRO_SCALE_FACTOR 0\n"},
       with([](BuildConfig& c) { c.gyro_scale_factor = 0.0f; }),
       "  +gyro_scale_factor : 0.000\n"},
      {{"GYRO_SCALE_FACTOR 0x10\n"},
       with([](BuildConfig& c) { c.gyro_scale_factor = 16.0f; }),
       "  +gyro_scale_factor : 16.000\n"},
      {{"ACC_SCALE_FACTOR 0\n"},
       with([](BuildConfig& c) { c.acc_scale_factor = 0.0f; }),
       "  +acc_scale_factor : 0.000 (Invalid)\n"},
      {{"ACC_SCALE_FACTOR -0.5\n"},
       with([](BuildConfig& c) { c.acc_scale_factor = -0.5f; }),
       "  +acc_scale_factor : -0.500 (Invalid)\n"},
      {{"ACC_SCALE_FACTOR nan\n"},
       with([](BuildConfig& c) { c.acc_scale_factor = static_cast<float>(std::atof("nan")); }),
       "  +acc_scale_factor : nan (Invalid)\n"},
      {{"ACC_SCALE_FACTOR 2.5\n"},
       with([](BuildConfig& c) { c.acc_scale_factor = 2.5f; }),
       "  +acc_scale_factor : 2.500\n"},
      {{"ACC_SCALE_FACTOR 0.0001\n"},
       with([](BuildConfig& c) { c.acc_scale_factor = 0.0001f; }),
       "  +acc_scale_factor : 0.000\n"},  // valid: the stored value counts, not the print
      {{"ACC_SCALE_FACTOR 1e-50\n"},
       with([](BuildConfig& c) { c.acc_scale_factor = 0.0f; }),
       "  +acc_scale_factor : 0.000 (Invalid)\n"},  // 0 once narrowed to float32
      {{"ACC_SCALE_FACTOR 0.1\n"},
       with([](BuildConfig& c) { c.acc_scale_factor = 0.1f; }),
       "  +acc_scale_factor : 0.100\n"},
      {{"ACC_SCALE_FACTOR inf\n"},
       with([](BuildConfig& c) { c.acc_scale_factor = std::numeric_limits<float>::infinity(); }),
       "  +acc_scale_factor : inf\n"},
      {{"ACC_SCALE_FACTOR 1e39\n"},
       with([](BuildConfig& c) { c.acc_scale_factor = std::numeric_limits<float>::infinity(); }),
       "  +acc_scale_factor : inf\n"},  // beyond float32
      // file_type names.
      {{"FILE_TYPE 1\n"}, BuildConfig{}, "  +file_type : 1 (Tavrine)\n"},
      {{"FILE_TYPE 2\n"},
       with([](BuildConfig& c) { c.file_type = 2; }),
       "  +file_type : 2 (KFALL)\n"},
      {{"file_type 2\n"},
       with([](BuildConfig& c) { c.file_type = 2; }),
       "  +file_type : 2 (KFALL)\n"},
      {{"FILE_TYPE 3\n"},
       with([](BuildConfig& c) { c.file_type = 3; }),
       "  +file_type : 3 (columns)\n"},
      {{"FILE_TYPE 4\n"},
       with([](BuildConfig& c) { c.file_type = 4; }),
       "  +file_type : 4 (Invalid)\n"},
      {{"FILE_TYPE 0\n"},
       with([](BuildConfig& c) { c.file_type = 0; }),
       "  +file_type : 0 (Invalid)\n"},
      {{"FILE_TYPE 2.9\n"},
       with([](BuildConfig& c) { c.file_type = 2; }),
       "  +file_type : 2 (KFALL)\n"},
      // The remaining integer settings.
      {{"WINDOW_SHIFT 3\n"},
       with([](BuildConfig& c) { c.window_shift = 3; }),
       "  +window_shift : 3\n"},
      {{"WINDOW_SHIFT 0\n"},
       with([](BuildConfig& c) { c.window_shift = 0; }),
       "  +window_shift : 0 (Invalid)\n"},
      {{"FILE_REPEAT_COUNT 4\n"},
       with([](BuildConfig& c) { c.file_repeat_count = 4; }),
       "  +file_repeat_count : 4\n"},
      {{"FILE_REPEAT_COUNT -1\n"},
       with([](BuildConfig& c) { c.file_repeat_count = -1; }),
       "  +file_repeat_count : -1 (Invalid)\n"},
      {{"BLOCK_REPEAT_COUNT 2\n"},
       with([](BuildConfig& c) { c.block_repeat_count = 2; }),
       "  +block_repeat_count : 2\n"},
      {{"BLOCK_REPEAT_COUNT 0\n"},
       with([](BuildConfig& c) { c.block_repeat_count = 0; }),
       "  +block_repeat_count : 0 (Invalid)\n"},
      {{"threads 4\n"}, with([](BuildConfig& c) { c.threads = 4; }), "  +threads : 4\n"},
      {{"THREADS 0\n"}, with([](BuildConfig& c) { c.threads = 0; }), "  +threads : 0 (Invalid)\n"},
      {{"THREADS -2\n", "WINDOW_SIZE 40\n"},
       with([](BuildConfig& c) { c.threads = -2, c.window_size = 40; }),
       "  +threads : -2 (Invalid)\n  +window_size : 40\n"},
      // Last line wins.
      {{"WINDOW_SIZE 40\n", "WINDOW_SIZE 50\n"},
       with([](BuildConfig& c) { c.window_size = 50; }),
       "  +window_size : 40\n  +window_size : 50\n"},
  };
  for (const Case& c : cases) {
    std::string label;
    // The label joins all of the case's lines in brackets, so a failure shows the whole sequence,
    // including line ends and tabs.
    for (const std::string& l : c.lines) label += "[" + l + "]";
    BuildConfig config;
    const std::string echo = apply_lines(config, c.lines);
    EXPECT_EQ(echo, c.echo) << label;
    expect_config_eq(config, c.want, label);
  }
}

TEST(ReadConfigFile, AppliesEveryLineInOrder) {
  e2e::ScratchFolder dir;
  // A comment line and an empty line add no echo, and the last line has no line end, so it is read
  // at end of file.
  e2e::write_file(dir / "a.cnf",
                  "# settings for the KFall corpus\n"
                  "FILE_TYPE 2\n"
                  "\n"
                  "WINDOW_SIZE 40\n"
                  "acc_scale_factor 0.5\n"
                  "WINDOW_SIZE 50\n"
                  "THREADS 3\n"
                  "YTRAIN_THRESHOLD 45");  // no final line end
  BuildConfig config;
  testing::internal::CaptureStdout();
  // 0 means the file was read.
  const int rc = read_config_file(config, dir / "a.cnf");
  std::fflush(stdout);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  +file_type : 2 (KFALL)\n"
            "  +window_size : 40\n"
            "  +acc_scale_factor : 0.500\n"
            "  +window_size : 50\n"
            "  +threads : 3\n"
            "  +ytrain_threshold : 45\n");
  // WINDOW_SIZE 50 wins over 40 because it comes later. Threshold 45 passes because the window in
  // force at its line is 50, not the default 25.
  expect_config_eq(config, BuildConfig{2, 50, 1, 45, 0.5f, 1.0f, 1, 1, 3}, "a.cnf");
}

TEST(ReadConfigFile, UnreadableFileChangesNothingAndPrintsNothing) {
  e2e::ScratchFolder dir;
  BuildConfig config;
  // A non-default window shows that a failed read does not reset the config to its defaults.
  config.window_size = 33;
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_config_file(config, dir / "missing.cnf"), -1);
  // A folder path fails like a missing file, with −1 and no echo.
  EXPECT_EQ(read_config_file(config, dir.path()), -1);  // a folder
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  expect_config_eq(config, with([](BuildConfig& c) { c.window_size = 33; }), "unreadable");
}

TEST(ReadConfigFile, LongLinesAreOneLine) {
  // A value padded far beyond any fixed line buffer: the tail must not be
  // read as a line of its own.
  e2e::ScratchFolder dir;
  std::string line = "FILE_TYPE 2 ";
  // "FILE_TYPE 2 " is 12 characters, so 1011 spaces put "WINDOW_SIZE 7" at offset 1023. A reader
  // using a 1024-byte fgets buffer takes 1023 characters and would start its next piece exactly at
  // that key. Read as a single line, every token after "2" is ignored, so window size and block
  // repeat count stay at their defaults.
  line += std::string(1023 - line.size(), ' ') + "WINDOW_SIZE 7 ";
  line += std::string(3000, ' ') + "BLOCK_REPEAT_COUNT 9\n";
  e2e::write_file(dir / "long.cnf", line + "WINDOW_SHIFT 2\n");
  BuildConfig config;
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_config_file(config, dir / "long.cnf"), 0);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  +file_type : 2 (KFALL)\n  +window_shift : 2\n");
  expect_config_eq(config, with([](BuildConfig& c) { c.file_type = 2, c.window_shift = 2; }),
                   "long");
}

// The quiet reading of one file: the settings a build takes from the same
// lines, nothing on either stream, and the warnings a build prints about
// them, each as text.
TEST(ReadConfigQuietly, TheBuildsSettingsAndWarningsWithNothingPrinted) {
  e2e::ScratchFolder dir;
  const std::string lines =
      "FILE_TYPE 3\n"
      "COLUMNS ax,ay,az,gx,gy,gz\n"
      "ACC_UNIT m/s2\n"
      "WINDOW_SHIFT=4\n"                // no blank: ignored, warned
      "LABELS class\n"
      "CLASSES FALL, REST\n"
      "FALL_TRIAL_REST class REST\n"
      "LABEL_RULE sometimes\n"          // no value of it: ignored, warned
      "WINDOW_SIZE 8\n"
      "YTRAIN_THRESHOLD 30\n";          // more than the window: warned
  e2e::write_file(dir / "sigprep.cnf", lines);
  // What a build's reading of the file gives and tells.
  BuildConfig loud;
  std::string told;
  {
    ConfigSource source;
    capture_diagnostics(&told);
    testing::internal::CaptureStdout();
    // The loud reading mirrors a build: the file read followed by the two threshold checks.
    // Everything they warn about, in order, is what problems must reproduce.
    ASSERT_EQ(read_config_file(loud, dir / "sigprep.cnf", &source), 0);
    check_threshold_line(source, loud);
    check_threshold_fits_window(loud, source.threshold);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    capture_diagnostics(nullptr);
  }
  BuildConfig quiet;
  quiet.window_size = 99;  // not kept: the defaults come first
  std::vector<std::string> problems;
  std::string heard;
  // heard catches any warning read_config_quietly might send through the diagnostics channel,
  // which must stay empty.
  capture_diagnostics(&heard);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Unlike read_config_file, this reader takes the path first and the config second.
  ASSERT_EQ(read_config_quietly(dir / "sigprep.cnf", &quiet, &problems), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  capture_diagnostics(nullptr);
  EXPECT_EQ(heard, "");
  expect_config_eq(quiet, loud, "quiet");
  EXPECT_EQ(quiet.columns, loud.columns);
  EXPECT_EQ(quiet.acc_unit, AccUnit::kMetresPerSecond2);
  EXPECT_EQ(quiet.fall_trial_rest, FallTrialRest::kClass);
  EXPECT_EQ(quiet.fall_trial_rest_class, "REST");
  EXPECT_EQ(quiet.classes, (std::vector<std::string>{"FALL", "REST"}));
  // Each warning the build printed, the same words, one problem each.
  std::string as_told;
  // Each problem is a warning's text without the "sigprep: warning: " prefix or the trailing line
  // end, so adding both back must give exactly the text the loud reading produced.
  for (const std::string& problem : problems) as_told += "sigprep: warning: " + problem + "\n";
  EXPECT_EQ(as_told, told);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("sigprep.cnf:4: the WINDOW_SHIFT line is ignored"), std::string::npos)
      << problems[0];
  EXPECT_NE(problems[1].find("sigprep.cnf:8: LABEL_RULE 'sometimes'"), std::string::npos)
      << problems[1];
  // The threshold warning is found by its text alone, since the threshold may also be checked
  // after the file has been read.
  EXPECT_NE(problems[2].find("YTRAIN_THRESHOLD 30"), std::string::npos) << problems[2];
  // Without a collector it is quiet all the same; a missing file is -1.
  testing::internal::CaptureStderr();
  // A null collector is accepted, and the reading still prints nothing.
  EXPECT_EQ(read_config_quietly(dir / "sigprep.cnf", &quiet, nullptr), 0);
  EXPECT_EQ(read_config_quietly(dir / "none.cnf", &quiet, &problems), -1);
  std::fflush(stderr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ConfigPathBeside, ExtensionOfTheFileNameBecomesCnf) {
  struct Case {
    std::string executable;
    std::string want;
  } cases[] = {
      {"/opt/x/bin/sigprep", "/opt/x/bin/sigprep.cnf"},
      {"/opt/x/bin/sigprep.exe", "/opt/x/bin/sigprep.cnf"},
      {"/opt/x/bin/tool.bin", "/opt/x/bin/tool.cnf"},
      {"/opt/x.y/bin/sigprep", "/opt/x.y/bin/sigprep.cnf"},  // a dot in a folder does not count
      {"/opt/x.y/bin/sigprep.exe", "/opt/x.y/bin/sigprep.cnf"},
      {"/opt/x/bin/sigprep.v2.exe", "/opt/x/bin/sigprep.v2.cnf"},
      {"/opt/x/bin/sigprep.", "/opt/x/bin/sigprep.cnf"},
      {"./sigprep", "./sigprep.cnf"},
      {"sigprep", "sigprep.cnf"},
      {"/" + std::string(300, 'd') + ".dir/" + std::string(300, 'n'),
       "/" + std::string(300, 'd') + ".dir/" + std::string(300, 'n') + ".cnf"},
  };
  // Only the last dot in the final path part counts. With no dot, ".cnf" is added; with a trailing
  // dot, only "cnf" is added. The 300-character names show that the path is not cut to a fixed
  // length.
  for (const Case& c : cases) EXPECT_EQ(config_path_beside(c.executable), c.want) << c.executable;
}

}  // namespace
}  // namespace sigprep
