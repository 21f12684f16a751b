#include "dataset/commands/search_build.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <iterator>
#include <utility>
#include <vector>

#include "dataset/build/dataset_files.h"
#include "dataset/build/output_estimate.h"
#include "dataset/format/commit.h"
#include "dataset/format/dataset_format.h"
#include "dataset/format/file_reports.h"
#include "dataset/build/pipeline.h"
#include "platform/platform.h"
#include "util/c_number.h"
#include "util/count_warning.h"
#include "util/diagnostics.h"
#include "util/folder_walk.h"
#include "util/line_reader.h"
#include "util/say.h"
#include "util/text.h"

namespace sigprep {

namespace {

// What every file a folder search finds is handed on with: the settings
// that apply to it, the build's pipeline, and the identities of the
// dataset's four files, so a search never takes the dataset it is writing
// for a recording.
struct FolderSearch {
  SearchSettings settings;
  BuildPipeline* pipeline = nullptr;
  DatasetState* state = nullptr;
  std::string lst_file;
  // The write's staged files and lock, and the dataset's old files beside
  // them (empty without a DatasetWrite).
  std::vector<std::string> other_own_names;
  FileId own_files[kDatasetFileCount * 4];
  int own_file_count = 0;
  // The files were opened (created) since their identities were noted.
  bool own_files_final = false;
};

// Closes the dataset; any write that failed on the way, or data lost at the
// close, makes the whole build fail.
int finish_build(DatasetState& state) {
  const int closed = close_dataset(state);
  return (closed != 0 || state.write_failed) ? -1 : 0;
}

// The dataset may lie inside the searched tree and match the selector;
// identities, not names, tell its files apart from recordings.  Noted for
// the files that exist, final once they are all open.
void note_own_files(FolderSearch& search) {
  search.own_file_count = 0;
  std::vector<std::string> names = search.other_own_names;
  for (const std::string& name : dataset_file_names(search.lst_file)) names.push_back(name);
  for (const std::string& name : names) {
    FileId id;
    if (search.own_file_count < static_cast<int>(std::size(search.own_files)) &&
        file_identity(name, &id) == 0) {
      search.own_files[search.own_file_count++] = id;
    }
  }
  search.own_files_final = !dataset_deferred(*search.state);
}

bool is_own_file(const FolderSearch& search, const std::string& path) {
  if (search.own_file_count == 0) return false;
  FileId id;
  if (file_identity(path, &id) != 0) return false;
  for (int i = 0; i < search.own_file_count; ++i) {
    if (search.own_files[i] == id) return true;
  }
  return false;
}

// Opens the dataset of `lst_file` for a folder build, its four files to be
// created or emptied at the first recording read (open_dataset_deferred),
// and notes the identities of those that exist already (the others' once
// they are made).  Returns 0 or -1 as open_dataset does.
int open_search_dataset(FolderSearch& search, DatasetState& state, const BuildConfig& config,
                        const std::string& lst_file, const DatasetWrite* write) {
  search.own_file_count = 0;
  search.state = &state;
  search.lst_file = lst_file;
  std::string write_base;
  if (write != nullptr) {
    write_base = write->staged();
    search.other_own_names = write->own_names();
  }
  if (open_dataset_deferred(state, config, lst_file, "w+", "wb+", "wb+", "w+", write_base) != 0)
    return -1;
  note_own_files(search);
  return 0;
}

// Hands a file the walk found to the pipeline, which windows it and, when
// that succeeded, appends its list line; a file of the dataset itself is
// silently passed over.
void add_found_file(FolderSearch& search, const std::string& full_path) {
  if (is_own_file(search, full_path)) return;
  RecordingJob job;
  job.path = full_path;
  job.file_repeat_count = search.settings.file_repeat_count;
  job.block_repeat_count = search.settings.block_repeat_count;
  job.label_mode = search.settings.label_mode;
  job.list_when_windowed = true;
  search.pipeline->add(std::move(job));
  // The files made for the first recording read may lie further on in the
  // walk: their identities are noted before the walk goes on.
  if (!search.own_files_final && !dataset_deferred(*search.state)) note_own_files(search);
}

// For the length of one folder search of a build: warns at once when
// `folder` is missing or no folder, and at its end when the search found no
// file matching `selector` (no recording's writing began meanwhile).
class SearchReport {
 public:
  SearchReport(const BuildPipeline& pipeline, const std::string& folder, const char* selector);
  ~SearchReport();
  SearchReport(const SearchReport&) = delete;
  SearchReport& operator=(const SearchReport&) = delete;

