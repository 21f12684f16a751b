/*
 * Checks write_window and process_data_file against a real dataset opened by Fixture in a scratch
 * folder. Each test opens the dataset, writes windows, closes it, then reads set.xtr, set.ytr and
 * set.xyl back and compares them byte for byte. Rows come from row_of, so the expected xtr bytes
 * can be built with bytes_of from the same row numbers.
 */
#include "dataset/windows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cli/e2e_support.h"

namespace sigprep {
namespace {

using e2e::ScratchDir;

// Gives row k six distinct values, e.g. row_of(4) is {4, -4, 1, 40, -40, 0.5}, so any row out of
// order shows up in a byte comparison.
SensorRow row_of(float k) { return SensorRow{{k, -k, k / 4, 10 * k, -10 * k, 0.5f}}; }

// Concatenates the rows' raw in-memory bytes, which is exactly what xtr holds, since windows are
// written as they lie in memory.
std::string bytes_of(std::initializer_list<float> rows) {
  std::string out;
  for (float k : rows) {
    const SensorRow row = row_of(k);
    out.append(reinterpret_cast<const char*>(&row), sizeof row);
  }
  return out;
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// An open dataset "set" in a scratch folder, without its list.
struct Fixture {
  ScratchDir dir;
  BuildConfig config;
  DatasetState state;
  // The default modes start each file empty; OffsetsAreSixtyFourBit passes append modes so that
  // writing starts after existing data.
  int open(const char* xtr_mode = "wb+", const char* ytr_mode = "wb+",
           const char* xyl_mode = "w+") {
    return open_dataset(state, config, dir / "set", nullptr, xtr_mode, ytr_mode, xyl_mode);
  }
  std::string file(const char* ext) { return e2e::read_file(dir / (std::string("set.") + ext)); }
};

TEST(WriteWindow, OldestRowFirstFromAnyRingPosition) {
  Fixture f;
  f.config.window_size = 3;
  ASSERT_EQ(f.open(), 0);
  // Rows 4, 2, 3 in slots 0, 1, 2: the oldest (2) sits at position 1.
  const SensorRow ring[3] = {row_of(4), row_of(2), row_of(3)};
  // Position 1 yields rows 2, 3, 4; position 0 yields 4, 2, 3; position 2 yields 3, 4, 2. Only the
  // third window has label 1, matching the ytr bytes 0, 0, 1.
  EXPECT_EQ(write_window(f.state, ring, 1, 0, 1, 1, kLabelBoth), 0);
  EXPECT_EQ(write_window(f.state, ring, 0, 0, 1, 1, kLabelBoth), 0);
  EXPECT_EQ(write_window(f.state, ring, 2, 1, 1, 1, kLabelBoth), 0);
  EXPECT_EQ(f.state.window_count, 3);
  ASSERT_EQ(close_dataset(f.state), 0);
  EXPECT_EQ(f.file("xtr"), bytes_of({2, 3, 4, 4, 2, 3, 3, 4, 2}));
  EXPECT_EQ(f.file("ytr"), e2e::i32le({0, 0, 1}));
}

TEST(WriteWindow, CopiesByLabelModeAndRepeatCounts) {
  struct Case {
    int label, label_mode, file_repeat, block_repeat, copies;
  } const cases[] = {
      {1, kLabelOnly1, 2, 3, 6}, {1, kLabelBoth, 2, 3, 6},  {1, kLabelOnly0, 2, 3, 0},
      {0, kLabelOnly0, 2, 3, 2}, {0, kLabelBoth, 2, 3, 2},  {0, kLabelOnly1, 2, 3, 0},
      {0, kLabelBoth, 2, -5, 2},  // the block count only repeats label-1 windows
      {1, kLabelBoth, 0, 3, 0},  {1, kLabelBoth, -1, 3, 0}, {1, kLabelBoth, 2, 0, 0},
      {0, kLabelBoth, -2, 1, 0}, {1, 5, 1, 1, 0},           {0, 3, 1, 1, 0},
  };
  // Each case gets a fresh fixture, so its files hold only that case's copies. For example, label
  // 1 with repeats 2 and 3 gives 2 x 3 = 6 copies, while label 0 gives 2 whatever the block count.
  for (const Case& c : cases) {
    Fixture f;
    f.config.window_size = 2;
    ASSERT_EQ(f.open(), 0);
    const SensorRow ring[2] = {row_of(7), row_of(8)};
    EXPECT_EQ(write_window(f.state, ring, 0, c.label, c.file_repeat, c.block_repeat, c.label_mode),
              0);
    EXPECT_EQ(f.state.window_count, c.copies);
    ASSERT_EQ(close_dataset(f.state), 0);
    const std::string label = e2e::i32le({c.label});
    EXPECT_EQ(f.file("xtr"), repeat(bytes_of({7, 8}), c.copies))
        << c.label << " " << c.label_mode << " " << c.file_repeat << " " << c.block_repeat;
    EXPECT_EQ(f.file("ytr"), repeat(label, c.copies));
  }
}

// A KFall recording whose data row k (from 1) holds the values of row_of(k).
std::string kfall_recording(int rows) {
  // A header line followed by one line per row, k from 1; the three trailing zero columns are not
  // among the six row values.
  std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  for (int k = 1; k <= rows; ++k) {
    const SensorRow r = row_of(static_cast<float>(k));
    char line[200];
    std::snprintf(line, sizeof line, "%.2f,%d,%g,%g,%g,%g,%g,%g,0,0,0\n", k / 100.0, k, r.value[0],
                  r.value[1], r.value[2], r.value[3], r.value[4], r.value[5]);
    text += line;
  }
  return text;
}

TEST(ProcessDataFile, SlidesOneRowAtATime) {
  Fixture f;
  f.config.file_type = 2;
  f.config.window_size = 3;
  e2e::write_file(f.dir / "rec.csv", kfall_recording(4));
  ASSERT_EQ(f.open(), 0);
  testing::internal::CaptureStdout();
  // Four rows with window 3 give two windows, rows 1 to 3 and 2 to 4, so the count is 2. Both
  // offsets are 0 because the files start empty.
  EXPECT_EQ(process_data_file(f.state, f.dir / "rec.csv", 1, 1, kLabelBoth), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("sigprep : ") + (f.dir / "rec.csv") + " (0, 0) -> 2,0,0\n");
  ASSERT_EQ(close_dataset(f.state), 0);
  // The second window was written from ring position 1: rows 2, 3 then 4.
  EXPECT_EQ(f.file("xtr"), bytes_of({1, 2, 3, 2, 3, 4}));
  EXPECT_EQ(f.file("xyl"), (f.dir / "rec.csv") + ",2,0,0\n");
}

TEST(ProcessDataFile, WindowSizeWithoutAWindowIsRefusedBeforeReading) {
  // 178956971 rows are 4294967304 bytes: more than 32 bits can count.
  for (int window_size : {0, -1, 178956971}) {
    Fixture f;
    f.config.file_type = 2;
    f.config.window_size = window_size;
    e2e::write_file(f.dir / "rec.csv", kfall_recording(5));
    ASSERT_EQ(f.open(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(process_data_file(f.state, f.dir / "rec.csv", 1, 1, kLabelBoth), -1);
    // A recording that cannot be opened fails silently, whatever the size.
    EXPECT_EQ(process_data_file(f.state, f.dir / "none.csv", 1, 1, kLabelBoth), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sigprep : window_data, not allocated.\n")
        << window_size;
    EXPECT_FALSE(f.state.write_failed);
    ASSERT_EQ(close_dataset(f.state), 0);
    // Neither failure may leave a byte behind in any of the three files.
    EXPECT_EQ(f.file("xtr") + f.file("ytr") + f.file("xyl"), "");
  }
}

// Offsets past 4 GiB are printed in full, in the summary and in the index.
TEST(ProcessDataFile, OffsetsAreSixtyFourBit) {
  Fixture f;
  f.config.window_size = 1;
  // 3 << 31 is 6442450944, the xtr offset expected below.
  const long long xtr_size = 3LL << 31;  // 6 GiB, sparse
  // 2^32 + 4 is 4294967300, the ytr offset expected below.
  const long long ytr_size = (1LL << 32) + 4;
  e2e::write_file(f.dir / "set.xtr", "");
  e2e::write_file(f.dir / "set.ytr", "");
  ASSERT_EQ(truncate((f.dir / "set.xtr").c_str(), xtr_size), 0);
  ASSERT_EQ(truncate((f.dir / "set.ytr").c_str(), ytr_size), 0);
  e2e::write_file(f.dir / "rec.csv", "0,8192,0,0,0,0,0\n1,0,8192,0,0,0,0\n");
  ASSERT_EQ(f.open("ab", "ab", "a"), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(process_data_file(f.state, f.dir / "rec.csv", 1, 1, kLabelOnly0), 0);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      std::string("sigprep : ") + (f.dir / "rec.csv") + " (0, 0) -> 2,6442450944,4294967300\n");
  ASSERT_EQ(close_dataset(f.state), 0);
  EXPECT_EQ(f.file("xyl"), (f.dir / "rec.csv") + ",2,6442450944,4294967300\n");
  // Two one-row windows add 2 x 24 bytes to xtr and 2 x 4 label bytes to ytr.
  EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(f.dir / "set.xtr")), xtr_size + 48);
  EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(f.dir / "set.ytr")), ytr_size + 8);
}

}  // namespace
}  // namespace sigprep
