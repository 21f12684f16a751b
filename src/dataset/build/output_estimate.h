// The size of a build's output, told before it is written when it is large.
//
// A build at a small WINDOW_SHIFT writes each row about WINDOW_SIZE /
// WINDOW_SHIFT times: a corpus of a gigabyte of text at window 50, shift 1
// becomes tens of gigabytes of windows.  Before the first window is written
// the build estimates its window and label bytes from the recordings it
// will read (their sizes, the bytes of a line in the first few of them), the
// window and the shift, and warns once on standard error when they pass
// kLargeOutputBytes.  The estimate is of every window cut: label modes,
// LABEL_PARTIAL drop and FALL_TRIAL_REST drop write fewer, BLOCK_REPEAT_COUNT
// more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "dataset/labels/label_mode.h"

namespace sigprep {

// Output beyond which a build says so before it starts: 2 GB.
inline constexpr std::int64_t kLargeOutputBytes = 2'000'000'000;

// Recordings whose first lines are read to learn the bytes of a line.
inline constexpr int kSampledRecordings = 8;
inline constexpr std::int64_t kSampledBytes = 64 * 1024;

class OutputEstimate {
 public:
  explicit OutputEstimate(const BuildConfig& config) : config_(config) {}

  // A recording the build will read, each window of which is written
  // `copies` times (its file repeat count; 0 or less: none).  A file that
  // cannot be sized adds nothing.
  void add(const std::string& path, int copies);

  // The same from the size and the sample already known (for tests).
  void add_size(std::int64_t size, int copies) { recordings_.push_back({size, copies}); }
  void add_sample(std::int64_t bytes, std::int64_t lines) {
    sampled_bytes_ += bytes;
    sampled_lines_ += lines;
  }

  std::int64_t recordings() const { return static_cast<std::int64_t>(recordings_.size()); }
  std::int64_t recording_bytes() const;
  // Windows (every copy) and their window and label bytes at `shift`.
  std::int64_t windows(int shift) const;
  std::int64_t output_bytes(int shift) const;

  // Warns once when the output passes kLargeOutputBytes; a build that
  // writes label-1 windows alone (-l1, -r1, ...) is not warned about, as
  // most of its windows are not written.
  void report(LabelMode label_mode) const;

 private:
  struct Recording {
    std::int64_t size;
    int copies;
  };
  BuildConfig config_;
  std::vector<Recording> recordings_;
  int sampled_ = 0;
  std::int64_t sampled_bytes_ = 0;
  std::int64_t sampled_lines_ = 0;
};

// The estimate of the recordings a list file names (each line's file
// repeat count, or the configured one), and of the files a folder search
// finds; then reported.
void report_list_output(const BuildConfig& config, const std::string& list_path,
                        LabelMode label_mode);
void report_search_output(const BuildConfig& config, const std::vector<std::string>& folders,
                          const std::vector<std::string>& selectors,
                          const std::vector<int>& copies, LabelMode label_mode);

}  // namespace sigprep
