// sigprep_dataset._stream.Resampler: the compiled rate change, which
// sigprep_dataset/rate.py's Resampler wraps, so that the import and the
// live stream run the same code.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "signal/resampler.h"
#include "stream/window_stream.h"

namespace py = pybind11;

namespace sigprep {

namespace {

// PyResampler owns one Resampler for Python. Each push or flush gathers the rows the resampler
// hands to its callback, then copies them once into new numpy arrays.
class PyResampler {
 public:
  // Resampler::make returns null and fills error when it cannot build from these arguments. The
  // constructor turns that into invalid_argument, which pybind11 raises in Python as ValueError.
  PyResampler(double rate, int channels, double source_rate, double start) {
    std::string error;
    r_ = Resampler::make(rate, channels, source_rate, start, &error);
    if (!r_) throw std::invalid_argument(error);
  }

  // With c_style and forcecast, inputs of another dtype or layout are converted to contiguous
  // float64, so the flat pointer reads below index them correctly.
  py::tuple push(const py::array_t<double, py::array::c_style | py::array::forcecast>& times,
                 const py::array_t<double, py::array::c_style | py::array::forcecast>& values) {
    const auto n = static_cast<std::size_t>(times.size());
    // values are read flat, channels numbers per time, whatever their shape: 10 times with 3
    // channels need exactly 30 values.
    if (static_cast<std::size_t>(values.size()) != n * static_cast<std::size_t>(r_->channels()))
      throw std::invalid_argument("values must hold channels values per time");
    const double* t = times.data();
    const double* x = values.data();
    // t and x point into the argument arrays, which stay referenced for the whole call, including
    // while the GIL is released in run.
    return run([&](Rows* rows) { r_->push(t, x, n, collect, rows); });
  }

  py::tuple flush() {
    return run([&](Rows* rows) { r_->flush(collect, rows); });
  }

  int factor() const { return r_->factor(); }
  // Half the taps beside the centre, never negative: 65 taps give 32.
  int half() const { return (r_->tap_count() - 1) / 2 > 0 ? (r_->tap_count() - 1) / 2 : 0; }
  py::object taps() const {
    // A factor of 1 reports None rather than an array of taps.
    if (r_->factor() == 1) return py::none();
    py::array_t<double> out(r_->tap_count());
    std::memcpy(out.mutable_data(), r_->taps(), static_cast<std::size_t>(r_->tap_count()) * sizeof(double));
    return out;
  }
  // None until the resampler reports that its grid has started.
  py::object start() const { return r_->started() ? py::object(py::float_(r_->start())) : py::none(); }
  std::int64_t dropped() const { return r_->dropped(); }
  std::int64_t rows() const { return r_->rows(); }

 private:
  // Per-call accumulator. channels is copied in so the static collect knows each row's width.
  struct Rows {
    std::vector<double> times;
    std::vector<double> values;
    int channels;
  };

  // Matches the resampler's row callback. user is the Rows that run passed in, and each call
  // appends one time and channels values.
  static void collect(void* user, double time, const double* row) {
    auto* rows = static_cast<Rows*>(user);
    rows->times.push_back(time);
    rows->values.insert(rows->values.end(), row, row + rows->channels);
  }

  template <typename Work>
  py::tuple run(Work work) {
    Rows rows{{}, {}, r_->channels()};
    {
      // The resampler runs without the GIL so other Python threads can proceed. work therefore
      // touches only std::vectors, and numpy arrays are made after the GIL returns.
      py::gil_scoped_release unlocked;
      work(&rows);
    }
    // The row count is known only after the work. With k = 0 the arrays have shapes (0,) and (0,
    // channels), and the copies are skipped.
    const auto k = static_cast<py::ssize_t>(rows.times.size());
    py::array_t<double> times(k);
    py::array_t<double> values({k, static_cast<py::ssize_t>(r_->channels())});
    if (k > 0) {
      std::memcpy(times.mutable_data(), rows.times.data(), rows.times.size() * sizeof(double));
      std::memcpy(values.mutable_data(), rows.values.data(), rows.values.size() * sizeof(double));
    }
    return py::make_tuple(times, values);
  }

