/*
 * Opens and closes the four files of a dataset (lst, xtr, ytr, xyl) named by swapping the
 * extension of one base path. open_dataset picks the row parser from file_type, then opens each
 * file whose mode is given, in a fixed order, noting its path and whether its mode writes; any
 * failure closes what was already opened. close_dataset closes them in the same order, tells of a
 * failed close only for files opened for writing, and marks the state's write_failed when any such
 * close failed.
 */
#include "dataset/dataset_files.h"

#include <cerrno>
#include <cstring>

#include "dataset/input_check.h"
#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/say.h"
#include "util/text.h"

namespace sigprep {

namespace {

// For example "r" does not write, while "r+", "a" and "wb+" do.
bool mode_writes(const char* mode) {
  return mode[0] == 'w' || mode[0] == 'a' || std::strchr(mode, '+') != nullptr;
}

}  // namespace

int open_dataset_file(const std::string& base_path, const char* extension, const char* mode,
                      FileHandle* fp, std::string* path) {
  std::string file_path = replace_extension(base_path, extension);
  fp->reset(std::fopen(file_path.c_str(), mode));
  // The path is handed back even when the open fails, so the caller can name the file.
  if (path != nullptr) *path = std::move(file_path);
  if (!*fp) return -1;
  // A folder opens for reading on this platform, but holds no list.
  FileInfo info;
  // When the file's kind cannot be read, the open still counts as a success.
  if (file_info(fp->get(), &info) == 0 && info.kind == FileKind::folder) {
    fp->reset();
    return -1;
  }
  return 0;
}

int open_dataset(DatasetState& state, const BuildConfig& config, const std::string& base_path,
                 const char* lst_mode, const char* xtr_mode, const char* ytr_mode,
                 const char* xyl_mode) {
  // Files of an earlier open of the same state are closed before the state is reset.
  close_dataset(state);
  state = DatasetState{};
  state.config = &config;

  // Any value other than 1 or 2 fails before a single file is opened.
  if (config.file_type == 1) {
    state.parse_row = parse_row_scaled_int;
  } else if (config.file_type == 2) {
    state.parse_row = parse_row_float;
  } else {
    say("invalid file_type (%d)\n", config.file_type);
    report_error("file type", "FILE_TYPE %d is neither 1 nor 2: set it in sigprep.cnf; %s is not built",
                 config.file_type, replace_extension(base_path, "lst").c_str());
    return -1;
  }

  check_dataset_name(base_path, replace_extension(base_path, "lst"));

  // In this order, so that a list that cannot be read leaves the other
  // files untouched.
  struct {
    const char* extension;
    const char* mode;
    FileHandle* text;     // the text files
    BlockWriter* binary;  // the window and label files
    std::string* path;
    bool* writable;
  } files[] = {
      {"lst", lst_mode, &state.lst_fp, nullptr, &state.lst_path, &state.lst_writable},
      {"xtr", xtr_mode, nullptr, &state.xtr_writer, &state.xtr_path, &state.xtr_writable},
      {"ytr", ytr_mode, nullptr, &state.ytr_writer, &state.ytr_path, &state.ytr_writable},
      {"xyl", xyl_mode, &state.xyl_fp, nullptr, &state.xyl_path, &state.xyl_writable},
  };
  for (const auto& file : files) {
    // A file without a mode is skipped: its handle stays closed and its path empty.
    if (file.mode == nullptr) continue;
    int opened;
    if (file.text != nullptr) {
      opened = open_dataset_file(base_path, file.extension, file.mode, file.text, file.path);
    } else {
      *file.path = replace_extension(base_path, file.extension);
      opened = file.binary->open(*file.path, file.mode);
    }
    if (opened != 0) {
      report_dataset_file_not_opened(*file.path, file.mode, errno);
      close_dataset(state);
      return -1;
    }
    *file.writable = mode_writes(file.mode);
  }
  return 0;
}

int close_dataset(DatasetState& state) {
  int result = 0;
  auto not_written = [&result](const std::string& path, int error) {
    say("%s, not written.\n", path.c_str());
    report_dataset_file_not_written(path, error, nullptr);
    result = -1;
  };
  auto close_one = [&not_written](FileHandle& fp, const std::string& path, bool& writable) {
    if (!fp) return;
    // A write that failed earlier left no reason behind; a failed close does.
    errno = 0;
    // A failed close of a file opened only for reading is silent.
    if (close_file_checked(fp) != 0 && writable) not_written(path, errno);
    writable = false;
  };
  auto close_binary = [&not_written](BlockWriter& out, const std::string& path, bool& writable) {
    if (!out) return;
    if (out.close() != 0 && writable) not_written(path, out.error_number());
    writable = false;
  };
  close_one(state.lst_fp, state.lst_path, state.lst_writable);
  close_binary(state.xtr_writer, state.xtr_path, state.xtr_writable);
  close_binary(state.ytr_writer, state.ytr_path, state.ytr_writable);
  close_one(state.xyl_fp, state.xyl_path, state.xyl_writable);
  // Only set here, never cleared; open_dataset clears it by resetting the state.
  if (result != 0) state.write_failed = true;
  return result;
}

}  // namespace sigprep
