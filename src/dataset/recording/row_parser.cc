#include "dataset/recording/row_parser.h"

#include <cmath>
#include <cstdint>

#include "util/c_number.h"
#include "util/text.h"

namespace sigprep {

namespace {

// The row parsers run once per sample of every recording (tens of millions
// of rows in a real corpus), so they walk the line once: each value is
// converted where its field begins, and the scan for the next comma goes on
// from where the number ended.  A value that is not in the plain form of a
// recording goes through c_atoi/c_atof, and a field that opens with a quote
// (which protects commas) makes the parser split the whole line; both give
// exactly what split_fields and atoi/atof give.

// Steps past the comma that ends the field at `p`; nullptr when the line
// ends first.
inline const char* next_field(const char* p) {
  while (*p != ',') {
    if (*p == '\0') return nullptr;
    ++p;
  }
  return p + 1;
}

// The general route: split the line in full and convert each field.
template <typename Convert>
bool convert_split_fields(char* line, int first_value_field, Convert convert) {
  FieldList<kRowFieldCapacity> fields;
  if (split_fields(line, fields, kRowFieldCapacity) < first_value_field + 6) return false;
  for (int k = 0; k < 6; ++k) convert(k, fields[first_value_field + k]);
  return true;
}

enum class Scan { kDone, kTooFewFields, kQuoted };

// Walks `line` to the six value fields that start at `first_value_field`,
// converting each with `fast` (which returns where its number ends, or
// nullptr) or, failing that, with `slow`.
template <typename Fast, typename Slow>
Scan scan_values(const char* line, int first_value_field, Fast fast, Slow slow) {
  const char* p = line;
  for (int i = 0; i < first_value_field; ++i) {
    if (*p == '\0') return Scan::kTooFewFields;
    if (*p == '"') return Scan::kQuoted;
    p = next_field(p);
    if (p == nullptr) return Scan::kTooFewFields;
  }
  for (int k = 0; k < 6; ++k) {
    if (*p == '\0') return Scan::kTooFewFields;
    if (*p == '"') return Scan::kQuoted;
    const char* end = fast(k, p);
    if (end == nullptr) {
      slow(k, p);
      end = p;
    }
    if (k < 5) {
      p = next_field(end);
      if (p == nullptr) return Scan::kTooFewFields;
    }
  }
  return Scan::kDone;
}

// The plain forms the fast conversions take always give a finite float32
// (at most 19 digits, below 1e19) and are numbers, so only a value of the
// general route can be NaN or infinite or no number at all: it alone is
// looked at, and the per-row path of plain values stays as it was.
template <typename Fast, typename Slow>
int parse_row(char* line, SensorRow* row, RowFlaws* flaws, int first_value_field, bool decimal,
              Fast fast, Slow slow) {
  SensorRow parsed;
  RowFlaws found;
  int flawed = 0;
  auto fast_into = [&](int k, const char* p) { return fast(k, p, &parsed.value[k]); };
  auto slow_into = [&](int k, const char* p) {
    const float value = slow(k, p);
    parsed.value[k] = value;
    if (!std::isfinite(value)) {
      ++found.not_finite;
      ++flawed;
    } else if (value == 0.0f && !c_number_at_start(p, decimal)) {
      ++found.no_number;
      ++flawed;
    }
  };
  switch (scan_values(line, first_value_field, fast_into, slow_into)) {
    case Scan::kDone:
      break;
    case Scan::kTooFewFields:
      return -1;
    case Scan::kQuoted:
      // Every value is converted again from the split line.
      found = RowFlaws{};
      flawed = 0;
      if (!convert_split_fields(line, first_value_field, slow_into)) return -1;
      break;
  }
  *row = parsed;
  if (flawed != 0) *flaws = found;
  return flawed;
}

}  // namespace

int parse_row_scaled_int(char* line, SensorRow* row, RowFlaws* flaws) {
  auto scale = [](int k, std::int32_t count) { return value_of_count(k, count); };
  auto fast = [&](int k, const char* p, float* out) -> const char* {
    std::int32_t count;
    const char* end = parse_plain_int(p, &count);
    if (end != nullptr) *out = scale(k, count);
    return end;
  };
  auto slow = [&](int k, const char* p) { return scale(k, c_atoi(p)); };
  return parse_row(line, row, flaws, 1, false, fast, slow);
}

int parse_row_float(char* line, SensorRow* row, RowFlaws* flaws) {
  auto fast = [](int, const char* p, float* out) -> const char* {
    double value;
    const char* end = parse_plain_decimal(p, &value);
    if (end != nullptr) *out = static_cast<float>(value);
    return end;
  };
  auto slow = [](int, const char* p) { return static_cast<float>(c_atof(p)); };
  return parse_row(line, row, flaws, 2, true, fast, slow);
}

RowParser row_parser_for(int file_type) {
  if (file_type == 1) return parse_row_scaled_int;
  if (file_type == 2) return parse_row_float;
  return nullptr;
}

}  // namespace sigprep
