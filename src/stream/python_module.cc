// sigprep_dataset._stream: the Python face of WindowStream, wrapped by
// sigprep_dataset/stream.py.  Each push returns the windows it completed as
// one float32 array (k, window_size, channels) and their labels as one int32 array
// (k,): the arrays are made for the most windows the push can complete, and
// each window's rows are copied once, straight into them, while the
// interpreter is released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "stream/stream_settings.h"
#include "stream/window_stream.h"

namespace py = pybind11;

namespace sigprep {  // rate_binding.cc: the rate change's Python face
// Defined outside this file; the module's last step calls it so that the rate change's own
// bindings are added to this same module.
void bind_resampler(py::module_& m);
// Used when the stream has a rate stage: by push with end false and by end with no rows and end
// true. Both calls pass first_rows_ so it can be filled with the windows' first rows.
py::tuple windows_of_resampled(WindowStream& stream, const double* values, const double* times,
                               std::size_t rows, bool end, std::vector<std::int64_t>* first_rows);
// Used only by push_sensor. The sensor number reaches it unchecked, and the samples are three
// values per row.
py::tuple windows_of_sensor(WindowStream& stream, int sensor, const double* values,
                            const double* times, std::size_t rows,
                            std::vector<std::int64_t>* first_rows);
}  // namespace sigprep

namespace {

// Owns one WindowStream. Each method either forwards a setting or turns one push into a pair of
// numpy arrays; first_rows_ is the only state it keeps between pushes.
class Windower {
 public:
  // `settings_file`: `path` is a settings file whatever its name.
  Windower(const std::string& path, double source_rate, bool settings_file, double acc_rate,
           double gyro_rate) {
    sigprep::StreamSettings settings;
    std::string error;
    // The two readers take the warnings and error pointers in opposite orders, so swapping the
    // functions also means swapping those arguments.
    const int read = settings_file
                         ? sigprep::read_settings_file(path, &settings, &warnings_, &error)
                         : sigprep::read_stream_settings(path, &settings, &error, &warnings_);
    // pybind11 turns std::invalid_argument into a Python ValueError, as it does for every throw in
    // this class.
    if (read != 0) throw std::invalid_argument(error);
    // The constructor's rates always replace any rates the settings held, including with the
    // defaults of 0.0.
    settings.rate_change.source_rate = source_rate;
    settings.rate_change.sensor_rates[sigprep::kSensorAcc] = acc_rate;
    settings.rate_change.sensor_rates[sigprep::kSensorGyro] = gyro_rate;
    stream_ = sigprep::WindowStream::make(settings, &error);
    if (!stream_) throw std::invalid_argument(path + ": " + error);
    // The float count of one window, for example 128 rows by 6 channels gives 768. collect steps
    // through the output array by this amount.
    window_values_ = static_cast<std::size_t>(stream_->window_size()) *
                     static_cast<std::size_t>(stream_->channels());
  }

  using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

  py::tuple push(const Doubles& samples, const std::optional<Doubles>& times) {
    const int channels = stream_->channels();
    if (samples.ndim() != 2 || samples.shape(1) != channels)
      throw std::invalid_argument("samples must be an array of shape (n, " +
                                  std::to_string(channels) + "): one row per sample, the " +
                                  std::to_string(channels) +
                                  " channel values as the recording's file holds them");
    if (stream_->sensors_only())
      throw std::invalid_argument("this stream was made for sensors at rates of their own: push "
                                  "each sensor's samples with push_sensor");
    const double* values = samples.data();
    const auto rows = static_cast<std::size_t>(samples.shape(0));
    // Only the total element count of times is compared with the sample count.
    if (times && static_cast<std::size_t>(times->size()) != rows)
      throw std::invalid_argument("times must hold one time per sample");
    if (stream_->rate_stage() != nullptr)
      return sigprep::windows_of_resampled(*stream_, values, times ? times->data() : nullptr,
                                           rows, false, &first_rows_);
    // windows_within gives the most windows this many rows can complete, and run sizes its arrays
    // by it.
    return run(stream_->windows_within(static_cast<std::int64_t>(rows)), [&](Into* into) {
      stream_->push_values(values, rows, collect, into);
    });
  }

