// Append-only output of a large binary file in big blocks.
//
// The window and label files take every row window_size / window_shift
// times, so their writer must cost little per call: append() copies into the
// current block inline, and only a full block reaches the operating system.
// Errors are sticky: once a write fails, failed() stays true until
// truncate() repairs the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace sigprep {

class BlockWriter {
 public:
  BlockWriter() = default;
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  // Moving hands the open file over; an open target is closed first.
  BlockWriter(BlockWriter&& other) noexcept { *this = std::move(other); }
  BlockWriter& operator=(BlockWriter&& other) noexcept;

  // Opens `path` with a C stream mode: "w..." creates or empties it, "a..."
  // appends to it (created when missing).  A folder is refused.  Returns 0,
  // or -1 (nothing open), also when no memory for the block can be had.
  int open(const std::string& path, const char* mode);
  explicit operator bool() const { return static_cast<bool>(file_); }

  // Queues `size` bytes.  Returns 0, or -1 once writing has failed.
  int append(const void* data, std::size_t size) {
    if (size <= kBlockSize - used_) {
      std::memcpy(block_.get() + used_, data, size);
      used_ += size;
      return failed_ ? -1 : 0;
    }
    return append_slow(static_cast<const char*>(data), size);
  }

  // Writes what is queued, then the bytes of `ranges` in turn, each straight
  // from where it lies: for output cut from data held elsewhere (windows of
  // rows), which so never passes through the block.  Returns 0, or -1 once
  // writing has failed.
  int write_ranges(const ByteRange* ranges, std::size_t count);

  // Byte offset in the file at which the next appended byte will stand.
  std::int64_t position() const { return position_ + static_cast<std::int64_t>(used_); }

  // Writes everything appended so far.  Returns 0, or -1 when any write
  // failed.
  int flush();

  // Cuts the file back to `offset` (a regular file is truncated; a device
  // keeps nothing to cut) and writes from there on.  Returns 0 when the file
  // is as it was at `offset`, which also clears a recorded failure.
  int truncate(std::int64_t offset);

  // Flushes and closes.  Returns 0, or -1 when anything was not written.
  int close();

  bool failed() const { return failed_; }

  // The system's error number of the write that failed (e.g. a full disk),
  // or 0 when none failed or the system gave none.
  int error_number() const { return error_number_; }

 private:
  // Large enough that the kernel's per-call cost vanishes.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  int append_slow(const char* data, std::size_t size);
  void record_failure();

  OsFile file_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::int64_t position_ = 0;  // file offset of the block's first byte
  bool failed_ = false;
  int error_number_ = 0;
};

}  // namespace sigprep
