// sigprep_dataset._stream: the Python face of WindowStream, wrapped by
// sigprep_dataset/stream.py.  Each push returns the windows it completed as
// one float32 array (k, window_size, 6) and their labels as one int32 array
// (k,): the windows' rows are gathered once into reused buffers while the
// interpreter is released, then copied once into the two arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "stream/stream_settings.h"
#include "stream/window_stream.h"

namespace py = pybind11;

namespace {

class Windower {
 public:
  explicit Windower(const std::string& path) {
    sigprep::StreamSettings settings;
    std::string error;
    if (sigprep::read_stream_settings(path, &settings, &error) != 0)
      throw std::invalid_argument(error);
    stream_ = sigprep::WindowStream::make(settings, &error);
    if (!stream_) throw std::invalid_argument(path + ": " + error);
    window_values_ = static_cast<std::size_t>(stream_->window_size()) * 6;
  }

  py::tuple push(const py::array_t<double, py::array::c_style | py::array::forcecast>& samples) {
    if (samples.ndim() != 2 || samples.shape(1) != 6)
      throw std::invalid_argument("samples must be an array of shape (n, 6): one row per sample, "
                                  "the six channel values as the recording's file holds them");
    const double* values = samples.data();
    const auto rows = static_cast<std::size_t>(samples.shape(0));
    {
      py::gil_scoped_release unlocked;
      stream_->push_values(values, rows, collect, this);
    }
    return result();
  }

  py::tuple push_lines(const py::buffer& data) {
    const py::buffer_info info = data.request();
    if (info.itemsize != 1 || info.ndim != 1)
      throw std::invalid_argument("push_lines takes bytes: the recording's text as it is");
    const char* bytes = static_cast<const char*>(info.ptr);
    const auto size = static_cast<std::size_t>(info.size);
    {
      py::gil_scoped_release unlocked;
      stream_->push_text(bytes, size, collect, this);
    }
    return result();
  }

  py::tuple end_lines() {
    stream_->end_text(collect, this);
    return result();
  }

  void set_spans(const std::vector<std::tuple<std::int64_t, std::int64_t, std::int32_t>>& spans) {
    std::vector<sigprep::LabelSpan> label_spans;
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
  std::int64_t rows() const { return stream_->rows(); }
  bool normalised() const { return stream_->settings().normalise; }
  int file_type() const { return stream_->settings().config.file_type; }
  std::vector<std::string> classes() const { return stream_->settings().config.classes; }
  py::array_t<std::int64_t> first_rows() const {
    py::array_t<std::int64_t> out(static_cast<py::ssize_t>(last_first_rows_.size()));
    if (!last_first_rows_.empty())
      std::memcpy(out.mutable_data(), last_first_rows_.data(),
                  last_first_rows_.size() * sizeof(std::int64_t));
    return out;
  }

 private:
  static void collect(void* user, const sigprep::StreamWindow& window) {
    auto* self = static_cast<Windower*>(user);
    self->values_.insert(self->values_.end(), window.values, window.values + self->window_values_);
    self->labels_.push_back(window.label);
    self->first_rows_.push_back(window.first_row);
  }

  py::tuple result() {
    const auto k = static_cast<py::ssize_t>(labels_.size());
    py::array_t<float> windows({k, static_cast<py::ssize_t>(stream_->window_size()), py::ssize_t{6}});
    py::array_t<std::int32_t> labels(k);
    if (k > 0) {
      std::memcpy(windows.mutable_data(), values_.data(), values_.size() * sizeof(float));
      std::memcpy(labels.mutable_data(), labels_.data(), labels_.size() * sizeof(std::int32_t));
    }
    last_first_rows_.swap(first_rows_);
    values_.clear();
    labels_.clear();
    first_rows_.clear();
    return py::make_tuple(windows, labels);
  }

  std::unique_ptr<sigprep::WindowStream> stream_;
  std::size_t window_values_ = 0;
  std::vector<float> values_;
  std::vector<std::int32_t> labels_;
  std::vector<std::int64_t> first_rows_, last_first_rows_;
};

}  // namespace

PYBIND11_MODULE(_stream, m) {
  m.doc() = "The compiled windowing of sigprep_dataset.stream";
  py::class_<Windower>(m, "Windower")
      .def(py::init<const std::string&>())
      .def("push", &Windower::push)
      .def("push_lines", &Windower::push_lines)
      .def("end_lines", &Windower::end_lines)
      .def("set_spans", &Windower::set_spans)
      .def("set_span_file", &Windower::set_span_file)
      .def("reset", &Windower::reset)
      .def_property_readonly("window_size", &Windower::window_size)
      .def_property_readonly("rows", &Windower::rows)
      .def_property_readonly("normalised", &Windower::normalised)
      .def_property_readonly("file_type", &Windower::file_type)
      .def_property_readonly("classes", &Windower::classes)
      .def_property_readonly("first_rows", &Windower::first_rows);
}
