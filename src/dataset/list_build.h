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
#include "dataset/label_mode.h"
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

class BuildPipeline;

// Hands the recording of `entry`, with its counts and `label_mode`, to the
// build's pipeline.
void add_list_entry(BuildPipeline& pipeline, const ListEntry& entry, LabelMode label_mode);

// Handles one list line (as read; it is cut in place): hands the recording it
// names, with its counts and `label_mode`, to the build's pipeline.  Comments
// and empty lines do nothing.
void add_list_line(BuildPipeline& pipeline, const BuildConfig& config, char* line, LabelMode label_mode);

// Builds the dataset beside `lst_file` from its "lst" file.  Returns 0 when
// the dataset was opened and every write to it succeeded, whatever became of
// single recordings; -1 otherwise.
int build_from_list(const BuildConfig& config, const std::string& lst_file, LabelMode label_mode);

}  // namespace sigprep
