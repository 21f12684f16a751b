#include "cli/e2e_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace sigprep::e2e {

namespace fs = std::filesystem;

const char kUsage[] =
    "Usage : sigprep -l <lst_file>\n"
    "        sigprep -l0 <lst_file>\n"
    "        sigprep -l1 <lst_file>\n\n"
    "        sigprep -r <search_dir> <file_selector> <lst_file> [<file_repeat_count> "
    "[<block_repeat_count>]]\n"
    "        sigprep -r0 <search_dir> <file_selector> <lst_file> [<file_repeat_count> "
    "[<block_repeat_count>]]\n"
    "        sigprep -r1 <search_dir> <file_selector> <lst_file> [<file_repeat_count> "
    "[<block_repeat_count>]]\n\n"
    "        sigprep -r2 <search_list> <lst_file>\n"
    "        sigprep -r20 <search_list> <lst_file>\n"
    "        sigprep -r21 <search_list> <lst_file>\n\n"
    "        sigprep -a <lst_file> <org_lst_file>\n"
    "        sigprep -a0 <lst_file> <org_lst_file>\n"
    "        sigprep -a1 <lst_file> <org_lst_file>\n\n"
    "        sigprep -y <lst_file>\n\n"
    "        sigprep -s <src_dir> <file_selector> <dst_dir> <read_lines> <resample_index>\n"
    "        sigprep -s2 <src_dir> <file_selector> <dst_dir> <read_lines> <resample_index>\n\n"
    "        sigprep -p <lst_file>\n\n"
    "        sigprep -h\n\n";

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "sigprep-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // Tests may leave folders without permissions behind; give them back first.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string sigprep_binary() { return SIGPREP_BINARY; }

bool unprivileged_user(unsigned* uid, unsigned* gid) {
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
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(access(SIGPREP_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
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

RunResult run_with(const std::string& cwd, const std::vector<std::string>& args,
                   const RunOptions& options) {
  unsigned uid = 0, gid = 0;
  const bool drop = options.unprivileged && unprivileged_user(&uid, &gid);
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(125);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(options.binary.c_str(), argv.data());
    _exit(127);
  }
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
        } else if (n == 0 || errno != EINTR) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
  }
  int status = 0;
  struct rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peak_rss_kb = usage.ru_maxrss;
  return result;
}

void write_file(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// The line with every run of digits replaced by '#' and plurals made
// singular, so one pattern covers every summary.
std::string summary_shape(std::string line) {
  std::string shape;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (!digit) {
      shape += line[i];
    } else if (shape.empty() || shape.back() != '#') {
      shape += '#';
    }
  }
  for (const char* plural : {"recordings", "windows"}) {
    const std::string word = plural;
    for (std::size_t at = shape.find(word); at != std::string::npos; at = shape.find(word, at))
      shape.erase(at + word.size() - 1, 1);
  }
  return shape;
}

// Start of the summary's last line, or npos.
std::size_t summary_start(const std::string& err) {
  if (err.empty() || err.back() != '\n') return std::string::npos;
  const std::size_t previous = err.rfind('\n', err.size() - 2);
  const std::size_t start = previous == std::string::npos ? 0 : previous + 1;
  static const char kShape[] =
      "sigprep: # recording windowed, # window written (# labelled #, # labelled #), # recording "
      "with an event but no window labelled #, # recording skipped (# not opened, # too short, # "
      "other), # bytes written, #.# s\n";
  return summary_shape(err.substr(start)) == kShape ? start : std::string::npos;
}

}  // namespace

bool ends_with_summary(const std::string& err) { return summary_start(err) != std::string::npos; }

std::string without_summary(const std::string& err) {
  const std::size_t start = summary_start(err);
  return start == std::string::npos ? err : err.substr(0, start);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void copy_binary_to(const std::string& path) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  fs::copy_file(sigprep_binary(), path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::uint32_t bits_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string f32le(std::initializer_list<float> values) {
  std::string bytes;
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  return bytes;
}

std::string i32le(std::initializer_list<std::int32_t> values) {
  std::string bytes;
  for (std::int32_t v : values) {
    std::uint32_t bits = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  return bytes;
}

}  // namespace sigprep::e2e
