/*
 * Builds small recordings and the summary lines the tool prints for them, runs the tool under
 * shell resource limits, and checks after a run that a dataset's xtr, ytr and xyl files agree.
 * check_dataset takes the window count from the size of ytr, checks the size of xtr against it,
 * then walks the xyl lines in order, requiring each to start where the previous one ended and the
 * last to end where both files end. Every disagreement is appended to one problem text instead of
 * stopping the check.
 */
#include "support/fault_support.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "support/scratch_files.h"

namespace sigprep::e2e {

std::string small_recording(int first, int rows) {
  std::string text = "time,ax,ay,az,gx,gy,gz\n";
  for (int i = 0; i < rows; ++i) {
    // Row i is time i with x = (first + i) * 8192 and the five other columns 0; for example first
    // 2 and rows 4 give x values 16384, 24576, 32768 and 40960.
    text += std::to_string(i) + "," + std::to_string((first + i) * 8192) + ",0,0,0,0,0\n";
  }
  return text;
}

std::string summary_line(const std::string& path, std::int64_t windows, std::int64_t xtr_offset,
                         std::int64_t ytr_offset, const char* span) {
  return "sigprep : " + path + " (" + span + ") -> " + std::to_string(windows) + "," +
         std::to_string(xtr_offset) + "," + std::to_string(ytr_offset) + "\n";
}

RunResult run_limited(const std::string& cwd, const std::string& shell_limits,
                      const std::vector<std::string>& args) {
  // SIGXFSZ keeps its default: the tool must turn a size limit into a
  // write error itself.
  std::string script = shell_limits + " && exec \"$0\" \"$@\"";
  std::vector<std::string> words = {"-c", script, sigprep_binary()};
  words.insert(words.end(), args.begin(), args.end());
  return run_in(cwd, words, "/bin/sh");
}

std::string real_path(const std::string& path) { return std::filesystem::canonical(path).string(); }

namespace {

namespace fs = std::filesystem;

std::string with_extension(const std::string& name, const char* extension) {
  const std::size_t dot = name.rfind('.');
  // Only the last dot counts: "a/run.csv" becomes "a/run.xtr", and "data" becomes "data.xtr".
  return (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + extension;
}

bool regular(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::int64_t size_of(const std::string& path) {
  std::error_code ec;
  return regular(path) ? static_cast<std::int64_t>(fs::file_size(path, ec)) : 0;
}

// The last three fields of an index line as numbers; false when they are not
// three plain decimal numbers.
bool index_numbers(const std::string& line, std::int64_t numbers[3]) {
  std::size_t end = line.size();
  for (int i = 2; i >= 0; --i) {
    if (end == 0) return false;
    // Fields are taken from the right; for "p,q.csv,2,0,0" the three passes read 0, 0 and 2, and
    // end stops at 7, leaving "p,q.csv" as the path.
    const std::size_t comma = line.rfind(',', end - 1);
    if (comma == std::string::npos) return false;
    const std::string field = line.substr(comma + 1, end - comma - 1);
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return false;
    numbers[i] = std::strtoll(field.c_str(), nullptr, 10);
    end = comma;
  }
  return end > 0;  // a path before the numbers
}

}  // namespace

DatasetCheck check_dataset(const std::string& any_name, int window_size) {
  DatasetCheck check;
  std::ostringstream problem;
  // For example, window 3 gives 72 bytes per window in xtr.
  const std::int64_t window_bytes = 24 * static_cast<std::int64_t>(window_size);
  const std::int64_t xtr_size = size_of(with_extension(any_name, "xtr"));
  const std::int64_t ytr_size = size_of(with_extension(any_name, "ytr"));
  if (ytr_size % 4 != 0) problem << "ytr holds " << ytr_size << " bytes, not whole labels; ";
  // A cut-short trailing label is dropped by the division (10 bytes count as 2 windows) after
  // being reported above.
  check.windows = ytr_size / 4;
  if (xtr_size != check.windows * window_bytes) {
    problem << "xtr holds " << xtr_size << " bytes for " << check.windows << " labels of "
            << window_bytes << "-byte windows; ";
  }

  const std::string xyl_path = with_extension(any_name, "xyl");
  const std::string index = regular(xyl_path) ? read_file(xyl_path) : "";
  if (!index.empty() && index.back() != '\n') problem << "the last index line is cut short; ";
  std::int64_t xtr_next = 0, ytr_next = 0;
  std::istringstream lines(index);
  std::string line;
  while (std::getline(lines, line)) {
    ++check.indexed_recordings;
    std::int64_t n[3];
    if (!index_numbers(line, n)) {
      problem << "index line \"" << line << "\" does not end in three numbers; ";
      continue;
    }
    // A line that fails to parse was skipped with continue, so the next line is checked against
    // the end of the last line that did parse.
    if (n[1] != xtr_next || n[2] != ytr_next) {
      problem << "index line \"" << line << "\" starts at " << n[1] << "," << n[2]
              << " where the previous recording ended at " << xtr_next << "," << ytr_next << "; ";
    }
    // For example, with window 3, the line "r.csv,2,0,0" moves the expected next offsets to 144
    // and 8.
    xtr_next = n[1] + n[0] * window_bytes;
    ytr_next = n[2] + n[0] * 4;
    if (xtr_next > xtr_size || ytr_next > ytr_size) {
      problem << "index line \"" << line << "\" reaches past the end of the files; ";
    }
  }
  // This also catches bytes after the last indexed recording and, when the index is missing or
  // empty, any bytes at all.
  if (xtr_next != xtr_size || ytr_next != ytr_size) {
    problem << "the index covers " << xtr_next << "," << ytr_next << " bytes of files of "
            << xtr_size << "," << ytr_size << " bytes; ";
  }
  check.problem = problem.str();
  return check;
}

}  // namespace sigprep::e2e
