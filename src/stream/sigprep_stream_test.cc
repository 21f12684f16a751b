/*
 * Tests the C interface end to end: each test writes settings into a ScratchFolder, creates
 * streams through the C functions, pushes samples, text or sensor batches, and gathers every
 * window through collect_window into a Collected. Expected windows are worked out by hand or,
 * under a rate change, by running a Resampler as the import would and cutting its rows into
 * windows. prep_text gives preprocessing files a digest that matches their bytes, while
 * description_json, column_map_prep_body and rate_prep vary the settings. Several tests repeat one
 * run on threads with different chunk sizes and require the same windows as a single call.
 */
#include "stream/sigprep_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dataset/format/dataset_description.h"
#include "signal/resampler.h"
#include "support/scratch_files.h"
#include "util/sha256.h"

namespace sigprep {
namespace {

using e2e::ScratchFolder;

// window_size times channels tells collect_window how many floats to copy per window, so both must
// match the stream's.
struct Collected {
  explicit Collected(int size, int row_values = 6) : window_size(size), channels(row_values) {}
  int window_size;
  int channels;
  std::vector<float> values;
  std::vector<std::int32_t> labels;
};

// Copies the values at once, since a window's values are valid only during the callback.
extern "C" void collect_window(void* user, const sigprep_window* window) {
  auto* out = static_cast<Collected*>(user);
  out->values.insert(out->values.end(), window->values,
                     window->values + out->window_size * out->channels);
  out->labels.push_back(window->label);
}

// A preprocessing file as the export writes it: its digest over its bytes
// with the digest's digits as zeros.
std::string prep_text(const std::string& body) {
  // The digest is taken over the text with 64 zeros in its place, then rfind swaps the last run of
  // 64 zeros, the digest field's, for the hex.
  std::string text = "{\n \"format\": \"sigprep-prep\",\n" + body + ",\n \"digest\": \"sha256:" +
                     std::string(64, '0') + "\"\n}\n";
  const std::string digest = sha256_hex(text.data(), text.size());
  text.replace(text.rfind(std::string(64, '0')), 64, digest);
  return text;
}

// Window 4 and shift 2 under FILE_TYPE 2; the accelerometer's mean 1 and std 2 give (v - 1) / 2,
// and the gyroscope's scale factor is NaN.
const char kPrepBody[] =
    " \"format_version\": 2,\n \"window_size\": 4,\n \"window_shift\": 2,\n \"file_type\": 2,\n"
    " \"acc_scale_factor\": 1.0,\n \"gyro_scale_factor\": \"nan\",\n \"ytrain_threshold\": 1,\n"
    " \"labels\": \"event\",\n \"label_rule\": \"threshold\",\n \"label_partial\": \"keep\",\n"
    " \"classes\": [],\n \"rate_change\": null,\n"
    " \"normalisation\": {\"mean\": [1, 1, 1, 0, 0, 0], \"std\": [2, 2, 2, 1, 1, 0]}";

// A description of window 3; a positive shift_of_second_part adds a second part with that
// window_shift, giving a description the stream refuses.
std::string description_json(int file_type, int shift_of_second_part,
                             FallTrialRest rest = FallTrialRest::kNone) {
  DatasetDescription d;
  d.window_size = 3;
  BuildConfig config;
  config.file_type = file_type;
  config.window_size = 3;
  if (file_type == 3) config.columns = {"ax", "ay", "az", "gx", "gy", "gz"};
  config.fall_trial_rest = rest;
  d.parts.push_back(part_of_build(config, "-r", LabelMode::kBoth, 1, 1));
  if (shift_of_second_part > 0) {
    config.window_shift = shift_of_second_part;
    d.parts.push_back(part_of_build(config, "-a", LabelMode::kBoth, 1, 1));
  }
  return description_to_json(d);
}

// Created from a dataset's description or a preprocessing file: its
// window, its file type, the prep file's normalisation.
TEST(StreamApi, CreatesFromDescriptionOrPreprocessingFile) {
  ScratchFolder dir;
  e2e::write_file(dir / "set.json", description_json(1, 0));
  e2e::write_file(dir / "model.prep.json", prep_text(kPrepBody));
  char why[256] = "";
  // set.lst ends in neither .cnf nor .json, so it names the dataset and set.json is read.
  for (const char* name : {"set.lst", "set.json"}) {
    sigprep_stream* s = nullptr;
    ASSERT_EQ(sigprep_stream_create((dir / name).c_str(), &s, why, sizeof why), SIGPREP_OK) << why;
    EXPECT_EQ(sigprep_stream_window_size(s), 3);
    Collected out{3};
    // Three FILE_TYPE 1 rows fill one window of 3; 8192 counts read as 1.0, and values[12] is the
    // first value of the third row, -8192.
    const double counts[3 * 6] = {8192, 0, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 0, -8192, 0, 0, 0, 0, 0};
    EXPECT_EQ(sigprep_stream_push(s, counts, 3, collect_window, &out), SIGPREP_OK);
    ASSERT_EQ(out.labels.size(), 1u);
    EXPECT_EQ(out.values[0], 1.0f);  // counts of FILE_TYPE 1
    EXPECT_EQ(out.values[12], -1.0f);
    sigprep_stream_destroy(s);
  }
  sigprep_stream* s = nullptr;
  ASSERT_EQ(sigprep_stream_create((dir / "model.prep.json").c_str(), &s, why, sizeof why),
            SIGPREP_OK)
      << why;
  EXPECT_EQ(sigprep_stream_window_size(s), 4);
  Collected out{4};
  const char text[] = "0,0,3,5,7,1,2,3\n0,0,3,5,7,1,2,3\n0,0,3,5,7,1,2,3\n0,0,3,5,7,1,2,3";
  EXPECT_EQ(sigprep_stream_push_text(s, text, sizeof text - 1, collect_window, &out), SIGPREP_OK);
  EXPECT_TRUE(out.labels.empty());  // the last line has no line end yet
  // end_text reads the held fourth line, which completes the one window.
  EXPECT_EQ(sigprep_stream_end_text(s, collect_window, &out), SIGPREP_OK);
  ASSERT_EQ(out.labels.size(), 1u);
  // (3 - 1) / 2, (5 - 1) / 2, (7 - 1) / 2, then the gyroscope's NaN factor.
  EXPECT_EQ(out.values[0], 1.0f);
  EXPECT_EQ(out.values[1], 2.0f);
  EXPECT_EQ(out.values[2], 3.0f);
  EXPECT_TRUE(std::isnan(out.values[3]));
  // Four rows taken; reset sets the count back to 0.
  EXPECT_EQ(sigprep_stream_rows(s), 4);
  EXPECT_EQ(sigprep_stream_reset(s), SIGPREP_OK);
  EXPECT_EQ(sigprep_stream_rows(s), 0);
  sigprep_stream_destroy(s);
}

// The body of a preprocessing file of FILE_TYPE 3 by `columns` in g and
// deg/s (null: none), under FALL_TRIAL_REST `rest`, without normalisation.
std::string column_map_prep_body(const std::string& columns, const std::string& rest) {
  // Each set replaces the first match in kPrepBody: window 3, FILE_TYPE 3, gyroscope factor 1.0,
  // fall_trial_rest and column_map inserted after rate_change (column_map null when columns is
  // "null"), and everything from normalisation to the end replaced by a null normalisation.
  std::string body = kPrepBody;
  const auto set = [&body](const std::string& from, const std::string& to) {
    body.replace(body.find(from), from.size(), to);
  };
  set("\"window_size\": 4", "\"window_size\": 3");
  set("\"file_type\": 2", "\"file_type\": 3");
  set("\"nan\"", "1.0");
  set("\"rate_change\": null", "\"rate_change\": null,\n \"fall_trial_rest\": \"" + rest +
                                   "\",\n \"column_map\": " +
                                   (columns == "null" ? columns
                                                      : "{\"columns\": " + columns +
                                                            ", \"acc_unit\": \"g\", "
                                                            "\"gyro_unit\": \"deg/s\"}"));
  set(body.substr(body.find("\"normalisation\"")), "\"normalisation\": null");
  return body;
}

// A dataset built with FILE_TYPE 3 and FALL_TRIAL_REST drop: its column
// map and its rest, from the description and from its preprocessing file.
TEST(StreamApi, CreatesFromADescriptionOfAnySettings) {
  ScratchFolder dir;
  e2e::write_file(dir / "set.json", description_json(3, 0, FallTrialRest::kDrop));
  e2e::write_file(dir / "model.prep.json", prep_text(column_map_prep_body(
                                               R"(["ax", "ay", "az", "gx", "gy", "gz"])", "drop")));
  for (const char* name : {"set.json", "model.prep.json"}) {
    SCOPED_TRACE(name);
    // why starts non-empty, so STREQ proves create wrote an empty message.
    char why[256] = "x";
    sigprep_stream* s = nullptr;
    ASSERT_EQ(sigprep_stream_create((dir / name).c_str(), &s, why, sizeof why), SIGPREP_OK) << why;
    EXPECT_STREQ(why, "");
    Collected out{3};
    // The header lists the columns in reverse and adds t, so each row reads ax 1, ay 2, az 3, gx
    // 4, gy 5, gz 6; three rows make one window of 3.
    const char text[] = "t,gz,gy,gx,az,ay,ax\n0,6,5,4,3,2,1\n1,6,5,4,3,2,1\n2,6,5,4,3,2,1\n";
    // An event far off: the rest of the fall trial is left out.
    const sigprep_span far{100, 120, 0};
    // Under event labels any given event makes the recording a fall trial; under drop its one
    // window, meeting no event, is left out while its three rows are still counted.
    ASSERT_EQ(sigprep_stream_set_spans(s, &far, 1), SIGPREP_OK);
    EXPECT_EQ(sigprep_stream_push_text(s, text, sizeof text - 1, collect_window, &out), SIGPREP_OK);
    EXPECT_TRUE(out.labels.empty());
    EXPECT_EQ(sigprep_stream_rows(s), 3);
    // Reset drops the span, so the same text now gives its window.
    ASSERT_EQ(sigprep_stream_reset(s), SIGPREP_OK);
    EXPECT_EQ(sigprep_stream_push_text(s, text, sizeof text - 1, collect_window, &out), SIGPREP_OK);
    ASSERT_EQ(out.labels.size(), 1u);
    // The header placed the columns: ax is the last one.
    EXPECT_EQ(out.values[0], 1.0f);
    EXPECT_EQ(out.values[5], 6.0f);
    sigprep_stream_destroy(s);
  }
}

// From a settings file: the settings a build in its folder takes, the
// warnings it would print handed back, FILE_TYPE 3 in its units, the
// header that lacks a column told as a status.
TEST(StreamApi, CreatesFromASettingsFile) {
  ScratchFolder dir;
  e2e::write_file(dir / "Sigprep.CNF",
                  "FILE_TYPE 3\nCOLUMNS ax,ay,az,gx,gy,gz\nACC_UNIT m/s2\nGYRO_UNIT rad/s\n"
                  "WINDOW_SIZE 2\nWINDOW_SHIFT 2\nYTRAIN_THRESHOLD 1\nACC_SCALE_FACTR 2\n"
                  "FALL_TRIAL_REST drop\n");
  char why[512] = "";
  sigprep_stream* s = nullptr;
  ASSERT_EQ(sigprep_stream_create((dir / "Sigprep.CNF").c_str(), &s, why, sizeof why), SIGPREP_OK)
      << why;
  // The warning leads the message, prefixed with the file's path and line.
  EXPECT_EQ(std::string(why).find((dir / "Sigprep.CNF") + ":8: unknown setting 'ACC_SCALE_FACTR'"),
            0u)
      << why;
  EXPECT_EQ(sigprep_stream_window_size(s), 2);
  Collected out{2};
  // Four rows under window 2 and shift 2 make two windows; the first row holds 1 g, 0 and -2 g in
  // m/s2 and 180 deg/s in rad/s.
  const double values[4 * 6] = {9.80665, 0, -19.6133, 3.14159265358979, 0, 0,
                                0, 0, 0, 0, 0, 0,
                                1, 1, 1, 1, 1, 1,
                                0, 0, 0, 0, 0, 0};
  ASSERT_EQ(sigprep_stream_push(s, values, 4, collect_window, &out), SIGPREP_OK);
  ASSERT_EQ(out.labels.size(), 2u);
  // No factor of 2 appears, as the misspelled line set nothing; each value is converted in double,
  // then rounded to float32.
  EXPECT_EQ(out.values[0], static_cast<float>(9.80665 * (1.0 / 9.80665)));
  EXPECT_EQ(out.values[2], static_cast<float>(-19.6133 * (1.0 / 9.80665)));
  EXPECT_EQ(out.values[3], static_cast<float>(3.14159265358979 * (180.0 / 3.141592653589793)));
  // An event in the second window alone: the first, of the rest, is left out.
  ASSERT_EQ(sigprep_stream_reset(s), SIGPREP_OK);
  // Rows 2 and 3 are the second window's: under drop the first window, meeting no event, is left
  // out and the second gets label 1.
  const sigprep_span event{2, 3, 0};
  ASSERT_EQ(sigprep_stream_set_spans(s, &event, 1), SIGPREP_OK);
  Collected rest{2};
  ASSERT_EQ(sigprep_stream_push(s, values, 4, collect_window, &rest), SIGPREP_OK);
  EXPECT_EQ(rest.labels, (std::vector<std::int32_t>{1}));
  // A header without a named column: no row, and a status that says so.
  ASSERT_EQ(sigprep_stream_reset(s), SIGPREP_OK);
  // The header lacks gz, so both text calls report it and no row is taken.
  const char text[] = "ax,ay,az,gx,gy\n1,2,3,4,5,6\n";
  EXPECT_EQ(sigprep_stream_push_text(s, text, sizeof text - 1, collect_window, &out),
            SIGPREP_ERROR_HEADER);
  EXPECT_EQ(sigprep_stream_end_text(s, collect_window, &out), SIGPREP_ERROR_HEADER);
  EXPECT_EQ(sigprep_stream_rows(s), 0);
  ASSERT_EQ(sigprep_stream_reset(s), SIGPREP_OK);
  // After a reset a full header lets the row through; one row does not fill a window of 2.
  const char good[] = "ax,ay,az,gx,gy,gz\n1,2,3,4,5,6\n";
  EXPECT_EQ(sigprep_stream_push_text(s, good, sizeof good - 1, collect_window, &out), SIGPREP_OK);
  EXPECT_EQ(sigprep_stream_rows(s), 1);
  sigprep_stream_destroy(s);
}

// Rows of as many values as COLUMNS names: an accelerometer alone, or the
// six and extra channels, which are taken unconverted and unscaled.
TEST(StreamApi, ChannelsAreThoseColumnsName) {
  // With ACC_SCALE_FACTOR 2, 9.80665 m/s2 becomes 1 g and then 2; pi rad/s becomes 180 deg/s and
  // -pi/2 becomes -90 with no further factor; roll and pitch stay 9.80665, 3.5, -1 and 0.
  const struct {
    const char* columns;
    int channels;
    std::vector<float> window;  // of the two rows pushed
  } cases[] = {
      {"ax,ay,az", 3, {2, 0, -4, 0, 2, 0}},
      {"ax,ay,az,gx,gy,gz,roll,pitch", 8,
       {2, 0, -4, 180, 0, 0, 9.80665f, 3.5f, 0, 2, 0, 0, -90, 0, -1, 0}},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    e2e::write_file(dir / "sigprep.cnf", std::string("FILE_TYPE 3\nCOLUMNS ") + c.columns +
                                             "\nACC_UNIT m/s2\nGYRO_UNIT rad/s\n"
                                             "ACC_SCALE_FACTOR 2\nWINDOW_SIZE 2\n");
    char why[512] = "";
    sigprep_stream* s = nullptr;
    ASSERT_EQ(sigprep_stream_create((dir / "sigprep.cnf").c_str(), &s, why, sizeof why),
              SIGPREP_OK)
        << why;
    EXPECT_EQ(sigprep_stream_channels(s), c.channels);
    // Two rows as the file holds them: m/s2, rad/s, then the extra values.
    const double row0[8] = {9.80665, 0, -19.6133, 3.141592653589793, 0, 0, 9.80665, 3.5};
    const double row1[8] = {0, 9.80665, 0, 0, -1.5707963267948966, 0, -1, 0};
    // Each row keeps only its first channels values, so the three-column case pushes the
    // accelerometer alone.
    std::vector<double> values(row0, row0 + c.channels);
    values.insert(values.end(), row1, row1 + c.channels);
    Collected out{2, c.channels};
    ASSERT_EQ(sigprep_stream_push(s, values.data(), 2, collect_window, &out), SIGPREP_OK);
    EXPECT_EQ(out.values, c.window) << c.columns;
    sigprep_stream_destroy(s);
  }
}

// Every refusal is a status and a reason, the stream left NULL.
TEST(StreamApi, RefusesWithAReason) {
  ScratchFolder dir;
  std::string tampered = prep_text(kPrepBody);
  // Changing the window after the digest was taken breaks the digest; 16 is the length of the
  // matched text.
  tampered.replace(tampered.find("\"window_size\": 4"), 16, "\"window_size\": 5");
  std::string other_version = prep_text(kPrepBody);
  // This edit breaks the digest too, yet the reason expected is the version.
  other_version.replace(other_version.find("\"format_version\": 2"), 19, "\"format_version\": 1");
  // The first null in kPrepBody is rate_change's, so this file names an empty rate change.
  const std::string with_rate =
      prep_text(std::string(kPrepBody).replace(std::string(kPrepBody).find("null"), 4, "{}"));
  e2e::write_file(dir / "tampered.prep.json", tampered);
  e2e::write_file(dir / "v1.prep.json", other_version);
  e2e::write_file(dir / "rate.prep.json", with_rate);
  e2e::write_file(dir / "four.prep.json",
                  prep_text(column_map_prep_body(R"(["ax", "ay", "az", "gx"])", "none")));
  e2e::write_file(dir / "unmapped.prep.json", prep_text(column_map_prep_body("null", "none")));
  e2e::write_file(dir / "rest.prep.json", prep_text(column_map_prep_body(
                                              R"(["0", "1", "2", "3", "4", "5"])", "class REST")));
  e2e::write_file(dir / "mixed.json", description_json(2, 5));
  e2e::write_file(dir / "empty.json", "{}");
  e2e::write_file(dir / "classes.cnf", "LABELS class\nWINDOW_SIZE 4\n");
  e2e::write_file(dir / "columns.cnf", "FILE_TYPE 3\nCOLUMNS a,b,c,d\n");
  struct Case {
    const char* name;
    const char* says;
  } const cases[] = {
      {"tampered.prep.json", "digest does not match"},
      {"v1.prep.json", "another version (1)"},
      {"rate.prep.json", "names another filter than this version's"},
      {"four.prep.json", "settings are refused: COLUMNS names 4 columns: more than an accelerometer's"},
      {"unmapped.prep.json", "lacks a valid \"column_map\""},
      {"rest.prep.json", "refused: FALL_TRIAL_REST class REST labels windows with a class"},
      {"mixed.json", "different window_shift"},
      {"empty.json", "neither a preprocessing file nor a dataset description"},
      {"missing.lst", "missing.json: no such description"},
      {"classes.cnf", "LABELS class without CLASSES"},
      {"columns.cnf", "COLUMNS"},
      {"missing.cnf", "missing.cnf: cannot be read"},
  };
  for (const Case& c : cases) {
    // s starts as a non-null value that is never dereferenced, so the check below proves create
    // cleared it.
    sigprep_stream* s = reinterpret_cast<sigprep_stream*>(&dir);
    char why[300] = "";
    EXPECT_EQ(sigprep_stream_create((dir / c.name).c_str(), &s, why, sizeof why),
              SIGPREP_ERROR_SETTINGS)
        << c.name;
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(std::string(why).find(c.says), std::string::npos) << c.name << ": " << why;
  }
  // A short message buffer is cut and ended.
  sigprep_stream* s = nullptr;
  char small[8];
  EXPECT_EQ(sigprep_stream_create((dir / "v1.prep.json").c_str(), &s, small, sizeof small),
            SIGPREP_ERROR_SETTINGS);
  // Eight bytes hold seven characters of the reason and the terminator.
  EXPECT_EQ(std::strlen(small), 7u);
  EXPECT_EQ(sigprep_stream_create(nullptr, &s, nullptr, 0), SIGPREP_ERROR_ARGUMENT);
  EXPECT_EQ(sigprep_stream_create("x", nullptr, nullptr, 0), SIGPREP_ERROR_ARGUMENT);
  EXPECT_EQ(sigprep_stream_push(nullptr, nullptr, 0, nullptr, nullptr), SIGPREP_ERROR_ARGUMENT);
  EXPECT_EQ(sigprep_stream_reset(nullptr), SIGPREP_ERROR_ARGUMENT);
  // Destroying NULL must be harmless.
  sigprep_stream_destroy(nullptr);
}

// One stream per thread, all at once: each gives what one stream alone
// gives (ThreadSanitizer runs this).
TEST(StreamApi, StreamsOnSeparateThreadsAreIndependent) {
  ScratchFolder dir;
  e2e::write_file(dir / "set.json", description_json(2, 0));
  // A column map in m/s2 and FALL_TRIAL_REST drop, from a settings file.
  e2e::write_file(dir / "sigprep.cnf",
                  "FILE_TYPE 3\nCOLUMNS 0,1,2,3,4,5\nACC_UNIT m/s2\nWINDOW_SIZE 3\nYTRAIN_THRESHOLD 2\n"
                  "FALL_TRIAL_REST drop\n");
  std::vector<double> values;
  // Row r holds r * 0.25 + k in channel k, so no two rows are alike.
  for (int r = 0; r < 5000; ++r)
    for (int k = 0; k < 6; ++k) values.push_back(r * 0.25 + k);
  for (const std::string& path : {dir / "set.json", dir / "sigprep.cnf"}) {
    auto run = [&](std::size_t chunk, Collected* out) {
      sigprep_stream* s = nullptr;
      if (sigprep_stream_create(path.c_str(), &s, nullptr, 0) != SIGPREP_OK) return;
      // Each run sets the same event before pushing, as the labels and, under drop, the windows
      // kept depend on it.
      const sigprep_span span{100, 200, 1};
      sigprep_stream_set_spans(s, &span, 1);
      // The last chunk is cut to the rows left.
      for (std::size_t at = 0; at < 5000; at += chunk)
        sigprep_stream_push(s, values.data() + 6 * at, std::min(chunk, 5000 - at), collect_window, out);
      sigprep_stream_destroy(s);
    };
    Collected alone{3};
    // A single call of 5000 rows gives the reference; from set.json, without a rest rule, 4998 =
    // 5000 - 3 + 1 windows are kept, one per first row.
    run(5000, &alone);
    // The rest of the fall trial left out: only the windows labelled by the
    // event (first rows 99 to 198 of rows from 0) are left.
    ASSERT_EQ(alone.labels.size(), path == dir / "set.json" ? 4998u : 100u) << path;
    std::vector<Collected> outs(6, Collected(3));
    std::vector<std::thread> threads;
    // Thread i pushes chunks of i * 7 + 1 rows: 1, 8, 15, 22, 29 and 36.
    for (std::size_t i = 0; i < outs.size(); ++i) threads.emplace_back(run, i * 7 + 1, &outs[i]);
    for (std::thread& t : threads) t.join();
    for (const Collected& out : outs) {
      EXPECT_EQ(out.labels, alone.labels);
      EXPECT_EQ(out.values, alone.values);
    }
  }
}

// A preprocessing file of a dataset imported at 50 Hz from sources at
// `sources` Hz, windows of 4 rows shifted by 2, no normalisation.
std::string rate_prep(const std::string& sources, int file_type = 2) {
  // Dataset rate 50 Hz, the rate change's filter fields and the sources' rates; gyroscope factor
  // 1.0 and no normalisation, so windows hold the resampled rows as they are.
  return prep_text(
      " \"format_version\": 2,\n \"window_size\": 4,\n \"window_shift\": 2,\n \"file_type\": " +
      std::to_string(file_type) +
      ",\n \"acc_scale_factor\": 1.0,\n \"gyro_scale_factor\": 1.0,\n \"ytrain_threshold\": 1,\n"
      " \"labels\": \"event\",\n \"label_rule\": \"threshold\",\n \"label_partial\": \"keep\",\n"
      " \"classes\": [],\n \"sample_rate_hz\": 50.0,\n \"rate_change\": {\"method\": "
      "\"interpolate-lowpass\", \"window\": \"blackman\", \"cutoff\": 0.4, "
      "\"half_taps_per_factor\": 8, \"rate_hz\": 50.0, \"source_rates_hz\": [" + sources + "]},\n"
      " \"normalisation\": null");
}

struct ResampledRows {
  std::vector<float> values;
};

// Rounds each row's six values to float32 as a window holds them; the time is ignored.
void keep_row(void* user, double, const double* row) {
  auto* out = static_cast<ResampledRows*>(user);
  for (int k = 0; k < 6; ++k) out->values.push_back(static_cast<float>(row[k]));
}

// Under a rate change the stream's windows hold the resampler's rows (each
// rounded to float32), pushed with or without times, in any chunks, on
// threads of their own; the source's rate is the file's or the one given.
TEST(StreamApi, RateChangeWindowsTheResampledRows) {
  ScratchFolder dir;
  e2e::write_file(dir / "one.prep.json", rate_prep("200.0"));
  e2e::write_file(dir / "two.prep.json", rate_prep("100.0, 200.0"));
  e2e::write_file(dir / "counts.prep.json", rate_prep("200.0", 1));
  // 3001 samples at 200 Hz span 0 to 15 s; a 50 Hz grid over them has 15 * 50 + 1 = 751 rows.
  constexpr int kSamples = 3001;
  std::vector<double> values, times;
  for (int r = 0; r < kSamples; ++r) {
    times.push_back(r / 200.0);
    for (int k = 0; k < 6; ++k) values.push_back(std::sin(r * 0.01 * (k + 1)) + (r % 7) * 0.125);
  }
  std::string error;
  // The resampling the stream must match for a 200 Hz source, run at once to give the expected
  // rows.
  auto resampler = Resampler::make(50, 6, 200, std::nan(""), &error);
  ResampledRows rows;
  resampler->push(times.data(), values.data(), kSamples, keep_row, &rows);
  resampler->flush(keep_row, &rows);
  const std::size_t row_count = rows.values.size() / 6;
  ASSERT_EQ(row_count, 751u);
  std::vector<float> want;
  // Windows of 4 rows every 2: (751 - 4) / 2 + 1 = 374 of them.
  for (std::size_t first = 0; first + 4 <= row_count; first += 2)
    want.insert(want.end(), rows.values.begin() + 6 * first, rows.values.begin() + 6 * (first + 4));

  auto run = [&](const char* name, double source_rate, std::size_t chunk, bool timed,
                 Collected* out) {
    sigprep_stream* s = nullptr;
    if (sigprep_stream_create_at_rate((dir / name).c_str(), source_rate, &s, nullptr, 0) !=
        SIGPREP_OK)
      return;
    for (std::size_t at = 0; at < kSamples; at += chunk) {
      const std::size_t n = std::min<std::size_t>(chunk, kSamples - at);
      // Without times, sample k is taken at k / 200 s, which equals the times given, so both ways
      // must give the same rows.
      sigprep_stream_push_timed(s, values.data() + 6 * at, timed ? times.data() + at : nullptr, n,
                                collect_window, out);
    }
    // end releases the rows the rate change still held back.
    sigprep_stream_end(s, collect_window, out);
    sigprep_stream_destroy(s);
  };
  Collected alone{4};
  // Rate 0 takes one.prep.json's single source rate of 200 Hz.
  run("one.prep.json", 0, kSamples, false, &alone);
  EXPECT_EQ(alone.values, want);
  std::vector<Collected> outs(6, Collected(4));
  std::vector<std::thread> threads;
  // Odd threads use one.prep.json, even ones two.prep.json, both at 200 Hz; chunks are i * 13 + 1
  // rows, and threads 0 and 3 pass times.
  for (std::size_t i = 0; i < outs.size(); ++i)
    threads.emplace_back(run, i % 2 ? "one.prep.json" : "two.prep.json", 200.0, i * 13 + 1,
                         i % 3 == 0, &outs[i]);
  for (std::thread& t : threads) t.join();
  for (const Collected& out : outs) EXPECT_EQ(out.values, want);

  sigprep_stream* s = nullptr;
  char why[300] = "";
  // two.prep.json has two source rates, so without a given rate it is refused and both are named.
  EXPECT_EQ(sigprep_stream_create((dir / "two.prep.json").c_str(), &s, why, sizeof why),
            SIGPREP_ERROR_SETTINGS);
  EXPECT_NE(std::string(why).find("sources at 100 Hz and 200 Hz"), std::string::npos) << why;
  EXPECT_EQ(sigprep_stream_create((dir / "counts.prep.json").c_str(), &s, why, sizeof why),
            SIGPREP_ERROR_SETTINGS);
  EXPECT_NE(std::string(why).find("not FILE_TYPE 1"), std::string::npos) << why;
  // model.prep.json was not written in this folder.
  EXPECT_EQ(sigprep_stream_create((dir / "model.prep.json").c_str(), &s, why, sizeof why),
            SIGPREP_ERROR_SETTINGS);  // no such file
  e2e::write_file(dir / "plain.prep.json", prep_text(kPrepBody));
  // A rate given for a file without a rate change is refused.
  EXPECT_EQ(sigprep_stream_create_at_rate((dir / "plain.prep.json").c_str(), 100, &s, why,
                                          sizeof why),
            SIGPREP_ERROR_SETTINGS);
  EXPECT_NE(std::string(why).find("no rate change to apply"), std::string::npos) << why;
  ASSERT_EQ(sigprep_stream_create_at_rate((dir / "two.prep.json").c_str(), 100, &s, why, sizeof why),
            SIGPREP_OK);
  EXPECT_EQ(sigprep_stream_source_rate(s), 100.0);
  EXPECT_EQ(sigprep_stream_end(nullptr, nullptr, nullptr), SIGPREP_ERROR_ARGUMENT);
  // Null values with one row are refused before the stream is touched.
  EXPECT_EQ(sigprep_stream_push_timed(s, nullptr, nullptr, 1, nullptr, nullptr),
            SIGPREP_ERROR_ARGUMENT);
  sigprep_stream_destroy(s);
}

// A phone's accelerometer (90 Hz) and gyroscope (200 Hz, starting later
// and ending first) pushed apart, in batches that interleave differently
// on each thread: the windows hold the import's rows (each sensor
// resampled from the later first sample, up to the earlier last one).
TEST(StreamApi, SensorsOnTheirOwnClocksWindowTheImportsRows) {
  ScratchFolder dir;
  e2e::write_file(dir / "two.prep.json", rate_prep("90.0, 200.0"));
  e2e::write_file(dir / "plain.prep.json", prep_text(kPrepBody));
  struct Sensor {
    double rate;
    std::vector<double> t, x;
  } acc{90, {}, {}}, gyro{200, {}, {}};
  for (int i = 0; i < 1800; ++i) {
    // The accelerometer's times jitter by up to 2 ms; the gyroscope starts at 0.213 s and its last
    // sample, 0.213 + 3899 / 200 = 19.708 s, comes before the accelerometer's, near 19.991 s.
    acc.t.push_back(i / 90.0 + (i % 3) * 0.001);
    for (int c = 0; c < 3; ++c) acc.x.push_back(std::sin(i * 0.05 * (c + 1)) + (i % 5) * 0.0625);
  }
  for (int i = 0; i < 3900; ++i) {
    gyro.t.push_back(0.213 + i / 200.0);
    for (int c = 0; c < 3; ++c) gyro.x.push_back(40 * std::cos(i * 0.02 * (c + 2)));
  }
  // start is thus the gyroscope's first time and end its last.
  const double start = gyro.t.front(), end = std::min(acc.t.back(), gyro.t.back());
  std::vector<std::vector<double>> rows;
  for (const Sensor* s : {&acc, &gyro}) {
    std::string error;
    // Each sensor is resampled to 50 Hz from start at its own rate; samples after end, with 1e-9 s
    // of slack, are never pushed.
    auto r = Resampler::make(50, 3, s->rate, start, &error);
    rows.emplace_back();
    auto keep3 = [](void* user, double, const double* row) {
      auto* v = static_cast<std::vector<double>*>(user);
      v->insert(v->end(), row, row + 3);
    };
    for (std::size_t i = 0; i < s->t.size(); ++i)
      if (s->t[i] <= end + 1e-9) r->push_one(s->t[i], &s->x[3 * i], keep3, &rows.back());
    r->flush(keep3, &rows.back());
  }
  // Only rows both sensors reached are compared.
  const std::size_t row_count = std::min(rows[0].size(), rows[1].size()) / 3;
  ASSERT_GT(row_count, 500u);
  std::vector<float> want;
  // A window's row holds the accelerometer's three values, then the gyroscope's.
  for (std::size_t first = 0; first + 4 <= row_count; first += 2)
    for (std::size_t k = first; k < first + 4; ++k)
      for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 3; ++c) want.push_back(static_cast<float>(rows[s][3 * k + c]));

