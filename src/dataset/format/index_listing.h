// Reading a dataset back: "-p" prints the index ("xyl" file) as an aligned
// table, one row per recording; "-y" is accepted and does nothing.
#pragma once

#include <string>

#include "config/build_config.h"

namespace sigprep {

// Prints the index beside `lst_file` (its extension replaced by "xyl"; the
// list itself is never opened): for every index line with at least four
// fields, the first four as "%40s, %4s, %10s, %8s\n" (path, windows, xtr
// offset, ytr offset).  Shorter lines are skipped.  Returns 0, or -1 with
// "sigprep : %s, not opened.\n" naming the index when it cannot be read.
int print_index(const BuildConfig& config, const std::string& lst_file);

// The listing of one index line (as read; it is cut in place): sets
// `*listing` to its row, line end included, and returns 0; returns -1 and
// leaves `*listing` untouched for a line of fewer than four fields.
int format_index_line(char* line, std::string* listing);

// Accepted for compatibility with existing scripts; reads, writes and prints
// nothing.  Returns 0.
int accept_y_option(const BuildConfig& config, const std::string& lst_file);

}  // namespace sigprep
