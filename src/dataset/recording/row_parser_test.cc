#include "dataset/recording/row_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace sigprep {
namespace {

using e2e::bits_of;

float from_bits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

using RowBits = std::array<std::uint32_t, 6>;

RowBits bits_of(const SensorRow& row) {
  RowBits b;
  for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = bits_of(row.value[i]);
  return b;
}

RowBits bits_of(std::initializer_list<float> values) {
  RowBits b{};
  std::size_t i = 0;
  for (float v : values) b[i++] = bits_of(v);
  return b;
}

// A row filled with a pattern no parser produces, to see what was written.
SensorRow poisoned_row() {
  SensorRow row;
  std::memset(&row, 0xA5, sizeof row);
  return row;
}

// Parses a writable copy of `line`; returns the parser's result.
int parse(RowParser parser, const std::string& line, SensorRow* row,
          RowFlaws* flaws = nullptr) {
  std::string buffer = line;
  RowFlaws ignored;
  return parser(buffer.data(), row, flaws != nullptr ? flaws : &ignored);
}

struct AcceptCase {
  std::string line;
  RowBits want;
  int not_finite = 0;  // values that are NaN or infinite
  int no_number = 0;   // values without a number; with not_finite, the parser's result
};

void expect_rows(RowParser parser, const std::vector<AcceptCase>& cases) {
  for (const AcceptCase& c : cases) {
    SensorRow row = poisoned_row();
    RowFlaws flaws;
    const int flawed = parse(parser, c.line, &row, &flaws);
    ASSERT_EQ(flawed, c.not_finite + c.no_number) << "line \"" << c.line << "\"";
    if (flawed > 0) {
      EXPECT_EQ(flaws.not_finite, c.not_finite) << "line \"" << c.line << "\"";
      EXPECT_EQ(flaws.no_number, c.no_number) << "line \"" << c.line << "\"";
    }
    EXPECT_EQ(bits_of(row), c.want) << "line \"" << c.line << "\"";
  }
}

TEST(ParseRowScaledInt, CountsBecomeGAndDegreesPerSecondInSinglePrecision) {
  expect_rows(
      parse_row_scaled_int,
      {
          // 8192 / 65.536f is 124.99999237, not 125.
          {"0,8192,-8192,4096,8192,-32768,65536\n",
           {bits_of(1.0f), bits_of(-1.0f), bits_of(0.5f), 0x42F9FFFF, 0xC3F9FFFF, 0x4479FFFF}},
          {"1,-32768,32767,1,0,65536,-1\r\n",
           bits_of({-4.0f, 3.9998779296875f, 0.0001220703125f, 0.0f, from_bits(0x4479FFFF),
                    -1.0f / 65.536f})},
          // Exactly 7 fields; field 0 is never read.
          {"anything,8192,0,0,0,0,0", bits_of({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})},
          // Fields after the seventh are ignored, whatever they hold.
          {"0,8192,0,0,0,0,0,junk,\"a,b\",99999\n", bits_of({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})},
          // atoi rules: a fraction is cut, quotes give 0, blanks are skipped,
          // a sign is taken, digits then letters give the digits.
          {"0,12.7,\"8192\", 8192,+4096,-8192x,\t16384;\n",
           bits_of({12.0f / 8192.0f, 0.0f, 1.0f, 4096.0f / 65.536f, -8192.0f / 65.536f,
                    16384.0f / 65.536f}),
           0, 1},
          // Empty fields read as 0 (the last comma ends the seventh field).
          {"0,,,,,,,", bits_of({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}), 0, 6},
      });
}

TEST(ParseRowFloat, ValuesAreDoublesRoundedToFloat32) {
  expect_rows(
      parse_row_float,
      {
          {"0.01,1,-0.25,-0.809,-0.188,-35.122325399999994,14.9542038,4.7555514,40.65709968,"
           "-14.7823164,56.9520252\n",
           bits_of({static_cast<float>(-0.25), static_cast<float>(-0.809),
                    static_cast<float>(-0.188), static_cast<float>(-35.122325399999994),
                    static_cast<float>(14.9542038), static_cast<float>(4.7555514)})},
          // Exactly 8 fields, exponents, trailing CR LF.
          {"t,n,1.5e2,-2E-3,1e,+.5,5.,7\r\n",
           bits_of({150.0f, static_cast<float>(-2e-3), 1.0f, 0.5f, 5.0f, 7.0f})},
          // Fields 0 and 1 never influence the row.
          {",,1,2,3,4,5,6", bits_of({1, 2, 3, 4, 5, 6})},
          {"\"x,y\",-9e99,1,2,3,4,5,6", bits_of({1, 2, 3, 4, 5, 6})},
          // Quotes, blanks, text without a number.
          {"0,0,\"1.5\", 2.5,abc,,-0,1e400\n",
           bits_of({0.0f, 2.5f, 0.0f, 0.0f, -0.0f, static_cast<float>(std::atof("1e400"))}), 1,
           3},
          // Doubles that round to a float32 subnormal, to zero, to the largest float32;
          // hex and nan as atof reads them.
          {"0,0,1e-40,1e-50,3.4028235e38,-1e-46,0x1p-3,nan",
           bits_of({static_cast<float>(1e-40), 0.0f, static_cast<float>(3.4028235e38), -0.0f,
                    0.125f, static_cast<float>(std::atof("nan"))}),
           1},
      });
}

// The parser's result counts the values that are NaN or infinite (overflow
// of float32 included), whatever route converted them; the values stay as
// converted.  Underflow to zero and hex are finite.
TEST(ParseRowFloat, ValuesThatAreNotFiniteAreCounted) {
  const std::string digits400(400, '1');
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string line;
    int want;
  } const cases[] = {
      {"0,0,1,2,3,4,5,6\n", 0},
      {"0,0,nan,inf,-inf,1e40,-1e400," + digits400 + "\n", 6},
      {"0,0,NAN,-Infinity,1,2,3,4\n", 2},
      {"0,0,3.4028235e38,3.5e38,-3.5e38,1e-50,0x10,12345678901234567890\n", 2},
      // A quoted field sends the line through the split route: each value
      // counts once, not once per route.
      {"0,0,nan,inf,\"q\",1,2,3\n", 2},
      {"0,0,1,2,\"q\",inf,nan,-inf\n", 3},
      // Fields outside the six values are not looked at.
      {"nan,inf,1,2,3,4,5,6,nan\n", 0},
  };
  for (const Case& c : cases) {
    SensorRow row = poisoned_row();
    RowFlaws flaws;
    const int flawed = parse(parse_row_float, c.line, &row, &flaws);
    EXPECT_EQ(flawed > 0 ? flaws.not_finite : flawed, c.want) << c.line.substr(0, 60);
  }
  SensorRow row = poisoned_row();
  ASSERT_EQ(parse(parse_row_float, "0,0,1e40,-1e40,nan,1,2,3\n", &row), 3);
  EXPECT_EQ(row.value[0], inf);
  EXPECT_EQ(row.value[1], -inf);
  EXPECT_TRUE(std::isnan(row.value[2]));
  EXPECT_EQ(row.value[5], 3.0f);
  // Counts in any size are finite after scaling.
  EXPECT_EQ(parse(parse_row_scaled_int, "0,99999999999999999999,-99999999999,1,2,3,4\n", &row), 0);
}

