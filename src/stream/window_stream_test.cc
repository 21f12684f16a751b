#include "stream/window_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dataset/build/recording_writer.h"
#include "dataset/build/windowing.h"
#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::ScratchFolder;

// What came out of a stream or a build: the window bytes and labels.
struct Windows {
  std::string bytes;
  std::vector<std::int32_t> labels;
  std::vector<std::int64_t> first_rows;
  int window_size = 0;
};

void collect(void* user, const StreamWindow& window) {
  auto* out = static_cast<Windows*>(user);
  out->bytes.append(reinterpret_cast<const char*>(window.values),
                    static_cast<std::size_t>(out->window_size) * sizeof(SensorRow));
  out->labels.push_back(window.label);
  out->first_rows.push_back(window.first_row);
}

// What the build writes for one recording with both labels and one copy of
// each window.
struct BuildSink : BlockSink {
  Windows out;
  bool ended = false;
  WindowBlock* pass(WindowBlock* block) override {
    WindowCopies copies(*block);
    ByteRange ranges[16];
    std::int32_t labels[16];
    for (std::size_t n, label_count;
         (n = copies.next(ranges, 16, 1 << 20, labels, &label_count)) > 0;) {
      for (std::size_t i = 0; i < n; ++i) out.bytes.append(ranges[i].data, ranges[i].size);
      out.labels.insert(out.labels.end(), labels, labels + label_count);
    }
    if (!block->last) return block;
    ended = true;
    return nullptr;
  }
};

Windows build_windows(const BuildConfig& config, const std::string& path) {
  std::unique_ptr<WindowBlock> block = make_window_block(config);
  BuildSink sink;
  WindowScratch scratch;
  RecordingJob job;
  job.path = path;
  std::unique_ptr<ClassRegistry> classes =
      config.labels == LabelKind::kClass ? make_class_registry(config, {}) : nullptr;
  window_recording(windowing_plan(config, classes.get()), job, scratch, block.get(), sink);
  EXPECT_TRUE(sink.ended);
  return sink.out;
}

// Pieces of `size` bytes or rows of random lengths, from 1 to the whole.
std::vector<std::size_t> random_chunks(std::size_t size, std::mt19937& random) {
  std::vector<std::size_t> chunks;
  const int style = static_cast<int>(random() % 3);
  while (size > 0) {
    std::size_t n = style == 0 ? 1 + random() % 3 : style == 1 ? 1 + random() % 200 : 1 + random() % (size + 1);
    if (n > size) n = size;
    chunks.push_back(n);
    size -= n;
  }
  return chunks;
}

// A recording's text pushed into `stream` in random pieces, after a reset
// and its span file: the windows the stream handed on.
Windows text_in_pieces(WindowStream& stream, const std::string& text, const std::string& spans,
                       std::mt19937& random) {
  stream.reset();
  stream.set_span_file(spans);
  Windows live;
  live.window_size = stream.window_size();
  std::size_t at = 0;
  for (std::size_t n : random_chunks(text.size(), random)) {
    stream.push_text(text.data() + at, n, collect, &live);
    at += n;
  }
  stream.end_text(collect, &live);
  return live;
}

