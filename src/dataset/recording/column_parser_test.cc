#include "dataset/recording/column_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sigprep {
namespace {

BuildConfig columns_config(std::vector<std::string> columns) {
  BuildConfig config;
  config.file_type = 3;
  config.columns = std::move(columns);
  return config;
}

// Parses `line` (a copy: the parser cuts it) into `row`.
int parse(ColumnRowParser& parser, std::string line, WideRow* row, RowFlaws* flaws = nullptr) {
  RowFlaws unused;
  return parser.parse(line.data(), row, flaws != nullptr ? flaws : &unused);
}

std::vector<float> values(const WideRow& row) { return {row.value, row.value + 6}; }

// Header names find their columns in any order and place, the first of a
// repeated name counting; blanks, a CR and enclosing quotes around a name
// are not part of it; the values come in the channel order COLUMNS gives.
TEST(ColumnParser, HeaderNamesPlaceTheChannels) {
  const ColumnLayout layout = column_layout(columns_config({"ax", "ay", "az", "gx", "gy", "gz"}));
  ASSERT_TRUE(layout.active);
  EXPECT_TRUE(layout.needs_header);
  const struct {
    const char* header;
    const char* row;
    std::vector<float> want;
  } cases[] = {
      {"time,ax,ay,az,gx,gy,gz\n", "0.01,1,2,3,4,5,6\n", {1, 2, 3, 4, 5, 6}},
      {"gz,gy,gx,az,ay,ax\r\n", "6,5,4,3,2,1\r\n", {1, 2, 3, 4, 5, 6}},
      {"\"t\", \"ax\" ,ay,az,label,gx,gy,gz,ax\n", "0,1,2,3,walk,4,5,6,9\n", {1, 2, 3, 4, 5, 6}},
      {"ax,ay,az,gx,gy,gz", "-1.5,2e-1,0.25,100,-200,1e3", {-1.5f, 0.2f, 0.25f, 100, -200, 1000}},
  };
  for (const auto& c : cases) {
    ColumnRowParser parser(&layout);
    ASSERT_TRUE(parser.wants_header());
    ASSERT_TRUE(parser.read_header(c.header)) << c.header;
    EXPECT_FALSE(parser.wants_header());
    WideRow row{};
    EXPECT_EQ(parse(parser, c.row, &row), 0) << c.row;
    EXPECT_EQ(values(row), c.want) << c.header;
  }
}

// A header without a named column: the first name it lacks is told with
// the header's names, and no line gives a row.  Names are matched as
// written: case counts, and a ';'-separated header is one name.
TEST(ColumnParser, HeaderWithoutANamedColumnGivesNoRow) {
  const ColumnLayout layout = column_layout(columns_config({"ax", "ay", "az", "gx", "gy", "gz"}));
  const struct {
    const char* header;
    const char* missing;
    const char* names;
  } cases[] = {
      {"time,ax,ay,az,gx,gy\n", "gz", "time, ax, ay, az, gx, gy"},
      {"AX,AY,AZ,GX,GY,GZ\n", "ax", "AX, AY, AZ, GX, GY, GZ"},
      {"ax;ay;az;gx;gy;gz\n", "ax", "ax;ay;az;gx;gy;gz"},
      {"0.0,1,2,3,4,5,6\n", "ax", "0.0, 1, 2, 3, 4, 5, 6"},
  };
  for (const auto& c : cases) {
    ColumnRowParser parser(&layout);
    EXPECT_FALSE(parser.read_header(c.header));
    EXPECT_EQ(parser.missing(), c.missing);
    EXPECT_EQ(parser.header_names(), c.names);
    WideRow row{};
    row.value[0] = 7;
    EXPECT_EQ(parse(parser, "1,2,3,4,5,6,7\n", &row), -1);
    EXPECT_EQ(row.value[0], 7);
  }
}

// Indices need no header; a line without a field at the highest index is
// rejected and leaves the row as it was; fields past it are not read.
TEST(ColumnParser, IndicesNeedNoHeader) {
  const ColumnLayout layout = column_layout(columns_config({"6", "5", "4", "3", "2", "1"}));
  ASSERT_TRUE(layout.active);
  EXPECT_FALSE(layout.needs_header);
  ColumnRowParser parser(&layout);
  EXPECT_FALSE(parser.wants_header());
  WideRow row{};
  EXPECT_EQ(parse(parser, "0,1,2,3,4,5,6\n", &row), 0);
  EXPECT_EQ(values(row), (std::vector<float>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(parse(parser, "0,1,2,3,4,5,6,\"a,b\",8\n", &row), 0);
  EXPECT_EQ(values(row), (std::vector<float>{6, 5, 4, 3, 2, 1}));
  row.value[0] = 42;
  EXPECT_EQ(parse(parser, "0,1,2,3,4,5\n", &row), -1);
  EXPECT_EQ(row.value[0], 42);
  // A mix: named channels take their places from the header.
  const ColumnLayout mixed = column_layout(columns_config({"1", "2", "3", "gx", "gy", "gz"}));
  EXPECT_TRUE(mixed.needs_header);
  ColumnRowParser mixed_parser(&mixed);
  ASSERT_TRUE(mixed_parser.read_header("t,a,b,c,gz,gy,gx\n"));
  EXPECT_EQ(parse(mixed_parser, "0,1,2,3,4,5,6\n", &row), 0);
  EXPECT_EQ(values(row), (std::vector<float>{1, 2, 3, 6, 5, 4}));
}

// Units: m/s2 divided by standard gravity, rad/s to deg/s, in double
// precision before the value is rounded to float32.
TEST(ColumnParser, UnitsAreConvertedToGAndDegreesPerSecond) {
  BuildConfig config = columns_config({"0", "1", "2", "3", "4", "5"});
  config.acc_unit = AccUnit::kMetresPerSecond2;
  config.gyro_unit = GyroUnit::kRadiansPerSecond;
  const ColumnLayout layout = column_layout(config);
  ColumnRowParser parser(&layout);
  WideRow row{};
  ASSERT_EQ(parse(parser, "9.80665,-19.6133,0,3.141592653589793,-1.5707963267948966,1\n", &row),
            0);
  EXPECT_EQ(values(row), (std::vector<float>{1.0f, -2.0f, 0.0f, 180.0f, -90.0f,
                                             static_cast<float>(180.0 / M_PI)}));
  // The defaults take values as they are.
  const ColumnLayout plain = column_layout(columns_config({"0", "1", "2", "3", "4", "5"}));
  ColumnRowParser plain_parser(&plain);
  ASSERT_EQ(parse(plain_parser, "9.80665,0,0,3.141592653589793,0,0\n", &row), 0);
  EXPECT_EQ(row.value[0], 9.80665f);
  EXPECT_EQ(row.value[3], static_cast<float>(3.141592653589793));
}

// Flawed values are counted as the other layouts count them and stored as
// read: no number (empty, a word, quoted) as 0, nan and overflow as not
// finite, also a finite m/s2 value that is no float32 once converted.
TEST(ColumnParser, FlawedValuesAreCounted) {
  const ColumnLayout layout = column_layout(columns_config({"0", "1", "2", "3", "4", "5"}));
  ColumnRowParser parser(&layout);
  WideRow row{};
  RowFlaws flaws;
  EXPECT_EQ(parse(parser, "1,,x,\"4\",nan,1e39\n", &row, &flaws), 5);
  EXPECT_EQ(flaws.no_number, 3);
  EXPECT_EQ(flaws.not_finite, 2);
  EXPECT_EQ(row.value[0], 1.0f);
  EXPECT_EQ(row.value[1], 0.0f);
  EXPECT_TRUE(std::isnan(row.value[4]));
  EXPECT_TRUE(std::isinf(row.value[5]));
}

// An accelerometer alone or extra channels: a row of as many values, in
// COLUMNS order.  Units convert the accelerometer and gyroscope; extra
// channels (an orientation in degrees, say) have no unit of theirs and are
// read as they are, however ACC_UNIT and GYRO_UNIT are set.
TEST(ColumnParser, RowsHoldAsManyChannelsAsColumnsName) {
  const struct {
    std::vector<std::string> columns;
    const char* header;
    const char* row;
    std::vector<float> want;
  } cases[] = {
      {{"ax", "ay", "az"}, "t,az,ay,ax\n", "0,9.80665,0,-19.6133\n", {-2, 0, 1}},
      {{"ax", "ay", "az", "gx", "gy", "gz", "ex", "ey", "ez"},
       "t,ax,ay,az,gx,gy,gz,ex,ey,ez\n",
       "0,9.80665,0,0,3.141592653589793,0,0,90,-45.5,180\n",
       {1, 0, 0, 180, 0, 0, 90, -45.5f, 180}},
  };
  for (const auto& c : cases) {
    BuildConfig config = columns_config(c.columns);
    config.acc_unit = AccUnit::kMetresPerSecond2;
    config.gyro_unit = GyroUnit::kRadiansPerSecond;
    const ColumnLayout layout = column_layout(config);
    ASSERT_TRUE(layout.active);
    EXPECT_EQ(layout.channels, static_cast<int>(c.columns.size()));
    ColumnRowParser parser(&layout);
    ASSERT_TRUE(parser.read_header(c.header));
    WideRow row;
    for (float& v : row.value) v = -7;  // beyond the channels: untouched
    ASSERT_EQ(parse(parser, c.row, &row), 0) << c.row;
    EXPECT_EQ(std::vector<float>(row.value, row.value + c.want.size()), c.want);
    EXPECT_EQ(row.value[c.want.size()], -7);
  }
}

// Any other file type, or COLUMNS that cannot be read by, leaves the
// layout inactive: the build is refused before a recording is read.
TEST(ColumnParser, InactiveOutsideUsableFileType3) {
  EXPECT_FALSE(column_layout(BuildConfig{}).active);
  BuildConfig two = columns_config({"0", "1", "2", "3", "4", "5"});
  two.file_type = 2;
  EXPECT_FALSE(column_layout(two).active);
  EXPECT_FALSE(column_layout(columns_config({"ax", "ay", "az", "gx"})).active);
  const ColumnLayout none = column_layout(BuildConfig{});
  EXPECT_FALSE(ColumnRowParser(&none).wants_header());
}

}  // namespace
}  // namespace sigprep
