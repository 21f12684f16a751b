// After a stream is made and has seen its longest line and its events,
// pushing samples allocates nothing, through a rate change too: every new and malloc'ed block of this
// program is counted, and two million samples through a window of 50 (as
// values and as text, in chunks of every size, recordings one after
// another) add none; nor do the rows of a FILE_TYPE 3 recording once its
// header is read.  A program of its own, so that counting every
// allocation touches no other test.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "stream/window_stream.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

long windows = 0;
void count(void*, const sigprep::StreamWindow&) { ++windows; }

}  // namespace

int main() {
  sigprep::StreamSettings settings;
  settings.config.file_type = 2;
  settings.config.window_size = 50;
  settings.config.window_shift = 1;
  settings.config.ytrain_threshold = 20;
  settings.config.label_rule = sigprep::LabelRule::kMajority;  // labels through every span
  settings.normalise = true;
  std::string error;
  std::unique_ptr<sigprep::WindowStream> stream = sigprep::WindowStream::make(settings, &error);
  if (!stream) {
    std::printf("not made: %s\n", error.c_str());
    return 1;
  }
  const int rows = 200000;
  std::vector<double> values(6 * rows);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 1013) * 0.01;
  std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  for (int r = 0; r < rows; ++r) {
    char line[128];
    std::snprintf(line, sizeof line, "%.2f,%d,%.3f,-0.98,0.2,%d.5,-3.25,0.125\n", r / 100.0, r,
                  0.001 * (r % 97), r % 7);
    text += line;
  }
  const sigprep::LabelSpan spans[2] = {{100, 400, 1}, {5000, sigprep::kSpanToEnd, 1}};
  // Warm up: the longest line once, the events once (their room is kept).
  stream->set_spans(spans, 2);
  stream->push_text(text.data(), text.size() / 100, count, nullptr);
  stream->reset();

  const long before = allocations.load();
  const std::size_t chunks[] = {1, 7, 100, 4096, static_cast<std::size_t>(rows)};
  for (std::size_t chunk : chunks) {
    stream->reset();
    stream->set_spans(spans, 2);
    for (std::size_t at = 0; at < static_cast<std::size_t>(rows); at += chunk)
      stream->push_values(values.data() + 6 * at, std::min(chunk, rows - at), count, nullptr);
    stream->reset();
    stream->set_spans(spans, 2);
    const std::size_t bytes = chunk * 37;
    for (std::size_t at = 0; at < text.size(); at += bytes)
      stream->push_text(text.data() + at, std::min(bytes, text.size() - at), count, nullptr);
    stream->end_text(count, nullptr);
  }
  const long added_plain = allocations.load() - before;
  // A source at 200 Hz brought to 50 Hz, with and without its times.
  sigprep::StreamSettings resampled = settings;
  resampled.rate_change.active = true;
  resampled.rate_change.rate = 50;
  resampled.rate_change.source_rates = {200};
  std::unique_ptr<sigprep::WindowStream> rate_stream;
  std::vector<double> times(rows);
  for (int r = 0; r < rows; ++r) times[r] = r / 200.0;
  // The same source as an accelerometer and a gyroscope on clocks of their
  // own (the gyroscope 3 ms late), pushed below sensor by sensor in turn.
  std::vector<double> acc(3 * static_cast<std::size_t>(rows)), gyro(acc.size()),
      gyro_times(times);
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < 3; ++k) {
      acc[3 * r + k] = values[6 * r + k];
      gyro[3 * r + k] = values[6 * r + 3 + k];
    }
    gyro_times[r] += 0.003;
  }
  const long before_rate = allocations.load();
  rate_stream = sigprep::WindowStream::make(resampled, &error);
  if (!rate_stream) {
    std::printf("not made: %s\n", error.c_str());
    return 1;
  }
  rate_stream->set_spans(spans, 2);
  const long made = allocations.load();
  for (std::size_t chunk : chunks) {
    rate_stream->reset();
    rate_stream->set_spans(spans, 2);
    for (std::size_t at = 0; at < static_cast<std::size_t>(rows); at += chunk)
      rate_stream->push_timed(values.data() + 6 * at, chunk % 2 ? times.data() + at : nullptr,
                              std::min(chunk, rows - at), count, nullptr);
    rate_stream->end_samples(count, nullptr);
  }
  for (std::size_t chunk : chunks) {
    rate_stream->reset();
    rate_stream->set_spans(spans, 2);
    const std::size_t step = std::min<std::size_t>(chunk, sigprep::kSensorLagSamples / 2);
    for (std::size_t at = 0; at < static_cast<std::size_t>(rows); at += step) {
      const std::size_t n = std::min(step, rows - at);
      if (rate_stream->push_sensor(sigprep::kSensorAcc, acc.data() + 3 * at, times.data() + at, n,
                                   count, nullptr) != sigprep::SensorPush::kOk ||
          rate_stream->push_sensor(sigprep::kSensorGyro, gyro.data() + 3 * at,
                                   gyro_times.data() + at, n, count, nullptr) !=
              sigprep::SensorPush::kOk) {
        std::printf("a sensor was refused in batches of %zu\n", step);
        return 1;
      }
    }
    rate_stream->end_samples(count, nullptr);
  }
  std::printf("rate change: %ld allocations to make the stream\n", made - before_rate);
  const long added = allocations.load() - made + added_plain;
  std::printf("%ld windows, %ld allocations while pushing\n", windows, added);

  // FILE_TYPE 3 by header names, in m/s2 and rad/s, under FALL_TRIAL_REST
  // drop: a recording's header is read once (that may allocate, as a new
  // recording may), its rows then allocate nothing.
  settings.config.file_type = 3;
  settings.config.columns = sigprep::split_class_names("ax,ay,az,gx,gy,gz");
  settings.config.acc_unit = sigprep::AccUnit::kMetresPerSecond2;
  settings.config.gyro_unit = sigprep::GyroUnit::kRadiansPerSecond;
  settings.config.fall_trial_rest = sigprep::FallTrialRest::kDrop;
  std::unique_ptr<sigprep::WindowStream> columns = sigprep::WindowStream::make(settings, &error);
  if (!columns) {
    std::printf("not made: %s\n", error.c_str());
    return 1;
  }
  std::string column_text;
  for (int r = 0; r < rows; ++r) {
    char line[128];
    std::snprintf(line, sizeof line, "%d,%.3f,9.5,0.2,%d.5,-3.25,0.125,x\n", r,
                  0.001 * (r % 97), r % 7);
    column_text += line;
  }
  const std::string header = "t,ax,ay,az,gx,gy,gz,note\n";
  // The event from row 3000 on (the first alone labels under event labels):
  // the windows before it are the rest of the fall trial, left out.
  const sigprep::LabelSpan event{3000, sigprep::kSpanToEnd, 1};
  columns->set_spans(&event, 1);
  columns->push_text(header.data(), header.size(), count, nullptr);
  columns->push_text(column_text.data(), column_text.size() / 100, count, nullptr);
  const long windows_before = windows;
  const long column_before = allocations.load();
  for (std::size_t chunk : chunks) {
    const std::size_t bytes = chunk * 37;
    for (std::size_t at = 0; at < column_text.size(); at += bytes)
      columns->push_text(column_text.data() + at, std::min(bytes, column_text.size() - at), count,
                         nullptr);
    for (std::size_t at = 0; at < static_cast<std::size_t>(rows); at += chunk)
      columns->push_values(values.data() + 6 * at, std::min(chunk, rows - at), count, nullptr);
  }
  const long column_added = allocations.load() - column_before;
  std::printf("FILE_TYPE 3: %ld windows, %ld allocations while pushing\n",
              windows - windows_before, column_added);
  return added == 0 && column_added == 0 && windows > 0 && windows > windows_before ? 0 : 1;
}
