/*
 * Checks the build report against exact text: summary and progress lines formatted from hand-set
 * totals, the totals the per-recording hooks add up over a short simulated build, and the warnings
 * begin_build gives for unusable window sizes. The hook and warning tests capture the diagnostics
 * stream around the calls and release it before checking.
 */
#include "dataset/build/build_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "util/diagnostics.h"

namespace sigprep {
namespace {

// The skipped count is the sum of its three causes (1 + 1 + 0 = 2), and the window count is the
// sum of both labels (100 + 20 = 120). Seconds print with two decimals, so 0.0234 shows as 0.02.
TEST(BuildReport, SummaryLine) {
  BuildTotals t;
  t.recordings_windowed = 3;
  t.windows_label0 = 100;
  t.windows_label1 = 20;
  t.skipped_not_opened = 1;
  t.skipped_too_short = 1;
  t.event_unlabelled = 193;
  t.bytes_written = 11600;
  EXPECT_EQ(format_summary(t, 0.0234),
            "3 recordings windowed, 120 windows written (100 labelled 0, 20 labelled 1), "
            "193 recordings with an event but no window labelled 1, 2 recordings skipped (1 not "
            "opened, 1 too short, 0 other), 11600 bytes written, "
            "0.02 s");
  // With counts of 1 the nouns turn singular, while a zero count keeps the plural; 1.5 seconds
  // prints as 1.50 s.
  BuildTotals one;
  one.recordings_windowed = 1;
  one.windows_label1 = 1;
  EXPECT_EQ(format_summary(one, 1.5),
            "1 recording windowed, 1 window written (0 labelled 0, 1 labelled 1), "
            "0 recordings with an event but no window labelled 1, 0 recordings skipped (0 not "
            "opened, 0 too short, 0 other), 0 bytes written, 1.50 s");
}

TEST(BuildReport, ProgressLineCountsTheRecordingBeingWritten) {
  BuildTotals t;
  // A megabyte here is 10^6 bytes: 1500000000 pending bytes over 2 s give 1500.0 MB written at
  // 750.0 MB/s, even though no recording has finished.
  EXPECT_EQ(format_progress(t, 0, 0.0), "0 recordings, 0.0 MB read, 0.0 MB written (0.0 MB/s)");
  // One long recording half written: only its written bytes have moved.
  EXPECT_EQ(format_progress(t, 1500000000, 2.0),
            "0 recordings, 0.0 MB read, 1500.0 MB written (750.0 MB/s)");
  // Written bytes include the pending ones: 3000000000 + 250000000 is 3250.0 MB, which over 5 s is
  // 650.0 MB/s. The 52400000 bytes read show as 52.4 MB.
  t.recordings_windowed = 1;
  t.bytes_read = 52400000;
  t.bytes_written = 3000000000;
  EXPECT_EQ(format_progress(t, 250000000, 5.0),
            "1 recording, 52.4 MB read, 3250.0 MB written (650.0 MB/s)");
}

// The hooks as the windowing calls them: only the windows of recordings that
// were windowed count, and each skipped recording counts under its cause.
TEST(BuildReport, HooksAddUpWhatWasWrittenAndWhy) {
  std::string captured;
  capture_diagnostics(&captured);
  BuildConfig config;
  config.window_size = 2;       // 48 + 4 bytes per window
  config.ytrain_threshold = 2;  // one a window can reach: no warning at the start
  begin_build(config, ThresholdLine{});

  recording_begun();
  windows_written(0, 3);
  windows_written(1, 2);
  recording_windowed("a.csv");

  recording_begun();
  recording_not_opened("missing.csv", ENOENT);
  recording_skipped();

  recording_begun();
  windows_written(0, 4);  // written, then cut back when the recording failed
  recording_too_short();
  recording_skipped();

  recording_begun();
  windows_written(0, 1);
  recording_skipped();  // a failed write: other

  const BuildTotals& t = build_totals();
  EXPECT_EQ(t.recordings_begun, 4);
  EXPECT_EQ(t.recordings_windowed, 1);
  EXPECT_EQ(t.windows_label0, 3);
  EXPECT_EQ(t.windows_label1, 2);
  EXPECT_EQ(t.skipped_not_opened, 1);
  EXPECT_EQ(t.skipped_too_short, 1);
  EXPECT_EQ(t.skipped_other, 1);
  // Only the first recording's 5 windows count, at 52 bytes each; the 4 windows and 1 window of
  // the two skipped recordings are left out of every figure.
  EXPECT_EQ(t.bytes_written, 5 * 52);

  end_build();
  capture_diagnostics(nullptr);
  // Position 0 shows that begin_build printed nothing before the first skip warning.
  EXPECT_EQ(captured.find("sigprep: warning: missing.csv: recording not opened (No such file or "
                          "directory); it is skipped\n"),
            0u)
      << captured;
  EXPECT_NE(captured.find("sigprep: 1 recording windowed, 5 windows written (3 labelled 0, 2 "
                          "labelled 1), 0 recordings with an event but no window labelled 1, 3 "
                          "recordings skipped (1 not opened, 1 too short, 1 "
                          "other), 260 bytes written, "),
            std::string::npos)
      << captured;
}

TEST(BuildReport, WindowSizeThatHoldsNoWindowIsToldOnceAtTheStart) {
  const struct {
    int window_size;
    const char* words;
  } cases[] = {{0, "WINDOW_SIZE is 0"},
               {-3, "WINDOW_SIZE is -3"},
               {200000000, "WINDOW_SIZE is 200000000: one window would take more than 4 GiB"},
               {25, nullptr},
               // Below the default YTRAIN_THRESHOLD of 10 (judged in config_check).
               {4, "YTRAIN_THRESHOLD is 10 (the default), more than WINDOW_SIZE 4"}};
  for (const auto& c : cases) {
    std::string captured;
    capture_diagnostics(&captured);
    BuildConfig config;
    config.window_size = c.window_size;
    begin_build(config, ThresholdLine{});
    capture_diagnostics(nullptr);
    // A null expectation means the size passes both checks: 25 holds a window and is not below the
    // default threshold of 10, so nothing at all is printed.
    if (c.words == nullptr) {
      EXPECT_EQ(captured, "") << c.window_size;
    } else {
      EXPECT_NE(captured.find(c.words), std::string::npos) << captured;
    }
  }
}

}  // namespace
}  // namespace sigprep