  auto run = [&](std::size_t acc_batch, std::size_t gyro_batch, Collected* out) {
    sigprep_stream* st = nullptr;
    if (sigprep_stream_create_sensors((dir / "two.prep.json").c_str(), 0, 90, 200, &st, nullptr,
                                      0) != SIGPREP_OK)
      return;
    std::size_t a = 0, g = 0;
    while (a < acc.t.size() || g < gyro.t.size()) {
      // The sensor whose next sample is earlier goes next, the accelerometer on ties; once one is
      // used up the other takes the rest.
      const bool acc_next = g >= gyro.t.size() || (a < acc.t.size() && acc.t[a] <= gyro.t[g]);
      const Sensor& s = acc_next ? acc : gyro;
      std::size_t& at = acc_next ? a : g;
      const std::size_t n = std::min(acc_next ? acc_batch : gyro_batch, s.t.size() - at);
      // A failed push appends label -1, which no window gets here, so the label check fails.
      if (sigprep_stream_push_sensor(st, acc_next ? SIGPREP_SENSOR_ACC : SIGPREP_SENSOR_GYRO,
                                     &s.x[3 * at], &s.t[at], n, collect_window, out) != SIGPREP_OK)
        out->labels.push_back(-1);  // fails the comparison below
      at += n;
    }
    sigprep_stream_end(st, collect_window, out);
    sigprep_stream_destroy(st);
  };
  std::vector<Collected> outs(4, Collected(4));
  std::vector<std::thread> threads;
  // Accelerometer batches of 1, 18, 35 and 52 samples against gyroscope batches of 1, 41, 81 and
  // 121, so batches interleave differently per thread.
  for (std::size_t i = 0; i < outs.size(); ++i)
    threads.emplace_back(run, 1 + i * 17, 1 + i * 40, &outs[i]);
  for (std::thread& t : threads) t.join();
  for (const Collected& out : outs) {
    EXPECT_EQ(out.values, want);
    // No events are set, so every window has label 0; each window is 4 rows of 6 floats, 24
    // values.
    EXPECT_EQ(out.labels, std::vector<std::int32_t>(want.size() / 24, 0));
  }

