// The fast number conversions agree with the C library on every input.
#include <cstdlib>

#include "fuzz_input.h"
#include "util/c_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text = sigprep::fuzz::as_line(data, size);
  FUZZ_CHECK(sigprep::c_atoi(text.data()) == static_cast<std::int32_t>(std::atoi(text.data())));
  const double fast = sigprep::c_atof(text.data());
  const double reference = std::atof(text.data());
  FUZZ_CHECK(std::memcmp(&fast, &reference, sizeof fast) == 0);
  return 0;
}
