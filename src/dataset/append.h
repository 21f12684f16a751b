// Appending new recordings to a copy of an existing dataset ("-a", "-a0",
// "-a1").
//
// The new list `lst_file` is first moved aside to "<lst_file>.tmp"; the four
// files of the existing dataset named by `org_lst_file` (any of its names)
// are copied onto the four names of `lst_file`'s dataset; then every line of
// the new list is appended to the combined list and windowed into the copy,
// exactly as a list build handles it.  The existing dataset is only read.
// An interrupted run leaves the new list under "<lst_file>.tmp".
#pragma once

#include <string>

#include "config/build_config.h"
#include "dataset/label_mode.h"

namespace sigprep {

// Runs the append.  Returns 0 when the new list was worked through and every
// write to the target dataset succeeded; -1 (with a message) when the two
// names reach the same dataset, a source file cannot be read, the new list
// cannot be moved aside or opened, a copy or the target dataset fails.  The
// same dataset and unreadable sources are refused before the list is moved.
int append_to_dataset(const BuildConfig& config, const std::string& lst_file,
                      const std::string& org_lst_file, LabelMode label_mode);

// Copies `source` byte for byte onto `target`, creating or emptying it.
// Returns 0, or -1 when the source cannot be read, the target cannot be
// written, or both names reach the same file (the target is then not
// touched).
int copy_file(const std::string& source, const std::string& target);

// Moves `from` to `to`, never replacing an existing `to`.  Returns 0 or -1.
int move_file(const std::string& from, const std::string& to);

// Removes the file `name` (never a folder).  Returns 0 or -1.
int delete_file(const std::string& name);

}  // namespace sigprep
