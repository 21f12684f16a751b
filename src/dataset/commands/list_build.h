// Building a dataset from a list file ("-l", "-l0", "-l1"), and handing a
// list line's recording to a build, which appending shares.  The list line
// itself is read by parse_list_line (dataset_format.h).
#pragma once

#include <string>

#include "config/build_config.h"
#include "dataset/format/build_result.h"
#include "dataset/build/windowing.h"
#include "dataset/format/dataset_format.h"
#include "dataset/labels/label_mode.h"

namespace sigprep {

class BuildPipeline;

// Hands the recording of `entry`, with its counts and `label_mode`, to the
// build's pipeline.
void add_list_entry(BuildPipeline& pipeline, const ListEntry& entry, LabelMode label_mode);

// Handles one list line (as read; it is cut in place): hands the recording it
// names, with its counts and `label_mode`, to the build's pipeline.  Comments
// and empty lines do nothing.
void add_list_line(BuildPipeline& pipeline, const BuildConfig& config, char* line, LabelMode label_mode);

// Builds the dataset beside `lst_file` from its "lst" file, every recording
// windowed by `plan`, telling in `*result` what it did (the configured
// counts as loaded: lines without counts take them).  Returns 0 when the
// dataset was opened and every write to it succeeded, whatever became of
// single recordings; -1 otherwise.  `write_base`, when given, is where the
// files are written (the staged names of a DatasetWrite) instead of beside
// the list.
int build_from_list(const WindowingPlan& plan, const std::string& lst_file, LabelMode label_mode,
                    BuildResult* result, const std::string& write_base = {});

}  // namespace sigprep
