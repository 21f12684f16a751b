// RAII ownership of C streams, so no return path leaks an open file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace sigprep {

struct FileCloser {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

inline FileHandle open_file(const std::string& path, const char* mode) {
  return FileHandle(std::fopen(path.c_str(), mode));
}

// Closes the stream and reports whether everything buffered reached the
// file: 0, or -1 when a write or the close itself failed.
inline int close_file_checked(FileHandle& fp) {
  if (!fp) return 0;
  const bool had_error = std::ferror(fp.get()) != 0;
  const int rc = std::fclose(fp.release());
  return (rc == 0 && !had_error) ? 0 : -1;
}

}  // namespace sigprep
