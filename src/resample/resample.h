// The resample commands: every selected text file of a folder (-s) or of a
// whole folder tree (-s2) is thinned (see decimate_lines) into a destination
// folder, under its own name with "_resample" before the extension.  -s
// writes every output straight into `destination_folder`; -s2 writes each into the
// sub-folder of `destination_folder` that mirrors the file's sub-folder of `source_folder`.
// They print nothing on standard output; a source folder that is not there,
// a file that cannot be thinned, a refused index and a search that selects
// nothing fail the command and are told on standard error as errors.
#pragma once

#include <cstdint>
#include <string>

#include "config/build_config.h"

namespace sigprep {

// -s: thins the selected files of `source_folder` itself (sub-folders are not
// looked into) into `destination_folder`, which is created when missing (its parents
// are not).  Returns 0 when every file visited was thinned, -1 when any
// failed (the walk still visits every file), no file was selected or
// `source_folder` is missing or no folder.  A file
// that this run wrote is never selected.  `config` is not read.
int resample_folder(const BuildConfig& config, const std::string& source_folder,
                    const std::string& file_selector, const std::string& destination_folder,
                    std::int32_t read_lines, std::int32_t resample_index);

// -s2: thins the selected files of the whole tree below `source_folder`, each into
// the mirrored sub-folder of `destination_folder` (created with all its parents for a
// file in a sub-folder; `destination_folder` alone for a file of `source_folder` itself).
// Never walks into `destination_folder` when it lies inside `source_folder`.  Same result as
// resample_folder.
int resample_tree(const BuildConfig& config, const std::string& source_folder,
                  const std::string& file_selector, const std::string& destination_folder,
                  std::int32_t read_lines, std::int32_t resample_index);

}  // namespace sigprep
