#include "dataset/build/windowing.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "dataset/build/recording_writer.h"
#include "support/bytes.h"
#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::ScratchFolder;

SensorRow row_of(float k) { return SensorRow{{k, -k, k / 4, 10 * k, -10 * k, 0.5f}}; }

std::string bytes_of(std::initializer_list<float> rows) {
  std::string out;
  for (float k : rows) {
    const SensorRow row = row_of(k);
    out.append(reinterpret_cast<const char*>(&row), sizeof row);
  }
  return out;
}

// The plan picks the row parser by FILE_TYPE (none for a type no parser
// reads) and hands the class registry on under LABELS class only.
TEST(WindowingPlan, ParserByFileTypeRegistryByLabels) {
  const struct {
    int file_type;
    RowParser parser;
  } parsers[] = {{1, parse_row_scaled_int}, {2, parse_row_float}, {0, nullptr}, {3, nullptr}};
  for (const auto& c : parsers) {
    BuildConfig config;
    config.file_type = c.file_type;
    EXPECT_EQ(windowing_plan(config).parse_row, c.parser) << c.file_type;
  }
  ClassRegistry registry({}, false);
  BuildConfig config;
  EXPECT_EQ(windowing_plan(config, &registry).classes, nullptr);
  config.labels = LabelKind::kClass;
  config.window_size = 7;
  const WindowingPlan plan = windowing_plan(config, &registry);
  EXPECT_EQ(plan.classes, &registry);
  EXPECT_EQ(plan.config.window_size, 7);
}

// A KFall recording whose data row k (from 1) holds the values of row_of(k).
std::string kfall_recording(int rows) {
  std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  for (int k = 1; k <= rows; ++k) {
    const SensorRow r = row_of(static_cast<float>(k));
    char line[200];
    std::snprintf(line, sizeof line, "%.2f,%d,%g,%g,%g,%g,%g,%g,0,0,0\n", k / 100.0, k, r.value[0],
                  r.value[1], r.value[2], r.value[3], r.value[4], r.value[5]);
    text += line;
  }
  return text;
}

// Keeps what the windowing hands on: the bytes of every block in order, and
// the last block's ending.
struct CollectingSink : BlockSink {
  std::string xtr, ytr;
  int blocks = 0;
  bool ended = false;
  RecordingEnd end = RecordingEnd::kWindowed;
  EventSpan span;
  RecordingNotes notes;
  WindowBlock* pass(WindowBlock* block) override {
    EXPECT_FALSE(ended) << "a block after the last";
    ++blocks;
    // Few ranges and an odd byte limit a time: several calls, windows split.
    WindowCopies copies(*block);
    ByteRange ranges[7];
    std::int32_t labels[7];
    for (std::size_t n, label_count;
         (n = copies.next(ranges, 7, 1000, labels, &label_count)) > 0;) {
      for (std::size_t i = 0; i < n; ++i) xtr.append(ranges[i].data, ranges[i].size);
      ytr.append(reinterpret_cast<const char*>(labels), label_count * 4);
    }
    if (!block->last) return block;
    ended = true;
    end = block->end;
    span = block->span;
    notes = block->notes;
    return nullptr;
  }
};

// Windows `job`'s recording by `plan` into a fresh block, as a worker does,
// and returns what reached the sink.
CollectingSink window_into_sink_with(const WindowingPlan& plan, const RecordingJob& job) {
  std::unique_ptr<WindowBlock> block = make_window_block(plan.config);
  EXPECT_NE(block, nullptr);
  CollectingSink sink;
  WindowScratch scratch;
  if (block) window_recording(plan, job, scratch, block.get(), sink);
  return sink;
}

CollectingSink window_into_sink(const BuildConfig& config, const RecordingJob& job) {
  return window_into_sink_with(windowing_plan(config), job);
}

