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
#include "dataset/format/build_result.h"
#include "dataset/build/windowing.h"
#include "dataset/format/dataset_description.h"
#include "dataset/labels/label_mode.h"

namespace sigprep {

// Runs the append of the dataset `org_lst_file`, whose description `source`
// holds (prepare_append_description, which also refused two names of one
// dataset).  Returns 0 when the new list was worked through and every write
// to the target dataset succeeded; -1 (with a message on standard output and
// one on standard error) when a source file cannot be read, the settings do not
// fit the source, the new list cannot be moved aside or opened, a copy or
// the target dataset fails.  Everything up to the move is refused with every
// file as it was; once the new list is set aside the target's description is
// removed, as it no longer describes the files.
// `*result` tells what the append added (the configured counts as loaded:
// lines without counts take them).  Every recording is windowed by `plan`.
// The combined dataset is written under `write_base` (the staged names of a
// DatasetWrite, commit.h); the new list and the source are only read.
int append_to_dataset(const WindowingPlan& plan, const std::string& lst_file,
                      const std::string& org_lst_file, const AppendSource& source,
                      LabelMode label_mode, BuildResult* result,
                      const std::string& write_base);

// An append of an earlier version set the new list aside as
// "<lst_file>.tmp" and, stopped, left it there: what it holds is the user's,
// so the append is refused until it is moved back or away.  Returns 0 or -1.
int refuse_left_over_list(const std::string& lst_file);

}  // namespace sigprep
