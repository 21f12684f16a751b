// The bytes of values as dataset files hold them, and the bits of floating
// values, to compare what was written exactly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace sigprep::e2e {

// Little-endian bytes of float32 / int32 values, as the dataset files hold them.
std::string f32le(std::initializer_list<float> values);
std::string i32le(std::initializer_list<std::int32_t> values);

// The bits of a float32 / float64, to compare values exactly (NaNs and the
// sign of zero included).
std::uint32_t bits_of(float value);
std::uint64_t bits_of(double value);

}  // namespace sigprep::e2e
