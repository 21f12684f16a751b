// Number conversion with exactly the C library's atoi/atof results, but fast
// enough for the row parsers, which convert every value of every recording.
// Leading white space is skipped, a sign is optional, conversion stops at the
// first character that does not fit, and text without a number gives 0.
#pragma once

#include <cstdint>

namespace sigprep {

// Same result as std::atoi(text) on this platform (glibc: strtol, saturated
// to long, then narrowed to int).
std::int32_t c_atoi(const char* text);

// Same result as std::atof(text), bit for bit: the correctly rounded double
// of the longest prefix that forms a number (hex, inf and nan included).
double c_atof(const char* text);

}  // namespace sigprep
