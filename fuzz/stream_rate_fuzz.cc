// The stream's push path through a rate change, on arbitrary clocks, values
// and chunk sizes.  Input: 5 bytes of settings (output rate, source rate,
// window size, shift, chunk seed), then samples of 1 byte of clock (a step
// forward of 1 to 239 ms, a repeat, or a step back) and 6 raw doubles
// (any bits: NaN and infinities included).  Checks: the windows pushed with
// their times in those chunks, and again without times on a regular clock,
// are bit for bit the windows of the resampler's rows made in one piece,
// each rounded to float32 and windowed every shift rows.  Then the first
// three values as an accelerometer and the last three, of the samples whose
// clock byte is odd and on a clock shifted by up to 8 ms, as a gyroscope,
// pushed apart in interleaved chunks: their windows are those of each
// sensor resampled in one piece from the later first sample up to the
// earlier latest one (+ 1e-9 s), rows paired.
#include <algorithm>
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

// One sensor's samples: times and three values each.
struct Sensor {
  std::vector<double> t, x;
};

void keep_three(void* user, double, const double* row) {
  auto* rows = static_cast<std::vector<double>*>(user);
  rows->insert(rows->end(), row, row + 3);
}

// The two sensors pushed apart, in chunks, the one whose next sample is
// older first; then their windows made offline, compared.
void check_sensors(const sigprep::StreamSettings& settings, const Sensor (&sensors)[2],
                   Chunks chunks) {
  std::string error;
  auto stream = sigprep::WindowStream::make(settings, &error);
  FUZZ_CHECK(stream != nullptr);
  Out out{settings.config.window_size, {}};
  std::size_t at[2] = {0, 0};
  while (at[0] < sensors[0].t.size() || at[1] < sensors[1].t.size()) {
    const int s = at[1] >= sensors[1].t.size() ||
                          (at[0] < sensors[0].t.size() && sensors[0].t[at[0]] <= sensors[1].t[at[1]])
                      ? 0
                      : 1;
    const std::size_t k = chunks.next(sensors[s].t.size() - at[s]);
    FUZZ_CHECK(stream->push_sensor(s, sensors[s].x.data() + 3 * at[s], sensors[s].t.data() + at[s],
                                   k, collect, &out) == sigprep::SensorPush::kOk);
    at[s] += k;
  }
  stream->end_samples(collect, &out);

  std::vector<float> rows;
  if (!sensors[0].t.empty() && !sensors[1].t.empty()) {
    double start = sensors[0].t.front(), end = 0;
    for (int s = 0; s < 2; ++s) {
      double latest = sensors[s].t.front();
      for (double t : sensors[s].t) latest = t > latest ? t : latest;
      start = sensors[s].t.front() > start ? sensors[s].t.front() : start;
      end = s == 0 || latest < end ? latest : end;
    }
    std::vector<double> each[2];
    for (int s = 0; s < 2; ++s) {
      auto r = sigprep::Resampler::make(settings.rate_change.rate, 3,
                                        settings.rate_change.sensor_rates[s], start, &error);
      FUZZ_CHECK(r != nullptr);
      for (std::size_t i = 0; i < sensors[s].t.size(); ++i)
        if (sensors[s].t[i] <= end + 1e-9) r->push_one(sensors[s].t[i], &sensors[s].x[3 * i], keep_three, &each[s]);
      r->flush(keep_three, &each[s]);
    }
    const std::size_t n = std::min(each[0].size(), each[1].size()) / 3;
    for (std::size_t k = 0; k < n; ++k)
      for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 3; ++c) rows.push_back(static_cast<float>(each[s][3 * k + c]));
  }
  const std::vector<float> want =
      windows_of(rows, settings.config.window_size, settings.config.window_shift);
  FUZZ_CHECK(out.values.size() == want.size() &&
             (want.empty() ||
              std::memcmp(out.values.data(), want.data(), want.size() * sizeof(float)) == 0));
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

  Sensor sensors[2];
  const double lag = (data[4] % 17 - 8) * 1e-3;
  for (std::size_t i = 0, at = 5; i < times.size(); ++i, at += 49) {
    sensors[0].t.push_back(times[i]);
    sensors[0].x.insert(sensors[0].x.end(), &values[6 * i], &values[6 * i + 3]);
    if (data[at] & 1) {
      sensors[1].t.push_back(times[i] + lag);
      sensors[1].x.insert(sensors[1].x.end(), &values[6 * i + 3], &values[6 * i + 6]);
    }
  }
  settings.rate_change.sensor_rates[0] = source_rate;
  settings.rate_change.sensor_rates[1] = kSources[(data[1] + 3) % 8] > 0 ? kSources[(data[1] + 3) % 8]
                                                                        : settings.rate_change.rate;
  if (times.size() < sigprep::kSensorLagSamples) check_sensors(settings, sensors, chunks);
  return 0;
}
