#include "dataset/format/dataset_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::file_exists;
using e2e::read_file;
using e2e::ScratchFolder;
using e2e::write_file;

// Tests that a dataset description turns into JSON text and back without losing a field. They also
// cover how it writes values that are not finite, settings that are absent, and keys missing from
// older descriptions, which texts it refuses, and how it is written to and read from the ".json"
// file beside a dataset. two_parts builds the shared fixture: one part of unknown origin and one
// made by part_of_build, whose window count passes 2^31 so that 64-bit counts are checked. Each
// test starts from that fixture and edits either the structure or its text before reading it back.
DatasetDescription two_parts() {
  DatasetDescription d;
  d.tool_version = "9.8.7";
  d.window_size = 50;
  d.window_shift = 5;
  d.ytrain_threshold = 20;
  DatasetPart unknown;
  unknown.known = false;
  unknown.window_count = 12;
  BuildConfig config;
  config.file_type = 2;
  config.acc_scale_factor = 0.1f;
  // A negative shift goes in so that the round-trip test can check that part_of_build stores it as
  // 1.
  config.window_shift = -3;
  // The last two arguments are the file and block repeat counts, 2 and 7, which the round trip
  // checks field by field.
  DatasetPart built = part_of_build(config, "-a0", LabelMode::kOnly0, 2, 7);
  built.first_window = 12;
  built.window_count = 3000000000;  // past 2^31
  d.parts = {unknown, built};
  return d;
}

TEST(DatasetDescription, RoundTripKeepsEveryField) {
  const DatasetDescription d = two_parts();
  EXPECT_EQ(d.parts[1].window_shift, 1);  // 0 or less works as 1
  DatasetDescription back;
  ASSERT_EQ(description_from_json(description_to_json(d), &back), 0);
  EXPECT_EQ(back.tool_version, "9.8.7");
  EXPECT_EQ(back.window_size, 50);
  EXPECT_EQ(back.window_shift, 5);
  EXPECT_EQ(back.ytrain_threshold, 20);
  ASSERT_EQ(back.parts.size(), 2u);
  EXPECT_FALSE(back.parts[0].known);
  EXPECT_EQ(back.parts[0].window_count, 12);
  const DatasetPart& p = back.parts[1];
  EXPECT_TRUE(p.known);
  EXPECT_EQ(p.command, "-a0");
  EXPECT_EQ(p.label_mode, LabelMode::kOnly0);
  EXPECT_EQ(p.file_type, 2);
  EXPECT_EQ(p.acc_scale_factor, 0.1f);  // the float32 exactly
  // Never set on the config, so this is BuildConfig's default carried into the part and back.
  EXPECT_EQ(p.gyro_scale_factor, 1.0f);
  EXPECT_EQ(p.file_repeat_count, 2);
  EXPECT_EQ(p.block_repeat_count, 7);
  EXPECT_EQ(p.first_window, 12);
  EXPECT_EQ(p.window_count, 3000000000);
}

// A FILE_TYPE 3 part says which columns and units its windows came from,
// a part under FALL_TRIAL_REST what became of its fall trials' rest; both
// read back (so -a keeps them), and a part without them reads as before.
TEST(DatasetDescription, ColumnsAndFallTrialRestReadBack) {
  BuildConfig config;
  config.file_type = 3;
  config.columns = {"ax", "ay", "az", "4", "5", "6"};
  config.acc_unit = AccUnit::kMetresPerSecond2;
  config.gyro_unit = GyroUnit::kRadiansPerSecond;
  config.labels = LabelKind::kClass;
  config.fall_trial_rest = FallTrialRest::kClass;
  config.fall_trial_rest_class = "rest of trial";
  DatasetDescription d = two_parts();
  d.parts.push_back(part_of_build(config, "-l", LabelMode::kBoth, 1, 1));
  const std::string text = description_to_json(d);
  // Units are written in their text form, not as enum names.
  EXPECT_NE(text.find("\"acc_unit\": \"m/s2\""), std::string::npos) << text;
  // A class rest is written as "class " followed by the class name, in one string.
  EXPECT_NE(text.find("\"fall_trial_rest\": \"class rest of trial\""), std::string::npos);
  DatasetDescription back;
  ASSERT_EQ(description_from_json(text, &back), 0);
  ASSERT_EQ(back.parts.size(), 3u);
  const DatasetPart& own = back.parts[2];
  EXPECT_EQ(own.columns, config.columns);
  EXPECT_EQ(own.acc_unit, "m/s2");
  EXPECT_EQ(own.gyro_unit, "rad/s");
  EXPECT_EQ(own.fall_trial_rest, "class rest of trial");
  // The file type 2 part from the fixture has none of the new keys: no columns, and its rest reads
  // as "none".
  const DatasetPart& kfall = back.parts[1];
  EXPECT_TRUE(kfall.columns.empty());
  EXPECT_EQ(kfall.fall_trial_rest, "none");
  // Writing what was read gives the same text byte for byte, so nothing is lost, added or
  // reordered.
  EXPECT_EQ(description_to_json(back), text);
  // Columns without their units are no description this tool wrote.
  std::string broken = text;
  // Removes the acc_unit key with its value and trailing comma, leaving the columns and gyro_unit
  // in place.
  broken.erase(broken.find("\"acc_unit\""), std::string("\"acc_unit\": \"m/s2\",").size());
  EXPECT_NE(description_from_json(broken, &back), 0);
}

