// Support for the fault and hostile-input tests: small recordings with
// known windows, runs under resource limits, and a check that the files of a
// dataset belong together whatever a run left behind (the windows in xtr,
// the labels in ytr and the index lines in xyl describe the same windows,
// and no byte of xtr or ytr lies outside an indexed recording).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace sigprep::e2e {

// Three-row windows keep the recordings of these tests small.
inline constexpr int kSmallWindow = 3;
inline constexpr char kSmallWindowConfig[] = "WINDOW_SIZE 3\n";
inline constexpr char kSmallWindowEcho[] = "  +window_size : 3\n";

// Builds window on the build's thread alone (THREADS 1), on as many threads
// as there are cores, up to the default's cap (no setting), or on four; what
// they do with hostile input must not depend on it.  Each entry: the configuration line and its
// echo.
struct Threading {
  const char* name;
  const char* config;
  const char* echo;
};
inline constexpr Threading kThreadings[] = {
    {"one thread", "THREADS 1\n", "  +threads : 1\n"},
    {"default threads", "", ""},
    {"four threads", "THREADS 4\n", "  +threads : 4\n"},
};

// Shown by its name where GoogleTest prints a test's parameter.
inline void PrintTo(const Threading& threading, std::ostream* os) { *os << threading.name; }

// A file-type-1 recording of `rows` rows whose accelerometer x values are
// first, first + 1, ... g; it gives rows - 2 three-row windows.
std::string small_recording(int first, int rows);

// The summary line of a recording windowed into a dataset.
std::string summary_line(const std::string& path, std::int64_t windows, std::int64_t xtr_offset,
                         std::int64_t ytr_offset, const char* span = "0, 0");

// Runs the tool in `cwd` through the shell after `shell_limits` (e.g.
// "ulimit -f 1"); a write past a file size limit fails instead of killing.
RunResult run_limited(const std::string& cwd, const std::string& shell_limits,
                      const std::vector<std::string>& args);

// The folder as the tool sees it through getcwd (no symbolic links).
std::string real_path(const std::string& path);

// True when the binary under test is built with AddressSanitizer or
// ThreadSanitizer, whose memory use is not the tool's and which cannot run
// under an address-space limit.
constexpr bool kSanitizedBuild =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

struct DatasetCheck {
  std::string problem;         // empty when the files are aligned
  std::int64_t windows = 0;    // windows in ytr
  int indexed_recordings = 0;  // lines of xyl
};

// Looks at the dataset of `any_name` (its extension replaced by xtr, ytr and
// xyl) built with `window_size`.  A file that is missing, or is not a
// regular file (a device standing in for a full disk), counts as empty and is
// never read.  Aligned means: xtr is 24 x window_size bytes per label in ytr;
// every xyl line ends in "<windows>,<xtr offset>,<ytr offset>" (the path
// before may hold commas) and the lines tile both files from their start to
// their end, in order, each window's bytes where its label is.
DatasetCheck check_dataset(const std::string& any_name, int window_size);

}  // namespace sigprep::e2e
