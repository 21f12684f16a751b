// Finding the files a command works on: a folder, or a whole folder tree,
// searched for names that match a file selector ('*' any run of characters,
// '?' exactly one, letters compared without regard to ASCII case).
//
// Entries are taken in a stable order (see list_folder), read once when a
// folder is opened, so files created during a walk are never visited.
// Recursive with a selector: all selected files of a folder first, then every
// sub-folder, whatever its name, depth first.  Otherwise one pass: files
// visited, sub-folders entered at their place in the listing when recursive
// (so files and folders interleave) and skipped when not.
#pragma once

#include <string>

#include "platform/platform.h"

namespace sigprep {

// Called for every selected file with its path (folder + '/' + name), its
// bare name and the caller's pointer.  The path is valid only for the call.
// Returns 0 or -1; the walker ignores it.
using FileVisitor = int (*)(const std::string& full_path, const std::string& file_name,
                            void* user_data);

// True when `name` matches `selector` as a whole; a null selector matches
// every name.
bool selector_matches(const char* selector, const std::string& name);

// Walks `folder` (used exactly as given).  Returns false only when `visitor`
// is null (nothing is enumerated); true otherwise, also when the folder does
// not exist or nothing matched.  A sub-folder that is the same folder on disk
// as `excluded_folder` (when given) is never entered, so a command whose
// output folder lies inside its input tree never reads its own output.
// `*excluded_folder` is read each time a sub-folder is about to be entered,
// so a caller whose output folder comes into being during the walk may fill
// it in then.
bool walk_directory(const std::string& folder, const char* file_selector, bool recursive,
                    FileVisitor visitor, void* user_data, const FileId* excluded_folder = nullptr);

}  // namespace sigprep