TEST(DatasetDescription, FactorsThatAreNotFiniteReadBack) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float factor;
    const char* written;
  } cases[] = {{inf, "\"inf\""}, {-inf, "\"-inf\""}, {std::nanf(""), "\"nan\""}};
  for (const auto& c : cases) {
    DatasetDescription d = two_parts();
    d.parts[1].acc_scale_factor = c.factor;
    // A finite factor next to the quoted one checks that the key after it still reads.
    d.parts[1].gyro_scale_factor = 2.5f;
    const std::string text = description_to_json(d);
    EXPECT_NE(text.find(std::string("\"acc_scale_factor\": ") + c.written), std::string::npos)
        << text;
    DatasetDescription back;
    ASSERT_EQ(description_from_json(text, &back), 0) << c.written;
    const float read = back.parts[1].acc_scale_factor;
    // NaN never equals itself, so a NaN is only checked to come back as NaN.
    EXPECT_TRUE(std::isnan(c.factor) ? std::isnan(read) : read == c.factor) << c.written;
    EXPECT_EQ(back.parts[1].gyro_scale_factor, 2.5f);
  }
}

// A setting the parts differ in is null at the top level, and reads back as
// no value; windows of 0 rows or less describe a dataset without windows.
TEST(DatasetDescription, NullSettingsAndAWindowSizeWithoutWindowsReadBack) {
  DatasetDescription d = two_parts();
  // Emptying the optional top-level shift is what makes it written as null.
  d.window_shift.reset();
  const std::string text = description_to_json(d);
  EXPECT_NE(text.find("\"window_shift\": null"), std::string::npos) << text;
  DatasetDescription back;
  ASSERT_EQ(description_from_json(text, &back), 0);
  EXPECT_FALSE(back.window_shift.has_value());
  EXPECT_EQ(back.ytrain_threshold, 20);

  for (const int size : {0, -3}) {
    d = two_parts();
    d.window_size = size;
    // A window size of 0 or less is refused while any part still holds windows.
    EXPECT_EQ(description_from_json(description_to_json(d), &back), -1) << "parts with windows";
    // With every part at zero windows the same size is accepted and read back as written.
    for (DatasetPart& part : d.parts) part.window_count = 0;
    ASSERT_EQ(description_from_json(description_to_json(d), &back), 0) << size;
    EXPECT_EQ(back.window_size, size);
  }
}

TEST(DatasetDescription, LabelKeysReadBackAndPartsWithoutThemReadAsTheDefaults) {
  DatasetDescription d = two_parts();
  BuildConfig config;
  config.labels = LabelKind::kClass;
  config.label_rule = LabelRule::kMajority;
  config.label_partial = LabelPartial::kDrop;
  DatasetPart classes = part_of_build(config, "-a", LabelMode::kBoth, 1, 1);
  classes.classes = {"T20", "ALERT"};
  classes.windows_dropped = 17;
  d.parts.push_back(classes);
  // The top level names the classes of the last part that has them.
  const std::string text = description_to_json(d);
  DatasetDescription back;
  ASSERT_EQ(description_from_json(text, &back), 0);
  const DatasetPart& p = back.parts[2];
  EXPECT_EQ(p.labels, LabelKind::kClass);
  EXPECT_EQ(p.label_rule, LabelRule::kMajority);
  EXPECT_EQ(p.label_partial, LabelPartial::kDrop);
  EXPECT_EQ(p.windows_dropped, 17);
  EXPECT_EQ(p.classes, (std::vector<std::string>{"T20", "ALERT"}));
  EXPECT_EQ(back.classes, p.classes);
  EXPECT_TRUE(back.class_labels);
  // The top-level classes come last, indented two spaces, and close the object.
  EXPECT_NE(text.find("  \"classes\": [\n    \"T20\",\n    \"ALERT\"\n  ]\n}"), std::string::npos)
      << text;
  // An event part has neither classes nor a dropped count; one written
  // before the label keys reads as event, threshold, keep.
  const std::string event_part = description_to_json(two_parts());
  EXPECT_EQ(event_part.find("classes"), std::string::npos);
  EXPECT_EQ(event_part.find("windows_dropped"), std::string::npos);
  std::string older = event_part;
  // The six-space indent marks these as part-level keys; removing all three mimics a part written
  // before they existed.
  for (const char* key :
       {"      \"labels\": \"event\",\n", "      \"label_rule\": \"threshold\",\n",
        "      \"label_partial\": \"keep\",\n"})
    older.erase(older.find(key), std::strlen(key));
  ASSERT_EQ(description_from_json(older, &back), 0) << older;
  EXPECT_EQ(back.parts[1].labels, LabelKind::kEvent);
  EXPECT_EQ(back.parts[1].label_rule, LabelRule::kThreshold);
  EXPECT_EQ(back.parts[1].label_partial, LabelPartial::kKeep);
  // No part has classes, so the description does not count as class-labelled.
  EXPECT_FALSE(back.class_labels);
}