// A recording longer than a block arrives as several blocks which together
// hold exactly the windows, oldest row first, with their labels and copies:
// windows that straddle a block's end, shifts within and beyond the window,
// and a label mode that leaves windows out.
TEST(WindowRecording, LongRecordingStreamsThroughBlocksInOrder) {
  struct Case {
    int window_size, window_shift;
    LabelMode label_mode;
  } const cases[] = {
      {3, 2, LabelMode::kBoth},
      {3, 1, LabelMode::kBoth},
      {25, 1, LabelMode::kOnly1},
      {3, 5, LabelMode::kBoth},      // rows between windows are in none
      {4, 40000, LabelMode::kBoth},  // a shift beyond a block's rows
      {50, 7, LabelMode::kOnly0},
  };
  ScratchFolder dir;
  // More rows than two blocks take.
  const int rows = 2 * static_cast<int>(kBlockRows) + 3000;
  e2e::write_file(dir / "rec.csv", kfall_recording(rows));
  e2e::write_file(dir / "rec.csi", "x,y,100,30000\n");
  for (const Case& c : cases) {
    BuildConfig config;
    config.file_type = 2;
    config.window_size = c.window_size;
    config.window_shift = c.window_shift;
    config.ytrain_threshold = 2;
    RecordingJob job;
    job.path = dir / "rec.csv";
    job.block_repeat_count = 2;
    job.label_mode = c.label_mode;
    const CollectingSink sink = window_into_sink(config, job);
    ASSERT_TRUE(sink.ended);
    EXPECT_EQ(sink.end, RecordingEnd::kWindowed);
    EXPECT_EQ(sink.span.event_start, 100);
    EXPECT_EQ(sink.span.event_end, 30000);
    std::string xtr, ytr;
    std::int64_t cut = 0, cut_label1 = 0;
    for (int first = 1; first + c.window_size - 1 <= rows; first += c.window_shift) {
      const int last = first + c.window_size - 1;
      const int overlap = first < 100 ? last - 100 + 1 : c.window_size;
      const int label = last <= 30000 && overlap >= 2 ? 1 : 0;
      ++cut;
      cut_label1 += label;
      const int copies = window_copies(label, 1, job.block_repeat_count, job.label_mode);
      for (int n = 0; n < copies; ++n) {
        for (int k = first; k <= last; ++k) xtr += bytes_of({static_cast<float>(k)});
        ytr += e2e::i32le({label});
      }
    }
    EXPECT_GE(sink.blocks, c.window_shift < 40000 ? 2 : 1)
        << c.window_size << "/" << c.window_shift;
    EXPECT_TRUE(sink.xtr == xtr) << c.window_size << "/" << c.window_shift;
    EXPECT_TRUE(sink.ytr == ytr) << c.window_size << "/" << c.window_shift;
    // The labelling is noted for every window cut, whether the label mode
    // lets it out or not.
    EXPECT_EQ(sink.notes.windows_cut, cut) << c.window_size << "/" << c.window_shift;
    EXPECT_EQ(sink.notes.label1_windows_cut, cut_label1) << c.window_size << "/" << c.window_shift;
  }
}

