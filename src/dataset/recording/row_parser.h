// The two recording layouts and their row parsers.
//
// File type 1 carries raw integer counts (fields 1-3 accelerometer, 4-6
// gyroscope, scaled to g and deg/s by a 16-bit +-4 g / +-500 deg/s sensor's
// divisors); file type 2 (KFall) carries decimal values in fields 2-7.  A
// parser fills one SensorRow from one line, or rejects the line and leaves
// the row untouched.
#pragma once

#include <cstdint>

namespace sigprep {

// One sample: accelerometer x, y, z then gyroscope x, y, z.  It is also the
// row of the window data file, written as it lies in memory (kRowBytes,
// dataset_format.h, holds it to that size).
struct SensorRow {
  float value[6];
};

// The most channels a row may have (FILE_TYPE 3: three, six, or six and
// extra channels); a row of fewer fills the first of them.
inline constexpr int kMostChannels = 16;
struct WideRow {
  float value[kMostChannels];
};

// Values of an accepted line that a user should hear about.  They are stored
// as converted all the same, as atoi/atof read them.
struct RowFlaws {
  int not_finite = 0;  // NaN, infinite, or beyond float32's range
  int no_number = 0;   // no number at the field's start (empty, a word, quoted): read as 0
};

// Value k (0-2 accelerometer, 3-5 gyroscope) of a file type 1 row from
// its count: the count divided, in single precision, by 8192 (acc) or by
// the float32 nearest 65.536 (gyro).
inline float value_of_count(int k, std::int32_t count) {
  constexpr float kAccCountsPerG = 8192.0f;
  constexpr float kGyroCountsPerDegPerSecond = 65.536f;  // float32: 65.53600311...
  return static_cast<float>(count) / (k < 3 ? kAccCountsPerG : kGyroCountsPerDegPerSecond);
}

// Fills `row` from `line` (as read, line end attached; the line is cut in
// place) and returns how many of its values are flawed, 0 for a sound row,
// `*flaws` then telling how (it is only filled when the result is above 0);
// or returns -1 and leaves `row` unchanged.
using RowParser = int (*)(char* line, SensorRow* row, RowFlaws* flaws);

// File type 1: at least 7 fields; counts divided by 8192 (acc) and by the
// float32 nearest 65.536 (gyro), in single precision.
int parse_row_scaled_int(char* line, SensorRow* row, RowFlaws* flaws);

// File type 2: at least 8 fields; each value read as a double (atof rules)
// and rounded to float32.
int parse_row_float(char* line, SensorRow* row, RowFlaws* flaws);

// The parser of FILE_TYPE `file_type`: parse_row_scaled_int for 1,
// parse_row_float for 2, nullptr for any other (FILE_TYPE 3 keeps state per
// recording: column_parser.h).
RowParser row_parser_for(int file_type);

// The number of a recording's first row, by which span files count: 1
// under FILE_TYPE 2 (KFall's own numbering), 0 under every other.
inline int first_row_number(int file_type) { return file_type == 2 ? 1 : 0; }

// True for a line the windowing offers to a parser: one that starts with a
// decimal digit or a minus sign.
inline bool is_data_line(const char* line) {
  return (line[0] >= '0' && line[0] <= '9') || line[0] == '-';
}

// Applies scale factors to a parsed row of `channels` values, in single
// precision: `acc` to the accelerometer's channels (0-2), `gyro` to the
// gyroscope's (3-5, when the row has them); a factor of exactly 1.0 leaves
// its channels untouched.  Extra channels have no sensor of known unit and
// are left as read.
inline void apply_scale_factors(float acc, float gyro, float* values, int channels) {
  if (acc != 1.0f)
    for (int k = 0; k < 3; ++k) values[k] *= acc;
  if (gyro != 1.0f && channels >= 6)
    for (int k = 3; k < 6; ++k) values[k] *= gyro;
}

inline void apply_scale_factors(float acc, float gyro, SensorRow* row) {
  apply_scale_factors(acc, gyro, row->value, 6);
}

}  // namespace sigprep
