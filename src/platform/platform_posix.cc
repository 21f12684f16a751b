// POSIX implementation of the platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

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

int list_folder(const std::string& folder, std::vector<DirEntry>* entries) {
  entries->clear();
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return -1;
  const int dir_fd = dirfd(dir.get());
  while (dirent* ent = readdir(dir.get())) {
    const char* name = ent->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    DirEntry entry;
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
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return folded_name_less(a.name, b.name); });
  return 0;
}

int make_folder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : -1; }

int move_no_replace(const std::string& from, const std::string& to) {
  // link() fails with EEXIST instead of replacing, which rename() would do.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  if (unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return -1;
  }
  return 0;
}

int file_identity(const std::string& path, FileId* id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  id->device = static_cast<std::uint64_t>(st.st_dev);
  id->inode = static_cast<std::uint64_t>(st.st_ino);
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

}  // namespace sigprep
