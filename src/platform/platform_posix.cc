// POSIX implementation of the platform layer.
#include "platform/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace sigprep {

int executable_path(std::string* path) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return -1;
  *path = exe.string();
  return 0;
}

int absolute_folder(const std::string& folder, std::string* absolute) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(folder, ec);
  if (ec) return -1;
  std::string text = abs.lexically_normal().string();
  // lexically_normal keeps a trailing separator ("/data/" for "/data/."):
  // drop it, except when the path is the root itself.
  while (text.size() > 1 && text.back() == kPathSeparator) text.pop_back();
  if (text.empty()) return -1;
  *absolute = std::move(text);
  return 0;
}

namespace {

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Names compared byte by byte with A-Z folded to lower case; names equal
// after folding in plain byte order, so the order is total and stable.
bool folded_name_less(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = fold(static_cast<unsigned char>(a[i]));
    unsigned char cb = fold(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // equal after folding: plain byte order decides
}

}  // namespace

int list_folder(const std::string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return -1;
  const int dir_fd = dirfd(dir.get());
  while (dirent* ent = readdir(dir.get())) {
    const char* name = ent->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    FolderEntry entry;
    entry.name = name;
    unsigned char type = ent->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      // Ask the file system only when the listing itself does not tell.
      struct stat st;
      if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (fstatat(dir_fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) continue;
        entry.is_folder = false;  // a link to a file (or a dangling link) is a file
      } else {
        entry.is_folder = S_ISDIR(st.st_mode);
      }
    } else {
      entry.is_folder = (type == DT_DIR);
    }
    entries->push_back(std::move(entry));
  }
  std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) {
    return folded_name_less(a.name, b.name);
  });
  return 0;
}

int make_folder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : -1; }

int move_no_replace(const std::string& from, const std::string& to) {
  struct stat st;
  // link() never takes a folder; renaming would, so both paths refuse one.
  if (lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Kernels and file systems without the flag say so; any other refusal
  // (e.g. `to` exists) is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  return posix::move_no_replace_by_link(from, to);
}

namespace posix {

int move_no_replace_by_link(const std::string& from, const std::string& to) {
  // link() fails with EEXIST instead of replacing, which rename() would do.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  if (unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return -1;
  }
  return 0;
}

}  // namespace posix

int move_replacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int remove_file(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : -1; }

namespace {

FileId identity_of(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::folder;
  } else if (S_ISCHR(st.st_mode)) {
    info.kind = FileKind::character_device;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::link;
  }
  info.size = static_cast<std::int64_t>(st.st_size);
  info.id = identity_of(st);
  return info;
}

int fill_info(int rc, const struct stat& st, FileInfo* info) {
  if (rc != 0) return -1;
  *info = info_of(st);
  return 0;
}

}  // namespace

int file_identity(const std::string& path, FileId* id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  *id = identity_of(st);
  return 0;
}

bool same_file(const std::string& a, const std::string& b) {
  FileId ia, ib;
  return file_identity(a, &ia) == 0 && file_identity(b, &ib) == 0 && ia == ib;
}

int online_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

PathKind path_kind(const std::string& path, int* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (error != nullptr) *error = errno;
    return PathKind::kMissing;
  }
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  return PathKind::kOther;
}

int may_write_file(const std::string& path, int* error) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *error = EISDIR;
      return -1;
    }
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      *error = errno;
      return -1;
    }
    return 0;
  }
  if (errno != ENOENT) {
    *error = errno;
    return -1;
  }
  // A missing name: its folder must exist and take a new entry.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0) {
    *error = errno;
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = ENOTDIR;
    return -1;
  }
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    *error = errno;
    return -1;
  }
  return 0;
}

int file_size(const std::string& path, std::int64_t* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  *size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

std::string error_text(int error) { return std::strerror(error); }

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

long current_process_id() { return static_cast<long>(getpid()); }

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (handle_ < 0) return;
  close(handle_);  // drops the lock with the descriptor
  handle_ = -1;
}

namespace {

// flock, retried when a signal interrupts the wait.  0, 1 (held elsewhere)
// or -1 with errno.
int take_lock(int handle, LockKind kind, bool wait) {
  const int operation = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
  for (;;) {
    if (flock(handle, operation) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? 1 : -1;
  }
}

// Written in one piece of a fixed width, so that a reader never sees half
// of one id and half of another.  Only a hint for the message of the next
// writer: a failure is no fault.
void note_holder(int handle) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%20ld\n", static_cast<long>(getpid()));
  if (length > 0 && pwrite(handle, text, static_cast<std::size_t>(length), 0) == length) {
    if (ftruncate(handle, length) != 0) return;
  }
}

}  // namespace

int FileLock::acquire(const std::string& path, LockKind kind, bool wait, bool create,
                      int* error) {
  release();
  int handle = open(path.c_str(), create ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC),
                    0666);
  if (handle < 0 && create && (errno == EACCES || errno == EROFS)) {
    // A reader may lock a dataset it cannot write.
    handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (handle < 0) {
    *error = errno;
    return -1;
  }
  const int taken = take_lock(handle, kind, wait);
  if (taken != 0) {
    *error = errno;
    close(handle);
    return taken;
  }
  handle_ = handle;
  if (kind == LockKind::kExclusive) note_holder(handle_);
  return 0;
}