// A recording's text as found in the wild: a header, comments, lines a
// parser rejects or never sees, odd number forms, CR LF line ends, a
// byte-order mark, a last line without a line end.  `values` receives the
// six values of every accepted row as its file holds them (plain lines only
// are counted there; `plain_only` makes every data line plain).
std::string random_recording(int file_type, int rows, std::mt19937& random, bool plain_only,
                             std::vector<double>* values) {
  std::string text;
  // A byte-order mark, before the header or (no header) before a data line.
  if (!plain_only && random() % 3 == 0) text += "\xEF\xBB\xBF";
  if (plain_only || random() % 2 == 0)
    text += file_type == 1 ? "t,ax,ay,az,gx,gy,gz\n" : "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  std::uniform_real_distribution<double> real(-20.0, 20.0);
  for (int r = 0; r < rows; ++r) {
    const int odd = plain_only ? 99 : static_cast<int>(random() % 40);
    if (odd == 0) text += "# a comment, 1, 2, 3\n";
    if (odd == 1) text += " 5,1,2,3,4,5,6,7\n";       // begins with a blank: passed over
    if (odd == 2) text += "7,1,2\n";                  // too few fields: rejected
    char line[400];
    double v[6];
    for (double& x : v) x = file_type == 1 ? static_cast<double>(static_cast<int>(real(random) * 1000)) : real(random);
    if (file_type == 1) {
      std::snprintf(line, sizeof line, "%d,%.0f,%.0f,%.0f,%.0f,%.0f,%.0f", r, v[0], v[1], v[2], v[3], v[4], v[5]);
    } else {
      std::snprintf(line, sizeof line, "%.2f,%d,%.17g,%.6f,%.9g,%.3e,%.17g,%g", r / 100.0, r, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    std::string l = line;
    if (odd == 3) l += ",\"quoted, with a comma\",9";
    if (odd == 4 && file_type == 1) l = std::to_string(r) + ",12.7,-3,\"4\",,5,6";  // cut, quoted, empty
    if (odd == 5) l += std::string(300, 'x');        // a long tail nobody reads
    text += l;
    text += (odd == 6 ? "\r\n" : "\n");
    if (values != nullptr && plain_only) {
      for (int k = 0; k < 6; ++k) {
        // The value the file holds: what atof/atoi reads of its printed text.
        double x = v[k];
        if (file_type == 2) {
          char field[64];
          const char* form[] = {"%.17g", "%.6f", "%.9g", "%.3e", "%.17g", "%g"};
          std::snprintf(field, sizeof field, form[k], v[k]);
          x = std::strtod(field, nullptr);
        }
        values->push_back(x);
      }
    }
  }
  if (!plain_only && random() % 2 == 0 && !text.empty()) text.pop_back();  // no last line end
  return text;
}

struct Setting {
  const char* name;
  int file_type, window_size, window_shift, ytrain_threshold;
  LabelKind labels;
  LabelRule rule;
  LabelPartial partial;
  float acc_scale, gyro_scale;
  const char* spans;  // the span file, "" for none
};

const Setting kSettings[] = {
    {"kfall 3/2", 2, 3, 2, 2, LabelKind::kEvent, LabelRule::kThreshold, LabelPartial::kKeep, 1, 1, "1,T20,40,90\n"},
    {"counts 25/1 scaled", 1, 25, 1, 10, LabelKind::kEvent, LabelRule::kThreshold, LabelPartial::kKeep, 2, 0.5f, "# c\n1,F01,100,180\n"},
    {"shift beyond window", 2, 4, 9, 1, LabelKind::kEvent, LabelRule::kThreshold, LabelPartial::kKeep, 1, 1, "1,T20,10,end\n"},
    {"window of one row", 1, 1, 1, 1, LabelKind::kEvent, LabelRule::kThreshold, LabelPartial::kKeep, 1, 1, ""},
    {"classes, any rule, drop", 2, 10, 3, 4, LabelKind::kClass, LabelRule::kAny, LabelPartial::kDrop, 1, 1,
     "activity,WALK,1,end\n1,FALL,200,260\n1,SLIP,300,320\n1,UNLISTED,400,450\n"},
    {"majority, drop", 1, 8, 2, 4, LabelKind::kEvent, LabelRule::kMajority, LabelPartial::kDrop, 1, 1, "1,F01,50,70\n"},
    {"larger than a store", 2, 50, 1, 20, LabelKind::kEvent, LabelRule::kLast, LabelPartial::kKeep, 1, 1, "1,T20,5000,5100\n"},
};

BuildConfig config_of(const Setting& s) {
  BuildConfig config;
  config.file_type = s.file_type;
  config.window_size = s.window_size;
  config.window_shift = s.window_shift;
  config.ytrain_threshold = s.ytrain_threshold;
  config.labels = s.labels;
  config.label_rule = s.rule;
  config.label_partial = s.partial;
  config.acc_scale_factor = s.acc_scale;
  config.gyro_scale_factor = s.gyro_scale;
  if (s.labels == LabelKind::kClass) config.classes = {"WALK", "FALL", "SLIP"};
  return config;
}

// The heart of it: text pushed in random pieces (single bytes, inside
// lines, whole recordings) gives the build's windows and labels bit for bit,
// for every file type and label setting, recordings long and short.
TEST(WindowStream, TextInRandomPiecesGivesTheBuildsWindows) {
  ScratchFolder dir;
  std::mt19937 random(37);
  for (const Setting& s : kSettings) {
    for (int rows : {0, s.window_size - 1, s.window_size, 700, 9000}) {
      if (rows < 0) continue;
      const std::string text = random_recording(s.file_type, rows, random, false, nullptr);
      const std::string path = dir / "rec.csv";
      e2e::write_file(path, text);
      e2e::write_file(dir / "rec.csi", s.spans);
      if (s.spans[0] == '\0') std::remove((dir / "rec.csi").c_str());
      const BuildConfig config = config_of(s);
      const Windows built = build_windows(config, path);

      std::string error;
      std::unique_ptr<WindowStream> stream = WindowStream::make(StreamSettings{config}, &error);
      ASSERT_NE(stream, nullptr) << error;
      for (int round = 0; round < 3; ++round) {
        const Windows live = text_in_pieces(*stream, text, dir / "rec.csi", random);
        ASSERT_EQ(live.labels, built.labels) << s.name << ", " << rows << " rows, round " << round;
        ASSERT_TRUE(live.bytes == built.bytes) << s.name << ", " << rows << " rows, round " << round;
      }
    }
  }
}

// The channel values pushed as numbers give the same windows as the file's
// text, with spans set by value.
TEST(WindowStream, ValuesInRandomChunksGiveTheBuildsWindows) {
  ScratchFolder dir;
  std::mt19937 random(7);
  for (const Setting& s : kSettings) {
    std::vector<double> values;
    const int rows = 3000;
    const std::string text = random_recording(s.file_type, rows, random, true, &values);
    e2e::write_file(dir / "rec.csv", text);
    e2e::write_file(dir / "rec.csi", s.spans);
    if (s.spans[0] == '\0') std::remove((dir / "rec.csi").c_str());
    const BuildConfig config = config_of(s);
    const Windows built = build_windows(config, dir / "rec.csv");
    std::string error;
    std::unique_ptr<WindowStream> stream = WindowStream::make(StreamSettings{config}, &error);
    ASSERT_NE(stream, nullptr) << error;
    stream->set_span_file(dir / "rec.csi");
    Windows live;
    live.window_size = s.window_size;
    std::size_t at = 0;
    for (std::size_t n : random_chunks(static_cast<std::size_t>(rows), random)) {
      stream->push_values(values.data() + 6 * at, n, collect, &live);
      at += n;
    }
    EXPECT_EQ(stream->rows(), rows);
    EXPECT_EQ(live.labels, built.labels) << s.name;
    EXPECT_TRUE(live.bytes == built.bytes) << s.name;
  }
}

// Each window is handed on as soon as its last row has arrived, numbered by
// its first row in the file type's numbering.
TEST(WindowStream, HandsOnEachWindowWithItsLastRow) {
  BuildConfig config;
  config.file_type = 2;
  config.window_size = 3;
  config.window_shift = 2;
  config.ytrain_threshold = 2;
  std::string error;
  auto stream = WindowStream::make(StreamSettings{config}, &error);
  ASSERT_NE(stream, nullptr);
  const LabelSpan span{3, 5, 1};
  stream->set_spans(&span, 1);
  Windows live;
  live.window_size = 3;
  const double row[6] = {1, 2, 3, 4, 5, 6};
  std::vector<std::size_t> windows_after;
  for (int r = 1; r <= 8; ++r) {
    stream->push_values(row, 1, collect, &live);
    windows_after.push_back(live.labels.size());
  }
  EXPECT_EQ(windows_after, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(live.first_rows, (std::vector<std::int64_t>{1, 3, 5}));
  // 1-3 holds one row of the event, 3-5 lies in it, 5-7 ends after it.
  EXPECT_EQ(live.labels, (std::vector<std::int32_t>{0, 1, 0}));
}

// Normalisation is (value - mean) / std in float32 per channel, a std of 0
// only centring, applied after the scale factors.
TEST(WindowStream, NormalisesAsTheLoaderDoes) {
  StreamSettings settings;
  settings.config.file_type = 2;
  settings.config.window_size = 1;
  settings.config.acc_scale_factor = 2.0f;
  settings.normalise = true;
  const double mean[6] = {0.1, 0.2, 0.3, 1.0 / 3, -7, 0};
  const double std[6] = {0.7, 1e-50, 2, 3, 0, 1.5};
  std::copy(mean, mean + 6, settings.mean);
  std::copy(std, std + 6, settings.std);
  std::string error;
  auto stream = WindowStream::make(settings, &error);
  ASSERT_NE(stream, nullptr);
  Windows live;
  live.window_size = 1;
  const double row[6] = {1.1, -2.5, 3.75, 10.0 / 7, 8, -0.3};
  stream->push_values(row, 1, collect, &live);
  ASSERT_EQ(live.bytes.size(), 24u);
  float got[6];
  std::memcpy(got, live.bytes.data(), 24);
  for (int k = 0; k < 6; ++k) {
    float v = static_cast<float>(row[k]);
    if (k < 3) v *= 2.0f;
    const float s = static_cast<float>(std[k]) > 0 ? static_cast<float>(std[k]) : 1.0f;
    const float want = (v - static_cast<float>(mean[k])) / s;
    EXPECT_EQ(std::memcmp(&got[k], &want, 4), 0) << k << ": " << got[k] << " vs " << want;
  }
}

TEST(WindowStream, RefusesSettingsABuildRefusesAndWindowsItCannotHold) {
  struct Case {
    int file_type, window_size;
    std::vector<std::string> columns;
    LabelKind labels;
    FallTrialRest rest;
    const char* says;
  } const cases[] = {
      {3, 25, {}, LabelKind::kEvent, FallTrialRest::kNone, "COLUMNS is not set"},
      {3, 25, {"a", "b", "c", "d"}, LabelKind::kEvent, FallTrialRest::kNone, "COLUMNS"},
      {4, 25, {}, LabelKind::kEvent, FallTrialRest::kNone, "FILE_TYPE 4 is not 1, 2 or 3"},
      {2, 25, {}, LabelKind::kEvent, FallTrialRest::kClass, "needs a class name"},
      {1, 0, {}, LabelKind::kEvent, FallTrialRest::kNone, "WINDOW_SIZE 0"},
      {2, -1, {}, LabelKind::kEvent, FallTrialRest::kNone, "WINDOW_SIZE -1"},
      {1, 2147483647, {}, LabelKind::kEvent, FallTrialRest::kNone, "WINDOW_SIZE 2147483647"}};
  for (const Case& c : cases) {
    StreamSettings settings;
    settings.config.file_type = c.file_type;
    settings.config.window_size = c.window_size;
    settings.config.columns = c.columns;
    settings.config.labels = c.labels;
    settings.config.fall_trial_rest = c.rest;
    std::string error;
    EXPECT_EQ(WindowStream::make(settings, &error), nullptr) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // FALL_TRIAL_REST class NAME under event labels is refused as a build refuses it.
  StreamSettings settings;
  settings.config.fall_trial_rest = FallTrialRest::kClass;
  settings.config.fall_trial_rest_class = "REST";
  std::string error;
  EXPECT_EQ(WindowStream::make(settings, &error), nullptr);
  EXPECT_NE(error.find("needs LABELS class"), std::string::npos) << error;
}

// FILE_TYPE 3 recordings: a header naming the columns in an order of its
// own among others (quoted, padded), or columns by index with or without a
// header; values in g or m/s2, deg/s or rad/s.  `values` receives the six
// values of each row in COLUMNS' order as the file holds them.
struct ColumnCase {
  const char* name;
  const char* columns;  // COLUMNS
  bool header;
  AccUnit acc;
  GyroUnit gyro;
};

const ColumnCase kColumnCases[] = {
    {"by name, g and deg/s", "ax,ay,az,gx,gy,gz", true, AccUnit::kG, GyroUnit::kDegreesPerSecond},
    {"by name, m/s2 and rad/s", "ax,ay,az,gx,gy,gz", true, AccUnit::kMetresPerSecond2,
     GyroUnit::kRadiansPerSecond},
    {"by index, m/s2, header", "2,4,1,7,5,6", true, AccUnit::kMetresPerSecond2,
     GyroUnit::kDegreesPerSecond},
    {"by index, rad/s, no header", "2,4,1,7,5,6", false, AccUnit::kG,
     GyroUnit::kRadiansPerSecond},
};

// The file's columns: 0 time, then az, ax, "temp", ay, gy, gz, gx.
std::string column_recording(const ColumnCase& c, int rows, std::mt19937& random, bool noisy,
                             std::vector<double>* values) {
  std::string text;
  if (c.header) text += "time, az ,\"ax\",temp,ay,gy,gz,gx,ax\n";  // a second "ax": the first counts
  std::uniform_real_distribution<double> real(-30.0, 30.0);
  // File column of each COLUMNS entry (acc x, y, z, gyro x, y, z).
  const int by_name[6] = {2, 4, 1, 7, 5, 6};
  for (int r = 0; r < rows; ++r) {
    const int odd = noisy ? static_cast<int>(random() % 30) : 99;
    if (odd == 0) text += "# a comment\n";
    if (odd == 1) text += "5,1,2\n";  // too few fields: rejected
    double v[8];
    for (double& x : v) x = real(random);
    char line[400];
    std::snprintf(line, sizeof line, "%.3f,%.17g,%.6f,%g,%.9g,%.3e,%.17g,%.5f,1", r / 100.0, v[1],
                  v[2], v[3], v[4], v[5], v[6], v[7]);
    text += line;
    text += odd == 2 ? "\r\n" : "\n";
    if (values != nullptr) {
      // The values as printed, read back: what the file holds.
      char copy[400];
      std::memcpy(copy, line, sizeof copy);
      std::vector<double> fields;
      for (char* f = std::strtok(copy, ","); f != nullptr; f = std::strtok(nullptr, ","))
        fields.push_back(std::strtod(f, nullptr));
      for (int k = 0; k < 6; ++k) values->push_back(fields[static_cast<std::size_t>(by_name[k])]);
    }
  }
  return text;
}

BuildConfig column_config(const ColumnCase& c) {
  BuildConfig config;
  config.file_type = 3;
  config.window_size = 12;
  config.window_shift = 3;
  config.ytrain_threshold = 5;
  config.acc_scale_factor = 0.5f;
  config.columns = split_class_names(c.columns);
  config.acc_unit = c.acc;
  config.gyro_unit = c.gyro;
  return config;
}

// Text and values of FILE_TYPE 3 recordings pushed in random pieces give
// the build's windows and labels bit for bit, in every unit.
TEST(WindowStream, ColumnMapGivesTheBuildsWindows) {
  ScratchFolder dir;
  std::mt19937 random(3);
  for (const ColumnCase& c : kColumnCases) {
    const BuildConfig config = column_config(c);
    std::string error;
    std::unique_ptr<WindowStream> stream = WindowStream::make(StreamSettings{config}, &error);
    ASSERT_NE(stream, nullptr) << error;
    for (int rows : {11, 12, 2500}) {
      for (bool noisy : {true, false}) {
        std::vector<double> values;
        const std::string text = column_recording(c, rows, random, noisy, noisy ? nullptr : &values);
        e2e::write_file(dir / "rec.csv", text);
        e2e::write_file(dir / "rec.csi", "1,F01,30,90\n");
        const Windows built = build_windows(config, dir / "rec.csv");
        ASSERT_EQ(built.labels.size(), rows < 12 ? 0u : static_cast<std::size_t>((rows - 12) / 3 + 1))
            << c.name << (noisy ? "" : " (every line a row)");
        const Windows live = text_in_pieces(*stream, text, dir / "rec.csi", random);
        EXPECT_EQ(stream->header_problem(), "");
        EXPECT_EQ(live.labels, built.labels) << c.name << ", " << rows << " rows";
        EXPECT_TRUE(live.bytes == built.bytes) << c.name << ", " << rows << " rows";
        if (noisy) continue;
        stream->reset();
        const LabelSpan span{30, 90, 1};
        stream->set_spans(&span, 1);
        Windows by_value;
        by_value.window_size = config.window_size;
        std::size_t at = 0;
        for (std::size_t n : random_chunks(static_cast<std::size_t>(rows), random)) {
          stream->push_values(values.data() + 6 * at, n, collect, &by_value);
          at += n;
        }
        EXPECT_EQ(by_value.labels, built.labels) << c.name << ", values";
        EXPECT_TRUE(by_value.bytes == built.bytes) << c.name << ", values";
      }
    }
  }
}

// A header that lacks a named column gives no row, in the build and here,
// and says what it lacked; the next recording's header is read afresh.
TEST(WindowStream, HeaderWithoutANamedColumnGivesNoRow) {
  ScratchFolder dir;
  BuildConfig config = column_config(kColumnCases[0]);
  config.columns[4] = "gyro_y";
  const std::string text = "time,ax,ay,az,gx,gy,gz\n0,1,2,3,4,5,6\n1,1,2,3,4,5,6\n"
                           "2,1,2,3,4,5,6\n3,1,2,3,4,5,6\n";
  e2e::write_file(dir / "rec.csv", text);
  std::string error;
  auto stream = WindowStream::make(StreamSettings{config}, &error);
  ASSERT_NE(stream, nullptr) << error;
  config.window_size = 2;
  stream = WindowStream::make(StreamSettings{config}, &error);
  ASSERT_NE(stream, nullptr) << error;
  EXPECT_EQ(build_windows(config, dir / "rec.csv").labels.size(), 0u);
  Windows live;
  live.window_size = 2;
  stream->push_text(text.data(), text.size(), collect, &live);
  EXPECT_TRUE(live.labels.empty());
  EXPECT_EQ(stream->rows(), 0);
  EXPECT_NE(stream->header_problem().find("lacks the column 'gyro_y'"), std::string::npos)
      << stream->header_problem();
  stream->reset();
  EXPECT_EQ(stream->header_problem(), "");
  const std::string good = "time,ax,ay,az,gx,gyro_y,gz\n0,1,2,3,4,5,6\n1,1,2,3,4,5,6\n";
  stream->push_text(good.data(), good.size(), collect, &live);
  EXPECT_EQ(live.labels.size(), 1u);
  EXPECT_EQ(stream->header_problem(), "");
}

// FALL_TRIAL_REST: the windows of a recording with an event that meet none
// are kept (none), left out (drop) or given the rest's class (class NAME),
// as the build gives them; a recording without an event, or with an
// activity span alone, is no fall trial.  By span file and by value.
TEST(WindowStream, FallTrialRestGivesTheBuildsWindows) {
  ScratchFolder dir;
  std::mt19937 random(11);
  struct Case {
    const char* name;
    LabelKind labels;
    LabelPartial partial;
    FallTrialRest rest;
  } const cases[] = {
      {"event, none", LabelKind::kEvent, LabelPartial::kKeep, FallTrialRest::kNone},
      {"event, drop", LabelKind::kEvent, LabelPartial::kKeep, FallTrialRest::kDrop},
      {"event, drop, partial drop", LabelKind::kEvent, LabelPartial::kDrop, FallTrialRest::kDrop},
      {"class, drop", LabelKind::kClass, LabelPartial::kKeep, FallTrialRest::kDrop},
      {"class, class REST", LabelKind::kClass, LabelPartial::kKeep, FallTrialRest::kClass},
      {"class, class REST, partial drop", LabelKind::kClass, LabelPartial::kDrop,
       FallTrialRest::kClass},
  };
  // Span files, and the same events by value under each label kind (the
  // class ids of CLASSES WALK, FALL, SLIP, REST).
  struct Spans {
    const char* file;
    std::vector<LabelSpan> event, by_class;
  } const span_cases[] = {
      {"1,FALL,200,260\n1,SLIP,300,320\n", {{200, 260, 1}}, {{200, 260, 2}, {300, 320, 3}}},
      {"1,FALL,10,end\n", {{10, kSpanToEnd, 1}}, {{10, kSpanToEnd, 2}}},
      {"activity,WALK,1,end\n", {}, {}},  // by value: no event given
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    BuildConfig config;
    config.file_type = 2;
    config.window_size = 10;
    config.window_shift = 3;
    config.ytrain_threshold = 4;
    config.labels = c.labels;
    config.label_rule = LabelRule::kThreshold;
    config.label_partial = c.partial;
    config.fall_trial_rest = c.rest;
    if (c.labels == LabelKind::kClass) config.classes = {"WALK", "FALL", "SLIP", "REST"};
    if (c.rest == FallTrialRest::kClass) config.fall_trial_rest_class = "REST";
    std::string error;
    std::unique_ptr<WindowStream> stream = WindowStream::make(StreamSettings{config}, &error);
    ASSERT_NE(stream, nullptr) << error;
    for (const Spans& spans : span_cases) {
      std::vector<double> values;
      const std::string text = random_recording(2, 900, random, true, &values);
      e2e::write_file(dir / "rec.csv", text);
      if (spans.file[0] != '\0') e2e::write_file(dir / "rec.csi", spans.file);
      else std::remove((dir / "rec.csi").c_str());
      const Windows built = build_windows(config, dir / "rec.csv");
      const std::string label = std::string(c.name) + ", spans " + spans.file;
      // What the rest did, so that each case shows its rule.
      const std::size_t all = (900 - 10) / 3 + 1;
      const bool fall_trial = std::strncmp(spans.file, "1,", 2) == 0;
      const bool rest_left = &spans == &span_cases[0];  // windows away from every event
      if (c.rest == FallTrialRest::kDrop && fall_trial) {
        EXPECT_LT(built.labels.size(), all) << label;
      }
      if (c.rest == FallTrialRest::kClass && rest_left) {
        EXPECT_NE(std::count(built.labels.begin(), built.labels.end(), 4), 0) << label;
      }
      if (!fall_trial && c.partial == LabelPartial::kKeep) {
        EXPECT_EQ(built.labels.size(), all) << label;
      }

      const Windows live = text_in_pieces(*stream, text, dir / "rec.csi", random);
      EXPECT_EQ(live.labels, built.labels) << label;
      EXPECT_TRUE(live.bytes == built.bytes) << label;

      const std::vector<LabelSpan>& by_value =
          c.labels == LabelKind::kClass ? spans.by_class : spans.event;
      if (spans.file[0] == 'a') continue;  // an activity span is set by its file only
      stream->reset();
      stream->set_spans(by_value.data(), by_value.size());
      Windows pushed;
      pushed.window_size = config.window_size;
      std::size_t at = 0;
      for (std::size_t n : random_chunks(900, random)) {
        stream->push_values(values.data() + 6 * at, n, collect, &pushed);
        at += n;
      }
      EXPECT_EQ(pushed.labels, built.labels) << label << " (by value)";
      EXPECT_TRUE(pushed.bytes == built.bytes) << label << " (by value)";
    }
  }
}

// Events set once windows were handed on: those keep what they were given
// as windows of a recording without an event (none dropped); the windows
// after are those of a stream that knew the events from the start.
TEST(WindowStream, FallTrialRestFromTheSpansOn) {
  BuildConfig config;
  config.file_type = 2;
  config.window_size = 4;
  config.window_shift = 2;
  config.ytrain_threshold = 2;
  config.fall_trial_rest = FallTrialRest::kDrop;
  std::string error;
  auto late = WindowStream::make(StreamSettings{config}, &error);
  auto early = WindowStream::make(StreamSettings{config}, &error);
  ASSERT_NE(late, nullptr) << error;
  const LabelSpan span{40, 50, 1};
  early->set_spans(&span, 1);
  std::vector<double> values;
  for (int r = 0; r < 100; ++r)
    for (int k = 0; k < 6; ++k) values.push_back(r + k * 0.5);
  Windows before, after, known;
  before.window_size = after.window_size = known.window_size = 4;
  late->push_values(values.data(), 30, collect, &before);
  late->set_spans(&span, 1);
  late->push_values(values.data() + 6 * 30, 70, collect, &after);
  early->push_values(values.data(), 100, collect, &known);
  // Rows 1-30 hold 14 windows (first rows 1, 3, ..., 27), all label 0.
  EXPECT_EQ(before.labels, std::vector<std::int32_t>(14, 0));
  // From then on the early stream's windows: those meeting the event only.
  std::vector<std::int32_t> known_after;
  std::string known_bytes;
  for (std::size_t i = 0; i < known.labels.size(); ++i) {
    if (known.first_rows[i] < 29) continue;
    known_after.push_back(known.labels[i]);
    known_bytes.append(known.bytes, i * 4 * sizeof(SensorRow), 4 * sizeof(SensorRow));
  }
  EXPECT_EQ(after.labels, known_after);
  EXPECT_TRUE(after.bytes == known_bytes);
  EXPECT_FALSE(after.labels.empty());
  EXPECT_EQ(std::count(after.labels.begin(), after.labels.end(), 0), 0);
}

}  // namespace
}  // namespace sigprep
