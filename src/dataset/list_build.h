// Building a dataset from a list file ("-l", "-l0", "-l1"), and the list-line
// rule that appending shares.
//
// A list line names one recording and optionally its two repeat counts:
//   <path>[,<file_repeat_count>[,<block_repeat_count>]]
// '#' as the first character makes a comment; the line is cut at its first
// CR or LF; fields are not trimmed; missing counts come from the
// configuration as loaded, present ones by atoi, unclamped.
#pragma once

#include <string>

#include "config/build_config.h"
#include "dataset/dataset_files.h"

namespace sigprep {

// What one list line asks for: the recording (a view into the line) and its
// two repeat counts.
struct ListEntry {
  char* path = nullptr;
  int file_repeat_count = 0;
  int block_repeat_count = 0;
};

// The list-line rule alone: cuts `line` in place and returns 0 with `entry`
// filled when it names a recording, or -1 (entry untouched) for a comment or
// an empty line.  Missing counts are `config`'s.
int parse_list_line(char* line, const BuildConfig& config, ListEntry* entry);

// Handles one list line (as read; it is cut in place): windows the recording
// it names into `state`.  Comments and empty lines do nothing.
void process_list_line(DatasetState& state, char* line, int label_mode);

class Prefetcher;

// Announces the recordings of the list file `list_path` to `prefetcher`, in
// the order a build takes them (the read-ahead of list builds).
void announce_listed_recordings(Prefetcher& prefetcher, const BuildConfig& config,
                                const std::string& list_path);

// Builds the dataset beside `lst_file` from its "lst" file.  Returns 0 when
// the dataset was opened and every write to it succeeded, whatever became of
// single recordings; -1 otherwise.
int build_from_list(const BuildConfig& config, const std::string& lst_file, int label_mode);

}  // namespace sigprep
