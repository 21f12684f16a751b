#include "dataset/build/recording_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "support/scratch_files.h"
#include "dataset/build/pipeline.h"
#include "util/diagnostics.h"

namespace sigprep {
namespace {

using e2e::ScratchFolder;

// A KFall recording whose data row k holds k in every channel.
const char* const kFourRows =
    "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n"
    "0.01,1,1,1,1,1,1,1\n0.02,2,2,2,2,2,2,2\n0.03,3,3,3,3,3,3,3\n0.04,4,4,4,4,4,4,4\n";

// The window-file bytes of rows k, k, ... as kFourRows holds them.
std::string rows_of(std::initializer_list<float> rows) {
  std::string out;
  for (float k : rows)
    for (int c = 0; c < 6; ++c) out.append(reinterpret_cast<const char*>(&k), sizeof k);
  return out;
}

// An open dataset "set" in a scratch folder, without its list.
struct Fixture {
  ScratchFolder dir;
  BuildConfig config;
  DatasetState state;
  int open(const char* xtr_mode = "wb+", const char* ytr_mode = "wb+",
           const char* xyl_mode = "w+") {
    return open_dataset(state, config, dir / "set", nullptr, xtr_mode, ytr_mode, xyl_mode);
  }
  std::string file(const char* ext) { return e2e::read_file(dir / (std::string("set.") + ext)); }
};

TEST(RecordingWriter, SlidesOneRowAtATime) {
  Fixture f;
  f.config.file_type = 2;
  f.config.window_size = 3;
  e2e::write_file(f.dir / "rec.csv", kFourRows);
  ASSERT_EQ(f.open(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(window_into_dataset(f.state, windowing_plan(f.config), f.dir / "rec.csv", 1, 1, LabelMode::kBoth), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("sigprep : ") + (f.dir / "rec.csv") + " (0, 0) -> 2,0,0\n");
  ASSERT_EQ(close_dataset(f.state), 0);
  // The second window is rows 2, 3 then 4, oldest first.
  EXPECT_EQ(f.file("xtr"), rows_of({1, 2, 3, 2, 3, 4}));
  EXPECT_EQ(f.file("xyl"), (f.dir / "rec.csv") + ",2,0,0\n");
}

TEST(RecordingWriter, WindowSizeWithoutAWindowIsRefusedBeforeReading) {
  // 178956971 rows are 4294967304 bytes: more than 32 bits can count.
  for (int window_size : {0, -1, 178956971}) {
    Fixture f;
    f.config.file_type = 2;
    f.config.window_size = window_size;
    e2e::write_file(f.dir / "rec.csv", kFourRows);
    ASSERT_EQ(f.open(), 0);
    testing::internal::CaptureStdout();
    std::string told;
    capture_diagnostics(&told);
    EXPECT_EQ(window_into_dataset(f.state, windowing_plan(f.config), f.dir / "rec.csv", 1, 1, LabelMode::kBoth), -1);
    // A recording that cannot be opened fails without a line on standard
    // output, whatever the size, and its reason is the OS's.
    EXPECT_EQ(window_into_dataset(f.state, windowing_plan(f.config), f.dir / "none.csv", 1, 1, LabelMode::kBoth), -1);
    capture_diagnostics(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sigprep : window_data, not allocated.\n")
        << window_size;
    EXPECT_NE(told.find(f.dir / "none.csv: recording not opened (No such file or directory)"),
              std::string::npos)
        << window_size << ": " << told;
    EXPECT_FALSE(f.state.write_failed);
    ASSERT_EQ(close_dataset(f.state), 0);
    EXPECT_EQ(f.file("xtr") + f.file("ytr") + f.file("xyl"), "");
  }
}

// Offsets past 4 GiB are printed in full, in the summary and in the index.
TEST(RecordingWriter, OffsetsAreSixtyFourBit) {
  Fixture f;
  f.config.window_size = 1;
  const long long xtr_size = 3LL << 31;  // 6 GiB, sparse
  const long long ytr_size = (1LL << 32) + 4;
  e2e::write_file(f.dir / "set.xtr", "");
  e2e::write_file(f.dir / "set.ytr", "");
  ASSERT_EQ(truncate((f.dir / "set.xtr").c_str(), xtr_size), 0);
  ASSERT_EQ(truncate((f.dir / "set.ytr").c_str(), ytr_size), 0);
  e2e::write_file(f.dir / "rec.csv", "0,8192,0,0,0,0,0\n1,0,8192,0,0,0,0\n");
  ASSERT_EQ(f.open("ab", "ab", "a"), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(window_into_dataset(f.state, windowing_plan(f.config), f.dir / "rec.csv", 1, 1, LabelMode::kOnly0), 0);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      std::string("sigprep : ") + (f.dir / "rec.csv") + " (0, 0) -> 2,6442450944,4294967300\n");
  ASSERT_EQ(close_dataset(f.state), 0);
  EXPECT_EQ(f.file("xyl"), (f.dir / "rec.csv") + ",2,6442450944,4294967300\n");
  EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(f.dir / "set.xtr")), xtr_size + 48);
  EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(f.dir / "set.ytr")), ytr_size + 8);
}

}  // namespace
}  // namespace sigprep
