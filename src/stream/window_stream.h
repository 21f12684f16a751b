// A live stream of one recording's samples cut into the windows a build
// writes for it.
//
// The stream takes a recording's samples in chunks of any size, either as
// the channel values its file holds (a row at a time, six values each, or
// as many as FILE_TYPE 3's COLUMNS name) or
// as the file's text bytes split anywhere (even inside a line), and hands
// back each window as soon as its last sample has arrived: window_size rows
// of as many float32 values, bit for bit the rows the build writes to `xtr` for
// that recording, with the label the build gives it when the recording's
// events are set.  The windowing is the build's own (window_kernel.h); text
// is cut into lines and read exactly as a build reads a recording file.
//
// Under FILE_TYPE 3 the channels are the columns COLUMNS names: text is
// read as the build reads such a recording (its first line is the header
// when a column is named by its header name), and values are pushed in
// COLUMNS' order, in the file's units, converted to g and deg/s as the
// build converts them (column_parser.h).
//
// Each window is handed on once: the repeat counts and the label mode
// choose which windows a training set holds and how often, not what a live
// model sees.  Under LABEL_PARTIAL drop, a window the build leaves out is
// left out here too (it only arises when events are set).  Under
// FALL_TRIAL_REST drop or class NAME, a recording is a fall trial once its
// events are set as the build finds them in a span file (set_spans: any
// event; set_span_file: as the build reads it), and from then on its
// windows that meet no event are left out or labelled NAME's class, as the
// build does.
//
// Normalisation, when set, is the training statistics' (value - mean) / std
// per channel in float32 (a std of 0 only centres), as the Python loader's
// normalise applies it to windows.
//
// Memory is fixed once the stream is made: a store of rows (window_size - 1
// plus a few thousand) and the longest line seen; nothing is allocated per
// sample.  A stream is not shared between threads; separate streams are
// independent.  Nothing here throws of its own or prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "dataset/build/window_kernel.h"
#include "dataset/labels/class_labels.h"
#include "dataset/labels/fall_trial_rest.h"
#include "dataset/recording/column_parser.h"
#include "dataset/recording/recording_notes.h"
#include "dataset/recording/row_parser.h"
#include "stream/rate_stage.h"
#include "stream/sensor_clocks.h"

namespace sigprep {

// What a stream is made from.
struct StreamSettings {
  BuildConfig config;  // FILE_TYPE, the window, the scale factors, the label settings, CLASSES
  bool normalise = false;
  // Per channel (channel_count(config) of them; the rest unused).
  double mean[kMostChannels] = {};
  double std[kMostChannels] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  RateChange rate_change = {};  // samples at the source's rate put on the dataset's grid first
};

// One window as the stream hands it on: window_size rows of channels()
// values, oldest first; valid only during the call that receives it.
struct StreamWindow {
  const float* values;
  std::int32_t label;
  std::int64_t first_row;  // row number of its first row (from 0 or 1 by FILE_TYPE)
};

using StreamWindowFn = void (*)(void* user, const StreamWindow& window);

class WindowStream {
 public:
  // A stream for `settings`; nullptr with *error set when a build would
  // refuse them (a FILE_TYPE no parser reads, FILE_TYPE 3 without usable
  // COLUMNS, a FALL_TRIAL_REST that cannot be applied), its window cannot
  // be held (WINDOW_SIZE of 0 or less, or too large), or memory is lacking.
  static std::unique_ptr<WindowStream> make(const StreamSettings& settings, std::string* error);

  WindowStream(const WindowStream&) = delete;
  WindowStream& operator=(const WindowStream&) = delete;

  // Takes `rows` samples of channels() values each (row-major), the values
  // as the recording's file holds them: under FILE_TYPE 1 counts (a value
  // with a fraction is cut toward zero, as a count read from text is; one
  // beyond an int wraps as that text would), under FILE_TYPE 2 decimal
  // values rounded to float32, under FILE_TYPE 3 the columns COLUMNS names,
  // in its order, in ACC_UNIT and GYRO_UNIT (m/s2 times 1/9.80665 and rad/s
  // times 180/pi in double precision, then rounded to float32; channels
  // after the sixth rounded as they are).  `fn`
  // receives every window completed.
  void push_values(const double* values, std::size_t rows, StreamWindowFn fn, void* user);

  // With a rate change, samples at the source's rate, in g and deg/s, at
  // `times` (seconds, rising; nullptr: k / source rate), resampled as the
  // import resampled, each value then rounded to float32 as the build reads
  // the imported text.  Without one, as push_values (the times unused).
  void push_timed(const double* values, const double* times, std::size_t rows,
                  StreamWindowFn fn, void* user);

