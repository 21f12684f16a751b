#include "dataset/commands/append.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "config/column_map.h"
#include "dataset/build/dataset_files.h"
#include "dataset/format/commit.h"
#include "dataset/format/dataset_format.h"
#include "dataset/format/file_reports.h"
#include "dataset/commands/list_build.h"
#include "dataset/build/pipeline.h"
#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/file_copy.h"
#include "util/file_handle.h"
#include "util/line_reader.h"
#include "util/say.h"

namespace sigprep {

namespace {

// True when `path` opens for reading and its first byte (if any) can be read;
// a folder opens on some systems but fails on the first read.  Otherwise
// `*error` is the OS's error number (0 when it gave none).
bool readable(const std::string& path, int* error) {
  errno = 0;
  FileHandle fp = open_file(path, "rb");
  if (fp) {
    std::fgetc(fp.get());
    if (std::ferror(fp.get()) == 0) return true;
  }
  *error = errno;
  return false;
}

// The last byte of `path`, or EOF when it is empty or unreadable.
int last_byte(const std::string& path) {
  FileHandle fp = open_file(path, "rb");
  if (!fp || std::fseek(fp.get(), -1, SEEK_END) != 0) return EOF;
  return std::fgetc(fp.get());
}

// Everything that would make the run destroy data or build a dataset whose
// files do not belong together, checked while nothing has been changed yet
// (two names of one dataset were refused before: prepare_append_description).
int check_before_moving(const std::string& lst_file, const DatasetFileNames& targets,
                        const DatasetFileNames& sources) {
  for (const std::string& source : sources) {
    int error = 0;
    if (!readable(source, &error)) {
      say("%s, not opened.\n", source.c_str());
      report_list_not_opened("file of the existing dataset", source, error);
      return -1;
    }
  }
  // A target that is another name of the new list itself would empty the
  // list once it has been moved aside (lst_file's own name is free by then).
  for (const std::string& target : targets) {
    if (normal_path(target) != normal_path(lst_file) && same_file(target, lst_file)) {
      say("%s, not copied.\n", target.c_str());
      report_error("same file",
                   "%s is another name of the new list %s (a link): copying the existing "
                   "dataset onto it would empty the list; remove %s and run again; nothing was "
                   "moved or copied",
                   target.c_str(), lst_file.c_str(), target.c_str());
      return -1;
    }
  }
  return 0;
}

// Refusals that the settings call for, made while nothing has moved: a file
// type no build accepts, an old label file that ends within a label (every
// new label would sit off the 4-byte grid, and the index would point there),
// and an old dataset whose windows are not windows of WINDOW_SIZE rows
// (appending would mix two window sizes in one file).
int check_settings_fit(const BuildConfig& config, const DatasetFileNames& sources) {
  if (const std::string refusal = settings_refusal(config); !refusal.empty()) {
    if (config.file_type < 1 || config.file_type > 3) say("invalid file_type (%d)\n", config.file_type);
    report_error("settings", "%s; nothing was moved or copied", refusal.c_str());
    return -1;
  }
  std::int64_t xtr_size = 0, ytr_size = 0;
  if (file_size(sources[1], &xtr_size) != 0 || file_size(sources[2], &ytr_size) != 0) return 0;
  if (ytr_size % kLabelBytes != 0) {
    const long long labels = ytr_size / kLabelBytes;
    const long long over = ytr_size % kLabelBytes;
    report_error("label file",
                 "%s holds %lld bytes: not a whole number of 4-byte labels (%lld label%s and "
                 "%lld byte%s over); the file was cut short or added to: build the old dataset "
                 "again from its list and append to that; nothing was moved or copied",
                 sources[2].c_str(), static_cast<long long>(ytr_size), labels,
                 labels == 1 ? "" : "s", over, over == 1 ? "" : "s");
    return -1;
  }
  // With a whole number of labels the check below is exact: an old window
  // file with bytes beyond or short of its windows fails it too.
  if (config.window_size < 1) return 0;
  const std::int64_t row_bytes = row_bytes_of(config);
  const std::int64_t window_bytes = std::int64_t{config.window_size} * row_bytes;
  if (xtr_size != ytr_size / kLabelBytes * window_bytes) {
    say("%s, not windows of %d rows.\n", sources[1].c_str(), config.window_size);
    // A dataset without a description has rows of six channels: told as
    // such, not as windows of another size.
    const std::int64_t six_channel_bytes = ytr_size / kLabelBytes * config.window_size * kRowBytes;
    if (row_bytes != kRowBytes && xtr_size == six_channel_bytes) {
      report_error("channels",
                   "%s holds windows of %d rows of 6 channels (its dataset has no description, "
                   "so its rows are the six of an accelerometer and a gyroscope), but this "
                   "append's FILE_TYPE 3 and COLUMNS give %d; datasets of 6 and %d channels "
                   "cannot be put together",
                   sources[1].c_str(), config.window_size, channel_count(config),
                   channel_count(config));
      return -1;
    }
    // Windows of another size are told that size; bytes that no size
    // explains mean a damaged file, which no WINDOW_SIZE mends.
    const long long labels = ytr_size / kLabelBytes;
    const long long label_rows_bytes = labels * row_bytes;
    if (label_rows_bytes > 0 && xtr_size % label_rows_bytes == 0) {
      const long long built_with = xtr_size / label_rows_bytes;
      report_error("window size",
                   "%s holds %lld bytes of windows for %lld labels: not windows of WINDOW_SIZE "
                   "%d rows but of %lld; append with WINDOW_SIZE %lld, the size the old dataset "
                   "was built with",
                   sources[1].c_str(), static_cast<long long>(xtr_size), labels,
                   config.window_size, built_with, built_with);
    } else {
      report_error("window size",
                   "%s holds %lld bytes of windows for %lld labels: not windows of WINDOW_SIZE "
                   "%d rows, nor of any other size; the file was cut short or added to: build "
                   "the old dataset again from its list and append to that",
                   sources[1].c_str(), static_cast<long long>(xtr_size), labels,
                   config.window_size);
    }
    return -1;
  }
  return 0;
}

// The recordings an index names, each by its path made absolute, so that a
// name given relative and absolute is one recording.
class IndexedRecordings {
 public:
  // Reads the index `xyl_path`; an index that cannot be read names none.
  explicit IndexedRecordings(const std::string& xyl_path) {
    LineReader index;
    if (index.open(xyl_path) != 0) return;
    char* line = nullptr;
    std::size_t length = 0;
    while (index.next(&line, &length)) {
      std::string path;
      if (index_line_path(line, &path) == 0) paths_.insert(normal_path(path));
    }
  }
  bool holds(const std::string& path) const { return paths_.count(normal_path(path)) != 0; }