  py::tuple push_sensor(int sensor, const Doubles& samples, const Doubles& times) {
    if (samples.ndim() != 2 || samples.shape(1) != sigprep::kSensorChannels)
      throw std::invalid_argument("a sensor's samples must be an array of shape (n, 3): x, y, z");
    const auto rows = static_cast<std::size_t>(samples.shape(0));
    if (static_cast<std::size_t>(times.size()) != rows)
      throw std::invalid_argument("times must hold one time per sample");
    // Unlike push, this neither refuses nor requires a sensors-only stream here.
    return sigprep::windows_of_sensor(*stream_, sensor, samples.data(), times.data(), rows,
                                      &first_rows_);
  }

  bool sensors_only() const { return stream_->sensors_only(); }

  py::tuple push_lines(const py::buffer& data) {
    const py::buffer_info info = data.request();
    // Any one-dimensional buffer of one-byte items passes, so bytes, bytearray or a memoryview of
    // either is fed as it is.
    if (info.itemsize != 1 || info.ndim != 1)
      throw std::invalid_argument("push_lines takes bytes: the recording's text as it is");
    const char* bytes = static_cast<const char*>(info.ptr);
    const auto size = static_cast<std::size_t>(info.size);
    return header_checked(run(stream_->windows_within_text(bytes, size),
                              [&](Into* into) { stream_->push_text(bytes, size, collect, into); }));
  }

  py::tuple end_lines() {
    // Room for one window, since end_text can complete at most that.
    return header_checked(
        run(stream_->windows_within(1), [&](Into* into) { stream_->end_text(collect, into); }));
  }

  py::tuple end() {
    // Flushes the rate stage with end true and no new rows.
    return sigprep::windows_of_resampled(*stream_, nullptr, nullptr, 0, true, &first_rows_);
  }

  double source_rate() const {
    // 0.0 when the stream changes no rate.
    return stream_->rate_stage() != nullptr ? stream_->rate_stage()->source_rate() : 0.0;
  }

  void set_spans(const std::vector<std::tuple<std::int64_t, std::int64_t, std::int32_t>>& spans) {
    std::vector<sigprep::LabelSpan> label_spans;
    // Every span is converted and range-checked before any is handed on, so a bad span throws with
    // the stream's spans left as they were.
    for (const auto& [first, last, label] : spans) {
      if (first < INT32_MIN || first > INT32_MAX || last < INT32_MIN || last > INT32_MAX)
        throw std::invalid_argument("a span's rows must be 32-bit row numbers");
      label_spans.push_back({static_cast<std::int32_t>(first), static_cast<std::int32_t>(last), label});
    }
    stream_->set_spans(label_spans.data(), label_spans.size());
  }

  int set_span_file(const std::string& path) { return stream_->set_span_file(path); }
  void reset() { stream_->reset(); }
  int window_size() const { return stream_->window_size(); }
  int channels() const { return stream_->channels(); }
  std::int64_t rows() const { return stream_->rows(); }
  bool normalised() const { return stream_->settings().normalise; }
  int file_type() const { return stream_->settings().config.file_type; }
  std::vector<std::string> classes() const { return stream_->settings().config.classes; }
  std::vector<std::string> warnings() const { return warnings_; }
  // A copy, so later pushes, which resize first_rows_, do not change an array already returned.
  py::array_t<std::int64_t> first_rows() const {
    py::array_t<std::int64_t> out(static_cast<py::ssize_t>(first_rows_.size()));
    if (!first_rows_.empty())
      std::memcpy(out.mutable_data(), first_rows_.data(), first_rows_.size() * sizeof(std::int64_t));
    return out;
  }

 private:
  // Where the windows of one push go.
  struct Into {
    float* values;
    std::int32_t* labels;
    std::int64_t* first_rows;
    std::size_t window_values;
    // Windows written so far. It is also the index collect writes the next window at.
    std::int64_t count;
  };

