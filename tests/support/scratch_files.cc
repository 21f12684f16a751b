/*
 * Creates a fresh temporary folder with mkdtemp and removes it with all its contents on
 * destruction, after first giving back owner permissions that tests may have taken away. Alongside
 * it are helpers that write, read and test for whole files.
 */
#include "support/scratch_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace sigprep::e2e {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "sigprep-e2e-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside the string itself, so pattern then holds the path of the
  // created folder.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // Tests may leave folders without permissions behind; give them back first.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symbolic links are skipped so that permissions never change on targets outside the folder;
    // errors only end the walk.
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // Errors are ignored so the destructor never throws; whatever cannot be removed stays behind.
  fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // One check after the write covers both a file that could not be opened and a write that failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace sigprep::e2e
