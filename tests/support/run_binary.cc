/*
 * Starts the sigprep binary as a child process in a chosen folder, optionally as "nobody" when the
 * tests run as root. Standard output and standard error each go to a pipe or a pseudo-terminal,
 * and standard input comes from /dev/null. The parent reads both outputs until they close, then
 * reaps the child for its exit status and peak memory. run_in fills in default options and defers
 * to run_with, while permissions_apply and unprivileged_user tell a test beforehand whether
 * dropping to another user is possible.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace sigprep::e2e {

namespace fs = std::filesystem;

std::string sigprep_binary() { return SIGPREP_BINARY; }

bool unprivileged_user(unsigned* uid, unsigned* gid) {
  // Only root can switch users, and a "nobody" with uid 0 would drop nothing.
  if (geteuid() != 0) return false;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) return false;
  *uid = nobody->pw_uid;
  *gid = nobody->pw_gid;
  return true;
}

bool permissions_apply() {
  if (geteuid() != 0) return true;
  unsigned uid, gid;
  if (!unprivileged_user(&uid, &gid)) return false;
  // The unprivileged user must also reach the binary under test (a build
  // below a folder only root may enter cannot be run by it).
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Groups are set before setuid, since after it the process may no longer change them; exit 2
    // means the drop failed, and 1 that the binary is not executable.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(access(SIGPREP_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RunResult run_in(const std::string& cwd, const std::vector<std::string>& args,
                 const std::string& binary) {
  RunOptions options;
  options.binary = binary;
  return run_with(cwd, args, options);
}

namespace {

// The read and write ends of a child's output: a pipe, or a pseudo-terminal
// (its master read, its slave written).
bool open_output(bool terminal, int (&ends)[2]) {
  // A pipe puts its read end in ends[0] and its write end in ends[1], the same order as the
  // pseudo-terminal's master and slave; O_NOCTTY keeps the terminal from becoming the test
  // process's controlling terminal.
  if (!terminal) return pipe(ends) == 0;
  ends[0] = posix_openpt(O_RDWR | O_NOCTTY);
  if (ends[0] < 0 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) return false;
  ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY);
  return ends[1] >= 0;
}

}  // namespace

RunResult run_with(const std::string& cwd, const std::vector<std::string>& args,
                   const RunOptions& options) {
  unsigned uid = 0, gid = 0;
  // Privileges are dropped only when asked for and only when unprivileged_user finds a user; a run
  // by a non-root user keeps that user.
  const bool drop = options.unprivileged && unprivileged_user(&uid, &gid);
  int out_pipe[2], err_pipe[2];
  if (!open_output(options.stdout_terminal, out_pipe) ||
      !open_output(options.stderr_terminal, err_pipe))
    throw std::runtime_error("no pipe or pseudo-terminal");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child keeps only fds 1 and 2 as write ends, so once it and its descendants close them
    // the parent's reads see end of file.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // The chdir happens before privileges are dropped, and exit codes 126, 125 and 127 tell a
    // failed chdir, a failed drop and a failed execv apart.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(125);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(options.binary.c_str(), argv.data());
    _exit(127);
  }
  // The parent closes its copies of the write ends; otherwise its reads would never see end of
  // file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // Read both pipes without letting either fill up.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    int wait_ms = -1;
    // After the kill, timed_out stops the timing, and poll waits without a limit until the dying
    // child's ends close; with 1500 ms left, poll waits at most 1500 ms.
    if (options.timeout_seconds > 0 && !result.timed_out) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        result.timed_out = true;
      } else {
        wait_ms = static_cast<int>(left.count());
      }
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {  // a terminal's end: EIO
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
  }
  int status = 0;
  struct rusage usage = {};
  // wait4 also fills usage with the child's peak memory (ru_maxrss); a child killed by a signal
  // gets exit_status -1.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peak_rss_kb = usage.ru_maxrss;
  return result;
}

void copy_binary_to(const std::string& path) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  fs::copy_file(sigprep_binary(), path, fs::copy_options::overwrite_existing);
  // Adding owner_all keeps the copy readable, writable and executable by its owner whatever bits
  // the source had.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace sigprep::e2e
