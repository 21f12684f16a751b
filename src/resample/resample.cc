#include "resample/resample.h"

#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "resample/decimate.h"
#include "util/diagnostics.h"
#include "util/folder_walk.h"

namespace sigprep {

namespace {

// What a resample command keeps for the length of one walk.
struct ResampleInfo {
  DecimateFailure failure;         // why the last file failed
  std::string source_folder;       // the folder searched, as typed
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

// "<folder>/<name>_resample.<ext>", the dot written also for an empty
// extension, so every output name tells which part was the extension.
std::string output_path(const std::string& folder, const std::string& file_name) {
  std::string name, extension;
  split_file_name(file_name, &name, &extension);
  std::string path;
  path.reserve(folder.size() + name.size() + extension.size() + 11);
  path += folder;
  path += kPathSeparator;
  path += name;
  path += "_resample.";
  path += extension;
  return path;
}

// Equal values pass: such an index selects no line, but the file is still
// thinned to its first line.
bool index_refused(const ResampleInfo& info) { return info.resample_index > info.read_lines; }

// A file this run wrote is an output, not a source: passed over.
bool written_by_this_run(const ResampleInfo& info, const std::string& path) {
  if (info.outputs.empty()) return false;
  FileId id;
  if (file_identity(path, &id) != 0) return false;
  for (const FileId& output : info.outputs)
    if (output == id) return true;
  return false;
}

// Why `source` could not be thinned into `output`, as far as can be told
// afterwards.
void report_not_thinned(const ResampleInfo& info, const std::string& source,
                        const std::string& output) {
  if (index_refused(info)) {
    if (info.files_failed == 1)  // once: it refuses every file alike
      report_error("resample index",
                   "resample_index %d is above read_lines %d: no file is thinned; give an index "
                   "from 0 to read_lines - 1",
                   info.resample_index, info.read_lines);
    return;
  }
  int error = 0;
  if (path_kind(source, &error) == PathKind::kMissing) {
    report_error("file not thinned", "%s: not thinned (%s)", source.c_str(),
                 error_text(error).c_str());
    return;
  }
  const std::size_t slash = output.rfind(kPathSeparator);
  const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash);
  switch (path_kind(folder, &error)) {
    case PathKind::kFolder:
      break;
    case PathKind::kMissing:
      if (error == static_cast<int>(std::errc::no_such_file_or_directory)) {
        report_error(
            "file not thinned", "%s: not thinned: the destination folder %s does not exist%s",
            source.c_str(), folder.c_str(),
            folder == info.destination_folder ? " (it is created, but not its parents)" : "");
      } else {  // a file where a folder of its path should be, or no permission
        report_error("file not thinned",
                     "%s: not thinned: the destination folder %s cannot be made or reached (%s)",
                     source.c_str(), folder.c_str(), error_text(error).c_str());
      }
      return;
    default:
      report_error("file not thinned",
                   "%s: not thinned: the destination folder %s exists but is not a folder; remove "
                   "it or choose another destination folder",
                   source.c_str(), folder.c_str());
      return;
  }
  const DecimateFailure& why = info.failure;
  const std::string reason = why.error != 0 ? error_text(why.error) : "reason unknown";
  if (why.reading) {
    report_error("file not thinned", "%s: not thinned: it could not be read (%s)",
                 source.c_str(), reason.c_str());
  } else {
    report_error("file not thinned", "%s: not thinned: %s could not be written (%s)",
                 source.c_str(), output.c_str(), reason.c_str());
  }
}

// An existing output that is the source itself (a symbolic link to it, or a
// second name of it) would be emptied when opened for writing, before the
// source is read: the file is failed instead, both left as they are.
bool output_is_source(ResampleInfo& info, const std::string& source, const std::string& output) {
  if (!same_file(source, output)) return false;
  info.result = -1;
  ++info.files_failed;
  report_error("output is the source",
               "%s: not thinned: its output %s is the same file on disk (a link to it), and "
               "writing the output would destroy the source; remove the link or choose another "
               "destination folder",
               source.c_str(), output.c_str());
  return true;
}

// Stores the outcome of one file (`source`) and notes its output.
int settle(ResampleInfo& info, int result, const std::string& source, const std::string& output) {
  info.result = result;
  if (result != 0) {
    ++info.files_failed;
    report_not_thinned(info, source, output);
    return result;
  }
  FileId id;
  if (file_identity(output, &id) == 0) info.outputs.push_back(id);
  return result;
}

// Success when at least one file was thinned (result 0 is only ever set by
// one) and none failed.
int outcome(const ResampleInfo& info, const std::string& file_selector, bool tree) {
  if (info.result == -1 && info.files_failed == 0) {
    report_error("no file matched",
                 "no file in %s%s matches '%s'; nothing is thinned: check the selector (quote it "
                 "so that the shell does not expand it)",
                 info.source_folder.c_str(), tree ? " or its sub-folders" : "",
                 file_selector.c_str());
  }
  return info.result == 0 && info.files_failed == 0 ? 0 : -1;
}

// A source folder that is missing or no folder fails the command before
// anything is created; the walk would find nothing in it and tell it as a
// selector that matched nothing.
bool source_folder_found(const std::string& source_folder) {
  return folder_to_walk(source_folder, "source folder", "nothing is thinned", true);
}

ResampleInfo make_info(const std::string& source_folder, const std::string& destination_folder,
                       std::int32_t read_lines, std::int32_t resample_index) {
  ResampleInfo info;
  info.source_folder = source_folder;
  info.destination_folder = destination_folder;
  info.read_lines = read_lines;
  info.resample_index = resample_index;
  info.result = -1;
  return info;
}

// What -s and -s2 do with each file the walk finds.  Each stores its outcome
// in `info.result` and returns it: 0 when the file was thinned (or passed
// over as an output of this run), -1 otherwise, counted in
// `info.files_failed`.  A `resample_index` greater than `read_lines` fails
// the file before anything is created; an existing output that is the file
// itself on disk (a link to it) fails it with both left untouched.
int resample_found_file(ResampleInfo& info, const std::string& full_path,
                        const std::string& file_name) {
  if (written_by_this_run(info, full_path)) return 0;
  const std::string output = output_path(info.destination_folder, file_name);
  if (index_refused(info)) return settle(info, -1, full_path, output);
  make_destination_folder(info.destination_folder);
  if (output_is_source(info, full_path, output)) return -1;
  return settle(info,
                decimate_lines(full_path, output, info.read_lines, info.resample_index,
                               &info.failure),
                full_path, output);
}

int resample_found_file_mirrored(ResampleInfo& info, const std::string& full_path,
                                 const std::string& file_name) {
  if (written_by_this_run(info, full_path)) return 0;
  if (index_refused(info)) return settle(info, -1, full_path, "");

  // The walker forms every path below source_folder by appending '/' and a name to
  // source_folder exactly as typed, so lengths alone find the file's folder and its
  // sub-folder path below source_folder.
  if (full_path.size() < info.source_folder.size() + 1 + file_name.size())
    return settle(info, -1, full_path, "");
  const std::size_t folder_length = full_path.size() - file_name.size() - 1;
  std::string output_folder = info.destination_folder;
  if (folder_length != info.source_folder.size()) {
    const std::size_t below = info.source_folder.size() + 1;
    output_folder += kPathSeparator;
    output_folder.append(full_path, below, folder_length - below);
  }

  if (output_folder.size() == info.destination_folder.size()) {
    make_destination_folder(output_folder);
  } else {
    make_folder_chain(output_folder);
  }
  if (!info.dst_folder_known && file_identity(info.destination_folder, &info.dst_folder) == 0) {
    info.dst_folder_known = true;
  }
  const std::string output = output_path(output_folder, file_name);
  if (output_is_source(info, full_path, output)) return -1;
  return settle(info,
                decimate_lines(full_path, output, info.read_lines, info.resample_index,
                               &info.failure),
                full_path, output);
}

}  // namespace

int resample_folder(const BuildConfig& /*config*/, const std::string& source_folder,
                    const std::string& file_selector, const std::string& destination_folder,
                    std::int32_t read_lines, std::int32_t resample_index) {
  if (!source_folder_found(source_folder)) return -1;
  ResampleInfo info = make_info(source_folder, destination_folder, read_lines, resample_index);
  // A flat walk enters no sub-folder, and the listing of source_folder is taken
  // before the first output is written, so outputs written into source_folder are
  // never selected again.
  walk_folder(source_folder, file_selector.c_str(), false,
              [&info](const std::string& path, const std::string& name) {
                resample_found_file(info, path, name);
              });
  return outcome(info, file_selector, false);
}

int resample_tree(const BuildConfig& /*config*/, const std::string& source_folder,
                  const std::string& file_selector, const std::string& destination_folder,
                  std::int32_t read_lines, std::int32_t resample_index) {
  if (!source_folder_found(source_folder)) return -1;
  ResampleInfo info = make_info(source_folder, destination_folder, read_lines, resample_index);
  if (file_identity(destination_folder, &info.dst_folder) == 0) {
    info.dst_folder_known = true;
  } else if (file_identity(source_folder, &info.dst_folder) != 0) {
    // No source_folder: nothing will be visited, so nothing will be created.
    info.dst_folder = FileId{};
  }
  // Until destination_folder exists, the placeholder is source_folder's own identity: a walk
  // never meets its own root as a sub-folder (should a mount loop make it
  // do so, leaving it out is right all the same).
  walk_folder(
      source_folder, file_selector.c_str(), true,
      [&info](const std::string& path, const std::string& name) {
        resample_found_file_mirrored(info, path, name);
      },
      &info.dst_folder);
  return outcome(info, file_selector, true);
}

}  // namespace sigprep
