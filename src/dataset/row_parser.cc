#include "dataset/row_parser.h"

#include "util/c_number.h"
#include "util/text.h"

namespace sigprep {

namespace {

constexpr float kAccCountsPerG = 8192.0f;
constexpr float kGyroCountsPerDegPerSecond = 65.536f;  // float32: 65.53600311...

// The row parsers run once per sample of every recording, so they avoid
// cutting the whole line: they find where the first `needed` fields begin,
// exactly as split_fields would cut them, and convert each value straight
// from its start (a number never runs on past the comma that ends its
// field).  Returns 1 when the fields were found, 0 when the line has fewer
// than `needed` fields, -1 when a field among them opens with a quote, which
// protects commas: the caller then splits the line in full.
int locate_fields(const char* line, const char** starts, int needed) {
  const char* p = line;
  for (int i = 0; i < needed; ++i) {
    if (*p == '\0') return 0;
    if (*p == '"') return -1;
    starts[i] = p;
    if (i + 1 == needed) break;
    while (*p != ',' && *p != '\0') ++p;
    if (*p == '\0') return 0;
    ++p;
  }
  return 1;
}

// Fills `starts` with the first `needed` fields of `line` by either route;
// returns false when the line has fewer fields.
bool find_fields(char* line, const char** starts, int needed) {
  const int found = locate_fields(line, starts, needed);
  if (found >= 0) return found == 1;
  FieldList<kRowFieldCapacity> fields;
  if (split_fields(line, fields, kRowFieldCapacity) < needed) return false;
  for (int i = 0; i < needed; ++i) starts[i] = fields[i];
  return true;
}

}  // namespace

int parse_row_scaled_int(char* line, SensorRow* row) {
  const char* fields[7];
  if (!find_fields(line, fields, 7)) return -1;
  for (int k = 0; k < 3; ++k)
    row->value[k] = static_cast<float>(c_atoi(fields[k + 1])) / kAccCountsPerG;
  for (int k = 3; k < 6; ++k)
    row->value[k] = static_cast<float>(c_atoi(fields[k + 1])) / kGyroCountsPerDegPerSecond;
  return 0;
}

int parse_row_float(char* line, SensorRow* row) {
  const char* fields[8];
  if (!find_fields(line, fields, 8)) return -1;
  for (int k = 0; k < 6; ++k) row->value[k] = static_cast<float>(c_atof(fields[k + 2]));
  return 0;
}

}  // namespace sigprep
