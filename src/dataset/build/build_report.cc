/*
 * Keeps one process-wide tally of a build in a function-local static and reports it as warnings, a
 * throttled progress line and a closing summary. begin_build resets the tally. Each recording then
 * runs from recording_begun through windows_written, windows_dropped and cause setters to either
 * recording_windowed or recording_skipped. The recording's counts wait in pending fields until
 * that last call, which folds them into the totals or discards them. end_build prints the summary.
 */
#include "dataset/build/build_report.h"

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "config/config_check.h"
#include "dataset/format/dataset_format.h"
#include "platform/platform.h"
#include "util/diagnostics.h"

namespace sigprep {

namespace {

using Clock = std::chrono::steady_clock;

// A person can read a few updates a second; more only cost time.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// Why the recording in progress would be skipped; kOther is the default and is counted as "other".
enum class Cause { kOther, kNotOpened, kTooShort };

// The pending counts keep a recording's windows out of the totals until it is known to be
// windowed, so a skipped recording adds nothing.
struct Build {
  BuildTotals totals;
  // window_size * row_bytes_of(config) + kLabelBytes, or 0 when WINDOW_SIZE is not positive, so
  // that no bytes are counted then.
  std::int64_t row_bytes = 0;  // bytes of one window and its label
  Clock::time_point started;
  Clock::time_point last_progress;
  bool progress = false;
  // The recording in progress.
  std::int64_t pending_label0 = 0;
  std::int64_t pending_label1 = 0;
  std::int64_t pending_dropped = 0;
  Cause cause = Cause::kOther;
};

// Created on first use; the whole file shares this one instance, so one build is tallied at a
// time.
Build& build() {
  static Build b;
  return b;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns unless 250 ms have passed since the last update. The pending windows of the recording in
// progress are counted as written, so the MB figure moves before the recording ends.
void update_progress() {
  Build& b = build();
  const Clock::time_point now = Clock::now();
  if (now - b.last_progress < kProgressInterval) return;
  b.last_progress = now;
  show_progress(format_progress(b.totals, (b.pending_label0 + b.pending_label1) * b.row_bytes,
                                seconds_since(b.started)));
}

// Only exactly 1 takes the singular; 0 reads "0 windows".
const char* plural(std::int64_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

}  // namespace

// Must come before any recording callback, since it wipes totals, pending counts and the clock.
// window_size is widened to 64 bits before the multiplications, so a large WINDOW_SIZE cannot
// overflow int when tested against UINT32_MAX.
void begin_build(const BuildConfig& config, const ThresholdLine& threshold) {
  Build& b = build();
  b = Build{};
  b.started = Clock::now();
  b.last_progress = b.started;
  b.progress = stderr_is_terminal();
  b.totals.drop = config.label_partial == LabelPartial::kDrop;
  b.totals.rest_drop = config.fall_trial_rest == FallTrialRest::kDrop;
  b.totals.class_labels = config.labels == LabelKind::kClass;
  const std::int64_t window_size = config.window_size;
  b.row_bytes = window_size > 0 ? window_size * row_bytes_of(config) + kLabelBytes : 0;
  if (window_size <= 0) {
    warn("window size",
         "WINDOW_SIZE is %d: a window needs 1 row or more, so no recording can be "
         "windowed; set WINDOW_SIZE in sigprep.cnf",
         config.window_size);
  } else if (window_size * row_bytes_of(config) > std::int64_t{UINT32_MAX}) {
    warn("window size",
         "WINDOW_SIZE is %d: one window would take more than 4 GiB, so no recording can be "
         "windowed; set a smaller WINDOW_SIZE in sigprep.cnf",
         config.window_size);
  }
  check_threshold_fits_window(config, threshold);
}

void end_build() {
  finish_diagnostics();  // the "and N more" lines before the summary
  inform("%s", format_summary(build().totals, seconds_since(build().started)).c_str());
}

const BuildTotals& build_totals() { return build().totals; }

// The summary is built into 480 bytes; when LABEL_PARTIAL or FALL_TRIAL_REST drop is set, the same
// buffer is reused for the suffix naming which rule left windows out, e.g. with only rest_drop set
// the suffix ends "(FALL_TRIAL_REST drop)".
std::string format_summary(const BuildTotals& t, double seconds) {
  const std::int64_t skipped = t.skipped_not_opened + t.skipped_too_short + t.skipped_other;
  const std::int64_t windows = t.windows_label0 + t.windows_label1;
  char text[480];
  std::snprintf(text, sizeof text,
                "%" PRId64 " %s windowed, %" PRId64 " %s written (%" PRId64 " labelled 0, %" PRId64
                " labelled %s), %" PRId64 " %s with an event but no window labelled %s, %" PRId64
                " %s skipped (%" PRId64 " not opened, %" PRId64 " too short, %" PRId64
                " other), %" PRId64 " bytes written, %.2f s",
                t.recordings_windowed, plural(t.recordings_windowed, "recording", "recordings"),
                windows, plural(windows, "window", "windows"), t.windows_label0, t.windows_label1,
                t.class_labels ? "with a class" : "1", t.event_unlabelled,
                plural(t.event_unlabelled, "recording", "recordings"),
                t.class_labels ? "with its class" : "1", skipped,
                plural(skipped, "recording", "recordings"), t.skipped_not_opened,
                t.skipped_too_short, t.skipped_other, t.bytes_written, seconds);
  std::string summary = text;
  if (t.drop || t.rest_drop) {
    const char* why =
        !t.rest_drop ? "for sharing rows with an event without meeting the label rule "
                       "(LABEL_PARTIAL drop)"
        : !t.drop    ? "as the rest of recordings with an event (FALL_TRIAL_REST drop)"
                     : "for sharing rows with an event without meeting the label rule "
                       "(LABEL_PARTIAL drop) or as the rest of recordings with an event "
                       "(FALL_TRIAL_REST drop)";
    std::snprintf(text, sizeof text, "; %" PRId64 " %s left out %s", t.windows_dropped,
                  plural(t.windows_dropped, "window", "windows"), why);
    summary += text;
  }
  return summary;
}

// Megabytes are 1e6 bytes. The rate is 0 until some time has passed, so a zero divisor never
// occurs; 5 MB written after 2 s shows 2.5 MB/s.
std::string format_progress(const BuildTotals& t, std::int64_t bytes_pending, double seconds) {
  const double read_mb = static_cast<double>(t.bytes_read) / 1e6;
  const double written_mb = static_cast<double>(t.bytes_written + bytes_pending) / 1e6;
  char text[200];
  std::snprintf(text, sizeof text, "%" PRId64 " %s, %.1f MB read, %.1f MB written (%.1f MB/s)",
                t.recordings_windowed, plural(t.recordings_windowed, "recording", "recordings"),
                read_mb, written_mb, seconds > 0 ? written_mb / seconds : 0.0);
  return text;
}

// Clears the previous recording's pending counts and cause, so neither carries over.
void recording_begun() {
  Build& b = build();
  ++b.totals.recordings_begun;
  b.pending_label0 = b.pending_label1 = b.pending_dropped = 0;
  b.cause = Cause::kOther;
}

void windows_dropped(std::int64_t copies) { build().pending_dropped += copies; }

void windows_written(int label, std::int64_t copies) {
  Build& b = build();
  (label == 1 ? b.pending_label1 : b.pending_label0) += copies;
  // Called for every block written, so the line moves while one long
  // recording is written, not only between recordings.
  if (b.progress) update_progress();
}

// The cause makes a later recording_skipped count this recording as not opened.
void recording_not_opened(const std::string& path, int error) {
  build().cause = Cause::kNotOpened;
  // A folder is refused by the reader, whatever the OS would say.
  const std::string reason =
      path_kind(path) == PathKind::kFolder ? "it is a folder" : error_text(error);
  warn("recording not opened", "%s: recording not opened (%s); it is skipped", path.c_str(),
       reason.c_str());
}

// Sets the cause back to kOther, so a recording read only in part is counted as "other".
void recording_not_read(const std::string& path, int error) {
  build().cause = Cause::kOther;
  warn("recording not read", "%s: recording not read to its end (%s); it is skipped", path.c_str(),
       error_text(error).c_str());
}

// Only the cause is set and no warning is given; recording_skipped does the counting.
void recording_too_short() { build().cause = Cause::kTooShort; }

void event_labelled_no_window() { ++build().totals.event_unlabelled; }

// bytes_read is gathered only while progress is shown, since the file's size is looked up only
// then; without a terminal on standard error it stays 0.
void recording_windowed(const std::string& path) {
  Build& b = build();
  b.totals.recordings_windowed += 1;
  b.totals.windows_label0 += b.pending_label0;
  b.totals.windows_label1 += b.pending_label1;
  b.totals.windows_dropped += b.pending_dropped;
  b.pending_dropped = 0;
  b.totals.bytes_written += (b.pending_label0 + b.pending_label1) * b.row_bytes;
  b.pending_label0 = b.pending_label1 = 0;
  if (!b.progress) return;
  std::int64_t size = 0;
  if (file_size(path, &size) == 0) b.totals.bytes_read += size;
  update_progress();
}

// The last cause set picks the counter; the pending windows are discarded, and the cause is reset
// for the next recording.
void recording_skipped() {
  Build& b = build();
  switch (b.cause) {
    case Cause::kNotOpened:
      ++b.totals.skipped_not_opened;
      break;
    case Cause::kTooShort:
      ++b.totals.skipped_too_short;
      break;
    case Cause::kOther:
      ++b.totals.skipped_other;
      break;
  }
  b.pending_label0 = b.pending_label1 = b.pending_dropped = 0;
  b.cause = Cause::kOther;
}

}  // namespace sigprep
