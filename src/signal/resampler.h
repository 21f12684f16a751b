// One sensor stream onto a uniform time grid at a chosen rate, sample by
// sample, as sigprep_dataset's importer puts every recording on its grid.
//
// A stream is a run of samples (a time in seconds, `channels` values) whose
// times rise but need not be evenly spaced.  The rows lie at
//
//   t_k = start + k / rate,   k = 0, 1, 2, ...
//
// (start: the first sample's time unless given) and each is made in two
// stages:
//
// 1. Linear interpolation onto an intermediate grid at rate * factor Hz,
//    factor = ceil(source_rate / rate) when the stream's own rate is above
//    `rate`, else 1.  A sample exactly on a grid time is taken as it is.
// 2. For factor > 1, a linear-phase low-pass FIR (windowed sinc, Blackman
//    window, cutoff 0.4 * rate, 16 * factor + 1 taps summing to 1) centred
//    on every factor-th intermediate sample, the first and last
//    intermediate samples held beyond the ends.
//
// Samples whose time is not finite or not after the last sample kept
// (duplicates, steps back) are dropped and counted.  Every value is a
// double, and every operation a plain IEEE one in a fixed order (this file
// is compiled without contraction into fused multiply-adds): the rows are
// bit for bit those of the numpy implementation in the Python package,
// whatever the chunking of the input.  A row is ready once the samples up
// to half the filter past its time have arrived: 8 / rate seconds plus one
// input sample.
//
// Memory is fixed at creation (the filter and two copies of its span of
// intermediate samples); nothing is allocated per sample.  Nothing here
// throws of its own or prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sigprep {

inline constexpr double kRateCutoff = 0.4;        // of the output rate: 80 % of its Nyquist
inline constexpr int kHalfTapsPerFactor = 8;      // half the filter, intermediate samples per factor
inline constexpr int kLargestRateFactor = 4096;   // 65537 taps: far past any sensor

// The filter factor for a stream at `source_rate` Hz brought to `rate` Hz:
// 1 when `source_rate` is not above `rate` (or not a number above 0).
std::int64_t rate_factor(double rate, double source_rate);

// The anti-aliasing filter of a decimation by `factor` (> 1): 16 * factor +
// 1 taps into `taps`, summing to 1 (a sequential sum; sin and cos of the C
// library, as the Python side computes them).
void lowpass_taps(int factor, double* taps);

// One output row: its time and `channels` values, valid during the call.
using ResampledRowFn = void (*)(void* user, double time, const double* row);

class Resampler {
 public:
  // A resampler to `rate` Hz of `channels` values per sample; `source_rate`
  // chooses the filter (0: interpolation only), `start` is row 0's time
  // (NaN: the first sample's).  nullptr with *error set when the rate is not
  // above 0, channels not 1 or more, the factor beyond kLargestRateFactor,
  // or memory lacking.
  static std::unique_ptr<Resampler> make(double rate, int channels, double source_rate,
                                         double start, std::string* error);

  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Feeds `n` samples (times[i], values[i * channels ...]); `fn` receives
  // every row that becomes ready.
  void push(const double* times, const double* values, std::size_t n, ResampledRowFn fn,
            void* user);
  // One sample.
  void push_one(double time, const double* values, ResampledRowFn fn, void* user);
  // The end of the stream: the rows still held back (the last ones see the
  // last intermediate sample held).
  void flush(ResampledRowFn fn, void* user);
  // A new stream with the same settings (start as given at creation).
  void reset();
  // A new stream whose row 0 lies at `start` (NaN: the first sample's).
  void restart(double start);

  double rate() const { return rate_; }
  int channels() const { return channels_; }
  int factor() const { return factor_; }
  int tap_count() const { return taps_count_; }
  const double* taps() const { return taps_.get(); }
  bool started() const { return started_; }
  double start() const { return start_; }
  std::int64_t dropped() const { return dropped_; }
  std::int64_t rows() const { return rows_; }

 private:
  Resampler(double rate, int channels, int factor, double start);
  void intermediate(const double* u, ResampledRowFn fn, void* user);
  void filter_row(std::int64_t k, bool clip_end, ResampledRowFn fn, void* user);
  void give(const double* row, ResampledRowFn fn, void* user);

  double rate_;
  int channels_;
  int factor_;
  int half_ = 0;
  int taps_count_ = 0;
  double given_start_;
  double grid_rate_;  // rate * factor: intermediate samples per second
  std::unique_ptr<double[]> taps_;
  // The last taps_count_ intermediate samples, each stored twice (at slot s
  // and s + taps_count_) so that a filter's span is always contiguous.
  std::unique_ptr<double[]> ring_;
  std::unique_ptr<double[]> last_x_;
  std::unique_ptr<double[]> scratch_;  // an interpolated sample, then a filtered row
  bool started_ = false;
  double start_ = 0;
  bool have_last_ = false;
  double last_t_ = 0;
  std::int64_t next_j_ = 0;  // next intermediate index (also: how many were made)
  std::int64_t next_k_ = 0;  // next output row to filter
  std::int64_t rows_ = 0;
  std::int64_t dropped_ = 0;
};

}  // namespace sigprep