// Lines fed one at a time to a RecordingWindower, in pieces of any size,
// give the blocks window_recording gives for the same file: the windowing of
// a build and of any other source of lines are one, under every labelling.
TEST(RecordingWindower, LinesFedOneByOneGiveTheBlocksOfTheFile) {
  ScratchFolder dir;
  const std::string text = kfall_recording(static_cast<int>(kBlockRows) + 500);
  e2e::write_file(dir / "rec.csv", text);
  e2e::write_file(dir / "rec.csi", "fall,a,40,900\nfall,b,800,end\nactivity,c,0,end\n");
  // FILE_TYPE 3 reads the same rows by their header's names (its header
  // taken by add_line as by the file's loop); FALL_TRIAL_REST relabels or
  // leaves out the windows of this fall trial that meet no event.
  const struct {
    LabelRule rule;
    LabelKind labels;
    int file_type;
    FallTrialRest rest;
  } labellings[] = {{LabelRule::kThreshold, LabelKind::kEvent, 2, FallTrialRest::kNone},
                    {LabelRule::kMajority, LabelKind::kEvent, 2, FallTrialRest::kNone},
                    {LabelRule::kThreshold, LabelKind::kClass, 2, FallTrialRest::kNone},
                    {LabelRule::kThreshold, LabelKind::kEvent, 3, FallTrialRest::kNone},
                    {LabelRule::kThreshold, LabelKind::kEvent, 2, FallTrialRest::kDrop},
                    {LabelRule::kMajority, LabelKind::kClass, 3, FallTrialRest::kClass}};
  for (const auto& labelling : labellings) {
    SCOPED_TRACE(std::string(label_rule_name(labelling.rule)) + ", " +
                 label_kind_name(labelling.labels) + ", FILE_TYPE " +
                 std::to_string(labelling.file_type) + ", FALL_TRIAL_REST " +
                 fall_trial_rest_name(labelling.rest));
    BuildConfig config;
    config.file_type = labelling.file_type;
    if (labelling.file_type == 3) config.columns = {"AccX", "AccY", "AccZ", "GyrX", "GyrY", "GyrZ"};
    config.window_size = 20;
    config.window_shift = 3;
    config.label_rule = labelling.rule;
    config.labels = labelling.labels;
    config.fall_trial_rest = labelling.rest;
    if (labelling.rest == FallTrialRest::kClass) config.fall_trial_rest_class = "rest";
    ClassRegistry classes({}, false);
    const WindowingPlan plan = windowing_plan(config, &classes);
    RecordingJob job;
    job.path = dir / "rec.csv";
    job.block_repeat_count = 3;

    const CollectingSink from_file = window_into_sink_with(plan, job);
    ASSERT_TRUE(from_file.ended);

    std::unique_ptr<WindowBlock> block = make_window_block(config);
    ASSERT_NE(block, nullptr);
    CollectingSink fed;
    std::unique_ptr<float[]> carry(new float[20 * 6]);
    RecordingWindower windower(plan, job, block.get(), fed, carry.get());
    std::vector<LabelSpan> spans;
    EventSpan first;
    read_label_spans(config, plan.classes, dir / "rec.csi", &spans, &first, &windower.notes());
    windower.label_by(first, spans);
    std::size_t begin = 0;
    while (begin < text.size()) {
      const std::size_t end = text.find('\n', begin) + 1;
      std::string line = text.substr(begin, end - begin);
      windower.add_line(line.data());
      begin = end;
    }
    windower.finish(RecordingEnd::kWindowed);
    ASSERT_TRUE(fed.ended);
    EXPECT_GT(fed.blocks, 1);
    EXPECT_EQ(fed.ytr.size() * 20 * sizeof(SensorRow) / 4, fed.xtr.size());
    EXPECT_TRUE(fed.xtr == from_file.xtr) << "windows differ";
    EXPECT_TRUE(fed.ytr == from_file.ytr) << "labels differ";
    EXPECT_EQ(fed.span.event_start, from_file.span.event_start);
    EXPECT_EQ(fed.span.event_end, from_file.span.event_end);
    EXPECT_EQ(fed.notes.windows_cut, from_file.notes.windows_cut);
    EXPECT_EQ(fed.notes.label1_windows_cut, from_file.notes.label1_windows_cut);
    EXPECT_GT(fed.notes.label1_windows_cut, 0);
    // A fall trial's windows that meet no event: labelled 0 by default,
    // none of them left at 0 under drop or a rest class.
    std::vector<std::int32_t> labels(fed.ytr.size() / 4);
    std::memcpy(labels.data(), fed.ytr.data(), fed.ytr.size());
    const bool some_zero = std::count(labels.begin(), labels.end(), 0) > 0;
    if (labelling.rest != FallTrialRest::kNone) {
      EXPECT_FALSE(some_zero);
      EXPECT_FALSE(labels.empty());
    } else if (labelling.labels == LabelKind::kEvent) {
      EXPECT_TRUE(some_zero);
    }
  }
}

// Values that are not finite are noted with the line of the first (the
// header is line 1), and go into the windows as converted.
TEST(WindowRecording, NotesValuesThatAreNotFinite) {
  ScratchFolder dir;
  std::string text = kfall_recording(4);
  text += "0.05,5,nan,1,2,3,4,5\n0.06,6,1e40,-inf,2,3,4,5\n";
  e2e::write_file(dir / "rec.csv", text);
  BuildConfig config;
  config.file_type = 2;
  config.window_size = 6;
  RecordingJob job;
  job.path = dir / "rec.csv";
  const CollectingSink sink = window_into_sink(config, job);
  ASSERT_TRUE(sink.ended);
  EXPECT_EQ(sink.notes.not_finite_values, 3);
  EXPECT_EQ(sink.notes.first_not_finite_line, 6);
  ASSERT_EQ(sink.xtr.size(), 6 * sizeof(SensorRow));
  SensorRow last;
  std::memcpy(&last, sink.xtr.data() + 5 * sizeof(SensorRow), sizeof last);
  EXPECT_EQ(last.value[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(last.value[1], -std::numeric_limits<float>::infinity());
}

TEST(WindowRecording, EndsThatWriteNothing) {
  ScratchFolder dir;
  BuildConfig config;
  config.file_type = 2;
  config.window_size = 3;
  e2e::write_file(dir / "short.csv", kfall_recording(2));
  struct Case {
    const char* name;
    RecordingEnd end;
  } const cases[] = {{"short.csv", RecordingEnd::kTooShort},
                     {"missing.csv", RecordingEnd::kNotOpened},
                     {"", RecordingEnd::kNotOpened}};  // the folder itself
  for (const Case& c : cases) {
    RecordingJob job;
    job.path = dir / c.name;
    const CollectingSink sink = window_into_sink(config, job);
    EXPECT_TRUE(sink.ended) << c.name;
    EXPECT_EQ(sink.end, c.end) << c.name;
    EXPECT_EQ(sink.xtr + sink.ytr, "") << c.name;
  }
}

}  // namespace
}  // namespace sigprep