// A value field without a number at its start reads as 0, as atoi/atof read
// it, and is counted apart from the values that are not finite; a number in
// any form the C library reads, zero included, is no such field.
TEST(RowParsers, ValuesWithoutANumberReadAsZeroAndAreCounted) {
  struct Case {
    RowParser parser;
    std::string line;
    int not_finite, no_number;
  } const cases[] = {
      {parse_row_float, "0,0,1,2,3,4,5,6\n", 0, 0},
      {parse_row_float, "0,0,,,3,4,5,6\n", 0, 2},
      {parse_row_float, "0,0,NA,x1,3,4,5,6\n", 0, 2},
      {parse_row_float, "0,0,\"1.5\",2,3,4,5,6\n", 0, 1},
      {parse_row_float, "0,0,+-1,- 1,3,4,5,6\n", 0, 2},
      {parse_row_float, "0,0,nan,,3,4,5,6\n", 1, 1},
      {parse_row_float, "0,0, 0,+.0,-0,.0,0e5,0x0\n", 0, 0},
      {parse_row_scaled_int, "0,,abc,\"7\",4,5,6\n", 0, 3},
      {parse_row_scaled_int, "0,.5,3,4,5,6,7\n", 0, 1},
      {parse_row_scaled_int, "0, 0,-0,+0,00,0x,7\n", 0, 0},
  };
  for (const Case& c : cases) {
    SensorRow row = poisoned_row();
    RowFlaws flaws{-1, -1};
    const int flawed = parse(c.parser, c.line, &row, &flaws);
    EXPECT_EQ(flawed, c.not_finite + c.no_number) << c.line;
    if (flawed > 0) {
      EXPECT_EQ(flaws.not_finite, c.not_finite) << c.line;
      EXPECT_EQ(flaws.no_number, c.no_number) << c.line;
    }
  }
  SensorRow row = poisoned_row();
  ASSERT_EQ(parse(parse_row_float, "0,0,,x,3,4,5,6\n", &row), 2);
  EXPECT_EQ(row.value[0], 0.0f);
  EXPECT_EQ(row.value[1], 0.0f);
  EXPECT_EQ(row.value[2], 3.0f);
}

