#include "util/line_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sigprep {

namespace {
// Large enough that a recording is read in a few system calls, small enough
// to keep a build's memory flat.
constexpr std::size_t kInitialCapacity = 256 * 1024;
}  // namespace

void LineReader::FreeBuffer::operator()(char* p) const { std::free(p); }

int LineReader::open(const std::string& path, ByteOrderMark mark) {
  file_.close();
  begin_ = end_ = 0;
  must_restore_ = at_start_ = eof_ = failed_ = false;
  error_ = 0;
  OsFile file;
  // The OS's reason stays in errno when the open itself fails.
  if (file.open_for_reading(path) != 0) {
    error_ = errno;
    return -1;
  }
  FileInfo info;
  const bool examined = file.info(&info) == 0;
  if (!examined ||
      !(info.kind == FileKind::regular || info.kind == FileKind::character_device)) {
    error_ = !examined ? errno : info.kind == FileKind::folder ? EISDIR : EINVAL;
    return -1;
  }
  if (!buffer_) {
    buffer_.reset(static_cast<char*>(std::malloc(kInitialCapacity + 1)));
    if (!buffer_) {
      error_ = ENOMEM;
      return -1;
    }
    capacity_ = kInitialCapacity;
  }
  file_ = std::move(file);
  at_start_ = mark == ByteOrderMark::kSkip;
  return 0;
}

// Doubles the buffer, keeping its bytes.  realloc lets the C library grow a
// large block in place or move it by remapping its pages (glibc: mremap), so
// the peak memory of a long line stays near the line's own size; a fresh
// block and a copy would need both at once.  Returns false, the buffer as it
// was, when no larger block can be had.
bool LineReader::grow() {
  if (capacity_ > (SIZE_MAX - 1) / 2) return false;
  const std::size_t grown = capacity_ * 2;
  char* bigger = static_cast<char*>(std::realloc(buffer_.get(), grown + 1));
  if (bigger == nullptr) return false;
  buffer_.release();
  buffer_.reset(bigger);
  capacity_ = grown;
  return true;
}

// Reads more bytes behind the unconsumed ones, moving them to the front and
// growing the buffer when a single line fills it.  Returns false when nothing
// more could be read.
bool LineReader::fill() {
  if (eof_ || !file_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_ && !grow()) {
    // A line longer than the memory can hold cannot be handed out whole.
    failed_ = true;
    error_ = ENOMEM;
    eof_ = true;
    return false;
  }
  const std::int64_t n = file_.read(buffer_.get() + end_, capacity_ - end_);
  if (n > 0) {
    end_ += static_cast<std::size_t>(n);
    return true;
  }
  if (n < 0) {
    failed_ = true;
    error_ = errno;
  }
  eof_ = true;
  return false;
}

namespace {
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkBytes = 3;
}  // namespace

// Steps over a byte-order mark at the start of the file.  A device may hand
// out its first bytes one read at a time, so reading goes on while what was
// read is still the start of a mark, and no further: a first line shorter
// than a mark must not wait for more input.
void LineReader::skip_byte_order_mark() {
  at_start_ = false;
  for (;;) {
    const std::size_t have = end_ - begin_;
    const std::size_t compared = have < kByteOrderMarkBytes ? have : kByteOrderMarkBytes;
    if (std::memcmp(buffer_.get() + begin_, kByteOrderMark, compared) != 0) return;
    if (compared == kByteOrderMarkBytes) {
      begin_ += kByteOrderMarkBytes;
      return;
    }
    if (!fill()) return;
  }
}

bool LineReader::next(char** line, std::size_t* length) {
  if (must_restore_) {
    buffer_.get()[restore_at_] = restore_byte_;
    must_restore_ = false;
  }
  if (!buffer_) return false;
  if (at_start_) skip_byte_order_mark();
  std::size_t scanned = begin_;
  for (;;) {
    char* base = buffer_.get();
    void* nl = std::memchr(base + scanned, '\n', end_ - scanned);
    if (nl != nullptr) {
      std::size_t stop = static_cast<std::size_t>(static_cast<char*>(nl) - base) + 1;
      // The byte after the line belongs to the next one: keep it aside while
      // the line carries its terminating NUL.
      restore_at_ = stop;
      restore_byte_ = base[stop];
      must_restore_ = true;
      base[stop] = '\0';
      *line = base + begin_;
      *length = stop - begin_;
      begin_ = stop;
      return true;
    }
    std::size_t pending = end_ - begin_;
    if (!fill()) {
      // A line cut short by an error is not a line of the file.
      if (pending == 0 || failed_) return false;
      // A last line without a line end.
      base = buffer_.get();
      base[end_] = '\0';
      *line = base + begin_;
      *length = end_ - begin_;
      begin_ = end_;
      return true;
    }
    scanned = pending;  // fill() moved the unconsumed bytes to the front
  }
}

}  // namespace sigprep
