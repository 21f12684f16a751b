#include "dataset/commands/append.h"
#include "dataset/format/commit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dataset/build/build_report.h"
#include "dataset/format/dataset_format.h"
#include "dataset/commands/list_build.h"
#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::file_exists;
using e2e::read_file;
using e2e::ScratchFolder;
using e2e::write_file;

std::string recording(int rows) {
  std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  for (int k = 1; k <= rows; ++k) text += "0.01," + std::to_string(k) + ",1,2,3,4,5,6\n";
  return text;
}

// The append's result holds what it added, not the windows it copied: the
// new recordings read, their windows (as many as the label file grew by),
// and the configured counts as loaded.
TEST(AppendToDataset, ResultTellsOnlyWhatWasAdded) {
  ScratchFolder dir;
  write_file(dir / "a.csv", recording(20));
  write_file(dir / "b.csv", recording(9));
  write_file(dir / "c.csv", recording(2));  // too short for a window: skipped
  write_file(dir / "old.lst", dir / "a.csv\n");
  write_file(dir / "new.lst", dir / "b.csv\n" + dir / "c.csv\n" + dir / "b.csv,2\n");
  BuildConfig config;
  config.file_type = 2;
  config.window_size = 4;
  config.threads = 1;
  config.window_shift = 3;
  config.file_repeat_count = 1;
  config.block_repeat_count = -1;  // as loaded, unclamped
  begin_build(config, ThresholdLine{});
  testing::internal::CaptureStdout();
  BuildResult built;
  ASSERT_EQ(build_from_list(windowing_plan(config), dir / "old.lst", LabelMode::kBoth, &built), 0);
  const auto old_labels = static_cast<std::int64_t>(read_file(dir / "old.ytr").size());
  AppendSource source;
  ASSERT_EQ(prepare_append_description(dir / "new.lst", dir / "old.lst", &source), 0);
  BuildResult appended;
  DatasetWrite write;
  ASSERT_EQ(write.begin(dir / "new.lst", true), 0);
  const int rc =
      append_to_dataset(windowing_plan(config), dir / "new.lst", dir / "old.lst", source,
                        LabelMode::kBoth, &appended, write.staged());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(write.commit(), 0);
  EXPECT_FALSE(file_exists(dir / "new.lst.tmp"));
  const auto new_labels = static_cast<std::int64_t>(read_file(dir / "new.ytr").size());
  EXPECT_EQ(built.windows(), 6);  // rows 1-4, 4-7, ... 16-19 of a.csv
  EXPECT_EQ(appended.recordings_read, 2);  // b.csv twice
  EXPECT_EQ(appended.windows(), 2 + 2 * 2);  // b.csv's two windows, then twice each
  EXPECT_EQ(appended.windows() * kLabelBytes, new_labels - old_labels);
  EXPECT_EQ(appended.file_repeat_count, 1);
  EXPECT_EQ(appended.block_repeat_count, -1);
  EXPECT_EQ(appended.window_shift, 3);
}

}  // namespace
}  // namespace sigprep
