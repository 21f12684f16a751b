#include "util/block_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sigprep {

BlockWriter::~BlockWriter() {
  if (fd_ >= 0) close();
}

BlockWriter& BlockWriter::operator=(BlockWriter&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) close();
  fd_ = std::exchange(other.fd_, -1);
  block_ = std::move(other.block_);
  used_ = std::exchange(other.used_, 0);
  position_ = std::exchange(other.position_, 0);
  failed_ = std::exchange(other.failed_, false);
  return *this;
}

int BlockWriter::open(const std::string& path, const char* mode) {
  if (fd_ >= 0) close();
  const bool append_mode = mode[0] == 'a';
  const bool read_too = std::strchr(mode, '+') != nullptr;
  int flags = O_CREAT | O_CLOEXEC | (read_too ? O_RDWR : O_WRONLY);
  flags |= append_mode ? O_APPEND : O_TRUNC;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  fd_ = fd;
  position_ = append_mode && S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  block_.reset(new char[kBlockSize]);
  used_ = 0;
  failed_ = false;
  return 0;
}

bool BlockWriter::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int BlockWriter::append_slow(const char* data, std::size_t size) {
  while (size > 0) {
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

int BlockWriter::write_through(const void* data, std::size_t size) {
  if (fd_ < 0) return -1;
  if (size < kBlockSize / 4) return append(data, size);  // small: cheaper to gather
  flush();
  if (!failed_ && !write_all(static_cast<const char*>(data), size)) failed_ = true;
  position_ += static_cast<std::int64_t>(size);
  return failed_ ? -1 : 0;
}

int BlockWriter::flush() {
  if (fd_ < 0) return 0;
  // After a failure nothing more lands in the file until it is repaired.
  if (used_ > 0 && !failed_ && !write_all(block_.get(), used_)) failed_ = true;
  position_ += static_cast<std::int64_t>(used_);
  used_ = 0;
  return failed_ ? -1 : 0;
}

int BlockWriter::truncate(std::int64_t offset) {
  if (fd_ < 0 || offset < 0) return -1;
  flush();
  bool repaired = true;
  struct stat st;
  const bool regular = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && st.st_size > offset) repaired = ftruncate(fd_, static_cast<off_t>(offset)) == 0;
  if (regular && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) repaired = false;
  if (repaired) {
    position_ = offset;
    failed_ = false;
  }
  return repaired ? 0 : -1;
}

int BlockWriter::close() {
  if (fd_ < 0) return 0;
  int result = flush();
  if (::close(fd_) != 0) result = -1;
  fd_ = -1;
  block_.reset();
  used_ = 0;
  return result;
}

}  // namespace sigprep
