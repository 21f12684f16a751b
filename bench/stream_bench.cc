// Cost per sample of the live stream: window 50, shift 1 (a window after
// every sample), samples pushed in chunks of 100 as channel values and as a
// recording's text, and as a 200 Hz source's values resampled to 50 Hz.  The callback only touches each window, as a caller
// that hands it on would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "stream/window_stream.h"

namespace sigprep {
namespace {

constexpr int kRows = 100000;

void touch(void* user, const StreamWindow& window) {
  *static_cast<float*>(user) += window.values[0] + static_cast<float>(window.label);
}

std::unique_ptr<WindowStream> stream_of(int file_type) {
  StreamSettings settings;
  settings.config.file_type = file_type;
  settings.config.window_size = 50;
  settings.config.window_shift = 1;
  std::string error;
  return WindowStream::make(settings, &error);
}

void BM_PushValues(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::vector<double> values(6 * kRows);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 977) * 0.013;
  auto stream = stream_of(2);
  const LabelSpan span{1000, 1200, 1};
  float sink = 0;
  for (auto _ : state) {
    stream->reset();
    stream->set_spans(&span, 1);
    for (std::size_t at = 0; at < kRows; at += chunk)
      stream->push_values(values.data() + 6 * at, std::min(chunk, kRows - at), touch, &sink);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PushValues)->Arg(100)->Arg(1);

// The KFall layout's window of 50, shift 1, over sources at `rates`
// brought to 50 Hz.
StreamSettings resampled_to_50(std::vector<double> rates) {
  StreamSettings settings;
  settings.config.file_type = 2;
  settings.config.window_size = 50;
  settings.config.window_shift = 1;
  settings.rate_change.active = true;
  settings.rate_change.rate = 50;
  settings.rate_change.source_rates = std::move(rates);
  return settings;
}

// A source at 200 Hz brought to 50 Hz (65 taps) before the window of 50
// rows, shift 1: a window every 4 source samples.  Per source sample.
void BM_PushResampled(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::vector<double> values(6 * kRows);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 977) * 0.013;
  StreamSettings settings = resampled_to_50({200});
  std::string error;
  auto stream = WindowStream::make(settings, &error);
  float sink = 0;
  for (auto _ : state) {
    stream->reset();
    for (std::size_t at = 0; at < kRows; at += chunk)
      stream->push_timed(values.data() + 6 * at, nullptr, std::min(chunk, kRows - at), touch, &sink);
    stream->end_samples(touch, &sink);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PushResampled)->Arg(100)->Arg(1);

// A phone: accelerometer at 100 Hz (factor 2) and gyroscope at 200 Hz
// (factor 4) on clocks of their own, brought to 50 Hz, pushed in turn in
// batches of `chunk` gyroscope samples.  Per gyroscope sample.
void BM_PushSensors(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::vector<double> acc(3 * kRows / 2), gyro(3 * kRows), acc_t(kRows / 2), gyro_t(kRows);
  for (std::size_t i = 0; i < gyro.size(); ++i) gyro[i] = static_cast<double>(i % 977) * 0.013;
  for (std::size_t i = 0; i < acc.size(); ++i) acc[i] = static_cast<double>(i % 331) * 0.007;
  for (std::size_t i = 0; i < kRows; ++i) gyro_t[i] = 0.002 + static_cast<double>(i) / 200.0;
  for (std::size_t i = 0; i < kRows / 2; ++i) acc_t[i] = static_cast<double>(i) / 100.0;
  StreamSettings settings = resampled_to_50({100, 200});
  settings.rate_change.sensor_rates[kSensorAcc] = 100;
  settings.rate_change.sensor_rates[kSensorGyro] = 200;
  std::string error;
  auto stream = WindowStream::make(settings, &error);
  float sink = 0;
  for (auto _ : state) {
    stream->reset();
    for (std::size_t at = 0; at < kRows; at += chunk) {
      const std::size_t n = std::min(chunk, kRows - at);
      stream->push_sensor(kSensorGyro, &gyro[3 * at], &gyro_t[at], n, touch, &sink);
      const std::size_t a = at / 2, m = std::min((n + 1) / 2, kRows / 2 - a);
      stream->push_sensor(kSensorAcc, &acc[3 * a], &acc_t[a], m, touch, &sink);
    }
    stream->end_samples(touch, &sink);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PushSensors)->Arg(100)->Arg(2);

// The recording's text in chunks of 100 lines, each round a new recording
// (with `span` set when given).
void push_lines_by_100(benchmark::State& state, WindowStream& stream, const std::string& text,
                       const std::vector<std::size_t>& line_ends, const LabelSpan* span) {
  float sink = 0;
  for (auto _ : state) {
    stream.reset();
    if (span != nullptr) stream.set_spans(span, 1);
    std::size_t at = 0;
    for (std::size_t r = 99; r < line_ends.size(); r += 100) {
      stream.push_text(text.data() + at, line_ends[r] - at, touch, &sink);
      at = line_ends[r];
    }
    stream.end_text(touch, &sink);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_PushText(benchmark::State& state) {
  std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  std::vector<std::size_t> line_ends;
  for (int r = 0; r < kRows; ++r) {
    char line[200];
    std::snprintf(line, sizeof line, "%.2f,%d,%.3f,%.3f,%.3f,%.4f,%.4f,%.4f\n", r / 100.0, r,
                  0.01 * (r % 97), -0.98 + 0.001 * (r % 13), 0.2, 1.5 * (r % 7), -3.25, 0.125 * (r % 11));
    text += line;
    line_ends.push_back(text.size());
  }
  auto stream = stream_of(2);
  push_lines_by_100(state, *stream, text, line_ends, nullptr);
}
BENCHMARK(BM_PushText);

// FILE_TYPE 3: columns placed by the header's names, m/s2 and rad/s
// converted, under FALL_TRIAL_REST drop with an event set.
void BM_PushColumnText(benchmark::State& state) {
  std::string text = "time,gz,ax,ay,az,gx,gy\n";
  std::vector<std::size_t> line_ends;
  for (int r = 0; r < kRows; ++r) {
    char line[200];
    std::snprintf(line, sizeof line, "%.2f,%.4f,%.3f,%.3f,%.3f,%.4f,%.4f\n", r / 100.0,
                  0.125 * (r % 11), 0.1 * (r % 97), -9.8 + 0.01 * (r % 13), 2.0, 0.03 * (r % 7),
                  -0.05);
    text += line;
    line_ends.push_back(text.size());
  }
  StreamSettings settings;
  settings.config.file_type = 3;
  settings.config.columns = {"ax", "ay", "az", "gx", "gy", "gz"};
  settings.config.acc_unit = AccUnit::kMetresPerSecond2;
  settings.config.gyro_unit = GyroUnit::kRadiansPerSecond;
  settings.config.fall_trial_rest = FallTrialRest::kDrop;
  settings.config.window_size = 50;
  settings.config.window_shift = 1;
  settings.config.ytrain_threshold = 20;
  std::string error;
  auto stream = WindowStream::make(settings, &error);
  const LabelSpan span{1000, kSpanToEnd, 1};  // the windows before it are dropped
  push_lines_by_100(state, *stream, text, line_ends, &span);
}
BENCHMARK(BM_PushColumnText);

}  // namespace
}  // namespace sigprep
