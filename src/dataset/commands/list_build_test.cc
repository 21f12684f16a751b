#include "dataset/commands/list_build.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/scratch_files.h"
#include "dataset/build/build_report.h"
#include "dataset/format/dataset_format.h"

namespace sigprep {
namespace {

using e2e::read_file;
using e2e::ScratchFolder;
using e2e::write_file;

// A recording of `rows` rows in the decimal layout.
std::string recording(int rows) {
  std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  for (int k = 1; k <= rows; ++k)
    text += "0.01," + std::to_string(k) + ",1,2,3,4,5,6\n";
  return text;
}

// The labels of a label file: how many are 0 and how many are not.
void count_labels(const std::string& bytes, std::int64_t* zero, std::int64_t* other) {
  *zero = *other = 0;
  for (std::size_t at = 0; at + kLabelBytes <= bytes.size(); at += kLabelBytes) {
    std::int32_t label;
    std::memcpy(&label, bytes.data() + at, sizeof label);
    ++(label == 0 ? *zero : *other);
  }
}

// The result tells what reached the files: the recordings windowed (not
// those that could not be read), the window copies by label as the label
// file holds them, the configured counts as loaded and the shift cut with.
TEST(BuildFromList, ResultTellsWhatTheFilesHold) {
  const struct {
    int window_shift, file_repeat_count, block_repeat_count;
    int shift_used;
  } cases[] = {{2, 3, 2, 2}, {0, 1, 4, 1}, {-5, 2, 1, 1}};
  for (const auto& c : cases) {
    ScratchFolder dir;
    write_file(dir / "a.csv", recording(30));
    write_file(dir / "a.csi", "s,t,10,20\n");
    write_file(dir / "b.csv", recording(12));
    write_file(dir / "set.lst", dir / "a.csv\n" + dir / "missing.csv\n" + dir / "b.csv,1,1\n");
    BuildConfig config;
    config.file_type = 2;
    config.window_size = 4;
    config.ytrain_threshold = 2;
    config.threads = 1;
    config.window_shift = c.window_shift;
    config.file_repeat_count = c.file_repeat_count;
    config.block_repeat_count = c.block_repeat_count;
    begin_build(config, ThresholdLine{});
    BuildResult result;
    testing::internal::CaptureStdout();
    const int rc = build_from_list(windowing_plan(config), dir / "set.lst", LabelMode::kBoth, &result);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << c.window_shift;

    std::int64_t zero = 0, other = 0;
    count_labels(read_file(dir / "set.ytr"), &zero, &other);
    EXPECT_GT(other, 0) << c.window_shift;  // the fixture labels windows both ways
    EXPECT_EQ(result.recordings_read, 2) << c.window_shift;
    EXPECT_EQ(result.windows_label0, zero) << c.window_shift;
    EXPECT_EQ(result.windows_label_other, other) << c.window_shift;
    EXPECT_EQ(result.windows() * 4 * kRowBytes,
              static_cast<std::int64_t>(read_file(dir / "set.xtr").size()));
    EXPECT_EQ(result.file_repeat_count, c.file_repeat_count);
    EXPECT_EQ(result.block_repeat_count, c.block_repeat_count);
    EXPECT_EQ(result.window_shift, c.shift_used);
  }
}

}  // namespace
}  // namespace sigprep
