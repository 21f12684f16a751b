#include "util/folder_walk.h"

#include <cstddef>
#include <vector>

#include "util/diagnostics.h"

namespace sigprep {

namespace {

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Joins folder and name with exactly one separator added; a folder that
// already ends in one (the root) keeps it, so the path carries two.
std::string join(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  path += kPathSeparator;
  path += name;
  return path;
}

bool is_excluded(const std::string& path, const FileId* excluded_folder) {
  if (excluded_folder == nullptr) return false;
  FileId id;
  return file_identity(path, &id) == 0 && id == *excluded_folder;
}

struct Walk {
  const char* selector;
  FileVisitor visitor;
  const FileId* excluded_folder;
};

void walk_one_folder(const Walk& walk, const std::string& folder, bool recursive) {
  std::vector<FolderEntry> entries;
  // A folder that cannot be read is the same as one that holds nothing.
  if (list_folder(folder, &entries) != 0) return;

  if (recursive && walk.selector != nullptr) {
    // Every selected file of this folder first ...
    for (const FolderEntry& entry : entries) {
      if (entry.is_folder || !selector_matches(walk.selector, entry.name)) continue;
      walk.visitor(join(folder, entry.name), entry.name);
    }
    // ... then every sub-folder, whatever its name: the selector picks files.
    for (const FolderEntry& entry : entries) {
      if (!entry.is_folder) continue;
      std::string path = join(folder, entry.name);
      if (is_excluded(path, walk.excluded_folder)) continue;
      walk_one_folder(walk, path, true);
    }
    return;
  }

  for (const FolderEntry& entry : entries) {
    if (!selector_matches(walk.selector, entry.name)) continue;
    if (!entry.is_folder) {
      walk.visitor(join(folder, entry.name), entry.name);
    } else if (recursive) {
      std::string path = join(folder, entry.name);
      if (is_excluded(path, walk.excluded_folder)) continue;
      walk_one_folder(walk, path, true);
    }
  }
}

}  // namespace

bool selector_matches(const char* selector, const std::string& name) {
  if (selector == nullptr) return true;
  // Greedy match with one back-tracking point: the latest '*' and the name
  // position it is tried against.  Linear in practice, never exponential.
  const char* p = selector;
  std::size_t n = 0;
  const char* star = nullptr;
  std::size_t star_n = 0;
  while (n < name.size()) {
    if (*p == '*') {
      star = p++;
      star_n = n;
    } else if (*p != '\0' && (*p == '?' || fold(static_cast<unsigned char>(*p)) ==
                                               fold(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (star != nullptr) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

void walk_folder(const std::string& folder, const char* file_selector, bool recursive,
                 FileVisitor visitor, const FileId* excluded_folder) {
  walk_one_folder(Walk{file_selector, visitor, excluded_folder}, folder, recursive);
}

bool folder_to_walk(const std::string& folder, const char* what, const char* then, bool fails) {
  auto tell = fails ? report_error : warn;
  int error = 0;
  switch (path_kind(folder, &error)) {
    case PathKind::kFolder:
      return true;
    case PathKind::kMissing:
      tell(what, "%s %s not found (%s); %s", what, folder.c_str(), error_text(error).c_str(), then);
      return false;
    default:
      tell(what, "%s %s is not a folder; %s", what, folder.c_str(), then);
      return false;
  }
}

}  // namespace sigprep
