// Scratch folders and whole-file reads and writes, for unit and end-to-end
// tests alike: a test lays out its recordings, lists and configuration in a
// folder of its own and reads back what was written.
#pragma once

#include <string>

namespace sigprep::e2e {

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes away.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes `content` to `path`, creating parent folders.
void write_file(const std::string& path, const std::string& content);
// Whole content of `path`; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace sigprep::e2e
