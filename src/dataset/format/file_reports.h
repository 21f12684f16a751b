// Errors and warnings about the files the builds, the append and the index
// listing are pointed at: lists, search lists and indexes that are not there
// or hold no index line, dataset files that cannot be opened or written, a
// build that read no recording, the two datasets of an append that are one,
// dataset names that lose their file name.  Printed on standard error next
// to the "sigprep : " lines the commands print on standard output.  (A count
// written beyond an int is told by util/count_warning, which the command
// line's checks share; a search that finds nothing by the folder build.)
#pragma once

#include <cstdint>
#include <string>

namespace sigprep {

// A dataset file (`path`, opened with the fopen-style `mode`) failed to
// open; `error` is the OS's error number.  A list opened for reading is
// "not opened", any other file "cannot be written".
void report_dataset_file_not_opened(const std::string& path, const char* mode, int error);

// A dataset file (`path`) did not take what was written to it; `error` is
// the OS's error number (0 when it gave none).  `recording`, when given, is
// the recording the build leaves out for it; otherwise the file failed as
// it was closed, and the dataset is incomplete.
void report_dataset_file_not_written(const std::string& path, int error,
                                     const std::string* recording);

// A build of `lst_file` read none of its recordings (`recordings` of them
// listed, `from_list`, or found by its searches): says why, and that the
// dataset's files were left as they were.
void report_no_recording_read(const std::string& lst_file, bool from_list, std::int64_t recordings);

// `not_index` of the `lines` lines of the index `path` held no record
// (fewer than 4 fields) and were not listed; nothing when none.
void report_no_index_lines(const std::string& path, long long not_index, long long lines);

// A list, search list or index (`what`) at `path` could not be opened.
void report_list_not_opened(const char* what, const std::string& path, int error);

// Warns when the dataset name `name` has its last dot in its folder part, so
// that the dataset's files, named from that dot, lose the file name
// (`example` is one of them, e.g. its list).  Each name is told once a run.
void check_dataset_name(const std::string& name, const std::string& example);

// The new dataset `lst_file` of an append and the existing one
// `org_lst_file` reach one file, `target` and `source` being its two names
// (one path once made absolute, or a link, when the two files are named).
void report_same_dataset(const std::string& lst_file, const std::string& org_lst_file,
                         const std::string& target, const std::string& source);

}  // namespace sigprep
