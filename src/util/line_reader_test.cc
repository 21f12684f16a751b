#include "util/line_reader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::ScratchFolder;
using e2e::write_file;

// Every line the reader hands out for `path`, as counted by `length` (so
// embedded NULs are kept).  Each line must carry a NUL right after it.
std::vector<std::string> read_lines(LineReader& reader) {
  std::vector<std::string> lines;
  char* line = nullptr;
  std::size_t length = 0;
  while (reader.next(&line, &length)) {
    EXPECT_EQ(line[length], '\0') << "line " << lines.size() << " is not NUL-terminated";
    lines.emplace_back(line, length);
  }
  EXPECT_FALSE(reader.failed());
  EXPECT_FALSE(reader.next(&line, &length)) << "a line after the end";
  return lines;
}

std::vector<std::string> read_lines_of(const std::string& content) {
  ScratchFolder dir;
  write_file(dir / "f.txt", content);
  LineReader reader;
  EXPECT_EQ(reader.open(dir / "f.txt"), 0);
  return read_lines(reader);
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsAfterEachLineFeedAndKeepsIt) {
  struct Case {
    std::string content;
    Lines want;
  } cases[] = {
      {"", {}},
      {"a\n", {"a\n"}},
      {"a", {"a"}},
      {"a\nb\n", {"a\n", "b\n"}},
      {"a\nb", {"a\n", "b"}},              // last line without a line feed
      {"a\r\nb\r\n", {"a\r\n", "b\r\n"}},  // CR is part of the line
      {"a\rb\n", {"a\rb\n"}},
      {"\n\n\nx", {"\n", "\n", "\n", "x"}},
      {"\n", {"\n"}},
      {std::string("ab\0cd\n\0\n", 8), {std::string("ab\0cd\n", 6), std::string("\0\n", 2)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_lines_of(c.content), c.want) << "content \"" << c.content << "\"";
}

TEST(LineReader, LineLongerThanTheBufferComesWhole) {
  const std::string big(1 << 20, 'x');  // 1 MiB, four times the first buffer
  EXPECT_EQ(read_lines_of("head\n" + big + "\ntail\n"), (Lines{"head\n", big + "\n", "tail\n"}));
  // The same as a last line without a line feed.
  EXPECT_EQ(read_lines_of("head\n" + big), (Lines{"head\n", big}));
}

TEST(LineReader, LinesEndingAtTheBufferEdge) {
  // Lines whose end falls exactly on, just before and just after the first
  // buffer's size.
  const std::size_t edge = 256 * 1024;
  for (std::size_t first : {edge - 2, edge - 1, edge, edge + 1}) {
    const std::string a = std::string(first - 1, 'a') + "\n";
    const std::string b = "b,1,2\n";
    EXPECT_EQ(read_lines_of(a + b + b), (Lines{a, b, b})) << "first line " << first;
    EXPECT_EQ(read_lines_of(a + "b"), (Lines{a, "b"})) << "first line " << first;
  }
}

TEST(LineReader, ManyLinesAcrossBufferRefillsMatchTheFile) {
  // About 3 MB of lines of varied length, so that many lines straddle a
  // refill of the buffer.
  std::string content;
  Lines want;
  for (int i = 0; content.size() < 3'000'000; ++i) {
    std::string line = std::to_string(i) + "," +
                       std::string(static_cast<std::size_t>((i * 7919) % 997), 'v') + "\n";
    if (i % 13 == 0) line = "\n";
    if (i % 101 == 0) line = std::string(70000 + i, 'L') + "\r\n";
    content += line;
    want.push_back(line);
  }
  const Lines got = read_lines_of(content);
  ASSERT_EQ(got.size(), want.size());
  std::string joined;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "line " << i;
    joined += got[i];
  }
  EXPECT_EQ(joined, content);
}

TEST(LineReader, LinesMayBeChangedInPlace) {
  // Callers cut lines at their commas; that must not disturb the next line,
  // whose first byte sits right after the NUL the reader writes.
  ScratchFolder dir;
  std::string content;
  for (int i = 0; i < 40000; ++i) content += std::to_string(i) + ",a,b\n";
  write_file(dir / "f.txt", content);
  LineReader reader;
  ASSERT_EQ(reader.open(dir / "f.txt"), 0);
  char* line = nullptr;
  std::size_t length = 0;
  int count = 0;
  while (reader.next(&line, &length)) {
    ASSERT_EQ(std::string(line, length), std::to_string(count) + ",a,b\n");
    std::memset(line, ',', length);  // scribble over the whole line
    ++count;
  }
  EXPECT_EQ(count, 40000);
}

TEST(LineReader, ReopenStartsTheNewFileFresh) {
  ScratchFolder dir;
  write_file(dir / "a.txt", "a1\na2\na3\n");
  write_file(dir / "b.txt", "b1\nb2");
  LineReader reader;
  ASSERT_EQ(reader.open(dir / "a.txt"), 0);
  char* line = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(reader.next(&line, &length));
  EXPECT_EQ(std::string(line, length), "a1\n");
  ASSERT_EQ(reader.open(dir / "b.txt"), 0);
  EXPECT_EQ(read_lines(reader), (Lines{"b1\n", "b2"}));
}

TEST(LineReader, RefusesWhatIsNotARegularFile) {
  ScratchFolder dir;
  write_file(dir / "plain.txt", "x\n");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  LineReader reader;
  EXPECT_EQ(reader.open(dir / "missing.txt"), -1);
  EXPECT_EQ(reader.open(dir.path()), -1);    // a folder
  EXPECT_EQ(reader.open(dir / "pipe"), -1);  // a FIFO with no writer: refused, no wait
  EXPECT_EQ(reader.open(dir / "plain.txt/x"), -1);
  char* line = nullptr;
  std::size_t length = 0;
  EXPECT_FALSE(reader.next(&line, &length)) << "a refused open left something to read";
  // The reader is still usable afterwards.
  ASSERT_EQ(reader.open(dir / "plain.txt"), 0);
  EXPECT_EQ(read_lines(reader), (Lines{"x\n"}));
}

// A device that never ends a line (here /dev/zero) under a memory limit: the
// buffer cannot grow past it, and the reader stops with an error instead of
// aborting or handing out the part it holds as a line.
TEST(LineReader, LineLongerThanTheMemoryEndsInAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer's allocator";
#else
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64 << 20);
    const struct rlimit rl = {limit, limit};
    if (pages <= 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
    LineReader reader;
    if (reader.open("/dev/zero") != 0) _exit(3);
    char* line = nullptr;
    std::size_t length = 0;
    const bool got_line = reader.next(&line, &length);
    _exit(!got_line && reader.failed() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the reader died instead of failing";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// A UTF-8 byte-order mark.
const std::string kBom = "\xEF\xBB\xBF";

// Lines of `content` read with the byte-order mark left as stored.
std::vector<std::string> read_lines_keeping_mark(const std::string& content) {
  ScratchFolder dir;
  write_file(dir / "f.txt", content);
  LineReader reader;
  EXPECT_EQ(reader.open(dir / "f.txt", LineReader::ByteOrderMark::kKeep), 0);
  return read_lines(reader);
}

TEST(LineReader, ByteOrderMarkAtTheStartOfTheFileOnlyIsSkipped) {
  const std::string& bom = kBom;
  const std::string big(1 << 20, 'x');  // a first line that needs refills
  struct Case {
    std::string content;
    Lines want;
  } cases[] = {
      {bom + "a\nb\n", {"a\n", "b\n"}},
      {bom + "a", {"a"}},
      {bom, {}},  // only the mark: an empty file
      {bom + "\n", {"\n"}},
      {bom + "\r\n1,2\r\n", {"\r\n", "1,2\r\n"}},
      {bom + big + "\nz\n", {big + "\n", "z\n"}},
      {bom + bom + "a\n", {bom + "a\n"}},           // a second mark is text
      {"a\n" + bom + "b\n", {"a\n", bom + "b\n"}},  // not at the start: kept
      {" " + bom + "a\n", {" " + bom + "a\n"}},
      {"\xEF\xBB", {"\xEF\xBB"}},  // the start of a mark only
      {"\xEF\xBBx\n", {"\xEF\xBBx\n"}},
      {"\xEF\n", {"\xEF\n"}},
      {"\xBB\xBF\n", {"\xBB\xBF\n"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_lines_of(c.content), c.want) << "content \"" << c.content.substr(0, 20) << "\"";
  // Asked to keep the bytes as stored, the reader hands the mark out.
  EXPECT_EQ(read_lines_keeping_mark(bom + "a\nb"), (Lines{bom + "a\n", "b"}));
  EXPECT_EQ(read_lines_keeping_mark(bom), (Lines{bom}));
}

TEST(LineReader, EachOpenLooksForItsOwnByteOrderMark) {
  ScratchFolder dir;
  write_file(dir / "a.txt", kBom + "a1\na2\n");
  write_file(dir / "b.txt", kBom + "b1\n");
  LineReader reader;
  ASSERT_EQ(reader.open(dir / "a.txt", LineReader::ByteOrderMark::kKeep), 0);
  char* line = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(reader.next(&line, &length));
  EXPECT_EQ(std::string(line, length), kBom + "a1\n");
  ASSERT_EQ(reader.open(dir / "b.txt"), 0);
  EXPECT_EQ(read_lines(reader), (Lines{"b1\n"}));
  ASSERT_EQ(reader.open(dir / "a.txt"), 0);
  EXPECT_EQ(read_lines(reader), (Lines{"a1\n", "a2\n"}));
}

// A terminal in raw mode hands out whatever bytes have arrived, so the mark
// can come in pieces, one read each: it is still recognised whole, and a
// first line shorter than a mark is handed out without waiting for more.
TEST(LineReader, ByteOrderMarkArrivingInPiecesFromADevice) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminal here";
  const std::string slave_path = ptsname(master);
  const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios raw;
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  auto send = [&](const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  LineReader reader;
  ASSERT_EQ(reader.open(slave_path), 0);
  char* line = nullptr;
  std::size_t length = 0;
  // The first read finds one byte of the mark; the rest follows later.
  send("\xEF");
  std::thread rest([&] {
    usleep(100 * 1000);
    send("\xBB");
    usleep(100 * 1000);
    send("\xBF" + std::string("1,2\n"));
  });
  ASSERT_TRUE(reader.next(&line, &length));
  rest.join();
  EXPECT_EQ(std::string(line, length), "1,2\n");
  // A first line of two bytes that merely is no mark: handed out at once
  // (were the reader to wait for a third byte, this would hang).
  ASSERT_EQ(reader.open(slave_path), 0);
  send("a\n");
  ASSERT_TRUE(reader.next(&line, &length));
  EXPECT_EQ(std::string(line, length), "a\n");
  close(slave);
  close(master);
}

TEST(LineReader, NextWithoutOpenIsTheEnd) {
  LineReader reader;
  char* line = nullptr;
  std::size_t length = 0;
  EXPECT_FALSE(reader.next(&line, &length));
}

}  // namespace
}  // namespace sigprep
