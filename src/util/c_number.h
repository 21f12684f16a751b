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

// Whether the whole number that atoi reads at the start of `text` lies
// outside a 32-bit int, so that c_atoi gives another number: a setting or a
// count written that large is worth telling its writer.  False for text
// without a number.
bool c_atoi_out_of_range(const char* text);

// Whether atof (`decimal`) or atoi reads a number at the start of `text`:
// false for text that they read as 0 without one (an empty field, a word, a
// number in quotes).
bool c_number_at_start(const char* text, bool decimal);

// Same result as std::atof(text), bit for bit: the correctly rounded double
// of the longest prefix that forms a number (hex, inf and nan included).
double c_atof(const char* text);

// The plain forms of a number in a recording, converted inline by the row
// parsers, which call them once per value.  Each returns where its number
// ends, or nullptr when the text is in another form and needs c_atoi or
// c_atof; when it succeeds the value is exactly theirs.

// Powers of ten that a double holds exactly.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// "[-]digits[.digits]" whose digits, as one integer, are an exact double and
// whose fraction is at most 22 digits: the integer divided by an exact power
// of ten rounds correctly, as strtod does.  Returns where the number ends, or
// nullptr when the text needs the general conversion.
inline const char* parse_plain_decimal(const char* p, double* value) {
  const bool negative = (*p == '-');
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  const char* first = p;
  while (*p >= '0' && *p <= '9') mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  int digits = static_cast<int>(p - first);
  int fraction_digits = 0;
  if (*p == '.') {
    const char* fraction = ++p;
    while (*p >= '0' && *p <= '9') mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    fraction_digits = static_cast<int>(p - fraction);
    digits += fraction_digits;
  }
  // An exponent, or the 'x' of a hexadecimal number, needs the general path.
  const char next = static_cast<char>(*p | 0x20);
  if (digits == 0 || digits > 19 || fraction_digits > 22 || next == 'e' || next == 'x' ||
      mantissa > (std::uint64_t{1} << 53))
    return nullptr;
  double v = static_cast<double>(mantissa);
  if (fraction_digits != 0) v /= kExactPowersOfTen[fraction_digits];
  *value = negative ? -v : v;
  return p;
}

// "[-]digits" of at most 9 digits, which an int holds: atoi's value.
inline const char* parse_plain_int(const char* p, std::int32_t* value) {
  const bool negative = (*p == '-');
  if (negative) ++p;
  std::int32_t v = 0;
  const char* first = p;
  while (*p >= '0' && *p <= '9' && p - first < 9) v = v * 10 + (*p++ - '0');
  if (p == first || (*p >= '0' && *p <= '9')) return nullptr;
  *value = negative ? -v : v;
  return p;
}

}  // namespace sigprep
