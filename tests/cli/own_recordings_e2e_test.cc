// FILE_TYPE 3, a user's own CSV read by the columns COLUMNS names: the
// binary run in a scratch folder on small recordings, its whole output,
// exit status and dataset files compared.  The row numbering is checked
// against the KFall layout's: the same rows and the same events give the
// same windows and labels when the span file counts from 0 here and from 1
// there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

constexpr int kRows = 40;

// Row r's six values in g and deg/s: exact in float32 and after the unit
// conversions (a round trip through m/s2 or rad/s rounds back to them).
double value(int row, int channel) { return (row % 7 - 3) * 0.5 + channel * 0.25; }

std::string text(double v) {
  char out[40];
  std::snprintf(out, sizeof out, "%.17g", v);
  return out;
}

// The recording in the KFall layout: a header, then time, frame and six values.
std::string kfall_layout() {
  std::string t = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  for (int r = 0; r < kRows; ++r) {
    const std::string number = std::to_string(r);
    t.append(number).append(",").append(number);
    for (int k = 0; k < 6; ++k) t.append(",").append(text(value(r, k)));
    t += "\n";
  }
  return t;
}

// The same rows as a plain CSV in another column order, with a label column
// between, the accelerometer in m/s2 and the gyroscope in rad/s when asked.
std::string own_layout(bool si_units) {
  std::string t = "time,gx,gy,gz,activity,ax,ay,az\n";
  for (int r = 0; r < kRows; ++r) {
    auto acc = [&](int k) { return si_units ? value(r, k) * 9.80665 : value(r, k); };
    auto gyro = [&](int k) {
      return si_units ? value(r, k) * 3.141592653589793 / 180.0 : value(r, k);
    };
    t += text(r * 0.01) + "," + text(gyro(3)) + "," + text(gyro(4)) + "," + text(gyro(5)) +
         ",walk," + text(acc(0)) + "," + text(acc(1)) + "," + text(acc(2)) + "\n";
  }
  return t;
}

const char kWindowed[] = "WINDOW_SIZE 10\nWINDOW_SHIFT 3\nYTRAIN_THRESHOLD 4\n";

