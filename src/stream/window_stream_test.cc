#include "stream/window_stream.h"

#include <gtest/gtest.h>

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
        stream->reset();
        stream->set_span_file(dir / "rec.csi");
        Windows live;
        live.window_size = s.window_size;
        std::size_t at = 0;
        for (std::size_t n : random_chunks(text.size(), random)) {
          stream->push_text(text.data() + at, n, collect, &live);
          at += n;
        }
        stream->end_text(collect, &live);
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

TEST(WindowStream, RefusesSettingsThatHoldNoWindow) {
  // Settings whose windows a stream cannot give as the build does are
  // refused too: FILE_TYPE 3 (a header per recording), FALL_TRIAL_REST.
  struct Case {
    int file_type, window_size;
    FallTrialRest rest;
    const char* says;
  } const cases[] = {{3, 25, FallTrialRest::kNone, "FILE_TYPE 3 is not streamed"},
                     {4, 25, FallTrialRest::kNone, "FILE_TYPE 4 has no row parser"},
                     {2, 25, FallTrialRest::kDrop, "FALL_TRIAL_REST other than none"},
                     {2, 25, FallTrialRest::kClass, "FALL_TRIAL_REST other than none"},
                     {1, 0, FallTrialRest::kNone, "WINDOW_SIZE 0"},
                     {2, -1, FallTrialRest::kNone, "WINDOW_SIZE -1"},
                     {1, 2147483647, FallTrialRest::kNone, "WINDOW_SIZE 2147483647"}};
  for (const Case& c : cases) {
    StreamSettings settings;
    settings.config.file_type = c.file_type;
    settings.config.window_size = c.window_size;
    settings.config.fall_trial_rest = c.rest;
    std::string error;
    EXPECT_EQ(WindowStream::make(settings, &error), nullptr) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace sigprep