int FileLock::change(LockKind kind, bool wait, int* error) {
  if (handle_ < 0) {
    *error = EBADF;
    return -1;
  }
  const int taken = take_lock(handle_, kind, wait);
  if (taken == -1) *error = errno;
  if (taken == 0 && kind == LockKind::kExclusive) note_holder(handle_);
  return taken;
}

long lock_holder(const std::string& path) {
  const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return 0;
  char text[32] = {};
  const ssize_t got = read(handle, text, sizeof text - 1);
  close(handle);
  if (got <= 0) return 0;
  return std::strtol(text, nullptr, 10);
}

int copy_mode(const std::string& from, const std::string& to) {
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return -1;
  return chmod(to.c_str(), st.st_mode & 07777) == 0 ? 0 : -1;
}

void sleep_milliseconds(int milliseconds) {
  if (milliseconds > 0) usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

int sync_file_to_disk(const std::string& path) {
  const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return -1;
  const int synced = fsync(handle);
  const int error = errno;
  close(handle);
  errno = error;
  return synced == 0 ? 0 : -1;
}

int file_info(const std::string& path, FileInfo* info) {
  struct stat st;
  return fill_info(stat(path.c_str(), &st), st, info);
}

int link_info(const std::string& path, FileInfo* info) {
  struct stat st;
  return fill_info(lstat(path.c_str(), &st), st, info);
}

int file_info(std::FILE* stream, FileInfo* info) {
  struct stat st;
  return fill_info(fstat(fileno(stream), &st), st, info);
}

int truncate_file(std::FILE* stream, std::int64_t size) {
  return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0 ? 0 : -1;
}

int seek_file(std::FILE* stream, std::int64_t offset) {
  return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0 ? 0 : -1;
}

std::int64_t file_position(std::FILE* stream) { return static_cast<std::int64_t>(ftello(stream)); }

bool is_terminal(std::FILE* stream) {
  const int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

OsFile::~OsFile() { close(); }

OsFile::OsFile(OsFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

int OsFile::open_for_reading(const std::string& path) {
  close();
  // O_NONBLOCK so that opening a FIFO does not wait for a writer; reads
  // afterwards wait as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle_ = fd;
  return 0;
}

int OsFile::open_for_writing(const std::string& path, WriteMode mode) {
  close();
  int flags = O_CREAT | O_CLOEXEC | (mode.read_too ? O_RDWR : O_WRONLY);
  flags |= mode.append ? O_APPEND : O_TRUNC;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return -1;
  handle_ = fd;
  return 0;
}

int OsFile::info(FileInfo* info) const {
  struct stat st;
  return fill_info(fstat(handle_, &st), st, info);
}

std::int64_t OsFile::read(char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(handle_, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<std::int64_t>(n);
  }
}

int OsFile::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(handle_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;  // nothing taken, and no reason given
    if (n <= 0) return -1;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The ranges go to the kernel as they are: ByteRange is laid out as the
// kernel's own gather entry.
static_assert(sizeof(ByteRange) == sizeof(iovec) &&
                  offsetof(ByteRange, data) == offsetof(iovec, iov_base) &&
                  offsetof(ByteRange, size) == offsetof(iovec, iov_len),
              "a ByteRange is an iovec");

int OsFile::write_all_ranges(const ByteRange* ranges, std::size_t count) {
  // One system call takes at most this many ranges (IOV_MAX on Linux).
  constexpr std::size_t kMostPerCall = 1024;
  while (count > 0) {
    const std::size_t n = count < kMostPerCall ? count : kMostPerCall;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < n; ++i) bytes += ranges[i].size;
    const ssize_t written =
        ::writev(handle_, reinterpret_cast<const iovec*>(ranges), static_cast<int>(n));
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 && bytes > 0) errno = 0;  // nothing taken, and no reason given
    if (written <= 0 && bytes > 0) return -1;
    // A short write (a file size limit, a signal) ends inside some range:
    // the whole ranges before it are done, the rest of that one is written
    // on its own and the calls go on from the next.
    std::size_t done = static_cast<std::size_t>(written < 0 ? 0 : written);
    std::size_t i = 0;
    while (i < n && done >= ranges[i].size) done -= ranges[i++].size;
    if (i < n) {
      if (write_all(ranges[i].data + done, ranges[i].size - done) != 0) return -1;
      ++i;
    }
    ranges += i;
    count -= i;
  }
  return 0;
}

int OsFile::truncate(std::int64_t size) {
  return ftruncate(handle_, static_cast<off_t>(size)) == 0 ? 0 : -1;
}

int OsFile::seek(std::int64_t offset) {
  return lseek(handle_, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

int OsFile::close() {
  if (handle_ < 0) return 0;
  const int rc = ::close(handle_);
  handle_ = -1;
  return rc == 0 ? 0 : -1;
}

}  // namespace sigprep
