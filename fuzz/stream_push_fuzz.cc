// The stream's push path on arbitrary recordings, settings and chunk sizes.
// Input: 6 bytes of settings (file type, window size, shift, threshold,
// label rule and partial rule, column map and units, FALL_TRIAL_REST drop,
// one span), 1 byte that seeds the chunk sizes, then the recording's text.
// Checks: the windows and labels pushed in those chunks are bit for bit
// those of a plain reference (the text cut into lines as a build reads a
// file, under FILE_TYPE 3 the first line the header when a column is named,
// every data line the parser accepts a row, every window_shift rows a window
// labelled by the rule, the rest of the fall trial left out under drop), and
// the same rows pushed as channel values give the same windows in any
// chunks.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset/labels/class_labels.h"
#include "dataset/recording/column_parser.h"
#include "fuzz_input.h"
#include "stream/window_stream.h"

namespace {

struct Out {
  int window_size;
  std::vector<float> values;
  std::vector<std::int32_t> labels;
};

void collect(void* user, const sigprep::StreamWindow& window) {
  auto* out = static_cast<Out*>(user);
  out->values.insert(out->values.end(), window.values, window.values + 6 * out->window_size);
  out->labels.push_back(window.label);
}

// The chunk lengths: a small generator seeded by the input.
struct Chunks {
  unsigned state;
  std::size_t next(std::size_t left) {
    state = state * 1103515245u + 12345u;
    const unsigned r = (state >> 16) & 0x7fff;
    const std::size_t n = (r & 1) ? 1 + r % 5 : 1 + r % (left + 1);
    return n < left ? n : left;
  }
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  sigprep::StreamSettings settings;
  sigprep::BuildConfig& c = settings.config;
  c.file_type = (data[0] & 0x30) == 0x30 ? 3 : 1 + (data[0] & 1);
  if (c.file_type == 3) {
    // By header name (the header "ax,ay,az,gx,gy,gz" or the fuzzer's own) or
    // by index, in either unit of each sensor.
    c.columns = (data[0] & 0x40) ? std::vector<std::string>{"ax", "ay", "az", "gx", "gy", "gz"}
                                 : std::vector<std::string>{"1", "2", "3", "4", "5", "6"};
    c.acc_unit = (data[4] & 8) ? sigprep::AccUnit::kMetresPerSecond2 : sigprep::AccUnit::kG;
    c.gyro_unit = (data[4] & 16) ? sigprep::GyroUnit::kRadiansPerSecond
                                 : sigprep::GyroUnit::kDegreesPerSecond;
  }
  const bool rest_drop = (data[4] & 32) != 0;
  if (rest_drop) c.fall_trial_rest = sigprep::FallTrialRest::kDrop;
  c.window_size = 1 + data[1] % 12;
  c.window_shift = static_cast<int>(data[2] % 9) - 1;  // 0 and -1 act as 1
  c.ytrain_threshold = static_cast<int>(data[3] % 15) - 1;
  c.label_rule = static_cast<sigprep::LabelRule>(data[4] % 4);
  c.label_partial = (data[4] & 4) ? sigprep::LabelPartial::kDrop : sigprep::LabelPartial::kKeep;
  const sigprep::LabelSpan span{data[5] % 40, (data[5] & 0x80) ? sigprep::kSpanToEnd : data[5] % 40 + data[0] % 16, 1};
  Chunks chunks{data[6]};
  const char* text = reinterpret_cast<const char*>(data + 7);
  const std::size_t text_size = size - 7;

  std::string error;
  std::unique_ptr<sigprep::WindowStream> stream = sigprep::WindowStream::make(settings, &error);
  FUZZ_CHECK(stream != nullptr);
  stream->set_spans(&span, 1);
  Out pushed{c.window_size, {}, {}};
  for (std::size_t at = 0; at < text_size;) {
    const std::size_t n = chunks.next(text_size - at);
    stream->push_text(text + at, n, collect, &pushed);
    at += n;
  }
  stream->end_text(collect, &pushed);