 private:
  std::unordered_set<std::string> paths_;
};

// Recordings of the new list that the dataset holds already: appended again,
// their windows are in the dataset twice (an append run a second time over
// its own combined list does that to every old recording).
struct AppendedAgain {
  std::int64_t count = 0;
  std::int64_t recordings = 0;  // named by the new list
  std::string first;
};

void report_appended_again(const AppendedAgain& again, const std::string& lst_file,
                           const std::string& org_lst_file) {
  if (again.count == 0) return;
  const long long n = static_cast<long long>(again.count);
  const long long of = static_cast<long long>(again.recordings);
  warn("recordings appended again",
       "%lld of the %lld recording%s that %s names %s already in the dataset %s, the first %s; "
       "they are appended again, so their windows are in %s twice (was %s appended once "
       "already?)",
       n, of, of == 1 ? "" : "s", lst_file.c_str(), n == 1 ? "is" : "are", org_lst_file.c_str(),
       again.first.c_str(), lst_file.c_str(), lst_file.c_str());
}

// Parts of the source's description whose windows were cut or labelled
// under another WINDOW_SHIFT or YTRAIN_THRESHOLD than this append's: the
// dataset then follows two settings, told before anything is done.
void warn_other_labelling(const BuildConfig& config, const std::string& org_lst_file,
                          const AppendSource& source) {
  const int shift = window_shift_in_effect(config);
  const DatasetPart* other_shift = nullptr;
  const DatasetPart* other_threshold = nullptr;
  for (const DatasetPart& part : source.description.parts) {
    if (!part.known) continue;
    if (other_shift == nullptr && part.window_shift != shift) other_shift = &part;
    if (other_threshold == nullptr && part.ytrain_threshold != config.ytrain_threshold)
      other_threshold = &part;
  }
  const std::string description = description_path(org_lst_file);
  if (other_shift != nullptr) {
    warn("append under other settings",
         "%s: windows of the dataset were cut with WINDOW_SHIFT %d, this append cuts its own "
         "with %d; each part of the description keeps its own, the top level states null",
         description.c_str(), other_shift->window_shift, shift);
  }
  if (other_threshold != nullptr) {
    warn("append under other settings",
         "%s: windows of the dataset were labelled with YTRAIN_THRESHOLD %d, this append labels "
         "its own with %d; each part of the description keeps its own, the top level states "
         "null",
         description.c_str(), other_threshold->ytrain_threshold, config.ytrain_threshold);
  }
}

}  // namespace

int refuse_left_over_list(const std::string& lst_file) {
  const std::string temp_name = lst_file + ".tmp";
  FileInfo info;
  if (link_info(temp_name, &info) != 0) return 0;
  say("%s, not moved(%s).\n", lst_file.c_str(), temp_name.c_str());
  report_error("left-over temporary list",
               "%s exists, left by an append that did not finish (the dataset of %s may be "
               "half built); move it back to %s to run that append again, or move it away; "
               "nothing was moved or copied",
               temp_name.c_str(), lst_file.c_str(), lst_file.c_str());
  return -1;
}

int append_to_dataset(const WindowingPlan& plan, const std::string& lst_file,
                      const std::string& org_lst_file, const AppendSource& source,
                      LabelMode label_mode, BuildResult* result, const std::string& write_base) {
  const BuildConfig& config = plan.config;
  *result = BuildResult{};
  result->file_repeat_count = config.file_repeat_count;
  result->block_repeat_count = config.block_repeat_count;
  result->window_shift = window_shift_in_effect(config);
  const std::string temp_name = lst_file + ".tmp";
  const DatasetFileNames targets = dataset_file_names(lst_file);
  const DatasetFileNames sources = dataset_file_names(org_lst_file);
  if (check_before_moving(lst_file, targets, sources) != 0) return -1;
  // Before the sizes are weighed: rows of another width would be told as
  // windows of another size.
  if (settings_refusal(config).empty() && check_source_channels(config, org_lst_file, source) != 0)
    return -1;
  if (check_settings_fit(config, sources) != 0) return -1;
  if (check_source_window_size(config, org_lst_file, source) != 0) return -1;
  warn_other_labelling(config, org_lst_file, source);
  const IndexedRecordings indexed(sources[3]);

  LineReader new_list;
  if (new_list.open(lst_file) != 0) {
    // Worded as when the list was set aside first, for the scripts that
    // read it.
    say("%s, not moved(%s).\n", lst_file.c_str(), temp_name.c_str());
    report_list_not_opened("list", lst_file, new_list.error_number());
    return -1;
  }
  DatasetFileNames staged = dataset_file_names(write_base);
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (written_in_place(targets[i])) staged[i] = targets[i];
    errno = 0;
    if (copy_file(sources[i], staged[i]) != 0) {
      const int error = errno;
      say("%s, not copied.\n", targets[i].c_str());
      report_error("copy failed",
                   "%s: not copied from %s to %s (%s); nothing was changed: remove the cause "
                   "and run again",
                   targets[i].c_str(), sources[i].c_str(), staged[i].c_str(),
                   error != 0 ? error_text(error).c_str() : "reason unknown");
      return -1;
    }
  }

