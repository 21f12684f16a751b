/*
 * Turns the COLUMNS setting into a ColumnLayout and reads FILE_TYPE 3 rows through it.
 * column_layout settles once the entries, the channel count, whether a header is needed, and the
 * unit factors. Each ColumnRowParser maps every channel to a field index, taken straight from
 * index entries or, for named entries, from the header given to read_header. parse rejects every
 * line until all indices are known, then splits the line and converts the fields at those indices.
 */
#include "dataset/recording/column_parser.h"

#include <cmath>
#include <numbers>

#include "config/column_map.h"
#include "util/c_number.h"
#include "util/text.h"

namespace sigprep {

namespace {

// Characters of a header a message shows.
constexpr std::size_t kHeaderShown = 200;

// A header field as a name: blanks, the line end and enclosing double quotes
// taken off.
std::string header_name(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  // Trailing CR and LF go with the blanks, so a header read with its line end still matches.
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n'))
    --end;
  // Quotes are taken off only when they enclose the name at both ends: a lone '"' is kept.
  if (end - begin >= 2 && *begin == '"' && end[-1] == '"') {
    ++begin;
    --end;
  }
  return std::string(begin, end);
}

}  // namespace

ColumnLayout column_layout(const BuildConfig& config) {
  ColumnLayout layout;
  // Any other file type, or COLUMNS that columns_problem objects to, leaves the default layout,
  // with active false.
  if (config.file_type != 3 || !columns_problem(config.columns).empty()) return layout;
  layout.active = true;
  layout.entries = config.columns;
  layout.channels = static_cast<int>(layout.entries.size());
  for (const std::string& entry : layout.entries) {
    int index;
    // One entry that is not a column index is enough to make the first line a header.
    if (!column_index_of(entry, &index)) layout.needs_header = true;
  }
  // For example, 9.80665 m/s2 gives 1 g, and pi rad/s gives 180 deg/s.
  layout.acc_factor = config.acc_unit == AccUnit::kMetresPerSecond2 ? 1.0 / kStandardGravity : 1.0;
  layout.gyro_factor =
      config.gyro_unit == GyroUnit::kRadiansPerSecond ? 180.0 / std::numbers::pi : 1.0;
  return layout;
}

ColumnRowParser::ColumnRowParser(const ColumnLayout* layout) : layout_(layout) {
  if (!active()) return;
  // With no header to wait for, parse can read from the first line.
  usable_ = !layout_->needs_header;
  for (int k = 0; k < layout_->channels; ++k) {
    int index = 0;
    if (column_index_of(layout_->entries[static_cast<std::size_t>(k)], &index)) index_[k] = index;
    // Named entries keep index 0 until the header is read; for entries "6" to "1", seven fields
    // are needed.
    if (index + 1 > fields_needed_) fields_needed_ = index + 1;
  }
}

bool ColumnRowParser::read_header(const char* line) {
  header_read_ = true;
  std::vector<std::string> names;
  const char* p = line;
  for (;;) {
    const char* begin = p;
    // A quoted field runs to its closing quote, so commas inside it do not split; the name then
    // runs on to the next comma.
    if (*p == '"') {
      while (*++p != '\0' && *p != '"') {
      }
      if (*p == '"') ++p;
    }
    while (*p != ',' && *p != '\0') ++p;
    names.push_back(header_name(begin, p));
    if (*p == '\0') break;
    ++p;
  }
  for (const std::string& name : names) header_names_ += (header_names_.empty() ? "" : ", ") + name;
  // The message shows at most 200 characters, followed by "...".
  if (header_names_.size() > kHeaderShown) header_names_ = header_names_.substr(0, kHeaderShown) + "...";
  // The header decides every index again, so the earlier count is discarded.
  fields_needed_ = 0;
  for (int k = 0; k < layout_->channels; ++k) {
    const std::string& entry = layout_->entries[static_cast<std::size_t>(k)];
    int index = 0;
    if (!column_index_of(entry, &index)) {
      // The first column of that name.
      std::size_t i = 0;
      while (i < names.size() && names[i] != entry) ++i;
      if (i == names.size()) {
        // usable_ stays false, and header_read_ is already set, so no later line is taken as the
        // header or gives a row.
        missing_ = entry;
        return false;
      }
      index = static_cast<int>(i);
    }
    index_[k] = index;
    if (index + 1 > fields_needed_) fields_needed_ = index + 1;
  }
  usable_ = true;
  return true;
}

int ColumnRowParser::parse(char* line, WideRow* row, RowFlaws* flaws) {
  if (!usable_) return -1;
  // One field more than needed holds the rest of the line unsplit.
  fields_.resize(static_cast<std::size_t>(fields_needed_) + 1);
  // Entries up to index 6 need 7 fields: "0,1,2,3,4,5" splits into 6 and is rejected before row is
  // touched.
  if (split_fields(line, fields_.data(), fields_needed_ + 1) < fields_needed_) return -1;
  // Nothing rejects the line from here on: the values go straight to `row`.
  float* const parsed = row->value;
  RowFlaws found;
  int flawed = 0;
  const int channels = layout_->channels;
  for (int k = 0; k < channels; ++k) {
    const char* field = fields_[static_cast<std::size_t>(index_[k])];
    double value;
    // The plain-decimal reader is tried first; c_atof handles anything else. A zero counts as no
    // number only when the field does not begin with a number.
    if (parse_plain_decimal(field, &value) == nullptr) {
      value = c_atof(field);
      if (!std::isfinite(value)) {
        ++found.not_finite;
        ++flawed;
      } else if (value == 0.0 && !c_number_at_start(field, true)) {
        ++found.no_number;
        ++flawed;
      }
    }
    // Channels 0 to 2 are the accelerometer and 3 to 5 the gyroscope; any channel past those is
    // stored unconverted.
    const double factor = k < 3 ? layout_->acc_factor : k < 6 ? layout_->gyro_factor : 1.0;
    const float converted = static_cast<float>(factor == 1.0 ? value : value * factor);
    // A finite value beyond float32's range is not finite once stored.
    if (!std::isfinite(converted) && std::isfinite(value)) {
      ++found.not_finite;
      ++flawed;
    }
    parsed[k] = converted;
  }
  // flaws is written only when a value was flawed.
  if (flawed != 0) *flaws = found;
  return flawed;
}

}  // namespace sigprep
