// How a dataset changes as one step: a writer takes the dataset's lock,
// writes its new files beside the old ones under staged names, and puts
// them in place only once every one of them is complete, the description
// (.json, which records the files' sizes and counts) last.  Killed at any
// instant, the dataset is the old one or the new one: the next writer (or
// reader) finishes a commit that had begun, or removes staged files that
// never got that far.
//
// Names, for the dataset whose files are "<prefix><ext>" (dataset_format.h):
//   "<folder>/.<name>sigprep-lock"        the lock (never removed)
//   "<folder>/.<name>sigprep-new.<ext>"   the staged files
//   "<folder>/.<name>sigprep-new.commit"  the commit under way: which staged
//                                         files go in place
// where <folder>/<name> is the prefix (its final dot included).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sigprep {

// True when the dataset file `path` is a device (a link to /dev/null, say):
// such a file is written in place, there is nothing to stage or commit.
bool written_in_place(const std::string& path);

// The base a writer writes its staged files under: dataset_file_name of it
// gives each staged file.
std::string staged_base(const std::string& base);
// The dataset's lock file and its commit record under way.
std::string dataset_lock_path(const std::string& base);
std::string commit_marker_path(const std::string& base);

// Whether a writer that finds the dataset locked waits (--wait) or fails at
// once.  For the whole run.
void set_wait_for_dataset_lock(bool wait);

// One writer's change of one dataset.
class DatasetWrite {
 public:
  DatasetWrite() = default;
  ~DatasetWrite();  // not committed: the staged files are removed
  DatasetWrite(const DatasetWrite&) = delete;
  DatasetWrite& operator=(const DatasetWrite&) = delete;

  // Takes the dataset's lock (or fails: "<name>: in use by another build
  // (pid N)"), then finishes or removes what an interrupted writer left.
  // `writes_list`: the writer makes the dataset's list too (a search build,
  // an append), not only reads it (a list build).  Returns 0, or -1 after
  // the report.
  int begin(const std::string& base, bool writes_list);

  // The base to write the staged files under.
  const std::string& staged() const { return staged_; }

  // The names a folder search must never take for recordings: the lock and
  // the staged files.
  std::vector<std::string> own_names() const;

  // Once every staged file is complete and closed, and the staged
  // description written (describe_build/describe_append on staged()):
  // records the files' sizes and counts in the description and puts the
  // files in place.  Returns 0, or -1 after the report (the old dataset
  // then stands, or the commit is finished by the next run).
  int commit();

 private:
  void abandon();
  std::string base_, staged_;
  FileLock lock_;
  bool writes_list_ = false;
  bool active_ = false;
};

// What a commit records about the files (the .json's "files", "windows"
// and "recordings"); -1 for a size not recorded (a list the build only
// read).
struct FileRecord {
  std::int64_t sizes[4] = {-1, -1, -1, -1};  // lst, xtr, ytr, xyl
  std::int64_t windows = 0;
  std::int64_t recordings = 0;
};

// Before a command reads the dataset `base`: waits out a commit under way,
// finishes one a dead writer left, and compares the files with what the
// description records.  A dataset written before descriptions recorded
// their files (or without a description) is read as before, with a warning.
// `source_lock` (may be null) receives a shared lock on the dataset, held
// by the caller while it reads (an append's source); a writer holding it
// fails it ("in use") unless waiting was asked for.  Returns 0, or -1 after
// the report of what does not match and what to do.
// `warn_undescribed`: a dataset without a description is told (an append
// records its windows as an unknown part instead).
int check_dataset_for_reading(const std::string& base, FileLock* source_lock,
                              bool warn_undescribed = true);

}  // namespace sigprep
