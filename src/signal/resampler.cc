// Compiled with -ffp-contract=off (CMakeLists.txt): a fused multiply-add
// rounds once where numpy rounds twice, and the rows must be numpy's bits.
#include "signal/resampler.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace sigprep {

namespace {

constexpr double kPi = 3.141592653589793;  // the double nearest pi, as Python's math.pi

}  // namespace

std::int64_t rate_factor(double rate, double source_rate) {
  // The same tolerance as the Python side: a measured rate within half a
  // per cent above a multiple of the rate takes that multiple, so that one
  // device's recordings, and its live stream, share one filter.
  constexpr double kRateTolerance = 0.005;
  if (!(source_rate > rate * (1 + kRateTolerance))) return 1;
  const double factor = std::ceil(source_rate / rate - kRateTolerance);
  if (!(factor <= kLargestRateFactor)) return kLargestRateFactor + 1;
  return static_cast<std::int64_t>(factor);
}

void lowpass_taps(int factor, double* taps) {
  const int half = kHalfTapsPerFactor * factor;
  const double cutoff = kRateCutoff / factor;  // cycles per intermediate sample
  const double width = 2 * half + 2;           // the Blackman window's length less one
  for (int m = -half; m <= half; ++m) {
    const double x = 2 * cutoff * m;
    const double sinc = m == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const int n = m + half + 1;  // the window's ends (zeros) are left out
    const double window =
        0.42 - 0.5 * std::cos(2 * kPi * n / width) + 0.08 * std::cos(4 * kPi * n / width);
    taps[m + half] = 2 * cutoff * sinc * window;
  }
  double total = 0.0;
  for (int i = 0; i < 2 * half + 1; ++i) total += taps[i];
  for (int i = 0; i < 2 * half + 1; ++i) taps[i] = taps[i] / total;
}

std::unique_ptr<Resampler> Resampler::make(double rate, int channels, double source_rate,
                                           double start, std::string* error) {
  if (!(rate > 0) || !std::isfinite(rate)) {
    *error = "the output rate must be a number of Hz above 0";
    return nullptr;
  }
  if (channels < 1) {
    *error = "a stream has 1 channel or more";
    return nullptr;
  }
  const std::int64_t factor = rate_factor(rate, source_rate);
  if (factor > kLargestRateFactor) {
    *error = "a source rate of " + std::to_string(source_rate) + " Hz is more than " +
             std::to_string(kLargestRateFactor) + " times the output rate";
    return nullptr;
  }
  std::unique_ptr<Resampler> r(
      new (std::nothrow) Resampler(rate, channels, static_cast<int>(factor), start));
  if (!r) {
    *error = "no memory for the rate change";
    return nullptr;
  }
  const std::size_t width = static_cast<std::size_t>(channels);
  r->last_x_.reset(new (std::nothrow) double[width]);
  r->scratch_.reset(new (std::nothrow) double[width]);
  if (r->factor_ > 1) {
    r->half_ = kHalfTapsPerFactor * r->factor_;
    r->taps_count_ = 2 * r->half_ + 1;
    r->taps_.reset(new (std::nothrow) double[static_cast<std::size_t>(r->taps_count_)]);
    r->ring_.reset(new (std::nothrow) double[2 * static_cast<std::size_t>(r->taps_count_) * width]);
    if (r->taps_ && r->ring_) lowpass_taps(r->factor_, r->taps_.get());
  }
  if (!r->last_x_ || !r->scratch_ || (r->factor_ > 1 && (!r->taps_ || !r->ring_))) {
    *error = "no memory for the rate change";
    return nullptr;
  }
  r->reset();
  return r;
}

Resampler::Resampler(double rate, int channels, int factor, double start)
    : rate_(rate),
      channels_(channels),
      factor_(factor),
      given_start_(start),
      grid_rate_(rate * static_cast<double>(factor)) {}

void Resampler::reset() {
  started_ = !std::isnan(given_start_);
  start_ = started_ ? given_start_ : 0.0;
  have_last_ = false;
  last_t_ = 0;
  next_j_ = 0;
  next_k_ = 0;
  rows_ = 0;
  dropped_ = 0;
}

void Resampler::restart(double start) {
  given_start_ = start;
  reset();
}

