// The C face of WindowStream: status values instead of results, no
// exception leaves it (what the standard library may throw, out of memory,
// becomes SIGPREP_ERROR_MEMORY).
#include "stream/sigprep_stream.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "stream/stream_settings.h"
#include "stream/window_stream.h"

// Wraps a sigprep::WindowStream in an opaque C handle and turns its results and exceptions into
// sigprep_status values. The three create functions funnel into sigprep_stream_create_sensors,
// passing 0.0 for each rate they do not take; it reads the settings, overwrites their rate change
// with the caller's rates and builds the stream. Each push or end call checks its pointers, wraps
// the caller's function and user pointer in a stack Callback handed to forward as user data, and
// runs inside guarded so no exception crosses into C. The static_asserts keep the header's
// constants equal to the library's.
static_assert(SIGPREP_SENSOR_LAG_SAMPLES == sigprep::kSensorLagSamples);
static_assert(SIGPREP_SENSOR_ACC == sigprep::kSensorAcc && SIGPREP_SENSOR_GYRO == sigprep::kSensorGyro);

// The handle C callers hold; create hands one out only after make returned a stream, so its member
// is set in every handle a caller receives, and destroy frees both through the unique_ptr.
struct sigprep_stream {
  std::unique_ptr<sigprep::WindowStream> stream;
};

