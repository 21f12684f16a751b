#include "stream/window_stream.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "config/column_map.h"

namespace sigprep {

namespace {

// Rows the store takes beyond the window_size - 1 it may start with: the
// rows a window still needs are moved to its front once per this many rows.
constexpr std::int64_t kStoreRows = 4096;

constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// The count a file type 1 field holding `value` gives: read as text by atoi,
// a fraction is cut toward zero, a number beyond a long saturates and is
// then narrowed to an int; no number (NaN) reads as 0.
std::int32_t count_of(double value) {
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  long long count;
  if (whole >= 9223372036854775807.0) {
    count = LLONG_MAX;
  } else if (whole < -9223372036854775807.0) {
    count = LLONG_MIN;
  } else {
    count = static_cast<long long>(whole);
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(count)));
}

// The rate change of `settings`, when it has one (the imported layout,
// FILE_TYPE 2, is what it makes); a source rate given for a dataset kept at
// its source's rate must be that rate.
int make_rate_stage(const StreamSettings& settings, std::unique_ptr<RateStage>* stage,
                    std::string* error) {
  const RateChange& change = settings.rate_change;
  if (!change.active) {
    if (change.source_rate > 0 && change.source_rate != change.rate) {
      *error = "a source rate of " + std::to_string(change.source_rate) + " Hz was given, but " +
               (change.rate > 0 ? "the dataset's recordings are at " + std::to_string(change.rate) +
                                      " Hz with no rate change to apply"
                                : std::string("the dataset records no rate change to apply"));
      return -1;
    }
    return 0;
  }
  if (settings.config.file_type != 2) {
    *error = "a rate change gives the imported layout, FILE_TYPE 2, not FILE_TYPE " +
             std::to_string(settings.config.file_type);
    return -1;
  }
  // Rates given per sensor serve a source pushed sensor by sensor alone.
  if (!(change.source_rate > 0) && change.source_rates.size() != 1 &&
      change.sensor_rates[0] > 0 && change.sensor_rates[1] > 0)
    return 0;
  *stage = RateStage::make(change, 6, error);
  return *stage ? 0 : -1;
}

// Each sensor's resampler under a rate change: at its rate as given, else
// the source's, else the recordings' only one.
int make_sensor_clocks(const StreamSettings& settings, std::unique_ptr<SensorClocks>* clocks,
                       std::string* error) {
  const RateChange& change = settings.rate_change;
  if (!change.active) return 0;
  const int sensors = 2;  // the six channels: accelerometer, gyroscope
  double rates[kMaxSensors] = {0, 0};
  for (int s = 0; s < sensors; ++s) {
    rates[s] = change.sensor_rates[s] > 0   ? change.sensor_rates[s]
               : change.source_rate > 0     ? change.source_rate
               : change.source_rates.size() == 1 ? change.source_rates[0]
                                                 : 0;
    if (!(rates[s] > 0)) {
      *error = std::string("the ") + (s == kSensorAcc ? "accelerometer" : "gyroscope") +
               "'s rate is not known (the recordings came from several): give it when the "
               "stream is made";
      return -1;
    }
  }
  *clocks = SensorClocks::make(change.rate, sensors, rates, error);
  return *clocks ? 0 : -1;
}

}  // namespace

std::unique_ptr<WindowStream> WindowStream::make(const StreamSettings& settings,
                                                 std::string* error) {
  if (const std::string refusal = settings_refusal(settings.config); !refusal.empty()) {
    *error = refusal;
    return nullptr;
  }
  const RowParser parse_row = row_parser_for(settings.config.file_type);
  if (parse_row == nullptr && settings.config.file_type != 3) {
    *error = "FILE_TYPE " + std::to_string(settings.config.file_type) +
             " has no row parser (1 and 2 have)";
    return nullptr;
  }
  const int channels = channel_count(settings.config);
  if (!window_size_allocatable(settings.config.window_size, channels)) {
    *error = "WINDOW_SIZE " + std::to_string(settings.config.window_size) +
             " holds no window (it must be 1 or more, and a window must fit in 4 GiB)";
    return nullptr;
  }
  std::unique_ptr<WindowStream> stream(new (std::nothrow) WindowStream(settings, parse_row));
  const std::int64_t capacity = store_rows(settings.config.window_size, kStoreRows);
  if (stream)
    stream->store_.reset(new (std::nothrow) float[static_cast<std::size_t>(capacity * channels)]);
  if (!stream || !stream->store_) {
    *error = "no memory for a window of " + std::to_string(settings.config.window_size) + " rows";
    return nullptr;
  }
  stream->store_capacity_ = capacity;
  if (make_rate_stage(settings, &stream->rate_, error) != 0) return nullptr;
  if (make_sensor_clocks(settings, &stream->clocks_, error) != 0) return nullptr;
  stream->line_.reserve(256);
  stream->reset();
  return stream;
}

