// FILE_TYPE 3's parser on arbitrary headers and lines.  First byte: the
// units (bit 0 m/s2, bit 1 rad/s) and the channels (bits 2-3: six, an
// accelerometer's three, or the six and two extra ones, which are read
// unconverted); then the header up to the first line feed, then the data
// line.  COLUMNS names the channels and gives some by index.  The header
// is found to lack a name exactly when no field of it, trimmed of blanks,
// the line end and enclosing quotes, equals the name; a line of the found
// layout gives exactly the values atof gives for its fields, converted in
// double and rounded to float32, and counts its flawed values, leaving the
// row's values past its channels as they were; every other line is
// rejected and leaves the row untouched.
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "dataset/recording/column_parser.h"
#include "fuzz_input.h"

namespace {

std::string trimmed(std::string name) {
  while (!name.empty() && (name[0] == ' ' || name[0] == '\t')) name.erase(0, 1);
  while (!name.empty() &&
         (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' || name.back() == '\n'))
    name.pop_back();
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    name = name.substr(1, name.size() - 2);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t feed = input.find('\n');
  const std::string header = input.substr(0, feed);
  const std::string line_text = feed == std::string::npos ? "" : input.substr(feed + 1);

  sigprep::BuildConfig config;
  config.file_type = 3;
  const int layout_kind = (data[0] >> 2) & 3;
  config.columns = {"ax", "1", "az", "gx", "7", "g z"};
  if (layout_kind == 1) config.columns.resize(3);
  if (layout_kind >= 2) config.columns.insert(config.columns.end(), {"e x", "9"});
  const int channels = static_cast<int>(config.columns.size());
  config.acc_unit = (data[0] & 1) ? sigprep::AccUnit::kMetresPerSecond2 : sigprep::AccUnit::kG;
  config.gyro_unit =
      (data[0] & 2) ? sigprep::GyroUnit::kRadiansPerSecond : sigprep::GyroUnit::kDegreesPerSecond;
  const sigprep::ColumnLayout layout = sigprep::column_layout(config);
  FUZZ_CHECK(layout.active && layout.needs_header);
  sigprep::ColumnRowParser parser(&layout);
  const std::string header_c = header.c_str();  // up to an embedded NUL, as the parser sees it
  const bool found = parser.read_header(header_c.c_str());

  // The reference: every field of the header, the first of each name.
  const std::vector<std::string> fields = sigprep::fuzz::reference_split(header_c, 1 << 30);
  int index[8];
  bool all_found = true;
  for (int k = 0; k < channels; ++k) {
    const std::string& entry = config.columns[static_cast<std::size_t>(k)];
    if (entry == "1" || entry == "7" || entry == "9") {
      index[k] = std::atoi(entry.c_str());
      continue;
    }
    index[k] = -1;
    for (std::size_t i = 0; i < fields.size() && index[k] < 0; ++i)
      if (trimmed(fields[i]) == entry) index[k] = static_cast<int>(i);
    if (index[k] < 0 && all_found) {
      all_found = false;
      FUZZ_CHECK(parser.missing() == entry);
    }
  }
  FUZZ_CHECK(found == all_found);

  std::vector<char> line = sigprep::fuzz::as_line(
      reinterpret_cast<const std::uint8_t*>(line_text.data()), line_text.size());
  sigprep::WideRow row;
  for (float& v : row.value) v = 12345.678f;
  const sigprep::WideRow before = row;
  sigprep::RowFlaws flaws{-1, -1};
  const int rc = parser.parse(line.data(), &row, &flaws);
  int needed = 0;
  for (int k = 0; k < channels; ++k) needed = std::max(needed, index[k] + 1);
  const std::vector<std::string> values =
      sigprep::fuzz::reference_split(sigprep::fuzz::c_text(line_text.c_str()), needed + 1);
  if (!found || static_cast<int>(values.size()) < needed) {
    FUZZ_CHECK(rc == -1);
    FUZZ_CHECK(std::memcmp(&row, &before, sizeof row) == 0);
    return 0;
  }
  int not_finite = 0, no_number = 0;
  for (int k = 0; k < channels; ++k) {
    const std::string& field = values[static_cast<std::size_t>(index[k])];
    const double value = std::atof(field.c_str());
    const double factor = k < 3   ? ((data[0] & 1) ? 1.0 / 9.80665 : 1.0)
                          : k < 6 ? ((data[0] & 2) ? 180.0 / std::numbers::pi : 1.0)
                                  : 1.0;
    const float expected = static_cast<float>(factor == 1.0 ? value : value * factor);
    FUZZ_CHECK(std::memcmp(&row.value[k], &expected, sizeof expected) == 0 ||
               (std::isnan(expected) && std::isnan(row.value[k])));
    char* end = nullptr;
    std::strtod(field.c_str(), &end);
    if (!std::isfinite(expected)) {
      ++not_finite;
    } else if (end == field.c_str()) {
      ++no_number;
    }
  }
  FUZZ_CHECK(rc == not_finite + no_number);
  for (int k = channels; k < sigprep::kMostChannels; ++k) FUZZ_CHECK(row.value[k] == 12345.678f);
  if (rc > 0) {
    FUZZ_CHECK(flaws.not_finite == not_finite);
    FUZZ_CHECK(flaws.no_number == no_number);
  }
  return 0;
}