  DatasetState state;
  if (open_dataset(state, config, lst_file, "a", "ab", "ab", "a", write_base) != 0) {
    say("%s, not opened.\n", lst_file.c_str());
    return -1;
  }
  // The first new line must start a line of its own; a list that already
  // ends in a line end gets no empty line, an empty list nothing at all.
  const int last = last_byte(staged[0]);
  if (last != EOF && last != '\n' && last != '\r') {
    if (std::fputc('\n', state.lst_fp.get()) == EOF) state.write_failed = true;
  }
  // Offsets of the new recordings count from the start of the combined files
  // (the window and label writers start at the end of what they append to).
  if (std::fseek(state.xyl_fp.get(), 0, SEEK_END) != 0) state.write_failed = true;
  // As with the list: an old index whose last line lacks its line end would
  // run into the first new record, two records on one line.  Pushed out at
  // once, so that the index writer's cut-back point lies after it.
  const int last_index = last_byte(staged[3]);
  if (last_index != EOF && last_index != '\n' && last_index != '\r') {
    if (std::fputc('\n', state.xyl_fp.get()) == EOF || std::fflush(state.xyl_fp.get()) != 0)
      state.write_failed = true;
  }

  {
    BuildPipeline pipeline(state, plan);
    char* line = nullptr;
    std::size_t length = 0;
    // Noted apart: the pipeline's writer notes its own failures meanwhile.
    bool list_write_failed = false;
    AppendedAgain again;
    while (new_list.next(&line, &length)) {
      // Every line goes to the combined list as read (comments, empty lines
      // and lines of recordings that fail included), before it is cut up;
      // the list does not depend on how its recordings fare, so it may run
      // ahead of the windows.
      if (std::fwrite(line, 1, length, state.lst_fp.get()) != length) list_write_failed = true;
      ListEntry entry;
      if (parse_list_line(line, config, &entry) != 0) continue;
      ++again.recordings;
      if (indexed.holds(entry.path) && again.count++ == 0) again.first = entry.path;
      add_list_entry(pipeline, entry, label_mode);
    }
    pipeline.finish();
    if (list_write_failed) state.write_failed = true;
    report_appended_again(again, lst_file, org_lst_file);
    result->add(pipeline.written());
  }
  const bool read_failed = new_list.failed();
  const int closed = close_dataset(state);
  if (read_failed) say("%s, not read.\n", lst_file.c_str());
  // Nothing is put in place unless all of it was written.
  return read_failed || closed != 0 || state.write_failed ? -1 : 0;
}

}  // namespace sigprep
