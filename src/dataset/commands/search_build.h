// Building a dataset from folder searches: one search ("-r", "-r0", "-r1")
// or a search list of several ("-r2", "-r20", "-r21").
//
// Every file found is taken for a recording, windowed into the new dataset
// and, when that succeeded, listed in its "lst" file as
//   <absolute path>,<file_repeat_count>,<block_repeat_count>
// so the list can later be given to "-l" to build the same dataset again.
// Recordings come in the walker's order: the selected files of a folder,
// then its sub-folders depth first, names sorted.
//
// Search-list format: one search per line,
//   <folder>,<file_selector>[,<file_repeat_count>[,<block_repeat_count>]]
// '#' as the first character makes a comment; the line is cut at its first
// CR or LF; fields are not trimmed; a line with fewer than two fields is
// skipped.  A count given on a line stays in force for the later lines; a
// count of 0 or less (or not a number) sets it to 1.
#pragma once

#include <string>

#include "config/build_config.h"
#include "dataset/format/build_result.h"
#include "dataset/build/windowing.h"
#include "dataset/labels/label_mode.h"

namespace sigprep {

class DatasetWrite;  // dataset/format/commit.h: when given, the build writes its staged files


// One search of a search list: folder and selector are views into the line;
// the counts are the ones in force after the line.
struct SearchListLine {
  char* folder = nullptr;
  char* file_selector = nullptr;
  int file_repeat_count = 1;
  int block_repeat_count = 1;
};

// The search-list line rule alone: cuts `line` in place and returns 0 when it
// is a search, with folder and selector set and the counts it gives replacing
// those in `entry` (the ones in force before it); -1 for a comment or a line
// of fewer than two fields, which leaves `entry` untouched.  A count beyond
// an int is told on standard error unless `tell` is false.
int parse_search_line(char* line, SearchListLine* entry, bool tell = true);

// What a folder build hands every file it finds: the repeat counts in force
// (a search list's lines may change them) and the build's label mode.
struct SearchSettings {
  int file_repeat_count = 1;
  int block_repeat_count = 1;
  LabelMode label_mode = LabelMode::kBoth;
};

// The settings a folder build of `config` starts with: the configured
// counts, raised to 1 when 0 or less.
SearchSettings search_settings(const BuildConfig& config, LabelMode label_mode);

// Searches `search_folder` (made absolute) and all folders below it for files
// matching `file_selector`.  A positive count argument replaces the
// configured count; otherwise the configured one applies, or 1 when that is
// 0 or less.  Returns 0 once the walk has run, -1 when the dataset could not
// be opened, the folder could not be made absolute ("sigprep : %s, not
// found.\n"), no recording was read ("sigprep : %s, no recording read.\n",
// the dataset's files left as they were) or a write to the dataset failed.
// `*result` tells what the build did, with the counts it used.  Every
// recording is windowed by `plan`.
int build_from_folder(const WindowingPlan& plan, const std::string& search_folder,
                      const std::string& file_selector, const std::string& lst_file,
                      int file_repeat_count, int block_repeat_count, LabelMode label_mode,
                      BuildResult* result, const DatasetWrite* write = nullptr);

// Runs every search of `search_list` into one new dataset, echoing
// "<absolute folder>, <selector>" before each.  Returns 0 once the whole list
// was worked through; -1 when the search list ("sigprep : %s, not
// opened.\n") or the dataset ("sigprep : state, not opened (%s).\n") could
// not be opened, its searches read no recording (as build_from_folder), or
// a write to the dataset failed.  A list without a search line gives an
// empty dataset.  `*result` tells what the build did, with the counts it
// began with.  Every recording is windowed by `plan`.
int build_from_search_list(const WindowingPlan& plan, const std::string& search_list,
                           const std::string& lst_file, LabelMode label_mode,
                           BuildResult* result, const DatasetWrite* write = nullptr);

}  // namespace sigprep
