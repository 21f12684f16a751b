// What a dataset build tells the user on standard error: why a recording
// was skipped as it happens, a progress line while it runs (only when
// standard error is a terminal) and one summary line at its end:
//   sigprep: 3 recordings windowed, 120 windows written (100 labelled 0,
//   20 labelled 1), 1 recording with an event but no window labelled 1,
//   2 recordings skipped (1 not opened, 1 too short, 0 other),
//   11600 bytes written, 0.02 s
// One build runs per process; the figures of its summary and progress lines
// are kept here rather than threaded through every call of the writing.
// What the build did to its dataset, as its description records it, is not
// read from them: the pipeline counts it (BuildPipeline::written).
#pragma once

#include <cstdint>
#include <string>

#include "config/build_config.h"

namespace sigprep {

struct BuildTotals {
  std::int64_t recordings_windowed = 0;
  std::int64_t windows_label0 = 0;
  std::int64_t windows_label1 = 0;
  // Recordings whose event span labelled none of their windows 1 (the
  // warnings about them are capped; this count is not).
  std::int64_t event_unlabelled = 0;
  std::int64_t skipped_not_opened = 0;
  std::int64_t skipped_too_short = 0;
  std::int64_t skipped_other = 0;  // read errors, failed writes, no window size
  std::int64_t bytes_written = 0;  // window and label bytes
  std::int64_t bytes_read = 0;     // recordings windowed (for the progress line)
  std::int64_t recordings_begun = 0;
  // Window copies LABEL_PARTIAL drop left out (told only under drop); under
  // LABELS class, windows_label1 counts every label but 0.
  // FALL_TRIAL_REST drop adds the rest of fall trials to them.
  std::int64_t windows_dropped = 0;
  bool drop = false;
  bool rest_drop = false;
  bool class_labels = false;
};

// Starts the figures and the clock of a build, and warns once when
// WINDOW_SIZE cannot hold a window or YTRAIN_THRESHOLD is more than it
// (`threshold`: what the configuration's lines said of it).
void begin_build(const BuildConfig& config, const ThresholdLine& threshold);

// Clears the progress line and prints the summary line.
void end_build();

// The figures so far.
const BuildTotals& build_totals();

// The summary line's text (without "sigprep: " and the line end).
std::string format_summary(const BuildTotals& totals, double seconds);

// The progress line's text: recordings windowed, megabytes of them read,
// megabytes of windows and labels written (with `bytes_pending` of the
// recording being written) and the rate of writing, which sets the pace.
std::string format_progress(const BuildTotals& totals, std::int64_t bytes_pending, double seconds);

// Hooks of the windowing, for one recording at a time:
// a recording is begun; `copies` windows labelled `label` went out;
void recording_begun();
void windows_written(int label, std::int64_t copies);
// `copies` windows were left out under LABEL_PARTIAL drop;
void windows_dropped(std::int64_t copies);
// it could not be opened (`error`: the OS's error number), could not be
// read to its end, or was too short;
void recording_not_opened(const std::string& path, int error);
void recording_not_read(const std::string& path, int error);
void recording_too_short();
// its event span labelled none of its windows 1;
void event_labelled_no_window();
// it ended: windowed (its windows count) or skipped (they do not).
void recording_windowed(const std::string& path);
void recording_skipped();

}  // namespace sigprep
