/*
 * Writes the error and warning messages about a dataset's files: files that could not be opened or
 * written, builds that read no recording, index files holding lines that are not index lines,
 * names whose last dot lies in a folder, and an append whose target and source are one dataset.
 * Each function only formats text and passes it to report_error or warn under a short kind; none
 * returns a result. reason supplies the parenthesised cause that the open reports share.
 */
#include "dataset/format/file_reports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/text.h"

namespace sigprep {

namespace {

// The OS's reason, or "it is a folder" for a folder the tool refuses
// although the OS would open it.
std::string reason(const std::string& path, int error) {
  // Checked before errno, so a folder is named as such whatever error the open gave.
  if (path_kind(path) == PathKind::kFolder) return "it is a folder";
  // An error of 0 carries no OS text, so a generic cause stands in.
  return error != 0 ? error_text(error) : std::string("not a readable file");
}

}  // namespace

void report_dataset_file_not_opened(const std::string& path, const char* mode, int error) {
  // A read-only mode ("r" without '+') means the file was being read as a list; every other mode
  // is reported as a write.
  if (mode[0] == 'r' && std::strchr(mode, '+') == nullptr) {
    report_list_not_opened("list", path, error);
  } else {
    report_error("dataset file", "%s: dataset file cannot be written (%s)", path.c_str(),
                 reason(path, error).c_str());
  }
}

void report_dataset_file_not_written(const std::string& path, int error,
                                     const std::string* recording) {
  const std::string why = error != 0 ? error_text(error) : std::string("no reason given");
  // With a recording named, only that recording is left out; without one, the file was cut short
  // and the whole dataset is incomplete.
  if (recording != nullptr) {
    report_error("dataset file not written",
                 "%s: not written (%s); %s is left out of the dataset: make room or remove the "
                 "cause, then build again",
                 path.c_str(), why.c_str(), recording->c_str());
  } else {
    report_error("dataset file not written",
                 "%s: not written to its end (%s); the dataset is incomplete: make room or "
                 "remove the cause, then build again",
                 path.c_str(), why.c_str());
  }
}

void report_no_recording_read(const std::string& lst_file, bool from_list,
                              std::int64_t recordings) {
  const long long n = static_cast<long long>(recordings);
  char why[160];
  // Three wordings: none found, the single one, or "none of the N", e.g. "none of the 3 recordings
  // the list names could be opened".
  if (recordings == 0) {
    std::snprintf(why, sizeof why, "the search found no file to read");
  } else if (recordings == 1) {
    std::snprintf(why, sizeof why, "the one recording %s could not be opened",
                  from_list ? "the list names" : "found");
  } else {
    std::snprintf(why, sizeof why, "none of the %lld recordings %s could be opened", n,
                  from_list ? "the list names" : "found");
  }
  // Relative paths in a list kept in another folder are the usual cause.
  const bool list_elsewhere =
      from_list && recordings > 0 && lst_file.find(kPathSeparator) != std::string::npos;
  report_error("no recording read",
               "%s: no recording read: %s (see above)%s; no file of the dataset was created or "
               "changed",
               lst_file.c_str(), why,
               list_elsewhere ? "; a list's paths are taken from the working folder, not from "
                                "the list's folder"
                              : "");
}

void report_no_index_lines(const std::string& path, long long not_index, long long lines) {
  // Nothing is told when every line was an index line.
  if (not_index == 0) return;
  // When no line at all is an index line, the file itself is doubted: 4 such lines give "none of
  // its 4 lines is an index line".
  if (not_index == lines) {
    const std::string which = lines == 1 ? std::string("its one line is no")
                                         : "none of its " + std::to_string(lines) + " lines is an";
    warn("no index line",
         "%s: %s index line (<path>,<windows>,<xtr offset>,<ytr offset>), so nothing was "
         "listed; is it the index of a dataset?",
         path.c_str(), which.c_str());
    return;
  }
  // Otherwise a count with singular or plural forms: 1 of 5 gives "1 of its 5 lines is no index
  // line ... was not listed".
  warn("no index line",
       "%s: %lld of its %lld lines %s no index line%s (fewer than 4 comma-separated fields) and "
       "%s not listed",
       path.c_str(), not_index, lines, not_index == 1 ? "is" : "are", not_index == 1 ? "" : "s",
       not_index == 1 ? "was" : "were");
}

void report_list_not_opened(const char* what, const std::string& path, int error) {
  report_error("list not opened", "%s: %s not opened (%s)", path.c_str(), what,
               reason(path, error).c_str());
}

void check_dataset_name(const std::string& name, const std::string& example) {
  if (!extension_dot_in_folder(name)) return;
  // An append looks at its names before it opens the new dataset: each is
  // told once.
  static std::vector<std::string> told;
  // The list is a function-local static, so each name is warned about at most once for the life of
  // the process.
  if (std::find(told.begin(), told.end(), name) != told.end()) return;
  told.push_back(name);
  // With no separator rfind gives npos, and npos + 1 wraps to 0, so the whole name is used.
  const std::string file_name = name.substr(name.rfind(kPathSeparator) + 1);
  warn("dataset name",
       "%s: the name's last dot lies in its folder part, so the dataset's files are named from "
       "that dot (%s); write %s.lst to name them after %s",
       name.c_str(), example.c_str(), name.c_str(), file_name.c_str());
}

void report_same_dataset(const std::string& lst_file, const std::string& org_lst_file,
                         const std::string& target, const std::string& source) {
  // A link is not plain from the names: name the two files it joins.
  std::string a, b;
  // When both absolute forms can be made they are compared; otherwise the texts are.
  const bool one_path = absolute_folder(target, &a) == 0 && absolute_folder(source, &b) == 0
                            ? a == b
                            : target == source;
  // Different paths that are still one dataset can only meet on disk, so both files are named.
  const std::string files =
      one_path ? std::string() : " (" + target + " and " + source + " are one file on disk)";
  report_error("same dataset",
               "%s and %s name the same dataset%s; the append would overwrite the dataset it "
               "copies: give the new list a name of its own; nothing was moved or copied",
               lst_file.c_str(), org_lst_file.c_str(), files.c_str());
}

}  // namespace sigprep
