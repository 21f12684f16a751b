// Input that no recording session produces: binary garbage, a line of a
// gigabyte, span files with numbers out of every range, and settings and
// counts at the 32-bit limits.  Builds go on with what they can use, memory
// stays bounded by the longest line, and no size wraps around.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

std::string failed(const std::string& printed) { return printed + "\n" + usage(); }

// Bytes of every value, NUL, CR, LF, commas and digits included, the same
// on every run.
std::string garbage(std::uint32_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The xtr bytes of small_recording(first, rows) cut into three-row windows.
std::string small_windows(int first, int rows) {
  std::string bytes;
  for (int start = 0; start + kSmallWindow <= rows; ++start) {
    for (int r = start; r < start + kSmallWindow; ++r) {
      bytes += f32le({static_cast<float>(first + r), 0, 0, 0, 0, 0});
    }
  }
  return bytes;
}

TEST(HostileInput, BinaryGarbageIsPassedOverAndTheRestBuildsExactly) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kSmallWindowConfig);
  std::uint32_t seed = 1;
  for (const char* name : {"g0.csv", "g1.csv", "g2.csv"}) {
    write_file(dir / name, garbage(seed++, 256 * 1024));
  }
  write_file(dir / "g0.csi", garbage(9, 4096));
  write_file(dir / "ok.csv", small_recording(7, 10));
  write_file(dir / "ok.csi", garbage(10, 4096));
  write_file(dir / "set.lst", "g0.csv\ng1.csv\nok.csv\ng2.csv\n");
  write_file(dir / "junk.lst", garbage(11, 64 * 1024));
  write_file(dir / "junk.xyl", garbage(12, 64 * 1024));

  RunResult r = run_in(dir.path(), {"-l", "set.lst"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  const DatasetCheck check = check_dataset(dir / "set.lst", kSmallWindow);
  EXPECT_EQ(check.problem, "");
  // Whatever the garbage gave, ok.csv's 8 windows are where its index line says.
  const std::string xyl = read_file(dir / "set.xyl");
  const std::size_t at = xyl.find("ok.csv,8,");
  ASSERT_NE(at, std::string::npos) << xyl;
  const std::int64_t offset = std::stoll(xyl.substr(at + 9));
  EXPECT_EQ(read_file(dir / "set.xtr").substr(offset, 8 * 72), small_windows(7, 10));

  // A list, a search list and an index of garbage: nothing read, nothing
  // written, no crash.
  const std::string junk_index = read_file(dir / "junk.xyl");
  r = run_in(dir.path(), {"-l", "junk.lst"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("sigprep : junk.lst, no recording read.\n"), std::string::npos);
  EXPECT_EQ(read_file(dir / "junk.xyl"), junk_index);
  EXPECT_FALSE(file_exists(dir / "junk.xtr"));
  r = run_in(dir.path(), {"-r2", "junk.xyl", "found.lst"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(file_exists(dir / "found.xtr"));
  r = run_in(dir.path(), {"-p", "junk.lst"});
  EXPECT_EQ(r.exit_status, 0);
}

// One line of just over 1 GiB in the middle of a recording (a sparse file:
// it costs no disk): the rows around it are windowed, and the peak memory
// stays near the line's own size.  Growing the line buffer by a fresh block
// and a copy would need twice the line at the moment it outgrows 1 GiB.
TEST(HostileInput, GigabyteLineIsReadWithMemoryBoundedByTheLine) {
  if (kSanitizedBuild) GTEST_SKIP() << "AddressSanitizer's allocator is not the tool's";
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", kSmallWindowConfig);
  const std::string head = small_recording(1, 3) + "#";
  const std::int64_t line_size = (std::int64_t{1} << 30) + 4096;
  // The rows after the line, without the recording's header line.
  std::string rows = small_recording(4, 3);
  rows.erase(0, rows.find('\n') + 1);
  std::string tail = "\n";
  tail += rows;
  {
    const int fd = open((dir / "big.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const off_t end_of_line = static_cast<off_t>(head.size() - 1 + line_size - 1);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), end_of_line), static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  write_file(dir / "set.lst", "big.csv\n");
  const RunResult r = run_in(dir.path(), {"-l", "set.lst"});
  EXPECT_EQ(r.out, kSmallWindowEcho + summary_line("big.csv", 4, 0, 0));
  EXPECT_EQ(r.exit_status, 0);
  // Rows 1, 2, 3 before the line and 4, 5, 6 after it: windows start at 1..4.
  std::string expected;
  for (int start = 1; start <= 4; ++start) {
    for (int row = start; row < start + 3; ++row) expected += f32le({float(row), 0, 0, 0, 0, 0});
  }
  EXPECT_EQ(read_file(dir / "set.xtr"), expected);
  const double peak = static_cast<double>(r.peak_rss_kb) * 1024;
  EXPECT_LT(peak, 1.6 * static_cast<double>(line_size) + 64.0 * 1024 * 1024)
      << "peak resident memory " << r.peak_rss_kb << " KiB for a line of " << line_size << " bytes";
}

// Span numbers are read by atoi's rule whatever their size: out-of-range
// text gives what atoi gives (no error), and the extreme spans label by the
// rule without any overflow.
TEST(HostileInput, SpanFilesWithNumbersOutOfRange) {
  const char kConfig[] = "WINDOW_SIZE 3\nYTRAIN_THRESHOLD 2\n";
  const char kEcho[] = "  +window_size : 3\n  +ytrain_threshold : 2\n";
  struct Case {
    std::string span_line;
    const char* span_shown;            // as the summary line prints it
    std::vector<std::int32_t> labels;  // of the windows ending at rows 2, 3, 4, 5
  } const cases[] = {
      {"s,t,1,4\n", "1, 4", {1, 1, 1, 0}},
      {"s,t,-2147483648,2147483647\n", "-2147483648, 2147483647", {1, 1, 1, 1}},
      {"s,t,2147483647,-2147483648\n", "2147483647, -2147483648", {0, 0, 0, 0}},
      {"s,t,-5,-1\n", "-5, -1", {0, 0, 0, 0}},
      {"s,t,-5,2147483647\n", "-5, 2147483647", {1, 1, 1, 1}},
      // atoi of text past the 64-bit range saturates, then keeps the low 32
      // bits; text within it keeps the low 32 bits.
      {"s,t,99999999999999999999,-99999999999\n", "-1, -1215752191", {0, 0, 0, 0}},
      {"s,t,-99999999999999999999,4294967299\n", "0, 3", {1, 1, 0, 0}},
      {"s,t,1e9,0x10\n", "1, 0", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", kConfig);
    write_file(dir / "r.csv", small_recording(1, 6));
    write_file(dir / "r.csi", c.span_line);
    write_file(dir / "set.lst", "r.csv\n");
    const RunResult r = run_in(dir.path(), {"-l", "set.lst"});
    EXPECT_EQ(r.out, kEcho + summary_line("r.csv", 4, 0, 0, c.span_shown)) << c.span_line;
    EXPECT_EQ(r.exit_status, 0);
    std::string labels;
    for (std::int32_t label : c.labels) labels += i32le({label});
    EXPECT_EQ(read_file(dir / "set.ytr"), labels) << c.span_line;
  }
}

// A UTF-8 byte-order mark, as editors and spreadsheet exports write one,
// before the first line of a headerless recording, a span file, a list, a
// search list or the configuration: it is no content.  The recording gives
// exactly the windows and labels of the same recording without it (its first
// sample is not lost, its rows are not renumbered), and nothing is warned.
TEST(HostileInput, ByteOrderMarkAtTheStartOfAFileIsNoContent) {
  const std::string bom = "\xEF\xBB\xBF";
  // KFall rows without a header: frame i has acc x = i + 0.5.
  std::string rows;
  for (int i = 1; i <= 8; ++i) {
    const std::string n = std::to_string(i);
    rows += "0.0" + n + "," + n + "," + n + ".5,-" + n + ",0,0,0," + n + "\n";
  }
  const std::string config = "FILE_TYPE 2\nWINDOW_SIZE 3\nYTRAIN_THRESHOLD 2\n";
  const std::string echo =
      "  +file_type : 2 (KFALL)\n  +window_size : 3\n  +ytrain_threshold : 2\n";
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", bom + config);
  write_file(dir / "rec/bom.csv", bom + rows);
  write_file(dir / "rec/bom.csi", bom + "s,t,3,4\n");
  write_file(dir / "rec/plain.csv", rows);
  write_file(dir / "rec/plain.csi", "s,t,3,4\n");
  write_file(dir / "set.lst", bom + "rec/bom.csv\r\nrec/plain.csv\r\n");
  write_file(dir / "search.txt", bom + "rec,bom.csv\nrec,plain.csv\n");

  // Six windows each; the one ending at frame 4 alone is labelled 1.
  const std::string labels = i32le({0, 1, 0, 0, 0, 0});
  std::string windows;
  for (int first = 1; first <= 6; ++first)
    for (int i = first; i < first + 3; ++i)
      windows += f32le(
          {static_cast<float>(i) + 0.5f, static_cast<float>(-i), 0, 0, 0, static_cast<float>(i)});

  RunResult r = run_in(dir.path(), {"-l", "set.lst"});
  EXPECT_EQ(r.out, echo + summary_line("rec/bom.csv", 6, 0, 0, "3, 4") +
                       summary_line("rec/plain.csv", 6, 6 * 72, 6 * 4, "3, 4"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(without_summary(r.err), "");
  EXPECT_EQ(read_file(dir / "set.xtr"), windows + windows);
  EXPECT_EQ(read_file(dir / "set.ytr"), labels + labels);

  r = run_in(dir.path(), {"-r2", "search.txt", "found.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(without_summary(r.err), "");
  EXPECT_EQ(read_file(dir / "found.xtr"), windows + windows);
  EXPECT_EQ(read_file(dir / "found.ytr"), labels + labels);
}

// window_size: the largest one whose window fits in 32 bits of bytes is
// allocated (the recording is then too short); one row more, and every
// larger or negative size, is refused before anything is allocated.
TEST(HostileInput, WindowSizesAtTheLimits) {
  struct Case {
    const char* size;
    const char* echo_mark;
    const char* message;
  } const cases[] = {
      {"178956970", "", "sigprep : r.csv, too short.\n"},  // 24 x 178956970 = 2^32 - 16
      {"178956971", "", "sigprep : window_data, not allocated.\n"},
      {"2147483647", "", "sigprep : window_data, not allocated.\n"},
      {"-2147483648", " (Invalid)", "sigprep : window_data, not allocated.\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", std::string("WINDOW_SIZE ") + c.size + "\n");
    write_file(dir / "r.csv", small_recording(1, 5));
    write_file(dir / "set.lst", "r.csv\n");
    const RunResult r = run_in(dir.path(), {"-l", "set.lst"});
    EXPECT_EQ(r.out, std::string("  +window_size : ") + c.size + c.echo_mark + "\n" + c.message)
        << c.size;
    EXPECT_EQ(r.exit_status, 0) << c.size;
    EXPECT_EQ(read_file(dir / "set.xtr"), "") << c.size;
    EXPECT_EQ(read_file(dir / "set.xyl"), "") << c.size;
  }
}

// Repeat counts and shifts at the 32-bit limits: 2^31 - 1 copies of a
// window run into the file size limit and the recording is cut back like
// any failed one (no count wraps into a small or negative number of
// copies); counts of -2^31 write no window; the largest shift keeps the
// first window only, the smallest means one row.
TEST(HostileInput, CountsAndShiftsAtTheLimits) {
  struct Case {
    const char* name;
    std::string config;  // after WINDOW_SIZE 3
    std::string echo;    // of that configuration
    std::string list;
    std::string out;  // after the configuration echo
    int exit_status;
    std::int64_t windows;
  } const cases[] = {
      {"file_repeat_count 2^31-1", "", "", "r.csv,2147483647\n",
       failed("sigprep : xtrain, not written.\n"), 1, 0},
      {"block_repeat_count 2^31-1", "YTRAIN_THRESHOLD 1\n", "  +ytrain_threshold : 1\n",
       "e.csv,1,2147483647\n", failed("sigprep : xtrain, not written.\n"), 1, 0},
      {"counts -2^31", "", "", "r.csv,-2147483648,-2147483648\n", summary_line("r.csv", 0, 0, 0), 0,
       0},
      {"configured counts -2^31", "FILE_REPEAT_COUNT -2147483648\nBLOCK_REPEAT_COUNT -2147483648\n",
       "  +file_repeat_count : -2147483648 (Invalid)\n"
       "  +block_repeat_count : -2147483648 (Invalid)\n",
       "r.csv\n", summary_line("r.csv", 0, 0, 0), 0, 0},
      {"shift 2^31-1", "WINDOW_SHIFT 2147483647\n", "  +window_shift : 2147483647\n", "r.csv\n",
       summary_line("r.csv", 1, 0, 0), 0, 1},
      {"shift -2^31", "WINDOW_SHIFT -2147483648\n", "  +window_shift : -2147483648 (Invalid)\n",
       "r.csv\n", summary_line("r.csv", 3, 0, 0), 0, 3},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", kSmallWindowConfig + c.config);
    write_file(dir / "r.csv", small_recording(1, 5));
    write_file(dir / "e.csv", small_recording(1, 5));
    write_file(dir / "e.csi", "s,t,0,4\n");
    write_file(dir / "set.lst", c.list);
    const RunResult r = run_limited(dir.path(), "ulimit -f 64", {"-l", "set.lst"});
    EXPECT_EQ(r.out, kSmallWindowEcho + c.echo + c.out) << c.name;
    EXPECT_EQ(r.exit_status, c.exit_status) << c.name;
    const DatasetCheck check = check_dataset(dir / "set.lst", kSmallWindow);
    EXPECT_EQ(check.problem, "") << c.name;
    EXPECT_EQ(check.windows, c.windows) << c.name;
  }
}

}  // namespace
}  // namespace sigprep::e2e