  // The samples have ended: the rows a rate change still held (none without).
  void end_samples(StreamWindowFn fn, void* user);

  // The rate change, or nullptr.
  const RateStage* rate_stage() const { return rate_.get(); }

  // With a rate change, samples of one sensor (kSensorAcc, kSensorGyro: 3
  // values each, g or deg/s) at its own `times`, resampled on the grid the
  // import gives such a recording (sensor_clocks.h).  kNoSuchSensor without
  // a rate change or for a sensor the dataset lacks.
  SensorPush push_sensor(int sensor, const double* values, const double* times, std::size_t rows,
                         StreamWindowFn fn, void* user);
  // The sensors' clocks, or nullptr.
  const SensorClocks* sensor_clocks() const { return clocks_.get(); }
  // Only sensors pushed apart are taken: the source's single rate is not
  // known (the recordings had several and only the sensors' were given).
  bool sensors_only() const { return clocks_ && !rate_; }

  // Takes bytes of the recording's text; lines may be split anywhere.  A
  // line is read once its line end arrives.
  void push_text(const char* bytes, std::size_t size, StreamWindowFn fn, void* user);

  // The recording's text has ended: reads a last line that has no line end.
  void end_text(StreamWindowFn fn, void* user);

  // Starts a new recording: no row, no event, no pending text.
  void reset();

  // The events of the recording (rows in its numbering, end kSpanToEnd for
  // "to the end"), as the build labels by them: under event labels the
  // first alone, with label 1; under class labels each with its label (a
  // class id).  Under FALL_TRIAL_REST drop or class, the recording is a
  // fall trial when some event is given (under class labels, one with a
  // class id other than 0): an activity span, which makes no fall trial,
  // is set through set_span_file.  Windows already handed on keep their
  // labels (and those handed on as of no fall trial stay handed on).
  void set_spans(const LabelSpan* spans, std::size_t count);

  // Reads the events from a span file as the build does; class names get
  // the ids of CLASSES (a name not in it labels nothing), and the recording
  // is a fall trial as the build finds one.  Returns the span lines read (0
  // also when there is no such file).
  int set_span_file(const std::string& path);

  int window_size() const { return kernel_.rule().window_size; }
  // Values of a row: six, or as many as FILE_TYPE 3's COLUMNS name.
  int channels() const { return kernel_.rule().channels; }
  // Rows taken from the recording so far.
  std::int64_t rows() const { return kernel_.accepted(); }
  // The most windows that `rows` more rows hand on.
  std::int64_t windows_within(std::int64_t rows) const { return kernel_.windows_within(rows); }
  // The most windows that `size` more bytes of text hand on (a row a line).
  std::int64_t windows_within_text(const char* bytes, std::size_t size) const;
  const StreamSettings& settings() const { return settings_; }
  // Under FILE_TYPE 3, when the recording's header lacked a column COLUMNS
  // names (no row of it is read, as in a build): what it lacked; else empty.
  std::string header_problem() const;

  // The kernel's owner side (window_kernel.h).
  void rows_full(WindowKernel& kernel, std::int64_t needed);
  void window(const float* rows, std::int32_t first_row, std::int32_t label, bool partial);

 private:
  WindowStream(const StreamSettings& settings, RowParser parse_row);
  void take_row(float* values, bool scale);
  void take_line(char* line);
  void append_text(const char* bytes, std::size_t size);
  static void take_resampled(void* self, double time, const double* row);

  StreamSettings settings_;
  RowParser parse_row_;
  WindowKernel kernel_;
  RecordingNotes notes_;  // what the recording's lines look like, as a build notes them
  ColumnLayout layout_;     // FILE_TYPE 3's columns and units (inactive otherwise)
  ColumnRowParser columns_;  // the current recording's reading by them
  TrialRest rest_;          // FALL_TRIAL_REST and its class id
  bool fall_trial_ = false;  // the events set make the recording a fall trial
  std::unique_ptr<float[]> store_;  // rows of channels() values
  std::int64_t store_capacity_ = 0;
  float mean_[kMostChannels] = {};
  float std_[kMostChannels] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<LabelSpan> spans_;
  std::unique_ptr<ClassRegistry> classes_;
  std::vector<char> line_;     // the text of a line whose end has not arrived
  int mark_bytes_ = 0;         // bytes of a byte-order mark matched at the start
  bool at_start_ = true;       // no text taken yet: a byte-order mark may lead
  std::unique_ptr<RateStage> rate_;
  std::unique_ptr<SensorClocks> clocks_;
  StreamWindowFn fn_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace sigprep
