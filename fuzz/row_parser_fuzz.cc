// Both row parsers on arbitrary lines: a rejected line leaves the row
// untouched, an accepted one gives exactly the values the C library's
// atoi/atof give for the same fields, bit for bit, and the count it returns
// is that of the values that are not finite.
#include <cmath>
#include <cstdlib>

#include "dataset/recording/row_parser.h"
#include "fuzz_input.h"
#include "util/text.h"

namespace {

void check_parser(const std::uint8_t* data, std::size_t size, bool scaled_int) {
  std::vector<char> line = sigprep::fuzz::as_line(data, size);
  std::vector<char> reference_line = line;

  sigprep::SensorRow row;
  for (float& v : row.value) v = 12345.678f;
  const sigprep::SensorRow before = row;
  sigprep::RowFlaws flaws{-1, -1};
  const int rc = scaled_int ? sigprep::parse_row_scaled_int(line.data(), &row, &flaws)
                            : sigprep::parse_row_float(line.data(), &row, &flaws);

  char* fields[16];
  const int count = sigprep::split_fields(reference_line.data(), fields, 16);
  const int needed = scaled_int ? 7 : 8;
  if (count < needed) {
    FUZZ_CHECK(rc == -1);
    FUZZ_CHECK(std::memcmp(&row, &before, sizeof row) == 0);
    return;
  }
  int not_finite = 0, no_number = 0;
  for (int k = 0; k < 6; ++k) {
    float expected;
    if (scaled_int) {
      const float divisor = k < 3 ? 8192.0f : 65.536f;
      expected = static_cast<float>(std::atoi(fields[k + 1])) / divisor;
    } else {
      expected = static_cast<float>(std::atof(fields[k + 2]));
    }
    FUZZ_CHECK(std::memcmp(&row.value[k], &expected, sizeof expected) == 0);
    const char* field = fields[k + (scaled_int ? 1 : 2)];
    char* end = nullptr;
    if (scaled_int) {
      std::strtol(field, &end, 10);
    } else {
      std::strtod(field, &end);
    }
    if (!std::isfinite(expected)) {
      ++not_finite;
    } else if (end == field) {
      ++no_number;
    }
  }
  // An accepted row counts its values that are not finite numbers and those
  // that hold no number, and says which are which.
  FUZZ_CHECK(rc == not_finite + no_number);
  if (rc > 0) {
    FUZZ_CHECK(flaws.not_finite == not_finite);
    FUZZ_CHECK(flaws.no_number == no_number);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_parser(data, size, true);
  check_parser(data, size, false);
  return 0;
}
