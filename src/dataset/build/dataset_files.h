// The open dataset of one build: DatasetState owns the four streams of its
// files (named and laid out as dataset_format.h tells), and nothing else.
// What the windowing reads lies in its WindowingPlan (windowing.h); what a
// build searches with in SearchSettings (search_build.h); the progress of
// one recording in RecordingProgress (recording_writer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/build_config.h"
#include "dataset/format/dataset_format.h"
#include "util/block_writer.h"
#include "util/file_handle.h"

namespace sigprep {

struct DatasetState {
  // The window and label files take every row window_size / window_shift
  // times: they are written in large blocks.
  FileHandle lst_fp, xyl_fp;
  BlockWriter xtr_writer, ytr_writer;
  std::string lst_path, xtr_path, ytr_path, xyl_path;  // for messages
  // Whether each stream was opened for writing: only those are checked and
  // reported when closed.
  bool lst_writable = false, xtr_writable = false, ytr_writable = false, xyl_writable = false;
  // Set when any write to the dataset failed; the build then still goes on
  // with its other recordings but reports failure at its end.
  bool write_failed = false;
  // Files whose opening waits for the build's first recording read, by
  // their modes (lst, xtr, ytr, xyl; nullptr: opened or not asked for), and
  // the base path they are opened from.
  const char* deferred_modes[kDatasetFileCount] = {};
  std::string base_path;
  // Where the files opened for writing are made when not under base_path:
  // the staged names of a write that commits them as one step (commit.h).
  std::string write_base;
};

// Opens the dataset whose base is `base_path` with the given stream modes
// (nullptr leaves that file closed).  Refuses a file_type other than 1 or 2
// with "sigprep : invalid file_type (%d)\n" before opening anything.  On any
// failure closes what it opened and returns -1; else 0.
int open_dataset(DatasetState& state, const BuildConfig& config, const std::string& base_path,
                 const char* lst_mode, const char* xtr_mode, const char* ytr_mode,
                 const char* xyl_mode, const std::string& write_base = {});

// As open_dataset, except that the files a mode would create or empty
// ("w...") are only checked, without touching them, to be writable (refused
// with the same report as a failed open); they are opened by
// open_deferred_files.  So a build that reads no recording leaves an
// earlier dataset of its name as it was and creates none.
int open_dataset_deferred(DatasetState& state, const BuildConfig& config,
                          const std::string& base_path, const char* lst_mode, const char* xtr_mode,
                          const char* ytr_mode, const char* xyl_mode,
                          const std::string& write_base = {});

// True while files of `state` wait for open_deferred_files.
bool dataset_deferred(const DatasetState& state);

// Opens the files open_dataset_deferred set aside, once the build has a
// recording to write, first removing the dataset's description (it no
// longer describes the files).  Returns 0, or -1 after the report of the
// file that failed (every file closed then).  Nothing waiting: 0.
int open_deferred_files(DatasetState& state);

// Where a build's recordings came from, for the report of a build that read
// none of them.
enum class RecordingSource { kList, kSearch };

// Ends the waiting of a build's files (open_dataset_deferred) once it has
// handed on all its recordings, `recordings` of them.  Files that still
// wait mean that no recording was read: when the build was given some to
// read (`given`: a list that names one, any folder search), it prints
// "sigprep : <lst_file>, no recording read.\n", tells why on standard error
// and returns -1 with every file of the dataset as it was; when it was
// given none, the files are opened now, an empty dataset.  Returns 0
// otherwise, and -1 when the files fail to open.
int end_unread_build(DatasetState& state, const std::string& lst_file, bool given,
                     RecordingSource source, std::int64_t recordings);

// Opens one file of the dataset: `base_path` with `extension`.  `path` (may be
// null) receives the file's name.  A folder is refused.  Returns 0 or -1.
int open_dataset_file(const std::string& base_path, const char* extension, const char* mode,
                      FileHandle* fp, std::string* path);

// Closes whatever is open; safe to call twice.  A stream that was written
// and fails to close (data lost, e.g. a full disk) is reported with
// "sigprep : %s, not written.\n" and gives -1.
int close_dataset(DatasetState& state);

}  // namespace sigprep
