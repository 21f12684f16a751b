// The rate change of a live stream: samples at the source's own rate put on
// the dataset's grid exactly as `sigprep-dataset import` put its recordings
// (signal/resampler.h), before they are windowed.
//
// A preprocessing file records it as "rate_change" (null when the import
// kept the source's rate):
//
//   "sample_rate_hz": 50.0,
//   "rate_change": {"method": "interpolate-lowpass", "window": "blackman",
//                   "cutoff": 0.4, "half_taps_per_factor": 8, "rate_hz": 50.0,
//                   "source_rates_hz": [200.0], "factors": [4], "taps": [65], ...}
//
// The filter follows from the output rate and the source's rate; the other
// keys say which filter that is, and a file of another filter is refused.
// The live source's rate is the one the dataset's recordings had (when they
// all had one) or the one given when the stream is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "signal/resampler.h"

namespace sigprep {

inline constexpr char kRateChangeMethod[] = "interpolate-lowpass";

struct RateChange {
  bool active = false;               // the recordings were imported at another rate
  double rate = 0;                   // the dataset's rate, Hz (0: not recorded)
  std::vector<double> source_rates;  // the rates the recordings were imported from
  double source_rate = 0;            // the live source's, Hz; 0: the recordings' only one
  // A source whose accelerometer and gyroscope have their own clocks: each
  // one's rate, Hz (0: source_rate, else the recordings' only one).
  double sensor_rates[2] = {0, 0};
};

// Reads "sample_rate_hz" and "rate_change" of a preprocessing file.
// Returns 0, or -1 with *error saying what is wrong with them.
int rate_change_of_prep(const nlohmann::json& prep, RateChange* change, std::string* error);

// The samples of a live source, resampled: each row on the dataset's grid
// goes to `fn` as float64 values, in the order they are made.
class RateStage {
 public:
  // nullptr with *error set when the source's rate is ambiguous (recordings
  // from several rates and none given) or cannot be resampled.
  static std::unique_ptr<RateStage> make(const RateChange& change, int channels,
                                         std::string* error);

  // `rows` samples of `channels` values; `times` in seconds (rising), or
  // nullptr for samples k / source_rate (k counted from the recording's first).
  void push(const double* values, const double* times, std::size_t rows, ResampledRowFn fn,
            void* user);
  // The source has ended: the rows the filter still held.
  void end(ResampledRowFn fn, void* user);
  void reset();

  double source_rate() const { return source_rate_; }
  double rate() const { return resampler_->rate(); }
  const Resampler& resampler() const { return *resampler_; }

 private:
  std::unique_ptr<Resampler> resampler_;
  double source_rate_ = 0;
  int channels_ = 0;
  std::int64_t samples_ = 0;  // taken since the recording began: the next implied time's k
};

}  // namespace sigprep