// The same recording, the same event, the same settings: the same dataset
// as the KFall layout's, in either unit, the span file counting the first
// row after the header as row 0.
TEST(OwnRecordings, CsvBuildsTheDatasetOfTheKFallLayout) {
  ScratchFolder kfall;
  write_file(kfall / "sigprep.cnf", std::string("FILE_TYPE 2\n") + kWindowed);
  write_file(kfall / "rec/a.csv", kfall_layout());
  write_file(kfall / "rec/a.csi", "S01,FALL,13,24\n");
  write_file(kfall / "set.lst", "rec/a.csv\n");
  const RunResult want = run_in(kfall.path(), {"-l", "set.lst"});
  ASSERT_EQ(want.exit_status, 0) << want.err;
  ASSERT_EQ(want.out.substr(want.out.find("sigprep :")),
            "sigprep : rec/a.csv (13, 24) -> 11,0,0\n");

  for (const bool si : {false, true}) {
    ScratchFolder own;
    write_file(own / "sigprep.cnf",
               std::string("FILE_TYPE 3\nCOLUMNS ax,ay,az,gx,gy,gz\n") +
                   (si ? "ACC_UNIT m/s2\nGYRO_UNIT rad/s\n" : "") + kWindowed);
    write_file(own / "rec/a.csv", own_layout(si));
    write_file(own / "rec/a.csi", "S01,FALL,12,23\n");
    write_file(own / "set.lst", "rec/a.csv\n");
    const RunResult r = run_in(own.path(), {"-l", "set.lst"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("  +file_type : 3 (columns)\n  +columns : ax,ay,az,gx,gy,gz\n") +
                         (si ? "  +acc_unit : m/s2\n  +gyro_unit : rad/s\n" : "") +
                         "  +window_size : 10\n  +window_shift : 3\n  +ytrain_threshold : 4\n"
                         "sigprep : rec/a.csv (12, 23) -> 11,0,0\n");
    EXPECT_EQ(without_summary(r.err), "");
    EXPECT_EQ(read_file(own / "set.xtr"), read_file(kfall / "set.xtr")) << "si " << si;
    EXPECT_EQ(read_file(own / "set.ytr"), read_file(kfall / "set.ytr")) << "si " << si;
    EXPECT_EQ(read_file(own / "set.xyl"), read_file(kfall / "set.xyl"));
  }
}

// Columns by 0-based index: no header needed (a header of names is passed
// over like any line that does not begin with a digit or a minus sign).
TEST(OwnRecordings, ColumnsByIndex) {
  ScratchFolder own;
  write_file(own / "sigprep.cnf",
             std::string("FILE_TYPE 3\nCOLUMNS 5,6,7,1,2,3\n") + kWindowed);
  std::string no_header = own_layout(false);
  no_header = no_header.substr(no_header.find('\n') + 1);
  write_file(own / "rec/a.csv", no_header);
  write_file(own / "rec/b.csv", own_layout(false));
  write_file(own / "set.lst", "rec/a.csv\nrec/b.csv\n");
  const RunResult r = run_in(own.path(), {"-l", "set.lst"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("sigprep :")),
            "sigprep : rec/a.csv (0, 0) -> 11,0,0\nsigprep : rec/b.csv (0, 0) -> 11,2640,44\n");
  EXPECT_EQ(without_summary(r.err), "");
  const std::string xtr = read_file(own / "set.xtr");
  ASSERT_EQ(xtr.size(), 2u * 2640u);
  EXPECT_EQ(xtr.substr(0, 2640), xtr.substr(2640));
}

// A header without a named column: that recording is told with the column
// and gives no row ("too short" on standard output, as a recording without
// enough rows); the others are built.  A ';'-separated file is told that
// commas separate the values.
TEST(OwnRecordings, HeaderWithoutANamedColumnIsTold) {
  ScratchFolder own;
  write_file(own / "sigprep.cnf",
             std::string("FILE_TYPE 3\nCOLUMNS ax,ay,az,gx,gy,gz\n") + kWindowed);
  std::string renamed = own_layout(false);
  renamed.replace(renamed.find(",gz,"), 4, ",GZ,");
  std::string semicolons = own_layout(false).substr(0, own_layout(false).find('\n'));
  for (char& c : semicolons)
    if (c == ',') c = ';';
  write_file(own / "rec/a.csv", renamed);
  write_file(own / "rec/b.csv", semicolons + "\n0;1;2;3;walk;4;5;6\n");
  write_file(own / "rec/c.csv", own_layout(false));
  write_file(own / "set.lst", "rec/a.csv\nrec/b.csv\nrec/c.csv\n");
  const RunResult r = run_in(own.path(), {"-l", "set.lst"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("sigprep :")),
            "sigprep : rec/a.csv, too short.\nsigprep : rec/b.csv, too short.\n"
            "sigprep : rec/c.csv (0, 0) -> 11,0,0\n");
  EXPECT_EQ(without_summary(r.err),
            "sigprep: warning: rec/a.csv: its header (first line) has no column 'gz', which "
            "COLUMNS names; the recording gives no row (its header: time, gx, gy, GZ, activity, "
            "ax, ay, az; FILE_TYPE 3 reads comma-separated values)\n"
            "sigprep: warning: rec/b.csv: its header (first line) has no column 'ax', which "
            "COLUMNS names; the recording gives no row (its header: "
            "time;gx;gy;gz;activity;ax;ay;az; FILE_TYPE 3 reads comma-separated values)\n");
  EXPECT_EQ(read_file(own / "set.xyl"), "rec/c.csv,11,0,0\n");
}

// COLUMNS that FILE_TYPE 3 cannot read by refuse every build before a file
// is opened, each with its reason and the counts that are read.
TEST(OwnRecordings, UnreadableColumnsRefuseTheBuild) {
  const struct {
    const char* config;
    const char* echo;
    const char* told;
  } cases[] = {
      {"FILE_TYPE 3\n", "  +file_type : 3 (columns)\n",
       "sigprep: error: FILE_TYPE 3 reads the columns COLUMNS names, and COLUMNS is not set: add "
       "a line such as 'COLUMNS ax,ay,az,gx,gy,gz' (your header's names, or 0-based indices) to "
       "sigprep.cnf; set.lst is not built\n"},
      {"FILE_TYPE 3\nCOLUMNS ax,ay,az,gx,gy\n",
       "  +file_type : 3 (columns)\n  +columns : ax,ay,az,gx,gy (Invalid)\n",
       "sigprep: warning: sigprep.cnf:2: COLUMNS names 5 columns: more than an accelerometer's "
       "three, fewer than the six of an accelerometer and a gyroscope; FILE_TYPE 3 needs 3 "
       "(accelerometer x, y, z), 6 (accelerometer x, y, z then gyroscope x, y, z) or 6 followed "
       "by up to 10 extra channels, by header name or 0-based index (e.g. COLUMNS "
       "ax,ay,az,gx,gy,gz); FILE_TYPE 3 builds will be refused\n"
       "sigprep: error: COLUMNS names 5 columns: more than an accelerometer's three, fewer than "
       "the six of an accelerometer and a gyroscope; FILE_TYPE 3 needs 3 (accelerometer x, y, "
       "z), 6 (accelerometer x, y, z then gyroscope x, y, z) or 6 followed by up to 10 extra "
       "channels, by header name or 0-based index (e.g. COLUMNS ax,ay,az,gx,gy,gz); set.lst is "
       "not built\n"},
      {"FILE_TYPE 3\nCOLUMNS ax,ay,az,gx,gy,ax\n",
       "  +file_type : 3 (columns)\n  +columns : ax,ay,az,gx,gy,ax (Invalid)\n",
       "sigprep: warning: sigprep.cnf:2: COLUMNS names 'ax' twice; each channel needs its own "
       "column; FILE_TYPE 3 builds will be refused\n"
       "sigprep: error: COLUMNS names 'ax' twice; each channel needs its own column; set.lst is "
       "not built\n"},
      {"FILE_TYPE 3\nCOLUMNS ax,ay,az,gx,gy,gz\nACC_UNIT m/s^2\n",
       "  +file_type : 3 (columns)\n  +columns : ax,ay,az,gx,gy,gz\n  +acc_unit : m/s^2 (Invalid)\n",
       nullptr},
  };
  for (const auto& c : cases) {
    ScratchFolder own;
    write_file(own / "sigprep.cnf", c.config);
    write_file(own / "rec/a.csv", own_layout(false));
    write_file(own / "set.lst", "rec/a.csv\n");
    const RunResult r = run_in(own.path(), {"-l", "set.lst"});
    if (c.told == nullptr) {
      // A unit that is none of the words is told and the unit stays g.
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.out.substr(0, r.out.find("sigprep :")), c.echo);
      EXPECT_EQ(without_summary(r.err),
                "sigprep: warning: sigprep.cnf:3: ACC_UNIT 'm/s^2' is no value of it (valid: g "
                "or m/s2); the line is ignored and ACC_UNIT stays g\n");
      continue;
    }
    EXPECT_EQ(r.exit_status, 1) << c.config;
    EXPECT_EQ(r.out, std::string(c.echo) + "\n" + usage());
    EXPECT_EQ(without_summary(r.err), c.told);
    EXPECT_FALSE(file_exists(own / "set.xtr"));
  }
}

