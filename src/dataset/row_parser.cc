#include "dataset/row_parser.h"

#include "util/c_number.h"
#include "util/text.h"

namespace sigprep {

namespace {
constexpr float kAccCountsPerG = 8192.0f;
constexpr float kGyroCountsPerDegPerSecond = 65.536f;  // float32: 65.53600311...
}  // namespace

int parse_row_scaled_int(char* line, SensorRow* row) {
  FieldList<kRowFieldCapacity> fields;
  if (split_fields(line, fields, kRowFieldCapacity) < 7) return -1;
  for (int k = 0; k < 3; ++k)
    row->value[k] = static_cast<float>(c_atoi(fields[k + 1])) / kAccCountsPerG;
  for (int k = 3; k < 6; ++k)
    row->value[k] = static_cast<float>(c_atoi(fields[k + 1])) / kGyroCountsPerDegPerSecond;
  return 0;
}

int parse_row_float(char* line, SensorRow* row) {
  FieldList<kRowFieldCapacity> fields;
  if (split_fields(line, fields, kRowFieldCapacity) < 8) return -1;
  for (int k = 0; k < 6; ++k) row->value[k] = static_cast<float>(c_atof(fields[k + 2]));
  return 0;
}

}  // namespace sigprep
