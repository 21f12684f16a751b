#include "dataset/format/commit.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "dataset/format/dataset_description.h"
#include "dataset/format/dataset_format.h"
#include "util/diagnostics.h"
#include "util/file_handle.h"
#include "util/line_reader.h"
#include "util/text.h"

namespace sigprep {

namespace {

using Json = nlohmann::ordered_json;

bool wait_for_lock = false;

constexpr const char* kStagedTag = "sigprep-new.";
constexpr const char* kLockTag = "sigprep-lock";
constexpr const char* kCommitExtension = "commit";
constexpr const char* kDescriptionExtension = "json";
constexpr int kListIndex = 0;

// "<folder>/<name>" with <name> ending in the dot the extensions follow.
std::string file_prefix(const std::string& base) {
  const std::string any = dataset_file_name(base, kListExtension);
  return any.substr(0, any.size() - (sizeof kListExtension - 1));
}

// The prefix with "." and `tag` around its name: a hidden file beside it.
std::string hidden_beside(const std::string& base, const char* tag) {
  const std::string prefix = file_prefix(base);
  const std::size_t slash = prefix.rfind(kPathSeparator);
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return prefix.substr(0, name) + "." + prefix.substr(name) + tag;
}

bool exists(const std::string& path) {
  FileInfo info;
  return link_info(path, &info) == 0;
}

std::string reason(int error) { return error != 0 ? error_text(error) : "reason unknown"; }

// Writes `text` to `path` through a temporary name, so that the name holds
// the whole text or nothing.  Returns 0, or -1 with errno the reason.
int write_whole(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  errno = 0;
  FileHandle fp = open_file(temp, "wb");
  if (!fp) return -1;
  const bool written = std::fwrite(text.data(), 1, text.size(), fp.get()) == text.size();
  int error = errno;
  if (close_file_checked(fp) != 0 && error == 0) error = errno;
  if (!written || error != 0 || move_replacing(temp, path) != 0) {
    if (error == 0) error = errno;
    remove_file(temp);
    errno = error;
    return -1;
  }
  return 0;
}

int read_whole(const std::string& path, std::string* text) {
  std::int64_t size = 0;
  if (file_size(path, &size) != 0) return -1;
  FileHandle fp = open_file(path, "rb");
  if (!fp) return -1;
  text->assign(static_cast<std::size_t>(size), '\0');
  return std::fread(text->data(), 1, text->size(), fp.get()) == text->size() ? 0 : -1;
}

// Lines of a text file (a last line without its line end counts); -1 when
// it cannot be read.
std::int64_t line_count(const std::string& path) {
  LineReader reader;
  if (reader.open(path) != 0) return -1;
  std::int64_t lines = 0;
  char* line = nullptr;
  std::size_t length = 0;
  while (reader.next(&line, &length)) ++lines;
  return reader.failed() ? -1 : lines;
}

// The staged file of extension `extension`, and the file it replaces.
std::string staged_file(const std::string& base, const char* extension) {
  return dataset_file_name(staged_base(base), extension);
}

// Puts in place what the commit record `marker` lists, then removes the
// record.  Returns 0, or -1 after the report (the record stays, so the next
// run finishes it).
int install(const std::string& base) {
  const std::string marker = commit_marker_path(base);
  std::string listed;
  if (read_whole(marker, &listed) != 0) {
    report_error("commit not finished", "%s: not read (%s); the dataset %s is half replaced: "
                 "run the build again", marker.c_str(), reason(errno).c_str(), base.c_str());
    return -1;
  }
  const std::vector<std::string> words = [&listed] {
    std::vector<std::string> out;
    std::string word;
    for (char c : listed) {
      if (c == ' ' || c == '\n') {
        if (!word.empty()) out.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) out.push_back(word);
    return out;
  }();
  for (const std::string& word : words) {
    const bool drop = word[0] == '-';
    const std::string extension = drop ? word.substr(1) : word;
    const std::string from = staged_file(base, extension.c_str());
    const std::string to = dataset_file_name(base, extension.c_str());
    errno = 0;
    if (drop) {
      if (remove_file(to) != 0 && exists(to)) {
        report_error("commit not finished", "%s: not removed (%s); run the build again",
                     to.c_str(), reason(errno).c_str());
        return -1;
      }
      continue;
    }
    // Put in place already by the run that was stopped.
    if (!exists(from)) continue;
    if (move_replacing(from, to) != 0) {
      report_error("commit not finished",
                   "%s: not moved to %s (%s); the dataset %s is half replaced: remove the cause "
                   "and run any build of it again, which finishes the change",
                   from.c_str(), to.c_str(), reason(errno).c_str(), base.c_str());
      return -1;
    }
  }
  remove_file(marker);
  return 0;
}

// The staged files of a writer that never began its commit.
void remove_staged(const std::string& base) {
  for (const char* extension : kDatasetExtensions) remove_file(staged_file(base, extension));
  const std::string json = staged_file(base, kDescriptionExtension);
  remove_file(json);
  remove_file(json + ".tmp");
  remove_file(commit_marker_path(base) + ".tmp");
}

// Finishes or clears what a writer that died left.  Called holding the
// exclusive lock.  Returns 0, or -1 after the report.
int recover(const std::string& base) {
  if (exists(commit_marker_path(base))) {
    if (install(base) != 0) return -1;
    warn("interrupted build finished",
         "%s: a build that was stopped while putting its files in place has been finished",
         base.c_str());
    return 0;
  }
  bool left = false;
  for (const char* extension : kDatasetExtensions)
    left = left || exists(staged_file(base, extension));
  remove_staged(base);
  if (left)
    warn("interrupted build removed",
         "%s: the unfinished files of a build that was stopped were removed; the dataset is "
         "as it was before that build",
         base.c_str());
  return 0;
}

void report_in_use(const std::string& base) {
  const long pid = lock_holder(dataset_lock_path(base));
  if (pid > 0) {
    report_error("dataset in use", "%s: in use by another build (pid %ld)", base.c_str(), pid);
  } else {
    report_error("dataset in use", "%s: in use by another build", base.c_str());
  }
}

// The description's record of the files; 1 when it has none (a dataset
// written before records), -1 when the description cannot be read.
int read_record(const std::string& json_path, FileRecord* record, std::int64_t* window_values) {
  std::string text;
  if (read_whole(json_path, &text) != 0) return -1;
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return -1;
  const auto files = j.find("files");
  if (files == j.end()) return 1;
  if (!files->is_object()) return -1;
  for (int i = 0; i < kDatasetFileCount; ++i) {
    const auto size = files->find(kDatasetExtensions[i]);
    if (size == files->end() || size->is_null()) continue;
    if (!size->is_number_integer()) return -1;
    record->sizes[i] = size->get<std::int64_t>();
  }
  const auto windows = j.find("windows");
  const auto recordings = j.find("recordings");
  if (windows == j.end() || !windows->is_number_integer() || recordings == j.end() ||
      !recordings->is_number_integer())
    return -1;
  record->windows = windows->get<std::int64_t>();
  record->recordings = recordings->get<std::int64_t>();
  // Values of one window: its rows times their channels (six unless the
  // description says otherwise).
  const auto size = j.find("window_size");
  const auto channels = j.find("channels");
  const std::int64_t rows = size != j.end() && size->is_number_integer() ? size->get<int>() : 0;
  const std::int64_t per_row =
      channels != j.end() && channels->is_number_integer() ? channels->get<int>() : 6;
  *window_values = rows > 0 && per_row > 0 ? rows * per_row : 0;
  return 0;
}

// Adds `record` to the description `json_path`, keeping every key it has.
int add_record(const std::string& json_path, const FileRecord& record) {
  std::string text;
  if (read_whole(json_path, &text) != 0) return -1;
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    errno = EINVAL;
    return -1;
  }
  Json files = Json::object();
  for (int i = 0; i < kDatasetFileCount; ++i)
    files[kDatasetExtensions[i]] = record.sizes[i] >= 0 ? Json(record.sizes[i]) : Json(nullptr);
  j["files"] = files;
  j["windows"] = record.windows;
  j["recordings"] = record.recordings;
  return write_whole(json_path, j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

// Compares the files of `base` with `record`.  0, or -1 after the report.
int compare_with_record(const std::string& base, const FileRecord& record,
                        std::int64_t window_values,
                        bool report) {
  const std::string json = description_path(base);
  const char* const todo =
      "the dataset was changed or damaged after it was written: build it again";
  for (int i = 0; i < kDatasetFileCount; ++i) {
    if (record.sizes[i] < 0) continue;
    const std::string path = dataset_file_name(base, kDatasetExtensions[i]);
    std::int64_t size = 0;
    if (file_size(path, &size) != 0) {
      if (report)
        if (report)
      report_error("dataset does not match its description",
                   "%s: missing, but %s records %lld bytes; %s", path.c_str(), json.c_str(),
                   static_cast<long long>(record.sizes[i]), todo);
      return -1;
    }
    if (size != record.sizes[i]) {
      if (report)
        if (report)
      report_error("dataset does not match its description",
                   "%s holds %lld bytes, but %s records %lld; %s", path.c_str(),
                   static_cast<long long>(size), json.c_str(),
                   static_cast<long long>(record.sizes[i]), todo);
      return -1;
    }
  }
  const bool windows_fit =
      record.sizes[2] < 0 || record.sizes[2] == record.windows * kLabelBytes;
  const bool rows_fit =
      record.sizes[1] < 0 || window_values < 1 ||
      record.sizes[1] == record.windows * window_values * static_cast<std::int64_t>(sizeof(float));
  if (!windows_fit || !rows_fit) {
    if (report)
      report_error("dataset does not match its description",
                 "%s: records %lld windows, which its own file sizes do not hold; %s",
                 json.c_str(), static_cast<long long>(record.windows), todo);
    return -1;
  }
  if (record.sizes[3] >= 0) {
    const std::int64_t lines = line_count(dataset_file_name(base, kIndexExtension));
    if (lines != record.recordings) {
      if (report)
        if (report)
      report_error("dataset does not match its description",
                   "%s holds %lld index lines, but %s records %lld recordings; %s",
                   dataset_file_name(base, kIndexExtension).c_str(),
                   static_cast<long long>(lines), json.c_str(),
                   static_cast<long long>(record.recordings), todo);
      return -1;
    }
  }
  return 0;
}

// Takes the exclusive lock for a moment to finish a dead writer's commit.
// 0 when done or when a live writer holds the lock (the caller waits), -1
// after the report.
int finish_dead_commit(const std::string& base, FileLock& held) {
  int error = 0;
  const bool had_shared = held.held();
  const int taken = had_shared ? held.change(LockKind::kExclusive, false, &error)
                               : held.acquire(dataset_lock_path(base), LockKind::kExclusive,
                                              false, false, &error);
  if (taken == 1) return 0;
  if (taken != 0) {
    report_error("commit not finished",
                 "%s: a build that was stopped left its files half in place, and its lock %s "
                 "cannot be taken (%s): run any build of %s to finish it",
                 base.c_str(), dataset_lock_path(base).c_str(), reason(error).c_str(),
                 base.c_str());
    return -1;
  }
  const int recovered = exists(commit_marker_path(base)) ? install(base) : 0;
  if (had_shared) {
    held.change(LockKind::kShared, true, &error);
  } else {
    held.release();
  }
  return recovered;
}

}  // namespace

bool written_in_place(const std::string& path) {
  FileInfo info;
  return file_info(path, &info) == 0 && info.kind == FileKind::character_device;
}

std::string staged_base(const std::string& base) {
  return hidden_beside(base, kStagedTag) + kListExtension;
}

std::string dataset_lock_path(const std::string& base) { return hidden_beside(base, kLockTag); }

std::string commit_marker_path(const std::string& base) {
  return hidden_beside(base, kStagedTag) + kCommitExtension;
}

void set_wait_for_dataset_lock(bool wait) { wait_for_lock = wait; }

DatasetWrite::~DatasetWrite() { abandon(); }

void DatasetWrite::abandon() {
  if (!active_) return;
  active_ = false;
  bool staged = false;
  for (const char* extension : kDatasetExtensions)
    staged = staged || exists(staged_file(base_, extension));
  remove_staged(base_);
  lock_.release();
  if (staged)
    report_error("dataset not changed",
                 "%s: the build did not end well, so nothing of it was put in place; the "
                 "dataset is as it was",
                 base_.c_str());
}

int DatasetWrite::begin(const std::string& base, bool writes_list) {
  base_ = base;
  staged_ = staged_base(base);
  writes_list_ = writes_list;
  int error = 0;
  const std::string lock_path = dataset_lock_path(base);
  const int taken = lock_.acquire(lock_path, LockKind::kExclusive, wait_for_lock, true, &error);
  if (taken == 1) {
    report_in_use(base);
    return -1;
  }
  if (taken != 0) {
    // No lock file can be made (a missing folder, one this user may not
    // write): no file of the dataset can be either, which the command
    // reports in its own words.
    active_ = true;
    return 0;
  }
  if (recover(base) != 0) {
    lock_.release();
    return -1;
  }
  active_ = true;
  return 0;
}

std::vector<std::string> DatasetWrite::own_names() const {
  std::vector<std::string> names = {dataset_lock_path(base_), commit_marker_path(base_)};
  for (const char* extension : kDatasetExtensions) names.push_back(staged_file(base_, extension));
  names.push_back(staged_file(base_, kDescriptionExtension));
  return names;
}

int DatasetWrite::commit() {
  if (!active_) return -1;
  FileRecord record;
  std::string listed;
  for (int i = 0; i < kDatasetFileCount; ++i) {
    const std::string path = staged_file(base_, kDatasetExtensions[i]);
    if (i == kListIndex && !writes_list_) continue;
    if (!exists(path) && written_in_place(dataset_file_name(base_, kDatasetExtensions[i]))) {
      record.sizes[i] = -1;
      continue;
    }
    if (file_size(path, &record.sizes[i]) != 0) {
      report_error("dataset not written", "%s: missing when the build ended (%s); nothing was "
                   "changed", path.c_str(), reason(errno).c_str());
      return -1;
    }
    listed += std::string(kDatasetExtensions[i]) + " ";
    // A file the new one replaces keeps its permissions, as when it was
    // written in place.
    copy_mode(dataset_file_name(base_, kDatasetExtensions[i]), path);
  }
  std::int64_t labels = 0;
  if (file_size(staged_file(base_, kLabelExtension), &labels) == 0) record.windows = labels / kLabelBytes;
  record.recordings = line_count(staged_file(base_, kIndexExtension));
  const std::string json = staged_file(base_, kDescriptionExtension);
  if (exists(json)) {
    if (add_record(json, record) != 0) {
      report_error("dataset description", "%s: not written (%s); nothing was changed",
                   description_path(base_).c_str(), reason(errno).c_str());
      return -1;
    }
    copy_mode(description_path(base_), json);
    listed += kDescriptionExtension;
  } else {
    // No description fits the new files: the old one must not stay.
    listed += std::string("-") + kDescriptionExtension;
  }
  listed += "\n";
  if (write_whole(commit_marker_path(base_), listed) != 0) {
    report_error("dataset not written", "%s: not written (%s); nothing was changed",
                 commit_marker_path(base_).c_str(), reason(errno).c_str());
    return -1;
  }
  // From here on the change is decided: a run stopped now is finished by
  // the next one.
  active_ = false;
  const int installed = install(base_);
  lock_.release();
  return installed;
}

int check_dataset_for_reading(const std::string& base, FileLock* source_lock,
                              bool warn_undescribed) {
  FileLock own;
  FileLock& held = source_lock != nullptr ? *source_lock : own;
  if (source_lock != nullptr) {
    int error = 0;
    const int taken =
        held.acquire(dataset_lock_path(base), LockKind::kShared, wait_for_lock, true, &error);
    if (taken == 1) {
      report_in_use(base);
      return -1;
    }
    // No lock file and none to be made (a folder this user cannot write):
    // no writer of this kind has been at work there.
  }
  const std::string json = description_path(base);
  const std::string marker = commit_marker_path(base);
  // A commit takes a few renames: waited out, as long as a writer lives.
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (exists(marker)) {
      if (finish_dead_commit(base, held) != 0) return -1;
      sleep_milliseconds(attempt < 10 ? 1 : 10);
      continue;
    }
    FileInfo before;
    const bool described = file_info(json, &before) == 0;
    FileRecord record;
    std::int64_t window_values = 0;
    const int read = described ? read_record(json, &record, &window_values) : 2;
    FileInfo after;
    const bool still = described ? file_info(json, &after) == 0 && after.id == before.id
                                 : file_info(json, &after) != 0;
    // Compared before the second look, so that a commit that began
    // meanwhile is seen and waited out instead of taken for damage.
    const bool matches = read != 0 || compare_with_record(base, record, window_values, false) == 0;
    if (exists(marker) || !still) continue;
    // An index alone (printed by -p) is no dataset to check.
    if (read == 2 && !exists(dataset_file_name(base, kWindowExtension))) return 0;
    if (read == 2) {
      if (warn_undescribed)
        warn("dataset not verified",
           "%s: no description (%s): written by an earlier version or by a build that did "
           "not finish; its files are read unchecked",
           base.c_str(), json.c_str());
      return 0;
    }
    if (read == 1) {
      if (warn_undescribed)
        warn("dataset not verified",
           "%s: written by an earlier version, whose description records no file sizes; its "
           "files are read unchecked (build it again to have them checked)",
           json.c_str());
      return 0;
    }
    if (read < 0) {
      report_error("dataset description",
                   "%s: not a dataset description; build the dataset again", json.c_str());
      return -1;
    }
    return matches ? 0 : compare_with_record(base, record, window_values, true);
  }
  report_error("dataset in use",
               "%s: its files are being replaced and did not settle; run again", base.c_str());
  return -1;
}

}  // namespace sigprep