TEST(DatasetDescription, RefusesWhatIsNoDescription) {
  std::string good = description_to_json(two_parts());
  // Replaces the first occurrence in the good text; the check that it is found keeps a case from
  // silently testing the unchanged text.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Empty text, an array, a cut-off object, then one bad edit each: wrong format or version, a
  // non-positive or quoted size, an unknown mode, a fractional type, a float overflow, a quoted
  // "Infinity", a negative offset, a missing key, and label keys out of range or of the wrong
  // type.
  const std::string cases[] = {
      "",
      "[]",
      "{\"format\": \"sigprep-dataset\"",
      with("\"sigprep-dataset\"", "\"other\""),
      with("\"format_version\": 1", "\"format_version\": 2"),
      with("\"window_size\": 50", "\"window_size\": 0"),
      with("\"window_size\": 50", "\"window_size\": \"50\""),
      with("\"label_mode\": \"only_0\"", "\"label_mode\": \"some\""),
      with("\"file_type\": 2", "\"file_type\": 2.5"),
      with("\"gyro_scale_factor\": 1.0", "\"gyro_scale_factor\": 1e300"),
      with("\"gyro_scale_factor\": 1.0", "\"gyro_scale_factor\": \"Infinity\""),
      with("\"first_window\": 12", "\"first_window\": -12"),
      with("\"block_repeat_count\": 7,", ""),
      with("\"labels\": \"event\"", "\"labels\": \"classes\""),
      with("\"label_rule\": \"threshold\"", "\"label_rule\": 1"),
      with("\"label_partial\": \"keep\"", "\"label_partial\": \"none\""),
  };
  for (const std::string& text : cases) {
    DatasetDescription d;
    // Every one of these is refused with -1, not 1 (which means no file).
    EXPECT_EQ(description_from_json(text, &d), -1) << text;
  }
}

TEST(DatasetDescription, WriteReplacesByRenameAndReadTellsMissingFromDamaged) {
  ScratchFolder dir;
  const std::string base = dir / "set.lst";
  DatasetDescription d;
  // 1 means no description file exists.
  EXPECT_EQ(read_description(base, &d), 1);
  write_file(dir / "set.json", "old");
  // A file that exists but does not parse gives -1, so missing and damaged can be told apart.
  EXPECT_EQ(read_description(base, &d), -1);
  ASSERT_EQ(write_description(base, two_parts()), 0);
  // The text goes to a ".tmp" file first and is renamed over the old one, so none is left behind.
  EXPECT_FALSE(file_exists(dir / "set.json.tmp"));
  EXPECT_EQ(read_file(dir / "set.json"), description_to_json(two_parts()));
  // Any name of the dataset reaches the same ".json" file.
  ASSERT_EQ(read_description(dir / "set.xtr", &d), 0);
  EXPECT_EQ(d.parts.size(), 2u);
  // A folder in the place: nothing is written, the temporary file goes.
  write_file(dir / "other.json/keep", "");
  EXPECT_EQ(write_description(dir / "other", two_parts()), -1);
  EXPECT_FALSE(file_exists(dir / "other.json.tmp"));
  // forget_description removes the dataset's ".json" file.
  forget_description(base);
  EXPECT_FALSE(file_exists(dir / "set.json"));
}

}  // namespace
}  // namespace sigprep
