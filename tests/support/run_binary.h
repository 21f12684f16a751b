// Runs of the built sigprep binary for end-to-end tests: in a scratch
// folder, as an unprivileged user or under a time limit, keeping everything
// it prints (standard output, standard error) and its exit status.
#pragma once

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
  // Standard output, or standard error, is a terminal (a pseudo-terminal
  // the run reads; its line ends come back as "\r\n"), as for a person at
  // a shell.
  bool stdout_terminal = false;
  bool stderr_terminal = false;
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

// Copies the binary under test to `path` (for configuration-file tests that
// need the executable in a folder of their own).
void copy_binary_to(const std::string& path);

}  // namespace sigprep::e2e