TEST(RowParsers, TooFewFieldsRejectTheLineAndLeaveTheRowAlone) {
  struct Case {
    RowParser parser;
    std::string line;
  } cases[] = {
      {parse_row_scaled_int, ""},
      {parse_row_scaled_int, "\n"},
      {parse_row_scaled_int, "0,1,2,3,4,5"},   // 6 fields
      {parse_row_scaled_int, "0,1,2,3,4,5,"},  // a trailing comma adds no field
      {parse_row_scaled_int, "0,1,2,3,4,5\n"},
      {parse_row_scaled_int, "0,1,2,\"3,4\",5,6"},  // a quoted comma does not split
      {parse_row_float, "0,1,2,3,4,5,6"},           // 7 fields
      {parse_row_float, "0,1,2,3,4,5,6,"},
      {parse_row_float, "0,1,2,3,4,5,6\r\n"},
      {parse_row_float, "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY"},
  };
  for (const Case& c : cases) {
    SensorRow row = poisoned_row();
    const SensorRow before = row;
    EXPECT_EQ(parse(c.parser, c.line, &row), -1) << "line \"" << c.line << "\"";
    EXPECT_EQ(std::memcmp(&row, &before, sizeof row), 0) << "row changed by \"" << c.line << "\"";
  }
}

TEST(RowParsers, TwentyFieldLinesReadLikeTheirCutLines) {
  struct Case {
    RowParser parser;
    int used_fields;
  } cases[] = {{parse_row_scaled_int, 7}, {parse_row_float, 8}};
  for (const Case& c : cases) {
    std::string full, cut;
    for (int i = 0; i < 20; ++i) {
      const std::string value = std::to_string(i * 1031 - 7000) + (c.used_fields == 8 ? ".37" : "");
      full += (i ? "," : "") + value;
      if (i < c.used_fields) cut += (i ? "," : "") + value;
    }
    SensorRow from_full = poisoned_row(), from_cut = poisoned_row();
    ASSERT_EQ(parse(c.parser, full + "\n", &from_full), 0) << full;
    ASSERT_EQ(parse(c.parser, cut + "\n", &from_cut), 0) << cut;
    EXPECT_EQ(bits_of(from_full), bits_of(from_cut)) << full;
    EXPECT_NE(bits_of(from_cut), bits_of(poisoned_row()));
  }
}

// Splits a line at every comma, for an independent reading of the fields.
std::vector<std::string> comma_fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char ch : line) {
    if (ch == ',')
      out.emplace_back();
    else
      out.back() += ch;
  }
  return out;
}

TEST(ParseRowFloat, RealKfallRecordingMatchesAtofRoundedToFloat) {
  // The public samples lie in the folder SIGPREP_REALDATA names.
  const char* realdata = std::getenv("SIGPREP_REALDATA");
  if (realdata == nullptr || *realdata == '\0')
    GTEST_SKIP() << "SIGPREP_REALDATA is not set: set it to the folder holding the public "
                    "samples (kfall/, sisfall/) to run this test";
  const std::string path = std::string(realdata) + "/kfall/sensor_data/SA06/S06T20R01.csv";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << "sample recording not present: " << path << " (SIGPREP_REALDATA)";
  std::string line;
  int rows = 0, header_lines = 0;
  while (std::getline(in, line)) {
    line += '\n';  // as the line reader hands it out
    if (!is_data_line(line.c_str())) {
      ++header_lines;
      continue;
    }
    const std::vector<std::string> fields = comma_fields(line);
    ASSERT_EQ(fields.size(), 11u) << line;
    SensorRow row = poisoned_row();
    ASSERT_EQ(parse(parse_row_float, line, &row), 0) << line;
    for (int k = 0; k < 6; ++k) {
      const float want =
          static_cast<float>(std::atof(fields[static_cast<std::size_t>(k) + 2].c_str()));
      ASSERT_EQ(bits_of(row.value[k]), bits_of(want)) << "channel " << k << " of " << line;
    }
    ++rows;
  }
  EXPECT_EQ(header_lines, 1);
  EXPECT_EQ(rows, 536);
}

TEST(IsDataLine, DigitOrMinusFirst) {
  struct Case {
    const char* line;
    bool want;
  } cases[] = {
      {"0.01,1,-0.25", true},
      {"9", true},
      {"-1,2,3", true},
      {"-", true},
      {"+1,2,3", false},
      {" 1,2,3", false},
      {"\t1,2,3", false},
      {".5,1,2", false},
      {"TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ", false},
      {"# comment", false},
      {"\"1\",2", false},
      {"", false},
      {"\n", false},
      {"\r\n", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_data_line(c.line), c.want) << "line \"" << c.line << "\"";
}

}  // namespace
}  // namespace sigprep