WindowStream::WindowStream(const StreamSettings& settings, RowParser parse_row)
    : settings_(settings),
      parse_row_(parse_row),
      kernel_(window_rule_of(settings.config)),
      notes_(settings.config.file_type),
      layout_(column_layout(settings.config)),
      columns_(&layout_) {
  if (settings.normalise) {
    for (int k = 0; k < channels(); ++k) {
      mean_[k] = static_cast<float>(settings.mean[k]);
      const float std = static_cast<float>(settings.std[k]);
      std_[k] = std > 0.0f ? std : 1.0f;  // a constant channel is only centred
    }
  }
  if (settings.config.labels == LabelKind::kClass)
    classes_ = make_class_registry(settings.config, {});
  rest_.kind = settings.config.fall_trial_rest;
  if (rest_.kind == FallTrialRest::kClass && classes_)
    rest_.label = classes_->id_of(settings.config.fall_trial_rest_class);
}

void WindowStream::reset() {
  kernel_.restart();
  kernel_.set_rows(store_.get(), 0, store_capacity_);
  spans_.clear();
  kernel_.label_by(EventSpan{}, &spans_);
  line_.clear();
  mark_bytes_ = 0;
  at_start_ = true;
  notes_ = RecordingNotes(settings_.config.file_type);
  if (rate_) rate_->reset();
  if (clocks_) clocks_->reset();
  columns_ = ColumnRowParser(&layout_);
  fall_trial_ = false;
}

std::string WindowStream::header_problem() const {
  if (columns_.missing().empty()) return std::string();
  return "the recording's header lacks the column '" + columns_.missing() +
         "' that COLUMNS names (its columns: " + columns_.header_names() +
         "), so no row of it is read";
}

void WindowStream::set_spans(const LabelSpan* spans, std::size_t count) {
  spans_.clear();
  EventSpan first;
  if (count > 0) first = EventSpan{spans[0].start, spans[0].end, spans[0].end == kSpanToEnd};
  fall_trial_ = false;
  if (settings_.config.labels == LabelKind::kClass) {
    spans_.assign(spans, spans + count);
    for (std::size_t i = 0; i < count; ++i) fall_trial_ = fall_trial_ || spans[i].label != 0;
  } else if (count > 0) {
    spans_.push_back({first.event_start, first.event_end, 1});
    fall_trial_ = true;
  }
  kernel_.label_by(first, &spans_);
}

int WindowStream::set_span_file(const std::string& path) {
  EventSpan first;
  RecordingNotes notes(settings_.config.file_type);
  read_label_spans(settings_.config, classes_.get(), path, &spans_, &first, &notes);
  kernel_.label_by(first, &spans_);
  // As the build tells a fall trial by its span file.
  fall_trial_ = settings_.config.labels == LabelKind::kClass ? notes.class_event_lines > 0
                                                            : notes.span_lines > 0;
  return notes.span_lines;
}

void WindowStream::rows_full(WindowKernel& kernel, std::int64_t needed) {
  if (needed > 0)
    std::memmove(store_.get(), kernel.row_values() + (kernel.held() - needed) * channels(),
                 static_cast<std::size_t>(needed * channels()) * sizeof(float));
  kernel.set_rows(store_.get(), needed, store_capacity_);
}

void WindowStream::window(const float* rows, std::int32_t first_row, std::int32_t label,
                          bool partial) {
  if (partial) return;  // LABEL_PARTIAL drop: the build writes it nowhere
  // The rest of a fall trial: left out, or NAME's class.
  if (fall_trial_ && !apply_trial_rest(rest_, true, &label)) return;
  fn_(user_, StreamWindow{rows, label, first_row});
}

inline void WindowStream::take_row(float* values, bool scale) {
  const int channels = this->channels();
  if (scale)
    apply_scale_factors(settings_.config.acc_scale_factor, settings_.config.gyro_scale_factor,
                        values, channels);
  if (settings_.normalise)
    for (int k = 0; k < channels; ++k) values[k] = (values[k] - mean_[k]) / std_[k];
  kernel_.add_row(values, *this);
}

void WindowStream::push_values(const double* values, std::size_t rows, StreamWindowFn fn,
                               void* user) {
  fn_ = fn;
  user_ = user;
  if (rate_) {
    rate_->push(values, nullptr, rows, take_resampled, this);
    return;
  }
  if (sensors_only()) return;  // the callers refuse it
  WideRow row;
  if (settings_.config.file_type == 1) {
    for (std::size_t i = 0; i < rows; ++i, values += 6) {
      for (int k = 0; k < 6; ++k) row.value[k] = value_of_count(k, count_of(values[k]));
      take_row(row.value, true);
    }
  } else if (layout_.active) {
    // Converted from the file's units as the column parser converts them;
    // extra channels as they are.
    const int channels = this->channels();
    for (std::size_t i = 0; i < rows; ++i, values += channels) {
      for (int k = 0; k < channels; ++k) {
        const double factor = k < 3 ? layout_.acc_factor : k < 6 ? layout_.gyro_factor : 1.0;
        row.value[k] = static_cast<float>(factor == 1.0 ? values[k] : values[k] * factor);
      }
      take_row(row.value, true);
    }
  } else {
    for (std::size_t i = 0; i < rows; ++i, values += 6) {
      for (int k = 0; k < 6; ++k) row.value[k] = static_cast<float>(values[k]);
      take_row(row.value, true);
    }
  }
}

