/*
 * Tests of the COLUMNS map and of the settings a build refuses to start under: columns_problem is
 * judged against a table of column lists, channel_count and channel_names against one BuildConfig
 * changed step by step, column_index_of against edge-case strings, and settings_refusal against
 * configurations built fresh from the defaults. The count test's steps run in order, each building
 * on the config the previous one left.
 */
#include "config/column_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sigprep {
namespace {

// What COLUMNS is refused for, by the start of the sentence that says so;
// "" for a map FILE_TYPE 3 reads by.
TEST(ColumnMap, ColumnsAreThreeSixOrMoreDistinctNamesOrIndices) {
  const struct {
    std::vector<std::string> columns;
    // Only the start of the refusal sentence is given, so its wording after that may change
    // without breaking the case; "" stands for a map that must be accepted.
    const char* problem;
  } cases[] = {
      {{"ax", "ay", "az", "gx", "gy", "gz"}, ""},
      {{"1", "2", "3", "4", "5", "6"}, ""},
      {{"acc x", "1", "2", "gyro_x", "0", "9999"}, ""},
      {{"ax", "ay", "az"}, ""},
      {{"ax", "ay", "az", "gx", "gy", "gz", "ex", "ey", "ez"}, ""},
      {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}, ""},
      {{}, "COLUMNS names no column; FILE_TYPE 3 needs 3"},
      {{"ax", "ay"}, "COLUMNS names 2 columns; FILE_TYPE 3 needs 3"},
      {{"ax", "ay", "az", "gx", "gy"}, "COLUMNS names 5 columns: more than an accelerometer's"},
      {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"},
       "COLUMNS names 17 columns; FILE_TYPE 3 needs 3"},
      {{"ax", "ay", "az", "gx", "gy", "gz", "ax"}, "COLUMNS names 'ax' twice"},
      {{"ax", "ay", "ax", "gx", "gy", "gz"}, "COLUMNS names 'ax' twice"},
      {{"1", "2", "3", "4", "5", "1"}, "COLUMNS names '1' twice"},
      {{"1", "2", "3", "4", "5", "10000"}, "COLUMNS column index 10000 is beyond 9999"},
      {{"-1", "2", "3", "4", "5", "6"}, "COLUMNS '-1' is no column index"},
  };
  for (const auto& c : cases) {
    const std::string problem = columns_problem(c.columns);
    // An empty expectation demands an exact empty result: a usable map must yield no sentence at
    // all, not merely one without the prefix.
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      // rfind with position 0 can only match at the start, so a result of 0 means the problem
      // begins with the expected text; the full sentence is printed on failure.
      EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    }
  }
}

// A row holds as many channels as usable COLUMNS name under FILE_TYPE 3;
// every other case reads six, so the default dataset is unchanged.
TEST(ColumnMap, ChannelCountAndNamesFollowColumns) {
  BuildConfig config;
  EXPECT_EQ(channel_count(config), 6);
  config.columns = {"ax", "ay", "az"};
  EXPECT_EQ(channel_count(config), 6);  // COLUMNS are read under FILE_TYPE 3 alone
  config.file_type = 3;
  EXPECT_EQ(channel_count(config), 3);
  EXPECT_EQ(channel_names(config), (std::vector<std::string>{"acc_x", "acc_y", "acc_z"}));
  // Six named channels plus two extras: the first six take fixed names whatever COLUMNS calls
  // them, while the extras keep their entries verbatim, an index such as "7" included.
  config.columns = {"ax", "ay", "az", "gx", "gy", "gz", "EulerX", "7"};
  EXPECT_EQ(channel_count(config), 8);
  EXPECT_EQ(channel_names(config), (std::vector<std::string>{"acc_x", "acc_y", "acc_z", "gyro_x",
                                                             "gyro_y", "gyro_z", "EulerX", "7"}));
  // Four entries are neither three nor six or more, so columns_problem refuses them and the count
  // falls back to six.
  config.columns = {"ax", "ay", "az", "gx"};
  EXPECT_EQ(channel_count(config), 6);  // refused: no build reads by them
}