  // Writes without a bound check. This relies on run having sized every array for at most `most`
  // windows, and on each window holding window_values floats.
  static void collect(void* user, const sigprep::StreamWindow& window) {
    auto* into = static_cast<Into*>(user);
    std::memcpy(into->values + static_cast<std::size_t>(into->count) * into->window_values,
                window.values, into->window_values * sizeof(float));
    into->labels[into->count] = window.label;
    into->first_rows[into->count] = window.first_row;
    ++into->count;
  }

  // Runs `push` into arrays for at most `most` windows; returns those it filled.
  template <typename Push>
  py::tuple run(std::int64_t most, Push push) {
    const auto ws = static_cast<py::ssize_t>(stream_->window_size());
    py::array_t<float> windows(
        {static_cast<py::ssize_t>(most), ws, static_cast<py::ssize_t>(stream_->channels())});
    py::array_t<std::int32_t> labels(static_cast<py::ssize_t>(most));
    // Resized before the push so that collect can write through a plain pointer. It is shrunk back
    // to the filled count afterwards.
    first_rows_.resize(static_cast<std::size_t>(most));
    Into into{windows.mutable_data(), labels.mutable_data(), first_rows_.data(), window_values_, 0};
    {
      // The arrays were made before the interpreter is released, so the push only writes raw
      // memory. The lambda must not touch any Python object.
      py::gil_scoped_release unlocked;
      push(&into);
    }
    first_rows_.resize(static_cast<std::size_t>(into.count));
    // Full arrays are returned as they are.
    if (into.count == most) return py::make_tuple(windows, labels);
    // LABEL_PARTIAL drop left windows out: the filled ones.
    const py::slice filled(0, static_cast<py::ssize_t>(into.count), 1);
    // Otherwise slices of the filled part are returned: with most 3 and 2 windows filled,
    // windows[0:2] and labels[0:2].
    return py::make_tuple(windows[filled], labels[filled]);
  }

  // FILE_TYPE 3: a header without a named column gives no row, which the
  // caller must hear of rather than see no window.
  py::tuple header_checked(py::tuple windows) const {
    // Checked after the push, so any windows it made are discarded when the header had a problem.
    const std::string problem = stream_->header_problem();
    if (!problem.empty()) throw std::invalid_argument(problem);
    return windows;
  }

  std::unique_ptr<sigprep::WindowStream> stream_;
  std::vector<std::string> warnings_;  // a settings file's, as a build would tell them
  std::size_t window_values_ = 0;
  // Holds the first row of each window from the last push; run resizes it on every push.
  std::vector<std::int64_t> first_rows_;  // of the last push's windows
};

}  // namespace

PYBIND11_MODULE(_stream, m) {
  m.doc() = "The compiled windowing of sigprep_dataset.stream";
  // The keyword defaults give a stream with no source rate or sensor rates, read through
  // read_stream_settings.
  py::class_<Windower>(m, "Windower")
      .def(py::init<const std::string&, double, bool, double, double>(), py::arg("path"),
           py::arg("source_rate") = 0.0, py::arg("settings_file") = false,
           py::arg("acc_rate") = 0.0, py::arg("gyro_rate") = 0.0)
      .def("push_sensor", &Windower::push_sensor)
      .def_property_readonly("sensors_only", &Windower::sensors_only)
      .def("push", &Windower::push, py::arg("samples"), py::arg("times") = py::none())
      .def("end", &Windower::end)
      .def_property_readonly("source_rate", &Windower::source_rate)
      .def("push_lines", &Windower::push_lines)
      .def("end_lines", &Windower::end_lines)
      .def("set_spans", &Windower::set_spans)
      .def("set_span_file", &Windower::set_span_file)
      .def("reset", &Windower::reset)
      .def_property_readonly("window_size", &Windower::window_size)
      .def_property_readonly("channels", &Windower::channels)
      .def_property_readonly("rows", &Windower::rows)
      .def_property_readonly("normalised", &Windower::normalised)
      .def_property_readonly("file_type", &Windower::file_type)
      .def_property_readonly("classes", &Windower::classes)
      .def_property_readonly("warnings", &Windower::warnings)
      .def_property_readonly("first_rows", &Windower::first_rows);
  // Adds the rate change's bindings to this same module.
  sigprep::bind_resampler(m);
}
