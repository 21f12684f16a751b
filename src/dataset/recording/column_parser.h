// FILE_TYPE 3: rows of delimited text whose channels COLUMNS names (3, 6,
// or 6 and extra channels: column_map.h).
//
// Fields are separated by commas (as in the other layouts; a field that
// opens with a double quote runs to the next quote).  When COLUMNS names a
// column by its header name, the recording's first line is its header: it
// is matched against the names (each header field with blanks, the line end
// and enclosing double quotes taken off; case counts) and takes no row
// number, whatever it begins with.  A recording whose header lacks a named
// column gives no row.  Columns given by index need no header; a first line
// of names is then passed over as any line that does not begin with a digit
// or a minus sign.  Every later line that does is a data line; its values
// are read by atof's rules and converted to g (ACC_UNIT m/s2: divided by
// standard gravity, 9.80665) and deg/s (GYRO_UNIT rad/s: times 180/pi) in
// double precision, then rounded to float32; extra channels are rounded as
// read.  The scale factors apply after, to the accelerometer and gyroscope
// alone.
#pragma once

#include <string>
#include <vector>

#include "config/build_config.h"
#include "dataset/recording/row_parser.h"

namespace sigprep {

// Standard gravity in m/s2: one g.
inline constexpr double kStandardGravity = 9.80665;

// COLUMNS and the units, settled once for a build.
struct ColumnLayout {
  bool active = false;  // FILE_TYPE 3 with usable COLUMNS
  std::vector<std::string> entries;
  bool needs_header = false;  // some entry is a name
  int channels = 6;           // entries: values of a row
  double acc_factor = 1.0;
  double gyro_factor = 1.0;
};

ColumnLayout column_layout(const BuildConfig& config);

// The reading of one recording by a ColumnLayout: what its header said.
class ColumnRowParser {
 public:
  // `layout` must outlive the parser; nullptr or an inactive layout: the
  // parser reads nothing (active() false).
  explicit ColumnRowParser(const ColumnLayout* layout);

  bool active() const { return layout_ != nullptr && layout_->active; }

  // Whether the next line is the header: the first line, when some column
  // is named.
  bool wants_header() const { return active() && layout_->needs_header && !header_read_; }

  // Reads the header line (as read, line end attached; not changed).
  // Returns false when it lacks a named column, the first of them then in
  // missing().
  bool read_header(const char* line);

  // The first COLUMNS name the header lacked; empty when none did.
  const std::string& missing() const { return missing_; }
  // The header's field names, joined by ", ", for a message.
  const std::string& header_names() const { return header_names_; }

  // As a RowParser: fills the first `channels` values of `row` from `line`
  // (cut in place) and returns the number of flawed values, or -1 (row
  // untouched) when the line has no field at some column, or the header
  // lacked a column.
  int parse(char* line, WideRow* row, RowFlaws* flaws);

 private:
  const ColumnLayout* layout_;
  bool header_read_ = false;
  bool usable_ = false;  // every column is known
  std::string missing_;
  std::string header_names_;
  int index_[kMostChannels] = {};
  int fields_needed_ = 0;
  std::vector<char*> fields_;
};

}  // namespace sigprep
