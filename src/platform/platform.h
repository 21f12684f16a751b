// The operating-system services the tool needs, behind one small interface.
// Everything outside this folder stays free of OS headers; the POSIX
// implementation lives in platform_posix.cc.
#pragma once

#include <cstdint>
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
struct DirEntry {
  std::string name;
  bool is_folder = false;
};

// Reads the entries of `folder` once, in a stable order: names compared byte
// by byte with A-Z folded to lower case, ties broken by plain byte order.
// "." and ".." are left out, and so is every symbolic link to a folder (it is
// neither a file nor a folder to walk into, so every walk ends).  A link to a
// file is a file.  Returns 0, or -1 when the folder cannot be read.
int list_folder(const std::string& folder, std::vector<DirEntry>* entries);

// Creates one folder (mode 0777 before the umask).  Returns 0, or -1 when it
// was not created, also when it exists already.
int make_folder(const std::string& path);

// Moves `from` to `to` atomically, never replacing an existing `to`.
// Returns 0, or -1 (nothing changed).
int move_no_replace(const std::string& from, const std::string& to);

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

}  // namespace sigprep
