#include "resample/resample.h"

#include "resample/decimate.h"
#include "util/dir_walk.h"

namespace sigprep {

namespace {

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

ResampleInfo make_info(const std::string& src_dir, const std::string& dst_dir,
                       std::int32_t read_lines, std::int32_t resample_index) {
  ResampleInfo info;
  info.src_dir = src_dir;
  info.dst_dir = dst_dir;
  info.read_lines = read_lines;
  info.resample_index = resample_index;
  info.result = -1;
  return info;
}

}  // namespace

int resample_found_file(const std::string& full_path, const std::string& file_name,
                        void* user_data) {
  ResampleInfo& info = *static_cast<ResampleInfo*>(user_data);
  if (index_refused(info)) return info.result = -1;
  const std::string output = output_path(info.dst_dir, file_name);
  make_destination_folder(info.dst_dir);
  info.result = decimate_lines(full_path, output, info.read_lines, info.resample_index);
  return info.result;
}

int resample_found_file_mirrored(const std::string& full_path, const std::string& file_name,
                                 void* user_data) {
  ResampleInfo& info = *static_cast<ResampleInfo*>(user_data);
  if (index_refused(info)) return info.result = -1;

  // The walker forms every path below src_dir by appending '/' and a name to
  // src_dir exactly as typed, so lengths alone find the file's folder and its
  // sub-folder path below src_dir.
  if (full_path.size() < info.src_dir.size() + 1 + file_name.size()) return info.result = -1;
  const std::size_t folder_length = full_path.size() - file_name.size() - 1;
  std::string output_folder = info.dst_dir;
  if (folder_length != info.src_dir.size()) {
    const std::size_t below = info.src_dir.size() + 1;
    output_folder += kPathSeparator;
    output_folder.append(full_path, below, folder_length - below);
  }

  if (output_folder.size() == info.dst_dir.size()) {
    make_destination_folder(output_folder);
  } else {
    make_folder_chain(output_folder);
  }
  if (!info.dst_folder_known && file_identity(info.dst_dir, &info.dst_folder) == 0) {
    info.dst_folder_known = true;
  }
  info.result = decimate_lines(full_path, output_path(output_folder, file_name), info.read_lines,
                               info.resample_index);
  return info.result;
}

int resample_folder(const BuildConfig& /*config*/, const std::string& src_dir,
                    const std::string& file_selector, const std::string& dst_dir,
                    std::int32_t read_lines, std::int32_t resample_index) {
  ResampleInfo info = make_info(src_dir, dst_dir, read_lines, resample_index);
  // A flat walk enters no sub-folder, and the listing of src_dir is taken
  // before the first output is written, so outputs written into src_dir are
  // never selected again.
  walk_folder(src_dir, file_selector.c_str(), false,
              [&info](const std::string& path, const std::string& name) {
                resample_found_file(path, name, &info);
              });
  return info.result == 0 ? 0 : -1;
}

int resample_tree(const BuildConfig& /*config*/, const std::string& src_dir,
                  const std::string& file_selector, const std::string& dst_dir,
                  std::int32_t read_lines, std::int32_t resample_index) {
  ResampleInfo info = make_info(src_dir, dst_dir, read_lines, resample_index);
  if (file_identity(dst_dir, &info.dst_folder) == 0) {
    info.dst_folder_known = true;
  } else if (file_identity(src_dir, &info.dst_folder) != 0) {
    // No src_dir: nothing will be visited, so nothing will be created.
    info.dst_folder = FileId{};
  }
  // Until dst_dir exists, the placeholder is src_dir's own identity: a walk
  // never meets its own root as a sub-folder (should a mount loop make it
  // do so, leaving it out is right all the same).
  walk_folder(
      src_dir, file_selector.c_str(), true,
      [&info](const std::string& path, const std::string& name) {
        resample_found_file_mirrored(path, name, &info);
      },
      &info.dst_folder);
  return info.result == 0 ? 0 : -1;
}

}  // namespace sigprep
