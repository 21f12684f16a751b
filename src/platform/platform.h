// The operating-system services the tool needs, behind one small interface.
// Everything outside this folder stays free of OS headers (tests aside); the
// POSIX implementation lives in platform_posix.cc.  Every function reports a
// failure by its result (0 or -1, false); where a caller tells the user why,
// the OS's error number comes with it (an `error` out-parameter, or errno
// after a write, as noted there) and error_text words it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sigprep {

// Separator used whenever the tool joins a folder and a name.
inline constexpr char kPathSeparator = '/';

// Full path of the running executable.  Returns 0, or -1 when the OS cannot
// tell (the caller then has no executable-side configuration).
int executable_path(std::string* path);

// Makes `folder` absolute against the working folder and folds "." and ".."
// and repeated separators, without checking that it exists.  No trailing
// separator is left, except for the root itself.  Returns 0, or -1 when the
// absolute form could not be formed (e.g. the working folder is gone).
int absolute_folder(const std::string& folder, std::string* absolute);

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  bool is_folder = false;
};

// Reads the entries of `folder` once, in a stable order: names compared byte
// by byte with A-Z folded to lower case, ties broken by plain byte order.
// "." and ".." are left out, and so is every symbolic link to a folder (it is
// neither a file nor a folder to walk into, so every walk ends).  A link to a
// file is a file.  Returns 0, or -1 when the folder cannot be read.
int list_folder(const std::string& folder, std::vector<FolderEntry>* entries);

// Creates one folder (mode 0777 before the umask).  Returns 0, or -1 when it
// was not created, also when it exists already.
int make_folder(const std::string& path);

// Moves the file `from` to `to`, never replacing an existing `to`, and never
// moving a folder.  Where the kernel and the file system can rename without
// replacing, the check and the move are one step; elsewhere a second link is
// made and the old name removed, so a crash in between leaves the file under
// both names (no data is lost).  Returns 0, or -1 (nothing changed).
int move_no_replace(const std::string& from, const std::string& to);

// Removes the name `path` (a file or a link, never a folder).  Returns 0, or
// -1 when nothing was removed.
int remove_file(const std::string& path);

// Moves `from` to `to` atomically, replacing an existing `to`: a reader of
// `to` sees the old file or the new one, never a part.  Returns 0, or -1
// (nothing changed).
int move_replacing(const std::string& from, const std::string& to);

// Identity of a file on disk (device and inode), to tell whether two names
// reach the same file.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// Fills `id` for the file that `path` names, following symbolic links.
// Returns 0, or -1 when the file does not exist or cannot be examined.
int file_identity(const std::string& path, FileId* id);

// True when both names exist and reach the same file.
bool same_file(const std::string& a, const std::string& b);

// The online cores this process may run on (its CPU affinity, so a run
// pinned to two cores counts two); at least 1.
int online_cores();

// What a name is on disk, following symbolic links.
enum class PathKind { kMissing, kFile, kFolder, kOther };

// The kind of `path`; for kMissing, `*error` (may be null) receives the OS's
// error number (e.g. no such file, permission denied).
PathKind path_kind(const std::string& path, int* error = nullptr);

// Whether the file `path` could be opened for writing, asked without
// opening it, so that nothing is created or emptied: an existing file (not
// a folder) this process may write, or a missing name in a folder this
// process may add to.  Returns 0, or -1 with `*error` the OS's reason (a
// folder: EISDIR).
int may_write_file(const std::string& path, int* error);

// Size in bytes of the file `path` (links followed).  Returns 0, or -1 when
// it does not exist or is no regular file.
int file_size(const std::string& path, std::int64_t* size);

// The OS's wording for an error number (as strerror gives it).
std::string error_text(int error);

// True when standard error is a terminal (a person is watching it).
bool stderr_is_terminal();

// Makes a write to a closed pipe fail with an error instead of ending the
// process, so the failure can be reported and turned into an exit status.
void ignore_broken_pipe();

// Makes a write beyond the process's file-size limit (ulimit -f) fail with
// an error (EFBIG) instead of ending the process without a word.
void ignore_file_size_signal();

// The id of the running process.
long current_process_id();

// An advisory lock on a lock file, held until release() or the end of the
// holder's life (the OS drops it with the process, so a killed holder leaves
// none behind).  Shared locks exclude exclusive ones only.
enum class LockKind { kShared, kExclusive };

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the lock file `path` (created when `create`, mode 0666 before the
  // umask) and takes the lock of `kind`, waiting for it when `wait`.  An
  // exclusive holder writes its process id into the file.  Returns 0 when
  // held, 1 when another process holds a lock in the way (not waiting), -1
  // on an error with `*error` the OS's reason (no such file when not
  // `create` and the file is missing).  A lock held already is released first.
  int acquire(const std::string& path, LockKind kind, bool wait, bool create, int* error);

  // Changes a held lock to `kind` (not in one step: another process may
  // slip in between).  Returns as acquire does.
  int change(LockKind kind, bool wait, int* error);

  bool held() const { return handle_ >= 0; }
  void release();

 private:
  int handle_ = -1;
};