  // The reference: lines (a leading byte-order mark skipped), data lines
  // parsed into rows, scaled as configured (factors of 1 here).
  std::string all(text, text_size);
  if (all.compare(0, 3, "\xEF\xBB\xBF") == 0) all.erase(0, 3);
  std::vector<sigprep::SensorRow> rows;
  std::vector<double> values;  // the rows back as the channel values a file holds
  const sigprep::ColumnLayout layout = sigprep::column_layout(c);
  bool header_due = layout.needs_header;
  sigprep::ColumnRowParser columns(&layout);
  for (std::size_t p = 0; p < all.size();) {
    std::size_t end = all.find('\n', p);
    end = end == std::string::npos ? all.size() : end + 1;
    std::vector<char> line(all.begin() + static_cast<std::ptrdiff_t>(p), all.begin() + static_cast<std::ptrdiff_t>(end));
    line.push_back('\0');
    p = end;
    if (header_due) {
      header_due = false;
      columns.read_header(line.data());
      continue;
    }
    if (!sigprep::is_data_line(line.data())) continue;
    sigprep::SensorRow row;
    sigprep::RowFlaws flaws;
    sigprep::WideRow wide;  // COLUMNS here name six channels
    const int parsed = c.file_type == 3 ? columns.parse(line.data(), &wide, &flaws)
                       : c.file_type == 1
                           ? sigprep::parse_row_scaled_int(line.data(), &row, &flaws)
                           : sigprep::parse_row_float(line.data(), &row, &flaws);
    if (c.file_type == 3) std::memcpy(row.value, wide.value, sizeof row.value);
    if (parsed < 0) continue;
    rows.push_back(row);
  }
  Out reference{c.window_size, {}, {}};
  const int shift = c.window_shift > 0 ? c.window_shift : 1;
  const std::int32_t base = c.file_type == 2 ? 1 : 0;
  for (std::size_t first = 0; first + c.window_size <= rows.size(); first += shift) {
    const auto first_row = static_cast<std::int32_t>(base + first);
    const std::int32_t last_row = first_row + c.window_size - 1;
    bool partial = false;
    std::int32_t label;
    if (c.label_rule == sigprep::LabelRule::kThreshold && c.label_partial == sigprep::LabelPartial::kKeep) {
      label = sigprep::label_window(sigprep::EventSpan{span.start, span.end}, c.window_size, c.ytrain_threshold, first_row, last_row);
    } else {
      label = sigprep::label_by_rule(c.label_rule, &span, 1, c.window_size, c.ytrain_threshold, first_row, last_row, &partial);
    }
    if (partial && c.label_partial == sigprep::LabelPartial::kDrop) continue;
    if (rest_drop && label == 0) continue;  // the span makes the recording a fall trial
    for (std::size_t r = first; r < first + c.window_size; ++r)
      reference.values.insert(reference.values.end(), rows[r].value, rows[r].value + 6);
    reference.labels.push_back(label);
  }
  FUZZ_CHECK(pushed.labels == reference.labels);
  FUZZ_CHECK(same_bits(pushed.values, reference.values));

  // Under FILE_TYPE 2, and 3 in g and deg/s, a row's float32 values,
  // pushed back as numbers, give the same windows in other chunks.
  if (c.file_type == 2 || (c.file_type == 3 && layout.acc_factor == 1.0 && layout.gyro_factor == 1.0)) {
    for (const sigprep::SensorRow& row : rows)
      for (float v : row.value) values.push_back(v);
    stream->reset();
    stream->set_spans(&span, 1);
    Out again{c.window_size, {}, {}};
    for (std::size_t at = 0; at < rows.size();) {
      const std::size_t n = chunks.next(rows.size() - at);
      stream->push_values(values.data() + 6 * at, n, collect, &again);
      at += n;
    }
    FUZZ_CHECK(again.labels == reference.labels);
    FUZZ_CHECK(same_bits(again.values, reference.values));
  }
  return 0;
}