  std::unique_ptr<Resampler> r_;
};

// The windows of one push through a rate change.  How many rows a push
// makes depends on its times, so they are gathered first and copied once.
struct Gathered {
  // One block of window_values floats per window, so window i starts at i * window_values. labels
  // and first_rows get one entry per window.
  std::vector<float> values;
  std::vector<std::int32_t> labels;
  // Points at the caller's vector, which is filled in place rather than returned in the tuple.
  std::vector<std::int64_t>* first_rows;
  std::size_t window_values;
};

// WindowStream callback. It appends window_values floats of the window, its label and its first
// row.
void gather(void* user, const StreamWindow& window) {
  auto* g = static_cast<Gathered*>(user);
  g->values.insert(g->values.end(), window.values, window.values + g->window_values);
  g->labels.push_back(window.label);
  g->first_rows->push_back(window.first_row);
}

}  // namespace

namespace {

// Declared ahead so the two functions below can call it before its definition.
py::tuple arrays_of(const WindowStream& stream, const Gathered& g);

}  // namespace

py::tuple windows_of_resampled(WindowStream& stream, const double* values, const double* times,
                               std::size_t rows, bool end, std::vector<std::int64_t>* first_rows) {
  const auto ws = static_cast<py::ssize_t>(stream.window_size());
  // Cleared so the vector holds only this call's windows.
  first_rows->clear();
  Gathered g{{}, {}, first_rows, static_cast<std::size_t>(ws) * 6};
  {
    py::gil_scoped_release unlocked;
    // With end set, the stream's held samples are finished and values, times and rows are not
    // read.
    if (end) stream.end_samples(gather, &g);
    else stream.push_timed(values, times, rows, gather, &g);
  }
  return arrays_of(stream, g);
}

// One sensor's samples of a source whose sensors have their own clocks.
py::tuple windows_of_sensor(WindowStream& stream, int sensor, const double* values,
                            const double* times, std::size_t rows,
                            std::vector<std::int64_t>* first_rows) {
  first_rows->clear();
  Gathered g{{}, {}, first_rows, static_cast<std::size_t>(stream.window_size()) * 6};
  SensorPush pushed;
  {
    py::gil_scoped_release unlocked;
    pushed = stream.push_sensor(sensor, values, times, rows, gather, &g);
  }
  // The message depends on whether the stream has sensor clocks at all, or only lacks this sensor
  // index.
  if (pushed == SensorPush::kNoSuchSensor)
    throw std::invalid_argument(stream.sensor_clocks() == nullptr
                                    ? "the dataset records no rate change: push the recording's "
                                      "rows whole (push) rather than its sensors apart"
                                    : "the dataset has no such sensor");
  if (pushed == SensorPush::kTooFarAhead)
    throw std::invalid_argument(
        "one sensor ran ahead of the other by more than " + std::to_string(kSensorLagSamples) +
        " samples (or the other never delivered): push the sensors as they arrive, and reset() "
        "before the next recording");
  return arrays_of(stream, g);
}

namespace {

// Builds float32 windows of shape (k, window_size, 6) and int32 labels of shape (k,). gather
// appends window_size * 6 floats per label, so the byte count matches the array.
py::tuple arrays_of(const WindowStream& stream, const Gathered& g) {
  const auto ws = static_cast<py::ssize_t>(stream.window_size());
  const auto k = static_cast<py::ssize_t>(g.labels.size());
  py::array_t<float> windows({k, ws, py::ssize_t{6}});
  py::array_t<std::int32_t> labels(k);
  if (k > 0) {
    std::memcpy(windows.mutable_data(), g.values.data(), g.values.size() * sizeof(float));
    std::memcpy(labels.mutable_data(), g.labels.data(), g.labels.size() * sizeof(std::int32_t));
  }
  return py::make_tuple(windows, labels);
}

}  // namespace

// rate and channels are required. source_rate defaults to 0 and start to NaN, and both pass
// unchanged to Resampler::make.
void bind_resampler(py::module_& m) {
  py::class_<PyResampler>(m, "Resampler")
      .def(py::init<double, int, double, double>(), py::arg("rate"), py::arg("channels"),
           py::arg("source_rate") = 0.0,
           py::arg("start") = std::numeric_limits<double>::quiet_NaN())
      .def("push", &PyResampler::push)
      .def("flush", &PyResampler::flush)
      .def_property_readonly("factor", &PyResampler::factor)
      .def_property_readonly("half", &PyResampler::half)
      .def_property_readonly("taps", &PyResampler::taps)
      .def_property_readonly("start", &PyResampler::start)
      .def_property_readonly("dropped", &PyResampler::dropped)
      .def_property_readonly("rows", &PyResampler::rows);
}

}  // namespace sigprep