// The recording with an orientation (roll, pitch, yaw: value channels 6-8)
// beside the sensors, in another column order.
std::string wide_layout() {
  std::string t = "time,gx,gy,gz,roll,activity,ax,ay,az,pitch,yaw\n";
  for (int r = 0; r < kRows; ++r) {
    t += text(r * 0.01) + "," + text(value(r, 3)) + "," + text(value(r, 4)) + "," +
         text(value(r, 5)) + "," + text(value(r, 6)) + ",walk," + text(value(r, 0)) + "," +
         text(value(r, 1)) + "," + text(value(r, 2)) + "," + text(value(r, 7)) + "," +
         text(value(r, 8)) + "\n";
  }
  return t;
}

// The windows of kWindowed over kRows rows of `channels` values each, as
// float32 little-endian: value channel k scaled by `factor[k]`.
std::string windows_of(int channels, const std::vector<float>& factor) {
  std::string bytes;
  for (int first = 0; first + 10 <= kRows; first += 3) {
    for (int r = first; r < first + 10; ++r) {
      for (int k = 0; k < channels; ++k) {
        const float v = static_cast<float>(value(r, k)) * factor[static_cast<std::size_t>(k)];
        char b[4];
        std::memcpy(b, &v, 4);
        bytes.append(b, 4);
      }
    }
  }
  return bytes;
}

