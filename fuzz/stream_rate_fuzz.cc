// The stream's push path through a rate change, on arbitrary clocks, values
// and chunk sizes.  Input: 5 bytes of settings (output rate, source rate,
// window size, shift, chunk seed), then samples of 1 byte of clock (a step
// forward of 1 to 239 ms, a repeat, or a step back) and 6 raw doubles
// (any bits: NaN and infinities included).  Checks: the windows pushed with
// their times in those chunks, and again without times on a regular clock,
// are bit for bit the windows of the resampler's rows made in one piece,
// each rounded to float32 and windowed every shift rows.
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "signal/resampler.h"
#include "stream/window_stream.h"

namespace {

struct Out {
  int window_size;
  std::vector<float> values;
};

void collect(void* user, const sigprep::StreamWindow& window) {
  auto* out = static_cast<Out*>(user);
  out->values.insert(out->values.end(), window.values, window.values + 6 * out->window_size);
}

void keep_row(void* user, double, const double* row) {
  auto* rows = static_cast<std::vector<float>*>(user);
  for (int k = 0; k < 6; ++k) rows->push_back(static_cast<float>(row[k]));
}

struct Chunks {
  unsigned state;
  std::size_t next(std::size_t left) {
    state = state * 1103515245u + 12345u;
    const unsigned r = (state >> 16) & 0x7fff;
    const std::size_t n = (r & 1) ? r % 5 : 1 + r % (left + 1);
    return n < left ? n : left;
  }
};

std::vector<float> windows_of(const std::vector<float>& rows, int size, int shift) {
  std::vector<float> out;
  const std::size_t count = rows.size() / 6;
  for (std::size_t first = 0; first + size <= count; first += shift)
    out.insert(out.end(), rows.begin() + 6 * first, rows.begin() + 6 * (first + size));
  return out;
}

// The windows of the samples pushed in chunks (with `times`, or without).
std::vector<float> streamed(const sigprep::StreamSettings& settings, const std::vector<double>& values,
                            const double* times, Chunks chunks) {
  std::string error;
  auto stream = sigprep::WindowStream::make(settings, &error);
  FUZZ_CHECK(stream != nullptr);
  Out out{settings.config.window_size, {}};
  const std::size_t n = values.size() / 6;
  for (std::size_t at = 0; at < n;) {
    const std::size_t k = chunks.next(n - at);
    stream->push_timed(values.data() + 6 * at, times != nullptr ? times + at : nullptr, k, collect, &out);
    at += k;
  }
  stream->end_samples(collect, &out);
  return out.values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  static const double kRates[] = {50, 25, 100, 20, 40, 200, 30, 7};
  static const double kSources[] = {200, 100, 49.4, 50, 1000, 0, 333.3, 128};
  sigprep::StreamSettings settings;
  sigprep::BuildConfig& c = settings.config;
  c.file_type = 2;
  c.window_size = 1 + data[2] % 12;
  c.window_shift = 1 + data[3] % 5;
  settings.rate_change.active = true;
  settings.rate_change.rate = kRates[data[0] % 8];
  const double source = kSources[data[1] % 8];
  settings.rate_change.source_rates = {source > 0 ? source : settings.rate_change.rate};
  Chunks chunks{data[4]};

  std::vector<double> times, values;
  double now = 0;
  for (std::size_t at = 5; at + 49 <= size; at += 49) {
    const std::uint8_t clock = data[at];
    now += clock < 240 ? (clock + 1) * 1e-3 : clock < 248 ? 0.0 : -(clock - 247) * 1e-3;
    times.push_back(now);
    double v[6];
    std::memcpy(v, data + at + 1, sizeof v);
    values.insert(values.end(), v, v + 6);
  }

  std::string error;
  const double source_rate = settings.rate_change.source_rates[0];
  auto resampler = sigprep::Resampler::make(settings.rate_change.rate, 6, source_rate,
                                            std::numeric_limits<double>::quiet_NaN(), &error);
  FUZZ_CHECK(resampler != nullptr);
  std::vector<float> rows;
  resampler->push(times.data(), values.data(), times.size(), keep_row, &rows);
  resampler->flush(keep_row, &rows);
  {
    const std::vector<float> got = streamed(settings, values, times.data(), chunks);
    const std::vector<float> want = windows_of(rows, c.window_size, c.window_shift);
    FUZZ_CHECK(got.size() == want.size() &&
               (got.empty() || std::memcmp(got.data(), want.data(), got.size() * sizeof(float)) == 0));
  }

  // Samples on the source's own clock, k / source rate.
  std::vector<double> regular(times.size());
  for (std::size_t k = 0; k < regular.size(); ++k) regular[k] = static_cast<double>(k) / source_rate;
  resampler->reset();
  rows.clear();
  resampler->push(regular.data(), values.data(), regular.size(), keep_row, &rows);
  resampler->flush(keep_row, &rows);
  const std::vector<float> got = streamed(settings, values, nullptr, chunks);
  const std::vector<float> want = windows_of(rows, c.window_size, c.window_shift);
  FUZZ_CHECK(got.size() == want.size() &&
             (got.empty() || std::memcmp(got.data(), want.data(), got.size() * sizeof(float)) == 0));
  return 0;
}
