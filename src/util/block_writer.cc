/*
 * Buffers appended bytes in one 1 MiB block and writes it to the operating system only when it
 * fills, on flush() or on close(). write_ranges() flushes the block and then writes caller-held
 * ranges directly. position_ holds the file offset of the block's first byte, so position() is
 * that offset plus the queued count. failed_ is set by record_failure() and stays set across
 * writes until truncate() succeeds.
 */
#include "util/block_writer.h"

#include <cerrno>
#include <new>

namespace sigprep {

BlockWriter::~BlockWriter() { close(); }

// close() first writes out and closes whatever this writer held. The exchanges leave `other` with
// zero counters and no recorded failure.
BlockWriter& BlockWriter::operator=(BlockWriter&& other) noexcept {
  if (this == &other) return *this;
  close();
  file_ = std::move(other.file_);
  block_ = std::move(other.block_);
  used_ = std::exchange(other.used_, 0);
  position_ = std::exchange(other.position_, 0);
  failed_ = std::exchange(other.failed_, false);
  error_number_ = std::exchange(other.error_number_, 0);
  return *this;
}

int BlockWriter::open(const std::string& path, const char* mode) {
  close();
  const WriteMode write_mode{.append = mode[0] == 'a',
                             .read_too = std::strchr(mode, '+') != nullptr};
  OsFile file;
  if (file.open_for_writing(path, write_mode) != 0) return -1;
  FileInfo info;
  if (file.info(&info) != 0 || info.kind == FileKind::folder) return -1;
  // Memory that cannot be had is a failed open, like a file that cannot be.
  block_.reset(new (std::nothrow) char[kBlockSize]);
  if (!block_) return -1;
  file_ = std::move(file);
  // Appending to a 500-byte regular file gives a first offset of 500. "w" modes and non-regular
  // files start at 0.
  position_ = write_mode.append && info.kind == FileKind::regular ? info.size : 0;
  used_ = 0;
  failed_ = false;
  error_number_ = 0;
  return 0;
}

int BlockWriter::append_slow(const char* data, std::size_t size) {
  while (size > 0) {
    // Example: with 10 bytes of room and size 30, the loop copies 10 bytes, flushes, then copies
    // the remaining 20.
    if (used_ == kBlockSize) flush();
    const std::size_t room = kBlockSize - used_;
    const std::size_t n = size < room ? size : room;
    std::memcpy(block_.get() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
  }
  return failed_ ? -1 : 0;
}

int BlockWriter::write_ranges(const ByteRange* ranges, std::size_t count) {
  if (!file_) return -1;
  // Flushing first keeps the queued bytes ahead of the ranges in the file.
  flush();
  std::int64_t size = 0;
  for (std::size_t i = 0; i < count; ++i) size += static_cast<std::int64_t>(ranges[i].size);
  if (!failed_ && file_.write_all_ranges(ranges, count) != 0) record_failure();
  // The offset advances even when the write failed or was skipped, matching what the caller handed
  // in; truncate() can later rewind it.
  position_ += size;
  return failed_ ? -1 : 0;
}

void BlockWriter::record_failure() {
  // Read at once: the system's reason is gone after the next call.
  error_number_ = errno;
  failed_ = true;
}

int BlockWriter::flush() {
  if (!file_) return 0;
  // After a failure nothing more lands in the file until it is repaired.
  if (used_ > 0 && !failed_ && file_.write_all(block_.get(), used_) != 0) record_failure();
  position_ += static_cast<std::int64_t>(used_);
  used_ = 0;
  return failed_ ? -1 : 0;
}

int BlockWriter::truncate(std::int64_t offset) {
  if (!file_ || offset < 0) return -1;
  flush();
  bool repaired = true;
  FileInfo info;
  const bool regular = file_.info(&info) == 0 && info.kind == FileKind::regular;
  // Only a larger file is cut. The seek makes the next write land at `offset`.
  if (regular && info.size > offset) repaired = file_.truncate(offset) == 0;
  if (regular && file_.seek(offset) != 0) repaired = false;
  if (repaired) {
    position_ = offset;
    failed_ = false;
    error_number_ = 0;
  }
  return repaired ? 0 : -1;
}

int BlockWriter::close() {
  if (!file_) return 0;
  int result = flush();
  if (file_.close() != 0) {
    // A flush failure keeps its own error number; close's errno fills it only when flushing
    // succeeded.
    if (result == 0) error_number_ = errno;
    result = -1;
  }
  block_.reset();
  used_ = 0;
  return result;
}

}  // namespace sigprep
