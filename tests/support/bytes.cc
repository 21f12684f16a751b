/*
 * Turns float32 and int32 values into the little-endian bytes that dataset files hold, and gives
 * the raw bits of floats and doubles so tests can compare values exactly.
 */
#include "support/bytes.h"

#include <cstring>

namespace sigprep::e2e {

std::uint32_t bits_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string f32le(std::initializer_list<float> values) {
  std::string bytes;
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // Byte i takes bits 8i to 8i+7, lowest first, so the result is little-endian on any host; for
    // example 1.0f, bits 0x3F800000, gives 00 00 80 3F.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  return bytes;
}

std::string i32le(std::initializer_list<std::int32_t> values) {
  std::string bytes;
  for (std::int32_t v : values) {
    std::uint32_t bits = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  return bytes;
}

}  // namespace sigprep::e2e