// A window holds as many channels as COLUMNS names: an accelerometer alone,
// the six, or the six and an orientation.  The scale factors reach the
// accelerometer and the gyroscope; the orientation is written as read.  The
// description names the channels when they are not the default six, and
// only then.
TEST(OwnRecordings, WindowsHoldTheChannelsColumnsName) {
  const struct {
    const char* columns;
    int channels;
    const char* json_channels;  // nullptr: no channel keys
  } cases[] = {
      {"ax,ay,az", 3,
       "  \"channels\": 3,\n  \"channel_names\": [\n    \"acc_x\",\n    \"acc_y\",\n    "
       "\"acc_z\"\n  ],\n"},
      {"ax,ay,az,gx,gy,gz", 6, nullptr},
      {"ax,ay,az,gx,gy,gz,roll,pitch,yaw", 9,
       "  \"channels\": 9,\n  \"channel_names\": [\n    \"acc_x\",\n    \"acc_y\",\n    "
       "\"acc_z\",\n    \"gyro_x\",\n    \"gyro_y\",\n    \"gyro_z\",\n    \"roll\",\n    "
       "\"pitch\",\n    \"yaw\"\n  ],\n"},
  };
  const std::vector<float> factor = {2, 2, 2, 4, 4, 4, 1, 1, 1};
  for (const auto& c : cases) {
    ScratchFolder own;
    write_file(own / "sigprep.cnf", std::string("FILE_TYPE 3\nCOLUMNS ") + c.columns +
                                        "\nACC_SCALE_FACTOR 2\nGYRO_SCALE_FACTOR 4\n" + kWindowed);
    write_file(own / "rec/a.csv", wide_layout());
    write_file(own / "set.lst", "rec/a.csv\n");
    const RunResult r = run_in(own.path(), {"-l", "set.lst"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find("sigprep :")), "sigprep : rec/a.csv (0, 0) -> 11,0,0\n");
    EXPECT_EQ(without_summary(r.err), "") << c.columns;
    EXPECT_EQ(read_file(own / "set.xtr"), windows_of(c.channels, factor)) << c.columns;
    EXPECT_EQ(read_file(own / "set.ytr").size(), 11u * 4u);
    const std::string json = read_file(own / "set.json");
    const std::string size_line = "  \"window_size\": 10,\n";
    const std::string after_size = json.substr(json.find(size_line) + size_line.size());
    if (c.json_channels == nullptr) {
      EXPECT_EQ(json.find("channel"), std::string::npos) << json;
    } else {
      EXPECT_EQ(after_size.rfind(c.json_channels, 0), 0u) << json;
    }
    // The index listing checks the files against the description's record,
    // weighing the windows by the rows' width.
    const RunResult listing = run_in(own.path(), {"-p", "set.lst"});
    EXPECT_EQ(listing.exit_status, 0) << c.columns << listing.err;
    EXPECT_EQ(without_summary(listing.err), "") << c.columns;
  }
}

// An append puts rows of one width after rows of the same width alone:
// another channel count is refused, naming both, before anything changes.
TEST(OwnRecordings, AppendOfAnotherChannelCountIsRefused) {
  const struct {
    const char* old_columns;
    const char* new_columns;
    bool described;  // false: the old dataset's description removed (an older build)
    const char* told;
  } cases[] = {
      {"ax,ay,az", "ax,ay,az,gx,gy,gz", true,
       "old.json describes windows of 3 channels a row, but this append's FILE_TYPE 3 and "
       "COLUMNS give 6; datasets of 3 and 6 channels"},
      {"ax,ay,az,gx,gy,gz,roll,pitch,yaw", "ax,ay,az,gx,gy,gz", true,
       "old.json describes windows of 9 channels a row, but this append's FILE_TYPE 3 and "
       "COLUMNS give 6; datasets of 9 and 6 channels"},
      // Without a description the rows are six channels: 3-channel windows
      // of 20 rows would have the same bytes, and are not taken for them.
      {"ax,ay,az,gx,gy,gz", "ax,ay,az", false,
       "old.xtr holds windows of 10 rows of 6 channels (its dataset has no description, so its "
       "rows are the six of an accelerometer and a gyroscope), but this append's FILE_TYPE 3 "
       "and COLUMNS give 3; datasets of 6 and 3 channels"},
  };
  for (const auto& c : cases) {
    ScratchFolder own;
    write_file(own / "rec/a.csv", wide_layout());
    write_file(own / "old.lst", "rec/a.csv\n");
    write_file(own / "new.lst", "rec/a.csv\n");
    write_file(own / "sigprep.cnf",
               std::string("FILE_TYPE 3\nCOLUMNS ") + c.old_columns + "\n" + kWindowed);
    ASSERT_EQ(run_in(own.path(), {"-l", "old.lst"}).exit_status, 0);
    const std::string old_xtr = read_file(own / "old.xtr");
    if (!c.described) std::remove((own / "old.json").c_str());
    write_file(own / "sigprep.cnf",
               std::string("FILE_TYPE 3\nCOLUMNS ") + c.new_columns + "\n" + kWindowed);
    const RunResult r = run_in(own.path(), {"-a", "new.lst", "old.lst"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find(std::string("sigprep: error: ") + c.told), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(own / "old.xtr"), old_xtr);
    EXPECT_EQ(read_file(own / "new.lst"), "rec/a.csv\n");
    EXPECT_FALSE(file_exists(own / "new.xtr"));
  }
}

}  // namespace
}  // namespace sigprep::e2e