 private:
  const BuildPipeline& pipeline_;
  const std::string& folder_;
  const char* selector_;
  bool folder_exists_;
  std::int64_t found_before_;
};

SearchReport::SearchReport(const BuildPipeline& pipeline, const std::string& folder,
                           const char* selector)
    : pipeline_(pipeline),
      folder_(folder),
      selector_(selector),
      folder_exists_(folder_to_walk(folder, "search folder", "nothing is searched there", false)),
      found_before_(pipeline.recordings_begun()) {}

SearchReport::~SearchReport() {
  if (!folder_exists_ || pipeline_.recordings_begun() != found_before_) return;
  warn("no file matched",
       "no file in %s or its sub-folders matches '%s'; check the selector (quote it so that the "
       "shell does not expand it)",
       folder_.c_str(), selector_);
}

// Walks `folder` for the build: every file found goes to the pipeline.
void walk_for_build(FolderSearch& search, const std::string& folder, const char* selector) {
  // An import writes this file first and removes it last.
  const std::string unfinished = folder + kPathSeparator + ".sigprep-import-unfinished";
  if (path_kind(unfinished) == PathKind::kFile) {
    warn("unfinished import",
         "%s: an import into %s did not finish (%s is there); its recordings may be missing "
         "or half converted: run the import again before building",
         folder.c_str(), folder.c_str(), unfinished.c_str());
  }
  {
    const SearchReport report(*search.pipeline, folder, selector);  // tells of a missing folder or no file found
    walk_folder(folder, selector, true, [&](const std::string& path, const std::string&) {
      add_found_file(search, path);
    });
    // The report counts the recordings begun: every one found is, once the
    // pipeline has written what it was given.
    search.pipeline->finish();
  }
}

// A repeat count as the folder builds take it: 1 when 0 or less.
int count_or_one(int count) { return count > 0 ? count : 1; }

// The output estimate of a search list's folders, read as the build reads
// them (the build itself tells what is wrong with a line).
void report_search_list_output(const BuildConfig& config, const std::string& search_list,
                               int file_repeat_count, LabelMode label_mode) {
  LineReader reader;
  if (reader.open(search_list) != 0) return;
  std::vector<std::string> folders, selectors;
  std::vector<int> copies;
  SearchListLine entry;
  entry.file_repeat_count = file_repeat_count;
  char* line;
  std::size_t length;
  while (reader.next(&line, &length)) {
    if (parse_search_line(line, &entry, false) != 0) continue;
    folders.emplace_back(entry.folder);
    selectors.emplace_back(entry.file_selector);
    copies.push_back(entry.file_repeat_count);
  }
  report_search_output(config, folders, selectors, copies, label_mode);
}

// What the result of a folder build starts with.
void begin_result(const BuildConfig& config, const SearchSettings& settings,
                  BuildResult* result) {
  *result = BuildResult{};
  result->file_repeat_count = settings.file_repeat_count;
  result->block_repeat_count = settings.block_repeat_count;
  result->window_shift = window_shift_in_effect(config);
}

}  // namespace

int parse_search_line(char* line, SearchListLine* entry, bool tell) {
  if (line[0] == '#') return -1;
  trim_line_end(line);
  FieldList<kLineFieldCapacity> fields;
  const int count = split_fields(line, fields, kLineFieldCapacity);
  if (count < 2) return -1;
  entry->folder = fields[0];
  entry->file_selector = fields[1];
  // Counts stay in force for the later lines until a line sets them again.
  if (count >= 3) entry->file_repeat_count = count_or_one(c_atoi(fields[2]));
  if (count >= 4) entry->block_repeat_count = count_or_one(c_atoi(fields[3]));
  if (!tell) return 0;
  const std::string where = std::string(entry->folder) + " in the search list";
  if (count >= 3)
    report_count_beyond_int(where.c_str(), "file_repeat_count", fields[2], ", taken as 1");
  if (count >= 4)
    report_count_beyond_int(where.c_str(), "block_repeat_count", fields[3], ", taken as 1");
  return 0;
}

SearchSettings search_settings(const BuildConfig& config, LabelMode label_mode) {
  SearchSettings settings;
  settings.file_repeat_count = count_or_one(config.file_repeat_count);
  settings.block_repeat_count = count_or_one(config.block_repeat_count);
  settings.label_mode = label_mode;
  return settings;
}

int build_from_folder(const WindowingPlan& plan, const std::string& search_folder,
                      const std::string& file_selector, const std::string& lst_file,
                      int file_repeat_count, int block_repeat_count, LabelMode label_mode,
                      BuildResult* result, const DatasetWrite* write) {
  const BuildConfig& config = plan.config;
  DatasetState state;
  FolderSearch search;
  search.settings = search_settings(config, label_mode);
  if (file_repeat_count > 0) search.settings.file_repeat_count = file_repeat_count;
  if (block_repeat_count > 0) search.settings.block_repeat_count = block_repeat_count;
  begin_result(config, search.settings, result);
  if (open_search_dataset(search, state, config, lst_file, write) != 0) return -1;

  std::string folder;
  if (absolute_folder(search_folder, &folder) != 0) {
    say("%s, not found.\n", search_folder.c_str());
    close_dataset(state);  // nothing was opened: the files are as they were
    return -1;
  }
  report_search_output(config, {folder}, {file_selector}, {search.settings.file_repeat_count},
                       label_mode);
  std::int64_t found = 0;
  {
    BuildPipeline pipeline(state, plan);
    search.pipeline = &pipeline;
    walk_for_build(search, folder, file_selector.c_str());  // ends with pipeline.finish()
    found = pipeline.recordings_added();
    result->add(pipeline.written());
  }
  if (end_unread_build(state, lst_file, true, RecordingSource::kSearch, found) != 0) {
    close_dataset(state);
    return -1;
  }
  return finish_build(state);
}

int build_from_search_list(const WindowingPlan& plan, const std::string& search_list,
                           const std::string& lst_file, LabelMode label_mode,
                           BuildResult* result, const DatasetWrite* write) {
  const BuildConfig& config = plan.config;
  begin_result(config, search_settings(config, label_mode), result);
  LineReader reader;
  if (reader.open(search_list) != 0) {
    say("%s, not opened.\n", search_list.c_str());
    report_list_not_opened("search list", search_list, reader.error_number());
    return -1;
  }
  DatasetState state;
  FolderSearch search;
  if (open_search_dataset(search, state, config, lst_file, write) != 0) {
    say("state, not opened (%s).\n", lst_file.c_str());
    return -1;
  }
  search.settings = search_settings(config, label_mode);
  report_search_list_output(config, search_list, search.settings.file_repeat_count, label_mode);

  char* line = nullptr;
  std::size_t length = 0;
  std::string folder;
  SearchListLine search_line;
  search_line.file_repeat_count = search.settings.file_repeat_count;
  search_line.block_repeat_count = search.settings.block_repeat_count;
  bool searched = false;
  std::int64_t found = 0;
  {
    BuildPipeline pipeline(state, plan);
    search.pipeline = &pipeline;
    while (reader.next(&line, &length)) {
      if (parse_search_line(line, &search_line) != 0) continue;
      searched = true;
      search.settings.file_repeat_count = search_line.file_repeat_count;
      search.settings.block_repeat_count = search_line.block_repeat_count;
      // What the build prints of its own follows the lines of the
      // recordings found so far.
      pipeline.finish();
      if (absolute_folder(search_line.folder, &folder) != 0) {
        say("%s, not found.\n", search_line.folder);
        continue;
      }
      std::printf("%s, %s\n", folder.c_str(), search_line.file_selector);
      walk_for_build(search, folder, search_line.file_selector);
    }
    pipeline.finish();  // every walk ended with it: nothing is left to write
    found = pipeline.recordings_added();
    result->add(pipeline.written());
  }
  if (end_unread_build(state, lst_file, searched, RecordingSource::kSearch, found) != 0) {
    close_dataset(state);
    return -1;
  }
  // A search list that could not be read to its end was not worked through.
  const int finished = finish_build(state);
  return reader.failed() ? -1 : finished;
}

}  // namespace sigprep