// The process id written into the lock file `path` by its last exclusive
// holder, or 0 when it holds none.
long lock_holder(const std::string& path);

// Gives the file `to` the permission bits of the file `from` (links
// followed).  Returns 0, or -1 (nothing changed; `from` missing included).
int copy_mode(const std::string& from, const std::string& to);

// Waits `milliseconds`.
void sleep_milliseconds(int milliseconds);

// Writes what the file `path` holds to the disk (fsync).  Returns 0, or -1
// with errno the reason.
int sync_file_to_disk(const std::string& path);

enum class FileKind { regular, folder, character_device, link, other };

// What the tool asks about a file: its kind, its size in bytes (that of a
// regular file; 0 is not meaningful for the other kinds) and its identity.
struct FileInfo {
  FileKind kind = FileKind::other;
  std::int64_t size = 0;
  FileId id;
};

// Fills `info` for the file that `path` reaches, following symbolic links.
// Returns 0, or -1 when it does not exist or cannot be examined.
int file_info(const std::string& path, FileInfo* info);

// The same for the name itself: a symbolic link is FileKind::link.
int link_info(const std::string& path, FileInfo* info);

// The same for the file under an open C stream.
int file_info(std::FILE* stream, FileInfo* info);

// Cuts the file under `stream` to `size` bytes.  The stream's own buffer and
// position are left alone: flush before, reposition after (seek_file).
// Returns 0, or -1 (e.g. a device, which has nothing to cut).
int truncate_file(std::FILE* stream, std::int64_t size);

// Moves the stream's position to byte `offset` of its file, beyond 2 GiB
// too.  Returns 0, or -1.
int seek_file(std::FILE* stream, std::int64_t offset);

// The stream's position in its file, or -1 when it has none.
std::int64_t file_position(std::FILE* stream);

// True when `stream` is a terminal (progress drawn in place makes sense),
// false for files, pipes and closed streams.
bool is_terminal(std::FILE* stream);

// How OsFile::open_for_writing treats the file, as the C stream modes do:
// "w" empties it, "a" appends to it; "+" opens it for reading too (so a file
// that may only be written is refused).  A missing file is created.
struct WriteMode {
  bool append = false;
  bool read_too = false;
};

// Bytes somewhere in memory, written in turn by OsFile::write_all_ranges
// (which hands an array of them to the OS as it is).
struct ByteRange {
  const char* data;
  std::size_t size;
};

// A file held open by the OS, without a C stream's buffer: for readers and
// writers that move large blocks themselves.  Closed when it goes out of
// scope; moving hands it over.
class OsFile {
 public:
  OsFile() = default;
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;
  OsFile(OsFile&& other) noexcept;
  OsFile& operator=(OsFile&& other) noexcept;

  // Opens `path` for reading.  Opening never waits: a FIFO without a writer
  // opens at once, so the caller can look at the kind (info) and refuse it
  // before any read.  Returns 0, or -1 (nothing open).
  int open_for_reading(const std::string& path);

  // Opens `path` for writing (created with mode 0666 before the umask).
  // Returns 0, or -1 (nothing open).
  int open_for_writing(const std::string& path, WriteMode mode);

  explicit operator bool() const { return handle_ >= 0; }

  // Fills `info` for the open file.  Returns 0, or -1.
  int info(FileInfo* info) const;

  // Reads up to `size` bytes into `data`, waiting for at least one.  Returns
  // how many were read, 0 at the end of the file, or -1 on an error.
  std::int64_t read(char* data, std::size_t size);

  // Writes the whole of `data`.  Returns 0, or -1 when any of it could not
  // be written (a full disk); errno then holds the system's reason, or 0
  // when a write took nothing without one.
  int write_all(const char* data, std::size_t size);

  // Writes the ranges one after the other, as one write_all of their bytes
  // laid end to end would, but without gathering them first: the OS copies
  // each range straight from where it lies.  Returns 0, or -1 when any of it
  // could not be written, errno as for write_all.
  int write_all_ranges(const ByteRange* ranges, std::size_t count);

  // Cuts the file to `size` bytes.  Returns 0, or -1 (e.g. a device).
  int truncate(std::int64_t size);

  // Moves the file position to byte `offset`.  Returns 0, or -1.
  int seek(std::int64_t offset);

  // Closes the file (nothing open afterwards).  Returns 0, or -1 when the
  // OS reports that written data may be lost.
  int close();

 private:
  int handle_ = -1;
};

}  // namespace sigprep
