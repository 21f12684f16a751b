/*
 * Estimates how many bytes of windows a build will write, before it writes any, and warns when
 * that passes kLargeOutputBytes. add sizes each recording and reads the first lines of the first
 * kSampledRecordings non-empty ones to learn the bytes per line. windows turns each size into rows
 * and counts windows as the windowing cuts them. output_bytes prices each window, and report warns
 * and suggests a larger shift. The two free functions feed add from a list file or a folder walk,
 * then call report.
 */
#include "dataset/build/output_estimate.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "dataset/format/dataset_format.h"
#include "platform/platform.h"
#include "util/c_number.h"
#include "util/diagnostics.h"
#include "util/folder_walk.h"
#include "util/line_reader.h"
#include "util/text.h"

namespace sigprep {

namespace {

// A size for a message: "1.6 GB", "2.1 MB", "512 bytes".
std::string size_text(std::int64_t bytes) {
  // Decimal units: 28,000,000 bytes prints as "28.0 MB".
  char text[48];
  if (bytes >= 1'000'000'000) {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  } else if (bytes >= 1'000'000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 " bytes", bytes);
  }
  return text;
}

}  // namespace

void OutputEstimate::add(const std::string& path, int copies) {
  std::int64_t size = 0;
  // A file that cannot be sized is neither counted nor sampled.
  if (file_size(path, &size) != 0) return;
  add_size(size, copies);
  // Empty files still count as recordings but add no sample; sampled_ counts only files that also
  // opened.
  if (sampled_ >= kSampledRecordings || size == 0) return;
  LineReader reader;
  if (reader.open(path) != 0) return;
  ++sampled_;
  char* line;
  std::size_t length;
  std::int64_t bytes = 0, lines = 0;
  // Stops after the line that reaches kSampledBytes, so a sample can pass it by one line.
  while (bytes < kSampledBytes && reader.next(&line, &length)) {
    bytes += static_cast<std::int64_t>(length);
    ++lines;
  }
  add_sample(bytes, lines);
}

std::int64_t OutputEstimate::recording_bytes() const {
  std::int64_t total = 0;
  for (const Recording& r : recordings_) total += r.size;
  return total;
}

std::int64_t OutputEstimate::windows(int shift) const {
  const std::int64_t window_size = config_.window_size;
  // With no sampled line, no window or no positive shift there is nothing to divide by: zero.
  if (sampled_lines_ == 0 || window_size <= 0 || shift <= 0) return 0;
  const double bytes_per_line = static_cast<double>(sampled_bytes_) / sampled_lines_;
  std::int64_t total = 0;
  for (const Recording& r : recordings_) {
    // Rows are truncated: 1,400,000 bytes at 14 bytes a line give 100,000 rows.
    const auto rows = static_cast<std::int64_t>(static_cast<double>(r.size) / bytes_per_line);
    if (rows < window_size || r.copies <= 0) continue;
    // Windows start every `shift` rows while a whole one fits: 100,000 rows, window 50, shift 5
    // give 99,950 / 5 + 1 = 19,991, times the copies.
    total += ((rows - window_size) / shift + 1) * r.copies;
  }
  return total;
}

std::int64_t OutputEstimate::output_bytes(int shift) const {
  const std::int64_t window_size = config_.window_size;
  if (window_size <= 0) return 0;
  // In the test, 50 rows of 24 bytes plus 4 label bytes make a window of 1,204 bytes.
  return windows(shift) * (window_size * row_bytes_of(config_) + kLabelBytes);
}

void OutputEstimate::report(LabelMode label_mode) const {
  if (label_mode == LabelMode::kOnly1) return;
  const int shift = window_shift_in_effect(config_);
  const std::int64_t bytes = output_bytes(shift);
  // Output exactly at the limit is not told.
  if (bytes <= kLargeOutputBytes) return;
  // The shift that brings it under the limit, as a hint.
  int fitting = shift;
  while (fitting < config_.window_size && output_bytes(fitting) > kLargeOutputBytes) ++fitting;
  std::string hint;
  // The search stops at window_size even if still too large, so a shift is hinted only when it
  // fits: 1,999,951 windows at shift 1 become 999,976 at shift 2, about 1.2 GB.
  if (fitting > shift && output_bytes(fitting) <= kLargeOutputBytes) {
    hint = "; WINDOW_SHIFT " + std::to_string(fitting) + " would write about " +
           size_text(output_bytes(fitting));
  }
  warn("large output",
       "this build will write %s %s of windows (%" PRId64 " windows of %d rows at WINDOW_SHIFT "
       "%d, estimated from %" PRId64 " %s of %s)%s",
       label_mode == LabelMode::kBoth ? "about" : "up to about", size_text(bytes).c_str(),
       windows(shift), config_.window_size, shift, recordings(),
       recordings() == 1 ? "recording" : "recordings", size_text(recording_bytes()).c_str(),
       hint.c_str());
}

void report_list_output(const BuildConfig& config, const std::string& list_path,
                        LabelMode label_mode) {
  if (label_mode == LabelMode::kOnly1) return;  // not told: spare the reading
  OutputEstimate estimate(config);
  LineReader reader;
  if (reader.open(list_path) != 0) return;
  char* line;
  std::size_t length;
  ListEntry entry;
  // The path and the file repeat count as a build reads them; the build
  // itself tells what is wrong with a line.
  while (reader.next(&line, &length)) {
    // Lines that do not parse are skipped here.
    if (parse_list_line(line, config, &entry, false) == 0)
      estimate.add(entry.path, entry.file_repeat_count);
  }
  estimate.report(label_mode);
}

void report_search_output(const BuildConfig& config, const std::vector<std::string>& folders,
                          const std::vector<std::string>& selectors,
                          const std::vector<int>& copies, LabelMode label_mode) {
  if (label_mode == LabelMode::kOnly1) return;  // not told: spare the walk
  OutputEstimate estimate(config);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // `copies` and `selectors` are read at each index of `folders`, so none may be shorter.
    const int n = copies[i];
    walk_folder(folders[i], selectors[i].c_str(), true,
                [&](const std::string& path, const std::string&) { estimate.add(path, n); });
  }
  estimate.report(label_mode);
}

}  // namespace sigprep
