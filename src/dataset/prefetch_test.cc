/*
 * Tests parse_recording on scratch file-type-2 recordings, then drives a Prefetcher as a producer
 * and a build would. The Prefetcher tests announce paths in a fixed order, end announcing, then
 * take them. They check that an entry the build passes by is dropped, that large or missing files
 * come back false for the build to read, that take waits for a late producer, and that shutdown
 * frees a producer blocked on the in-flight limit.
 */
#include "dataset/prefetch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "cli/e2e_support.h"

namespace sigprep {
namespace {

using e2e::ScratchDir;
using e2e::write_file;

// A file-type-2 recording whose accelerometer x values are first, first+1, ...
std::string recording(int first, int rows) {
  // The third field is AccX, first+i on row i, and the last is GyrZ, 2 on every row; the tests
  // check both.
  std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  for (int i = 0; i < rows; ++i) {
    text += "0.01,";
    text += std::to_string(i + 1);
    text += ',';
    text += std::to_string(first + i);
    text += ",0,0,0,0,2\n";
  }
  return text;
}

std::string name(int i) {
  std::string n = "r";
  n += std::to_string(i);
  return n;
}

// File type 2 matches the column order recording() writes.
BuildConfig kfall_config() {
  BuildConfig config;
  config.file_type = 2;
  return config;
}

TEST(ParseRecording, ReadsAcceptedRowsScaledAndTheSpan) {
  ScratchDir dir;
  // None of the three lines after the generated rows yields a row: a comment, a line led by a
  // blank, and a line too short to parse.
  write_file(dir / "r.csv", recording(5, 3) + "# comment\n 1,2,3,4,5,6,7,8\n1,2,3\n");
  // parse_span_line skips the '#' line and reads fields 2 and 3 of the next one as the event's
  // start 2 and end 3.
  write_file(dir / "r.csi", "# header\nx,y,2,3\n");
  BuildConfig config = kfall_config();
  // AccX is doubled: row 0 holds 2 * 5 = 10, row 2 holds 14.
  config.acc_scale_factor = 2.0f;
  ParsedRecording parsed;
  parse_recording(config, parse_row_float, dir / "r.csv", &parsed);
  EXPECT_EQ(parsed.status, 0);
  ASSERT_EQ(parsed.rows.size(), 3u);  // the comment, blank-led and short lines take no row
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parsed.rows[i].value[0], 2.0f * static_cast<float>(5 + i));
    EXPECT_EQ(parsed.rows[i].value[5], 2.0f);  // gyro scale 1.0: untouched
  }
  EXPECT_EQ(parsed.span.event_start, 2);
  EXPECT_EQ(parsed.span.event_end, 3);

  // parsed is reused: parse_recording clears the rows and resets status to -1 before opening, so a
  // missing file yields -1 even after a successful parse.
  parse_recording(config, parse_row_float, dir / "missing.csv", &parsed);
  EXPECT_EQ(parsed.status, -1);
  parse_recording(config, parse_row_float, dir.path(), &parsed);  // a folder
  EXPECT_EQ(parsed.status, -1);
}

TEST(Prefetcher, HandsOutAnnouncedRecordingsInOrderAndDropsPassedOnes) {
  ScratchDir dir;
  // Recording i holds AccX values 10*i to 10*i+3, so r2's last row is 23.
  for (int i = 0; i < 4; ++i) write_file(dir / name(i), recording(10 * i, 4));
  const BuildConfig config = kfall_config();
  Prefetcher prefetcher(config, parse_row_float, 3);
  for (int i = 0; i < 4; ++i) prefetcher.announce(dir / name(i));
  prefetcher.finish_announcing();

  ParsedRecording parsed;
  ASSERT_TRUE(prefetcher.take(dir / "r0", &parsed));
  EXPECT_EQ(parsed.rows.size(), 4u);
  EXPECT_EQ(parsed.rows[0].value[0], 0.0f);
  // The build passed r1 by: r2 still comes, r1 is gone.
  ASSERT_TRUE(prefetcher.take(dir / "r2", &parsed));
  EXPECT_EQ(parsed.rows[3].value[0], 23.0f);
  // Only r3 is left; it is dropped, and with nothing announced and announcing ended, take returns
  // false.
  EXPECT_FALSE(prefetcher.take(dir / "r1", &parsed));  // drops r3 on the way
  EXPECT_FALSE(prefetcher.take(dir / "r3", &parsed));
}

TEST(Prefetcher, LeavesLargeAndMissingFilesToTheBuild) {
  ScratchDir dir;
  std::string big = recording(0, 2);
  while (big.size() <= (1u << 20)) big += "0.01,1,1,2,3,4,5,6\n";
  write_file(dir / "big", big);
  write_file(dir / "small", recording(0, 2));
  const BuildConfig config = kfall_config();
  Prefetcher prefetcher(config, parse_row_float, 2);
  prefetcher.announce(dir / "big");
  prefetcher.announce(dir / "missing");
  prefetcher.announce(dir / "small");
  prefetcher.finish_announcing();
  ParsedRecording parsed;
  EXPECT_FALSE(prefetcher.take(dir / "big", &parsed));
  EXPECT_FALSE(prefetcher.take(dir / "missing", &parsed));
  EXPECT_TRUE(prefetcher.take(dir / "small", &parsed));
}

TEST(Prefetcher, WaitsForTheProducerAndReleasesItOnShutdown) {
  ScratchDir dir;
  write_file(dir / "r", recording(0, 2));
  const BuildConfig config = kfall_config();
  Prefetcher prefetcher(config, parse_row_float, 1);
  // take() waits for a producer that is still announcing.
  std::thread producer([&] {
    // The delay lets take start first and wait, since nothing is announced yet and announcing has
    // not ended.
    usleep(20000);
    prefetcher.announce(dir / "r");
    // More than the in-flight budget allows: blocks until shutdown.
    for (int i = 0; i < 1000; ++i) prefetcher.announce(dir / "r");
  });
  ParsedRecording parsed;
  EXPECT_TRUE(prefetcher.take(dir / "r", &parsed));
  prefetcher.shutdown();
  producer.join();
  // shutdown cleared every announced entry, so take has nothing to hand out.
  EXPECT_FALSE(prefetcher.take(dir / "r", &parsed));
}

}  // namespace
}  // namespace sigprep
