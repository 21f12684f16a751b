#include "util/c_number.h"

#include <charconv>
#include <cstdint>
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

bool c_atoi_out_of_range(const char* text) {
  // strtoll saturates far beyond the int range, so every such number shows.
  const long long value = std::strtoll(text, nullptr, 10);
  return value > INT32_MAX || value < INT32_MIN;
}

bool c_number_at_start(const char* text, bool decimal) {
  char* end = nullptr;
  if (decimal) {
    std::strtod(text, &end);
  } else {
    std::strtol(text, &end, 10);
  }
  return end != text;
}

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
  if (parse_plain_decimal(body, &value) != nullptr) return value;
  const char* end = body + std::strlen(body);
  std::from_chars_result r = std::from_chars(body, end, value, std::chars_format::general);
  if (r.ec == std::errc()) return value;
  if (r.ec == std::errc::invalid_argument) return 0.0;
  // Out of range (overflow to infinity, underflow to a subnormal or zero):
  // strtod's answer is the reference.
  return std::strtod(text, nullptr);
}

}  // namespace sigprep
