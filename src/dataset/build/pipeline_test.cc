#include "dataset/build/pipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::ScratchFolder;

// Data row k of the test recordings: every channel holds k.
std::string row_line(int k) {
  char line[96];
  std::snprintf(line, sizeof line, "0.01,%d,%d,%d,%d,%d,%d,%d\n", k, k, k, k, k, k, k);
  return line;
}

std::string row_bytes(int k) {
  const float value = static_cast<float>(k);
  std::string bytes;
  for (int c = 0; c < 6; ++c) bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  return bytes;
}

TEST(BuildThreads, PositiveSettingOrTheCoresUpToTheCap) {
  BuildConfig config;
  config.threads = 3;
  EXPECT_EQ(build_threads(config), 3);
  config.threads = 40;
  EXPECT_EQ(build_threads(config), 40);
  for (int unset : {0, -2}) {
    config.threads = unset;
    const int cores = online_cores();
    EXPECT_EQ(build_threads(config), cores < kMostDefaultThreads ? cores : kMostDefaultThreads);
  }
}

// Workers' blocks and carry rows stay within the budget, whatever the window:
// ordinary windows keep every thread, very large ones fewer or none.
TEST(WorkerThreads, LargeWindowsGetFewerWorkers) {
  struct Case {
    int window_size;
    int threads;
    int workers;
  } const cases[] = {
      {50, 8, 7},         // 1.2 KB windows: blocks of about 0.5 MB
      {50, 2, 1},         // one worker beside the writer
      {50, 1, 0},         // one thread asked for
      {100000, 8, 1},     // 2.4 MB windows: 26 MB a worker
      {1000000, 8, 0},    // 24 MB windows: not one worker fits
      {178956970, 8, 0},  // 4 GiB windows
      {0, 8, 7},          // no window at all: reported per recording as before
  };
  for (const Case& c : cases) {
    BuildConfig config;
    config.window_size = c.window_size;
    config.threads = c.threads;
    EXPECT_EQ(worker_threads(config), c.workers) << c.window_size;
    const std::size_t window_bytes = static_cast<std::size_t>(c.window_size) * 24;
    if (c.workers > 0) {
      const std::size_t block = window_block_bytes(config);
      EXPECT_LE(static_cast<std::size_t>(c.workers) * (kBlocksPerWorker * block + window_bytes),
                kWorkerMemoryBudget)
          << c.window_size;
    }
  }
}

// A recording that grows while the build reads it (another program still
// appending rows) is windowed as one reading saw it: the windows are exactly
// those of the file's first rows, as many as that reading reached, and the
// recording's own files stay aligned.  The rows are appended one write each
// and never across a page, so no reading can see half a row.
class BuildPipelineThreads : public testing::TestWithParam<int> {};

TEST_P(BuildPipelineThreads, RecordingThatGrowsWhileItIsReadIsOneConsistentReading) {
  const int threads = GetParam();
  {
    ScratchFolder dir;
    BuildConfig config;
    config.file_type = 2;
    config.window_size = 4;
    config.threads = threads;
    const std::string path = dir / "rec.csv";
    std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
    int rows = 0;
    while (rows < 20000) text += row_line(++rows);
    e2e::write_file(path, text);

    std::atomic<bool> stop{false};
    std::thread grower([&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      std::size_t size = text.size();
      for (int k = rows + 1; !stop.load() && k < rows + 400000; ++k) {
        std::string line = row_line(k);
        const std::size_t room = 4096 - size % 4096;
        if (line.size() > room) {  // a comment line fills the page
          std::string pad(room, '-');
          pad.front() = '#';
          pad.back() = '\n';
          ASSERT_EQ(::write(fd, pad.data(), pad.size()), static_cast<ssize_t>(pad.size()));
          size += pad.size();
        }
        ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        size += line.size();
      }
      ::close(fd);
    });
    DatasetState state;
    ASSERT_EQ(open_dataset(state, config, dir / "set", nullptr, "wb+", "wb+", "w+"), 0);
    testing::internal::CaptureStdout();
    {
      const WindowingPlan plan = windowing_plan(config);
      BuildPipeline pipeline(state, plan);
      RecordingJob job;
      job.path = path;
      job.label_mode = LabelMode::kBoth;
      pipeline.add(job);
      pipeline.add(job);  // read again: its own reading, maybe longer
      // One thread reads nothing ahead; workers get every recording.
      EXPECT_EQ(pipeline.recordings_read_ahead(), threads == 1 ? 0 : 2);
    }
    stop = true;
    grower.join();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(close_dataset(state), 0);

    // Two summary lines, each with windows counted from where the recording
    // began; the windows are those of rows 1..windows+3, in order.
    const std::string xtr = e2e::read_file(dir / "set.xtr");
    const std::string ytr = e2e::read_file(dir / "set.ytr");
    long long windows[2] = {0, 0};
    long long xtr_offset[2] = {0, 0};
    const std::string prefix = "sigprep : " + path + " (0, 0) -> ";
    std::size_t at = 0;
    for (int r = 0; r < 2; ++r) {
      ASSERT_EQ(out.compare(at, prefix.size(), prefix), 0) << out;
      long long ytr_offset = 0;
      ASSERT_EQ(std::sscanf(out.c_str() + at + prefix.size(), "%lld,%lld,%lld", &windows[r],
                            &xtr_offset[r], &ytr_offset),
                3);
      at = out.find('\n', at) + 1;
      EXPECT_GE(windows[r], 20000 - 3);
      EXPECT_EQ(ytr_offset, xtr_offset[r] / 24);
    }
    EXPECT_EQ(at, out.size()) << out;
    EXPECT_EQ(xtr_offset[0], 0);
    EXPECT_EQ(xtr_offset[1], windows[0] * 96);
    ASSERT_EQ(static_cast<long long>(xtr.size()), (windows[0] + windows[1]) * 96);
    ASSERT_EQ(static_cast<long long>(ytr.size()), (windows[0] + windows[1]) * 4);
    EXPECT_EQ(ytr, std::string(ytr.size(), '\0'));
    for (int r = 0; r < 2; ++r) {
      std::string expected;
      for (long long w = 1; w <= windows[r]; ++w)
        for (long long k = w; k < w + 4; ++k) expected += row_bytes(static_cast<int>(k));
      EXPECT_TRUE(xtr.compare(static_cast<std::size_t>(xtr_offset[r]), expected.size(), expected) ==
                  0)
          << "reading " << r;
    }
    EXPECT_EQ(e2e::read_file(dir / "set.xyl"), path + "," + std::to_string(windows[0]) + ",0,0\n" +
                                                   path + "," + std::to_string(windows[1]) + "," +
                                                   std::to_string(xtr_offset[1]) + "," +
                                                   std::to_string(xtr_offset[1] / 24) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, BuildPipelineThreads, testing::Values(1, 2, 8));

}  // namespace
}  // namespace sigprep