void WindowStream::push_timed(const double* values, const double* times, std::size_t rows,
                              StreamWindowFn fn, void* user) {
  if (!rate_) return push_values(values, rows, fn, user);
  fn_ = fn;
  user_ = user;
  rate_->push(values, times, rows, take_resampled, this);
}

void WindowStream::end_samples(StreamWindowFn fn, void* user) {
  fn_ = fn;
  user_ = user;
  if (rate_) rate_->end(take_resampled, this);
  if (clocks_) clocks_->end(take_resampled, this);
}

SensorPush WindowStream::push_sensor(int sensor, const double* values, const double* times,
                                     std::size_t rows, StreamWindowFn fn, void* user) {
  if (!clocks_) return SensorPush::kNoSuchSensor;
  fn_ = fn;
  user_ = user;
  return clocks_->push(sensor, values, times, rows, take_resampled, this);
}

// A resampled row: the import writes each value as the shortest text that
// reads back as the same double, and the build reads that text with atof
// and rounds it to float32, which is the double rounded to float32.
void WindowStream::take_resampled(void* self, double, const double* values) {
  auto* stream = static_cast<WindowStream*>(self);
  WideRow row;  // a rate change is of six channels (FILE_TYPE 2 alone)
  for (int k = 0; k < 6; ++k) row.value[k] = static_cast<float>(values[k]);
  stream->take_row(row.value, true);
}

// A whole line (its line end, if any, kept; NUL-terminated; cut in place):
// a data line the parser accepts is a row, read as a build reads it.
void WindowStream::take_line(char* line) {
  if (layout_.active) {
    // FILE_TYPE 3: the header first, when a column is named, then rows by
    // the columns it gave.
    if (columns_.wants_header()) {
      columns_.read_header(line);
      notes_.passed_over(line);
      return;
    }
    WideRow row;
    auto parse = [this](char* text, WideRow* out, RowFlaws* flaws) {
      return columns_.parse(text, out, flaws);
    };
    if (row_of_line(line, parse, settings_.config, notes_, &row, channels()))
      take_row(row.value, false);
    return;
  }
  SensorRow row;
  if (!row_of_line(line, parse_row_, settings_.config, notes_, &row)) return;
  take_row(row.value, false);
}

void WindowStream::append_text(const char* bytes, std::size_t size) {
  while (size > 0) {
    const void* end = std::memchr(bytes, '\n', size);
    if (end == nullptr) {
      line_.insert(line_.end(), bytes, bytes + size);
      return;
    }
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(end) - bytes) + 1;
    line_.insert(line_.end(), bytes, bytes + n);
    line_.push_back('\0');
    take_line(line_.data());
    line_.clear();
    bytes += n;
    size -= n;
  }
}

std::int64_t WindowStream::windows_within_text(const char* bytes, std::size_t size) const {
  std::int64_t lines = 0;
  const char* end = bytes + size;
  for (const char* p = bytes; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    ++lines;
  }
  return kernel_.windows_within(lines);
}

void WindowStream::push_text(const char* bytes, std::size_t size, StreamWindowFn fn, void* user) {
  fn_ = fn;
  user_ = user;
  // A byte-order mark at the very start of a recording is no text: it is
  // passed over, as a build's reading passes it over.  It may come split.
  while (at_start_ && size > 0) {
    if (static_cast<unsigned char>(*bytes) == kByteOrderMark[mark_bytes_]) {
      ++bytes;
      --size;
      if (++mark_bytes_ == 3) {
        at_start_ = false;
        mark_bytes_ = 0;
      }
    } else {
      // Not a mark: the bytes taken for one are text.
      line_.insert(line_.end(), kByteOrderMark, kByteOrderMark + mark_bytes_);
      mark_bytes_ = 0;
      at_start_ = false;
    }
  }
  append_text(bytes, size);
}

void WindowStream::end_text(StreamWindowFn fn, void* user) {
  fn_ = fn;
  user_ = user;
  if (at_start_ && mark_bytes_ > 0)
    line_.insert(line_.end(), kByteOrderMark, kByteOrderMark + mark_bytes_);
  mark_bytes_ = 0;
  at_start_ = false;
  if (line_.empty()) return;
  line_.push_back('\0');
  take_line(line_.data());
  line_.clear();
}

}  // namespace sigprep
