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
#include <vector>

#include "config/build_config.h"
#include "platform/platform.h"

namespace sigprep {

// What a resample command lends to its visitor for the length of one walk.
struct ResampleInfo {
  std::string source_folder;  // the folder searched, as typed
  std::string destination_folder;  // the destination folder, as typed
  std::int32_t read_lines = 1;
  std::int32_t resample_index = 0;
  std::int32_t result = -1;  // outcome of the last file visited; -1 before the first
  int files_failed = 0;      // files visited that could not be thinned
  // The outputs written so far: a file the walk meets later that is one of
  // them (an output written into the searched folder under the name of a
  // file listed before the run) is not thinned again.
  std::vector<FileId> outputs;
  // -s2 keeps the walk out of `destination_folder` when it lies inside `source_folder`.  The
  // walker reads `dst_folder` each time it is about to enter a sub-folder, so
  // a `destination_folder` that only comes into being during the walk is excluded from
  // the moment the visitor creates it.  Until then it holds an identity that
  // no sub-folder of the walk can have.
  FileId dst_folder;
  bool dst_folder_known = false;
};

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

// What -s and -s2 do with each file the walk finds: `user_data` is the ResampleInfo.
// Each stores its outcome in `result` and returns it: 0 when the file was
// thinned (or passed over as an output of this run), -1 otherwise, counted
// in `files_failed`.  A `resample_index` greater than `read_lines` fails
// the file before anything is created; an existing output that is the file
// itself on disk (a link to it) fails it with both left untouched.
int resample_found_file(const std::string& full_path, const std::string& file_name,
                        void* user_data);
int resample_found_file_mirrored(const std::string& full_path, const std::string& file_name,
                                 void* user_data);

}  // namespace sigprep