namespace {

// Pairs the caller's function with its user pointer so forward, which receives one void*, can
// reach both; each push builds one on its own stack, so it lives only for that call.
struct Callback {
  sigprep_window_fn fn;
  void* user;
};

// A null fn discards the window. The C struct takes window.values as it stands, which is why its
// values are valid only during the callback.
void forward(void* user, const sigprep::StreamWindow& window) {
  const auto* callback = static_cast<const Callback*>(user);
  if (callback->fn == nullptr) return;
  const sigprep_window w{window.values, window.label, window.first_row};
  callback->fn(callback->user, &w);
}

// Copies at most message_size - 1 bytes and always ends them with a NUL: with message_size 8 and a
// 20-character reason, 7 bytes and the terminator are written. A null buffer or a size of 0 gets
// nothing.
void tell(const std::string& text, char* message, std::size_t message_size) {
  if (message == nullptr || message_size == 0) return;
  const std::size_t n = text.size() < message_size - 1 ? text.size() : message_size - 1;
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

// Any exception at all, not only a failed allocation, is reported as SIGPREP_ERROR_MEMORY.
template <typename Work>
sigprep_status guarded(Work work) {
  try {
    work();
    return SIGPREP_OK;
  } catch (...) {
    return SIGPREP_ERROR_MEMORY;
  }
}

// A FILE_TYPE 3 recording whose header lacked a named column gives no row.
sigprep_status header_status(const sigprep_stream& stream) {
  // Asked after every text push and end that did not throw, so once header_problem is non-empty
  // each later text call of the recording returns SIGPREP_ERROR_HEADER, though the bytes were
  // taken.
  return stream.stream->header_problem().empty() ? SIGPREP_OK : SIGPREP_ERROR_HEADER;
}

}  // namespace

extern "C" {

sigprep_status sigprep_stream_create(const char* path, sigprep_stream** stream, char* message,
                                     std::size_t message_size) {
  return sigprep_stream_create_at_rate(path, 0.0, stream, message, message_size);
}

sigprep_status sigprep_stream_create_at_rate(const char* path, double source_rate_hz,
                                             sigprep_stream** stream, char* message,
                                             std::size_t message_size) {
  // Both sensor rates 0.0 leave each sensor at source_rate_hz.
  return sigprep_stream_create_sensors(path, source_rate_hz, 0.0, 0.0, stream, message,
                                       message_size);
}

sigprep_status sigprep_stream_create_sensors(const char* path, double source_rate_hz,
                                             double acc_rate_hz, double gyro_rate_hz,
                                             sigprep_stream** stream, char* message,
                                             std::size_t message_size) {
  // No message is written for a null out pointer; *stream is cleared next so every later failure
  // leaves it NULL.
  if (stream == nullptr) return SIGPREP_ERROR_ARGUMENT;
  *stream = nullptr;
  if (path == nullptr) {
    tell("no path given", message, message_size);
    return SIGPREP_ERROR_ARGUMENT;
  }
  try {
    sigprep::StreamSettings settings;
    std::string error;
    std::vector<std::string> warnings;
    if (sigprep::read_stream_settings(path, &settings, &error, &warnings) != 0) {
      tell(error, message, message_size);
      return SIGPREP_ERROR_SETTINGS;
    }
    // The caller's rates overwrite whatever the file set, zeros included; no rate is judged in
    // this file.
    settings.rate_change.source_rate = source_rate_hz;
    settings.rate_change.sensor_rates[sigprep::kSensorAcc] = acc_rate_hz;
    settings.rate_change.sensor_rates[sigprep::kSensorGyro] = gyro_rate_hz;
    // made owns the handle until release, so each early return below frees it.
    std::unique_ptr<sigprep_stream> made(new sigprep_stream);
    made->stream = sigprep::WindowStream::make(settings, &error);
    if (!made->stream) {
      // Unlike the reader's errors, make's are prefixed with the path.
      tell(std::string(path) + ": " + error, message, message_size);
      return SIGPREP_ERROR_SETTINGS;
    }
    // A settings file's warnings, as a build would have told them.
    std::string told;
    // Warnings are joined one per line; with none, told is empty and the caller's message becomes
    // an empty string.
    for (const std::string& warning : warnings) told += (told.empty() ? "" : "\n") + warning;
    tell(told, message, message_size);
    *stream = made.release();
    return SIGPREP_OK;
  } catch (...) {
    tell("no memory for the stream", message, message_size);
    return SIGPREP_ERROR_MEMORY;
  }
}

void sigprep_stream_destroy(sigprep_stream* stream) { delete stream; }

sigprep_status sigprep_stream_push(sigprep_stream* stream, const double* values, std::size_t rows,
                                   sigprep_window_fn fn, void* user) {
  // A stream that takes only sensors pushed apart refuses one-clock pushes; null values pass only
  // with zero rows.
  if (stream == nullptr || (values == nullptr && rows > 0) || stream->stream->sensors_only())
    return SIGPREP_ERROR_ARGUMENT;
  Callback callback{fn, user};
  return guarded([&] { stream->stream->push_values(values, rows, forward, &callback); });
}

sigprep_status sigprep_stream_push_timed(sigprep_stream* stream, const double* values,
                                         const double* times, std::size_t rows,
                                         sigprep_window_fn fn, void* user) {
  if (stream == nullptr || (values == nullptr && rows > 0) || stream->stream->sensors_only())
    return SIGPREP_ERROR_ARGUMENT;
  Callback callback{fn, user};
  return guarded([&] { stream->stream->push_timed(values, times, rows, forward, &callback); });
}

sigprep_status sigprep_stream_push_sensor(sigprep_stream* stream, int sensor,
                                          const double* values, const double* times,
                                          std::size_t rows, sigprep_window_fn fn, void* user) {
  // Unlike push_timed, times are required here; the sensor number is left to push_sensor's result.
  if (stream == nullptr || ((values == nullptr || times == nullptr) && rows > 0))
    return SIGPREP_ERROR_ARGUMENT;
  Callback callback{fn, user};
  sigprep::SensorPush pushed = sigprep::SensorPush::kOk;
  const sigprep_status status = guarded([&] {
    pushed = stream->stream->push_sensor(sensor, values, times, rows, forward,
                                         &callback);
  });
  if (status != SIGPREP_OK) return status;
  // kTooFarAhead becomes SENSOR_LAG; every other result but kOk, such as an unknown sensor or a
  // stream without a rate change, becomes ARGUMENT.
  return pushed == sigprep::SensorPush::kOk            ? SIGPREP_OK
         : pushed == sigprep::SensorPush::kTooFarAhead ? SIGPREP_ERROR_SENSOR_LAG
                                                       : SIGPREP_ERROR_ARGUMENT;
}

sigprep_status sigprep_stream_end(sigprep_stream* stream, sigprep_window_fn fn, void* user) {
  if (stream == nullptr) return SIGPREP_ERROR_ARGUMENT;
  Callback callback{fn, user};
  return guarded([&] { stream->stream->end_samples(forward, &callback); });
}

sigprep_status sigprep_stream_push_text(sigprep_stream* stream, const char* bytes,
                                        std::size_t size, sigprep_window_fn fn, void* user) {
  if (stream == nullptr || (bytes == nullptr && size > 0)) return SIGPREP_ERROR_ARGUMENT;
  Callback callback{fn, user};
  const sigprep_status status =
      guarded([&] { stream->stream->push_text(bytes, size, forward, &callback); });
  // A failure thrown by the push is reported in place of any header problem.
  return status == SIGPREP_OK ? header_status(*stream) : status;
}

sigprep_status sigprep_stream_end_text(sigprep_stream* stream, sigprep_window_fn fn, void* user) {
  if (stream == nullptr) return SIGPREP_ERROR_ARGUMENT;
  Callback callback{fn, user};
  const sigprep_status status = guarded([&] { stream->stream->end_text(forward, &callback); });
  return status == SIGPREP_OK ? header_status(*stream) : status;
}

sigprep_status sigprep_stream_set_spans(sigprep_stream* stream, const sigprep_span* spans,
                                        std::size_t count) {
  if (stream == nullptr || (spans == nullptr && count > 0)) return SIGPREP_ERROR_ARGUMENT;
  return guarded([&] {
    // Count 0 still allocates one element; set_spans is then called with a count of 0.
    std::unique_ptr<sigprep::LabelSpan[]> label_spans(new sigprep::LabelSpan[count > 0 ? count : 1]);
    for (std::size_t i = 0; i < count; ++i)
      label_spans[i] = {spans[i].first_row, spans[i].last_row, spans[i].label};
    stream->stream->set_spans(label_spans.get(), count);
  });
}

sigprep_status sigprep_stream_set_span_file(sigprep_stream* stream, const char* path) {
  if (stream == nullptr || path == nullptr) return SIGPREP_ERROR_ARGUMENT;
  return guarded([&] { stream->stream->set_span_file(path); });
}

sigprep_status sigprep_stream_reset(sigprep_stream* stream) {
  if (stream == nullptr) return SIGPREP_ERROR_ARGUMENT;
  stream->stream->reset();
  return SIGPREP_OK;
}

int sigprep_stream_window_size(const sigprep_stream* stream) {
  return stream != nullptr ? stream->stream->window_size() : 0;
}

int sigprep_stream_channels(const sigprep_stream* stream) {
  return stream != nullptr ? stream->stream->channels() : 0;
}

double sigprep_stream_source_rate(const sigprep_stream* stream) {
  // rate_stage is null without a rate change, so the rate reads 0 then.
  const sigprep::RateStage* rate = stream != nullptr ? stream->stream->rate_stage() : nullptr;
  return rate != nullptr ? rate->source_rate() : 0.0;
}

int64_t sigprep_stream_rows(const sigprep_stream* stream) {
  return stream != nullptr ? stream->stream->rows() : 0;
}

}  // extern "C"
