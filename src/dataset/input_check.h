// Errors and warnings about the inputs a build is pointed at: lists, search
// lists and search folders that are not there, searches that find nothing,
// dataset files that cannot be opened.  Printed on standard error next to
// the "sigprep : " lines the commands print on standard output.
#pragma once

#include <string>

namespace sigprep {

// A dataset file (`path`, opened with the fopen-style `mode`) failed to
// open; `error` is the OS's error number.  A list opened for reading is
// "not opened", any other file "cannot be written".
void report_dataset_file_not_opened(const std::string& path, const char* mode, int error);

// A list or search list (`what`) at `path` could not be opened.
void report_list_not_opened(const char* what, const std::string& path, int error);

// Warns unless `folder` (as the user typed it: `typed`) is an existing
// folder; returns whether it is.
bool check_search_folder(const std::string& folder, const std::string& typed);

// Warns that no file in `folder` or below matched `selector`.
void report_no_match(const std::string& folder, const char* selector);

}  // namespace sigprep
