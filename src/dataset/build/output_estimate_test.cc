#include "dataset/build/output_estimate.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_files.h"
#include "util/diagnostics.h"

namespace sigprep {
namespace {

BuildConfig windows_of(int size, int shift) {
  BuildConfig config;
  config.window_size = size;
  config.window_shift = shift;
  return config;
}

std::string reported(const OutputEstimate& estimate, LabelMode mode) {
  testing::internal::CaptureStderr();
  estimate.report(mode);
  finish_diagnostics();
  return testing::internal::GetCapturedStderr();
}

// Rows from the sampled bytes of a line; windows as the windowing cuts
// them (a recording shorter than a window gives none), times its copies.
TEST(OutputEstimate, WindowsFollowRowsWindowAndShift) {
  OutputEstimate estimate(windows_of(50, 1));
  estimate.add_sample(1400, 100);     // 14 bytes a line
  estimate.add_size(1'400'000, 1);    // 100,000 rows: 99,951 windows
  estimate.add_size(14 * 49, 3);      // 49 rows: none
  estimate.add_size(14 * 60, 2);      // 60 rows: 11 windows, twice
  estimate.add_size(14 * 1000, 0);    // no copy
  EXPECT_EQ(estimate.recordings(), 4);
  EXPECT_EQ(estimate.windows(1), 99'951 + 22);
  EXPECT_EQ(estimate.windows(5), (99'950 / 5 + 1) + 2 * (10 / 5 + 1));
  EXPECT_EQ(estimate.output_bytes(1), (99'951 + 22) * (50 * 24 + 4));
  // Nothing sampled: nothing to go by.
  OutputEstimate unsampled(windows_of(50, 1));
  unsampled.add_size(1'000'000, 1);
  EXPECT_EQ(unsampled.windows(1), 0);
}

// Beyond 2 GB the build is told once, with the figure and a shift that
// fits; at or under it, and for a label-1-only build, nothing is said.
TEST(OutputEstimate, LargeOutputIsToldWithAShiftThatFits) {
  OutputEstimate large(windows_of(50, 1));
  large.add_sample(14, 1);
  large.add_size(14 * 2'000'000, 1);  // 1,999,951 windows of 1,204 bytes: 2.4 GB
  EXPECT_EQ(reported(large, LabelMode::kBoth),
            "sigprep: warning: this build will write about 2.4 GB of windows (1999951 windows of "
            "50 rows at WINDOW_SHIFT 1, estimated from 1 recording of 28.0 MB); WINDOW_SHIFT 2 "
            "would write about 1.2 GB\n");
  EXPECT_EQ(reported(large, LabelMode::kOnly0).rfind(
                "sigprep: warning: this build will write up to about 2.4 GB", 0),
            0u);
  EXPECT_EQ(reported(large, LabelMode::kOnly1), "");

  OutputEstimate at_limit(windows_of(1, 1));
  at_limit.add_sample(10, 1);
  at_limit.add_size(10 * (kLargeOutputBytes / 28), 1);  // 28 bytes a window
  EXPECT_LE(at_limit.output_bytes(1), kLargeOutputBytes);
  EXPECT_EQ(reported(at_limit, LabelMode::kBoth), "");
  // A window of one row has no larger shift that cuts fewer rows away.
  at_limit.add_size(10 * 1000, 1);
  const std::string told = reported(at_limit, LabelMode::kBoth);
  EXPECT_EQ(told.rfind("sigprep: warning: this build will write about 2.0 GB", 0), 0u) << told;
  EXPECT_EQ(told.find("WINDOW_SHIFT 2"), std::string::npos) << told;
}

// A file's size and its first lines, read from disk.
TEST(OutputEstimate, RecordingsAreSizedAndSampledFromTheirFiles) {
  e2e::ScratchFolder dir;
  std::string rows;
  for (int i = 0; i < 100; ++i) rows += "0,1,2,3,4,5,6\n";  // 14 bytes a line
  e2e::write_file(dir / "a.csv", rows);
  OutputEstimate estimate(windows_of(10, 1));
  estimate.add(dir / "a.csv", 1);
  estimate.add(dir / "missing.csv", 1);
  EXPECT_EQ(estimate.recordings(), 1);
  EXPECT_EQ(estimate.recording_bytes(), 1400);
  EXPECT_EQ(estimate.windows(1), 91);
}

}  // namespace
}  // namespace sigprep