  char why[300] = "";
  sigprep_stream* s = nullptr;
  // With source rate 0, a gyroscope rate of 0 has no single source rate to fall back on, since the
  // file has two.
  EXPECT_EQ(sigprep_stream_create_sensors((dir / "two.prep.json").c_str(), 0, 90, 0, &s, why,
                                          sizeof why),
            SIGPREP_ERROR_SETTINGS);
  EXPECT_NE(std::string(why).find("rate is not known"), std::string::npos) << why;
  ASSERT_EQ(sigprep_stream_create_sensors((dir / "two.prep.json").c_str(), 0, 90, 200, &s, why,
                                          sizeof why),
            SIGPREP_OK);
  // The source's single rate is not known: one-clock pushes are refused.
  EXPECT_EQ(sigprep_stream_push_timed(s, acc.x.data(), acc.t.data(), 1, nullptr, nullptr),
            SIGPREP_ERROR_ARGUMENT);
  // 2 names no sensor.
  EXPECT_EQ(sigprep_stream_push_sensor(s, 2, acc.x.data(),
                                       acc.t.data(), 1, nullptr, nullptr),
            SIGPREP_ERROR_ARGUMENT);
  EXPECT_EQ(sigprep_stream_push_sensor(s, SIGPREP_SENSOR_ACC, acc.x.data(), nullptr, 1, nullptr,
                                       nullptr),
            SIGPREP_ERROR_ARGUMENT);
  // The gyroscope silent: the accelerometer may run only so far ahead.
  sigprep_status last = SIGPREP_OK;
  // The accelerometer's 1800 samples are pushed up to three times with the gyroscope silent; the
  // loop stops at the first failure, which must be SENSOR_LAG, the limit being 4096 samples.
  for (int i = 0; i < 3 && last == SIGPREP_OK; ++i)
    last = sigprep_stream_push_sensor(s, SIGPREP_SENSOR_ACC, acc.x.data(), acc.t.data(),
                                      acc.t.size(), nullptr, nullptr);
  EXPECT_EQ(last, SIGPREP_ERROR_SENSOR_LAG);
  // After the reset the recording takes samples again.
  ASSERT_EQ(sigprep_stream_reset(s), SIGPREP_OK);
  EXPECT_EQ(sigprep_stream_push_sensor(s, SIGPREP_SENSOR_ACC, acc.x.data(), acc.t.data(), 100,
                                       nullptr, nullptr),
            SIGPREP_OK);
  sigprep_stream_destroy(s);
  ASSERT_EQ(sigprep_stream_create((dir / "plain.prep.json").c_str(), &s, why, sizeof why),
            SIGPREP_OK);
  EXPECT_EQ(sigprep_stream_push_sensor(s, SIGPREP_SENSOR_ACC, acc.x.data(), acc.t.data(), 1,
                                       nullptr, nullptr),
            SIGPREP_ERROR_ARGUMENT);  // no rate change: the file's rows, pushed whole
  sigprep_stream_destroy(s);
}

}  // namespace
}  // namespace sigprep