TEST(ColumnMap, IndexIsDigitsAlone) {
  int index = -1;
  EXPECT_TRUE(column_index_of("0", &index));
  EXPECT_EQ(index, 0);
  // Leading zeros are digits like any other, so "0012" is index 12.
  EXPECT_TRUE(column_index_of("0012", &index));
  EXPECT_EQ(index, 12);
  // Empty text, a sign, a blank, a decimal point and a letter on either side are all refused, as
  // is 10000, one past kMostColumnIndex.
  for (const char* name : {"", "x1", "1x", "+1", "-1", " 1", "1.0", "10000"})
    EXPECT_FALSE(column_index_of(name, &index)) << name;
}

// Settings a build is refused under, each with the reason it is given.
TEST(ColumnMap, BuildsAreRefusedUnderSettingsTheyCannotApply) {
  // Each case starts from a default BuildConfig, so no change leaks into the next case.
  auto with = [](auto change) {
    BuildConfig config;
    change(config);
    return settings_refusal(config);
  };
  // The defaults themselves must never be refused, or no build could start unconfigured.
  EXPECT_EQ(with([](BuildConfig&) {}), "");
  EXPECT_EQ(with([](BuildConfig& c) { c.file_type = 2; }), "");
  EXPECT_EQ(with([](BuildConfig& c) { c.file_type = 4; }),
            "FILE_TYPE 4 is not 1, 2 or 3: set it in sigprep.cnf");
  // FILE_TYPE 0 is refused like 4; only the start of the sentence is checked.
  EXPECT_EQ(with([](BuildConfig& c) { c.file_type = 0; }).rfind("FILE_TYPE 0 is not", 0), 0u);
  EXPECT_EQ(with([](BuildConfig& c) { c.file_type = 3; })
                .rfind("FILE_TYPE 3 reads the columns COLUMNS names, and COLUMNS is not set", 0),
            0u);
  EXPECT_EQ(with([](BuildConfig& c) {
              c.file_type = 3;
              c.columns = {"a", "b"};
            }).rfind("COLUMNS names 2 columns", 0),
            0u);
  EXPECT_EQ(with([](BuildConfig& c) {
              c.file_type = 3;
              c.columns = {"a", "b", "c", "d", "e", "f"};
            }),
            "");
  // COLUMNS is only read under FILE_TYPE 3.
  EXPECT_EQ(with([](BuildConfig& c) { c.columns = {"a"}; }), "");

  // Dropping the rest of a fall trial needs no class name, unlike kClass below.
  EXPECT_EQ(with([](BuildConfig& c) { c.fall_trial_rest = FallTrialRest::kDrop; }), "");
  EXPECT_EQ(with([](BuildConfig& c) { c.fall_trial_rest = FallTrialRest::kClass; }),
            "FALL_TRIAL_REST class needs a class name: 'FALL_TRIAL_REST class NAME' in "
            "sigprep.cnf");
  // A named rest class is still refused while LABELS is not class.
  EXPECT_EQ(with([](BuildConfig& c) {
              c.fall_trial_rest = FallTrialRest::kClass;
              c.fall_trial_rest_class = "rest";
            }).rfind("FALL_TRIAL_REST class rest labels windows with a class, which needs LABELS "
                     "class",
                     0),
            0u);
  // With CLASSES empty any class name is accepted.
  EXPECT_EQ(with([](BuildConfig& c) {
              c.labels = LabelKind::kClass;
              c.fall_trial_rest = FallTrialRest::kClass;
              c.fall_trial_rest_class = "rest";
            }),
            "");
  // Once CLASSES is set, the rest class must be among its names; the next case, naming it, passes.
  EXPECT_EQ(with([](BuildConfig& c) {
              c.labels = LabelKind::kClass;
              c.classes = {"FALL", "ADL"};
              c.fall_trial_rest = FallTrialRest::kClass;
              c.fall_trial_rest_class = "rest";
            }),
            "FALL_TRIAL_REST class rest: CLASSES does not name it, so it would label no window; "
            "add it to CLASSES");
  EXPECT_EQ(with([](BuildConfig& c) {
              c.labels = LabelKind::kClass;
              c.classes = {"FALL", "rest"};
              c.fall_trial_rest = FallTrialRest::kClass;
              c.fall_trial_rest_class = "rest";
            }),
            "");
}

}  // namespace
}  // namespace sigprep
