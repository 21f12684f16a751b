#include "util/c_number.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace sigprep {

namespace {

// isspace() in the C locale, without the locale lookup.
inline bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int32_t c_atoi(const char* text) {
  const char* p = text;
  while (is_c_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Up to 18 digits cannot overflow 64 bits; longer runs go to strtol, whose
  // saturation glibc's atoi then narrows.
  std::int64_t value = 0;
  int digits = 0;
  while (is_digit(*p)) {
    if (++digits > 18) return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
    value = value * 10 + (*p++ - '0');
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? -value : value));
}

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common case of a recording: a plain decimal whose digits, read as one
// integer, stay below 2^53, with a small power-of-ten exponent.  Then the
// integer and the power of ten are both exact doubles and one IEEE
// multiplication or division rounds correctly, so the result equals
// strtod's.  Returns false when the text needs the general path.
bool parse_simple_decimal(const char* p, double* value) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  std::uint64_t mantissa = 0;
  const char* first = p;
  while (is_digit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  int digits = static_cast<int>(p - first);
  int exponent = 0;
  if (*p == '.') {
    const char* fraction = ++p;
    while (is_digit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    exponent = -static_cast<int>(p - fraction);
    digits -= exponent;
  }
  // No digit at all (".", "inf", "nan", ""), or more digits than 64 bits
  // hold (leading zeros included, to keep the test cheap): general path.
  if (digits == 0 || digits > 19) return false;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool exp_negative = false;
    if (*q == '+' || *q == '-') exp_negative = (*q++ == '-');
    if (is_digit(*q)) {
      int e = 0;
      while (is_digit(*q)) {
        if (e > 1000) return false;
        e = e * 10 + (*q++ - '0');
      }
      exponent += exp_negative ? -e : e;
    }
  }
  constexpr std::uint64_t kExactIntegerLimit = std::uint64_t{1} << 53;
  if (mantissa > kExactIntegerLimit) return false;
  double v = static_cast<double>(mantissa);
  if (mantissa != 0) {
    if (exponent < -22 || exponent > 22) return false;
    v = exponent < 0 ? v / kExactPowersOfTen[-exponent] : v * kExactPowersOfTen[exponent];
  }
  *value = negative ? -v : v;
  return true;
}

}  // namespace

double c_atof(const char* text) {
  const char* p = text;
  while (is_c_space(*p)) ++p;
  const char* body = p;
  if (*body == '+') {
    ++body;
    if (*body == '-' || *body == '+') return 0.0;  // "+-1" is no number
  }
  // Hexadecimal floats, infinities and NaNs (whose payload strtod keeps) are
  // rare in recordings and neither fast reader matches the C library on
  // them: leave them to it.
  const char* digits = (*body == '-') ? body + 1 : body;
  if ((digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) || ((digits[0] | 0x20) == 'i') ||
      ((digits[0] | 0x20) == 'n'))
    return std::strtod(text, nullptr);
  double value = 0.0;
  if (parse_simple_decimal(body, &value)) return value;
  const char* end = body + std::strlen(body);
  std::from_chars_result r = std::from_chars(body, end, value, std::chars_format::general);
  if (r.ec == std::errc()) return value;
  if (r.ec == std::errc::invalid_argument) return 0.0;
  // Out of range (overflow to infinity, underflow to a subnormal or zero):
  // strtod's answer is the reference.
  return std::strtod(text, nullptr);
}

}  // namespace sigprep
