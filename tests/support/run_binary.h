// Support for end-to-end tests: run the built sigprep binary in a scratch
// folder and look at everything it leaves behind (standard output, standard
// error, exit status, files).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sigprep::e2e {

struct RunResult {
  int exit_status = -1;    // -1 when the process did not exit normally
  std::string out;         // standard output, whole
  std::string err;         // standard error, whole (warnings, errors, build summary)
  bool timed_out = false;  // killed after RunOptions::timeout_seconds
  long peak_rss_kb = 0;    // the process's peak resident memory
};

struct RunOptions {
  std::string binary = SIGPREP_BINARY;
  // Run as the unprivileged user "nobody" when the tests run as root, so
  // that file permissions apply; see unprivileged_user().
  bool unprivileged = false;
  // When above 0, the process is killed after this many seconds.
  int timeout_seconds = 0;
};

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

// Path of the binary under test.
std::string sigprep_binary();

// Runs `binary` with `args` (word 0 is added) in folder `cwd`.
RunResult run_in(const std::string& cwd, const std::vector<std::string>& args,
                 const std::string& binary = sigprep_binary());

// Runs as run_in does, with `options`.
RunResult run_with(const std::string& cwd, const std::vector<std::string>& args,
                   const RunOptions& options);

// The user and group an unprivileged run takes when the tests run as root
// ("nobody"); false when the tests do not run as root (runs keep the tests'
// own user, for whom permissions apply already) or there is no such user.
bool unprivileged_user(unsigned* uid, unsigned* gid);

// True when file permissions apply to an unprivileged run: the tests run as
// a user other than root, or as root with a "nobody" user to drop to who can
// run the binary under test.
bool permissions_apply();

// Writes `content` to `path`, creating parent folders.
void write_file(const std::string& path, const std::string& content);
// Whole content of `path`; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Copies the binary under test to `path` (for configuration-file tests that
// need the executable in a folder of their own).
void copy_binary_to(const std::string& path);

// Little-endian bytes of float32 / int32 values, as the dataset files hold them.
std::string f32le(std::initializer_list<float> values);
std::string i32le(std::initializer_list<std::int32_t> values);

// The bits of a float32 / float64, to compare values exactly (NaNs and the
// sign of zero included).
std::uint32_t bits_of(float value);
std::uint64_t bits_of(double value);

// Standard error without the summary line that ends every dataset build
// ("sigprep: N recordings windowed, ...\n", the last line); `err` itself when
// its last line is no such summary.  What remains is every warning and error.
std::string without_summary(const std::string& err);

// True when `err` ends with a build summary line.
bool ends_with_summary(const std::string& err);

// The usage block as the tool prints it.
extern const char kUsage[];

}  // namespace sigprep::e2e
