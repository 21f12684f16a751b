/*
 * Checks the fast converters against the C library itself. A fixed list of texts covers white
 * space, signs, partial numbers, exponents, hex, inf/nan, range limits and long digit runs; each
 * is run through c_atoi and c_atof and compared with std::atoi and std::atof, the doubles by their
 * bits. A table pins down c_atoi_out_of_range. A seeded generator then draws 50000 decimal-shaped
 * texts with noise around them for a randomized comparison of both conversions.
 */
#include "util/c_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace sigprep {
namespace {

using e2e::bits_of;

// Texts that exercise every rule of the C conversions: white space, signs,
// partial numbers, exponents, hex, inf/nan, range limits and long digit runs.
std::vector<std::string> number_texts() {
  // The entry written as "\x01" "42" is two adjacent literals so that the hex escape ends after
  // 01; written as one literal, the escape would swallow the digits that follow.
  std::vector<std::string> t = {
      "",
      " ",
      "0",
      "1",
      "-1",
      "+1",
      "+-1",
      "-+1",
      "++1",
      "--1",
      "- 1",
      "+ 1",
      " 42",
      "\t42",
      "\n42",
      "\v42",
      "\f42",
      "\r42",
      " \t\n\v\f\r-42",
      "\x01"
      "42",
      "12abc",
      "12.7",
      "-12.7",
      "12,5",
      ".5",
      "-.5",
      "+.5",
      "5.",
      "-5.",
      ".",
      "-.",
      "+.",
      "1e5",
      "1E5",
      "1e",
      "1e+",
      "1e-",
      "1e+5",
      "1e-5",
      "-1.5e3x",
      "1.e2",
      ".e2",
      "e5",
      "-0.000000",
      "-0",
      "+0",
      "0.0",
      "-0.0",
      "00012",
      "-00012",
      "0012.5000",
      "0x1p3",
      "0X1P3",
      "-0x1p3",
      " +0x1p3",
      "0x",
      "-0x",
      "0xg",
      "0x1.8p1",
      "0xff",
      "0x1p",
      "+-0x1p3",
      "0x.8p1",
      "inf",
      "INF",
      "-inf",
      "+Inf",
      "infinity",
      "INFINITY",
      "-Infinity",
      "infinit",
      "infx",
      "nan",
      "NAN",
      "-nan",
      "+NaN",
      "nan(123)",
      "NAN(123)",
      "nan()",
      "nan(",
      "nan(abc_9)",
      "-nan(1)",
      "nanx",
      "in",
      "na",
      "1e400",
      "-1e400",
      "1e308",
      "1.7976931348623157e308",
      "1.7976931348623159e308",
      "1e-320",
      "4.9e-324",
      "2.4e-324",
      "2.5e-324",
      "-4.9e-324",
      "1e-400",
      "-1e-400",
      "2.2250738585072014e-308",
      "2.2250738585072011e-308",
      "-35.122325399999994",
      "-0.11459160000000003",
      "0.8594370000000001",
      "40.65709968",
      "9007199254740993",
      "9007199254740992.5",
      "0.1",
      "0.30000000000000004",
      "2147483647",
      "2147483648",
      "-2147483648",
      "-2147483649",
      "4294967295",
      "4294967296",
      "99999999999",
      "-99999999999",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "1234567890123456789012345",
      "-1234567890123456789012345",
      "999999999999999999",
      "1000000000000000000",
      "0000000000000000000000000000001",
      "\"5\"",
      "'5'",
      "(5)",
      "5\n",
      "5\r\n",
      "5 6",
      "1_000",
      "1'000",
  };
  // Long digit runs: many significant digits, many zeros, halfway cases.
  const std::string zeros400(400, '0'), zeros500(500, '0');
  // These texts are built at run time because they are hundreds of characters long. They include a
  // value that overflows to infinity, values that underflow, 1000 nines, exponents that bring a
  // long mantissa back into range, and 300 leading spaces. Every one is past parse_plain_decimal's
  // 19-digit limit, so each reaches from_chars or strtod.
  for (const std::string& parts :
       {std::string("1") += zeros400, (std::string("-1") += zeros400) += ".5",
        (std::string("0.") += zeros400) += "1",
        (std::string("0.") += std::string(330, '0')) += "49", std::string(1000, '9'),
        (std::string("1.") += std::string(800, '3')) += "e-5",
        // 2^53 + 1 with a long tail that decides the rounding.
        (std::string("9007199254740993") += zeros500) += "1e-500",
        (std::string("9007199254740993") += zeros500) += "e-500", std::string(300, ' ') += "7.25"})
    t.push_back(parts);
  // The list is rebuilt on each call, so every test gets its own copy.
  return t;
}

// On a mismatch the text is printed in quotes, so that empty strings and texts made only of white
// space can still be seen.
TEST(CNumber, AtoiMatchesTheCLibrary) {
  for (const std::string& text : number_texts())
    EXPECT_EQ(c_atoi(text.c_str()), std::atoi(text.c_str())) << "text \"" << text << "\"";
}

TEST(CNumber, AtoiOutOfRangeIsTheNumberAtoiCannotHold) {
  const struct {
    const char* text;
    bool out_of_range;
  } cases[] = {
      {"2147483647", false},
      {"2147483648", true},
      {"-2147483648", false},
      {"-2147483649", true},
      {"4294967300", true},
      {"-4294967298", true},
      {"99999999999999999999999", true},    // beyond 64 bits: strtol saturates
      {" +0000000000000000000004", false},  // long, but a small number
      {"4294967300rows", true},
      {"\t4294967300\n", true},
      {"12abc", false},
      {"abc", false},
      {"", false},
      {"- 4294967300", false},  // no number at all
  };
  for (const auto& c : cases) {
    // Both the flag and the wrap are checked. strtoll gives the written number, and beyond 64 bits
    // it saturates, which is still outside an int. For example, "4294967300" gives 4 from c_atoi
    // against 4294967300 from strtoll, so the flag must be true; "- 4294967300" gives 0 from both,
    // so it must be false.
    EXPECT_EQ(c_atoi_out_of_range(c.text), c.out_of_range) << "text \"" << c.text << "\"";
    // Out of range exactly when atoi's int is not the number written.
    EXPECT_EQ(c_atoi(c.text) != std::strtoll(c.text, nullptr, 10), c.out_of_range) << c.text;
  }
}

// The bit patterns are compared instead of the values, because == would accept -0.0 for 0.0 and
// would reject a NaN even when the two match.
TEST(CNumber, AtofMatchesTheCLibraryBitForBit) {
  for (const std::string& text : number_texts())
    EXPECT_EQ(bits_of(c_atof(text.c_str())), bits_of(std::atof(text.c_str())))
        << "text \"" << text << "\" c_atof " << c_atof(text.c_str()) << " atof "
        << std::atof(text.c_str());
}

// Decimal texts in the shapes recordings and settings hold, plus noise around
// them, compared over many seeded random draws.
std::string random_number_text(std::mt19937_64& rng) {
  // pick(n) returns a value in [0, n) by taking rng() modulo n.
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  // One text in eight starts with zero to two copies of a single space or tab.
  if (pick(8) == 0) s.append(static_cast<std::size_t>(pick(3)), " \t"[pick(2)]);
  switch (pick(6)) {
    case 0:
      s += '-';
      break;
    case 1:
      s += '+';
      break;
    default:
      break;
  }
  // One text in twelve has no integer digits. The others have 1 to 6 digits, or, one time in four,
  // 1 to 25 digits; runs of more than 19 digits send the text past the inline path.
  const int int_digits = pick(12) == 0 ? 0 : 1 + pick(pick(4) == 0 ? 25 : 6);
  for (int i = 0; i < int_digits; ++i) s += static_cast<char>('0' + pick(10));
  if (pick(3) != 0) {
    s += '.';
    // A fraction of up to 29 digits can exceed the 22 digits that parse_plain_decimal divides
    // exactly.
    const int frac_digits = pick(pick(4) == 0 ? 30 : 18);
    for (int i = 0; i < frac_digits; ++i) s += static_cast<char>('0' + pick(10));
  }
  if (pick(5) == 0) {
    s += "eE"[pick(2)];
    // An exponent may be given a sign and no digits ("1e+"); the C conversions then stop before
    // the 'e'.
    if (pick(2)) s += "+-"[pick(2)];
    const int exp_digits = pick(4);
    for (int i = 0; i < exp_digits; ++i) s += static_cast<char>('0' + pick(10));
  }
  // One text in six ends with a stray character, so conversion must stop at it.
  if (pick(6) == 0) s += ",x\n\r e\"."[pick(8)];
  return s;
}

TEST(CNumber, RandomDecimalTextsMatchTheCLibrary) {
  // The fixed seed makes every run draw the same texts, so a failure can be reproduced. ASSERT
  // stops the test at the first mismatch.
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 50000; ++i) {
    const std::string text = random_number_text(rng);
    ASSERT_EQ(bits_of(c_atof(text.c_str())), bits_of(std::atof(text.c_str())))
        << "text \"" << text << "\"";
    ASSERT_EQ(c_atoi(text.c_str()), std::atoi(text.c_str())) << "text \"" << text << "\"";
  }
}

}  // namespace
}  // namespace sigprep