void Resampler::push(const double* times, const double* values, std::size_t n, ResampledRowFn fn,
                     void* user) {
  const std::size_t width = static_cast<std::size_t>(channels_);
  for (std::size_t i = 0; i < n; ++i) push_one(times[i], values + i * width, fn, user);
}

void Resampler::push_one(double t, const double* x, ResampledRowFn fn, void* user) {
  // Interpolation needs rising times; of two values for one instant the
  // first is kept.
  if (!std::isfinite(t) || (have_last_ && !(t > last_t_))) {
    ++dropped_;
    return;
  }
  if (!started_) {
    start_ = t;
    started_ = true;
  }
  // Before the first sample there is nothing to its left: it stands for both ends.
  const double t0 = have_last_ ? last_t_ : t;
  const double* x0 = have_last_ ? last_x_.get() : x;
  double* u = scratch_.get();
  for (;;) {
    const double g = start_ + static_cast<double>(next_j_) / grid_rate_;
    if (!(g <= t)) break;
    const double fraction = t > t0 ? (g - t0) / (t - t0) : 0.0;
    if (t == g) {
      std::memcpy(u, x, static_cast<std::size_t>(channels_) * sizeof(double));
    } else {
      for (int c = 0; c < channels_; ++c) u[c] = x0[c] + fraction * (x[c] - x0[c]);
    }
    intermediate(u, fn, user);
  }
  last_t_ = t;
  if (x != last_x_.get())
    std::memcpy(last_x_.get(), x, static_cast<std::size_t>(channels_) * sizeof(double));
  have_last_ = true;
}

void Resampler::intermediate(const double* u, ResampledRowFn fn, void* user) {
  if (factor_ == 1) {
    ++next_j_;
    give(u, fn, user);
    return;
  }
  const std::size_t width = static_cast<std::size_t>(channels_);
  const std::size_t slot = static_cast<std::size_t>(next_j_ % taps_count_);
  std::memcpy(ring_.get() + slot * width, u, width * sizeof(double));
  std::memcpy(ring_.get() + (slot + static_cast<std::size_t>(taps_count_)) * width, u,
              width * sizeof(double));
  ++next_j_;
  // A row is ready once its filter's last intermediate sample is there.
  while (next_k_ * factor_ + half_ <= next_j_ - 1) {
    filter_row(next_k_, false, fn, user);
    ++next_k_;
  }
}

void Resampler::flush(ResampledRowFn fn, void* user) {
  if (factor_ == 1 || next_j_ == 0) return;
  const std::int64_t last_k = (next_j_ - 1) / factor_;
  for (; next_k_ <= last_k; ++next_k_) filter_row(next_k_, true, fn, user);
}

void Resampler::filter_row(std::int64_t k, bool clip_end, ResampledRowFn fn, void* user) {
  const std::size_t width = static_cast<std::size_t>(channels_);
  double* acc = scratch_.get();
  for (std::size_t c = 0; c < width; ++c) acc[c] = 0.0;
  const std::int64_t first = k * factor_ - half_;
  const std::int64_t last_made = next_j_ - 1;
  // Tap by tap in a fixed order, each product rounded before it is added.
  if (first >= 0 && !clip_end) {
    const double* span = ring_.get() + static_cast<std::size_t>(first % taps_count_) * width;
    for (int m = 0; m < taps_count_; ++m) {
      const double w = taps_[m];
      const double* v = span + static_cast<std::size_t>(m) * width;
      for (std::size_t c = 0; c < width; ++c) acc[c] += w * v[c];
    }
  } else {
    // At the ends the first and last intermediate samples are held.
    for (int m = 0; m < taps_count_; ++m) {
      std::int64_t j = first + m;
      if (j < 0) j = 0;
      if (j > last_made) j = last_made;
      const double w = taps_[m];
      const double* v = ring_.get() + static_cast<std::size_t>(j % taps_count_) * width;
      for (std::size_t c = 0; c < width; ++c) acc[c] += w * v[c];
    }
  }
  give(acc, fn, user);
}

void Resampler::give(const double* row, ResampledRowFn fn, void* user) {
  const double time = start_ + static_cast<double>(rows_) / rate_;
  ++rows_;
  if (fn != nullptr) fn(user, time, row);
}

}  // namespace sigprep
