/*
 * Opens and closes the four files of a dataset, keeping them in one DatasetState: text streams for
 * the list and index, block writers for the window and label files. open_dataset and
 * open_dataset_deferred reset the state, refuse unusable settings, then open the files list first.
 * When deferred, files a mode would create or empty are only checked, and their modes wait for
 * open_deferred_files or end_unread_build. Writes may go to staged names under write_base, but
 * messages always use the name under base_path. close_dataset reports only streams opened for
 * writing and sets write_failed.
 */
#include "dataset/build/dataset_files.h"

#include <cerrno>
#include <cstring>

#include "config/column_map.h"
#include "dataset/format/commit.h"
#include "dataset/format/dataset_description.h"
#include "dataset/format/dataset_format.h"
#include "dataset/format/file_reports.h"
#include "dataset/recording/row_parser.h"
#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/say.h"

namespace sigprep {

namespace {

// Any mode that begins with w or a, or holds a +, can write: r is read-only, while r+ and wb+ both
// write.
bool mode_writes(const char* mode) {
  return mode[0] == 'w' || mode[0] == 'a' || std::strchr(mode, '+') != nullptr;
}

}  // namespace

int open_dataset_file(const std::string& base_path, const char* extension, const char* mode,
                      FileHandle* fp, std::string* path) {
  std::string file_path = dataset_file_name(base_path, extension);
  fp->reset(std::fopen(file_path.c_str(), mode));
  // The name is handed out even when the open fails, so the caller can report it.
  if (path != nullptr) *path = std::move(file_path);
  if (!*fp) return -1;
  // A folder opens for reading on this platform, but holds no list.
  FileInfo info;
  // Only a confirmed folder is refused; when file_info itself fails, the stream is kept as opened.
  if (file_info(fp->get(), &info) == 0 && info.kind == FileKind::folder) {
    fp->reset();
    return -1;
  }
  return 0;
}

namespace {

// Opens file `index` (kDatasetExtensions order) of `state`'s dataset with `mode`.
// Returns 0, or -1 after its report.
int open_file_of(DatasetState& state, int index, const char* mode) {
  // The four tables follow kDatasetExtensions order (lst, xtr, ytr, xyl), and each index has
  // exactly one of a text stream or a block writer.
  FileHandle* const text[kDatasetFileCount] = {&state.lst_fp, nullptr, nullptr, &state.xyl_fp};
  BlockWriter* const binary[kDatasetFileCount] = {nullptr, &state.xtr_writer, &state.ytr_writer,
                                                  nullptr};
  std::string* const path[kDatasetFileCount] = {&state.lst_path, &state.xtr_path, &state.ytr_path,
                                                &state.xyl_path};
  bool* const writable[kDatasetFileCount] = {&state.lst_writable, &state.xtr_writable,
                                             &state.ytr_writable, &state.xyl_writable};
  // A writing open goes to the staged base only when one was given and the file is not written in
  // place; reads and in-place files use base_path.
  const std::string& base =
      mode_writes(mode) && !state.write_base.empty() &&
              !written_in_place(dataset_file_name(state.base_path, kDatasetExtensions[index]))
          ? state.write_base
          : state.base_path;
  int opened;
  if (text[index] != nullptr) {
    opened = open_dataset_file(base, kDatasetExtensions[index], mode, text[index],
                               path[index]);
  } else {
    *path[index] = dataset_file_name(base, kDatasetExtensions[index]);
    opened = binary[index]->open(*path[index], mode);
  }
  // Messages name the file as the dataset has it, staged or not.
  const int error = errno;
  *path[index] = dataset_file_name(state.base_path, kDatasetExtensions[index]);
  // The error was taken from errno right after the open, before the name was rebuilt, so the
  // report gives the open's own cause.
  if (opened != 0) {
    report_dataset_file_not_opened(*path[index], mode, error);
    return -1;
  }
  *writable[index] = mode_writes(mode);
  return 0;
}

int open_dataset_files(DatasetState& state, const BuildConfig& config, const std::string& base_path,
                       const char* const (&modes)[kDatasetFileCount], bool defer,
                       const std::string& write_base) {
  // Any dataset still open in the state is closed and the state cleared first, so one state can
  // serve several builds in turn.
  close_dataset(state);
  state = DatasetState{};
  state.base_path = base_path;
  state.write_base = write_base;

  // No recording could be read: refused before anything is opened.
  if (const std::string refusal = settings_refusal(config); !refusal.empty()) {
    // Only a file_type outside 1 to 3 prints on standard output. Other refusals, such as file_type
    // 3 without columns, reach the error report alone.
    if (config.file_type < 1 || config.file_type > 3) say("invalid file_type (%d)\n", config.file_type);
    report_error("settings", "%s; %s is not built", refusal.c_str(),
                 dataset_file_name(base_path, kListExtension).c_str());
    return -1;
  }

  // A base whose name is lost to the extension rule is told here, but the build is not refused.
  check_dataset_name(base_path, dataset_file_name(base_path, kListExtension));

  // In this order, so that a list that cannot be read leaves the other
  // files untouched.
  for (int i = 0; i < kDatasetFileCount; ++i) {
    const char* mode = modes[i];
    if (mode == nullptr) continue;
    // Only modes beginning with w are set aside; read and append modes are opened at once, even
    // when deferring.
    if (defer && mode[0] == 'w') {
      // The file itself must take the new one (no folder in its place), and
      // its staged name must be writable.
      const std::string path = dataset_file_name(base_path, kDatasetExtensions[i]);
      const std::string staged = dataset_file_name(write_base, kDatasetExtensions[i]);
      const bool staging = !write_base.empty() && !written_in_place(path);
      int error = 0;
      // A failure on the staged name is still reported under the dataset's own name, with that
      // check's error number.
      if (may_write_file(path, &error) != 0 ||
          (staging && may_write_file(staged, &error) != 0)) {
        report_dataset_file_not_opened(path, mode, error);
        close_dataset(state);
        return -1;
      }
      state.deferred_modes[i] = mode;
      continue;
    }
    // A failure after earlier files opened closes them again, but files already created stay on
    // disk.
    if (open_file_of(state, i, mode) != 0) {
      close_dataset(state);
      return -1;
    }
  }
  return 0;
}

}  // namespace

int open_dataset(DatasetState& state, const BuildConfig& config, const std::string& base_path,
                 const char* lst_mode, const char* xtr_mode, const char* ytr_mode,
                 const char* xyl_mode, const std::string& write_base) {
  const char* const modes[kDatasetFileCount] = {lst_mode, xtr_mode, ytr_mode, xyl_mode};
  return open_dataset_files(state, config, base_path, modes, false, write_base);
}

int open_dataset_deferred(DatasetState& state, const BuildConfig& config,
                          const std::string& base_path, const char* lst_mode, const char* xtr_mode,
                          const char* ytr_mode, const char* xyl_mode,
                          const std::string& write_base) {
  const char* const modes[kDatasetFileCount] = {lst_mode, xtr_mode, ytr_mode, xyl_mode};
  return open_dataset_files(state, config, base_path, modes, true, write_base);
}

bool dataset_deferred(const DatasetState& state) {
  for (const char* mode : state.deferred_modes)
    if (mode != nullptr) return true;
  return false;
}

int open_deferred_files(DatasetState& state) {
  // With nothing deferred this returns 0, so a second call after the files have opened does
  // nothing.
  if (!dataset_deferred(state)) return 0;
  // Staged files replace the old ones only with a description of their own.
  if (state.write_base.empty()) forget_description(state.base_path);
  for (int i = 0; i < kDatasetFileCount; ++i) {
    const char* mode = state.deferred_modes[i];
    // Each mode is cleared before its open, and on failure the rest are cleared too, so
    // dataset_deferred is false whatever the outcome.
    state.deferred_modes[i] = nullptr;
    if (mode != nullptr && open_file_of(state, i, mode) != 0) {
      for (const char*& rest : state.deferred_modes) rest = nullptr;
      close_dataset(state);
      // write_failed is set here directly, because close_dataset marks it only when a written
      // stream fails to close.
      state.write_failed = true;
      return -1;
    }
  }
  return 0;
}

int end_unread_build(DatasetState& state, const std::string& lst_file, bool given,
                     RecordingSource source, std::int64_t recordings) {
  // Nothing waiting means the files were opened already or never deferred, so 0 is returned.
  if (!dataset_deferred(state)) return 0;
  if (!given) return open_deferred_files(state);
  say("%s, no recording read.\n", lst_file.c_str());
  report_no_recording_read(lst_file, source == RecordingSource::kList, recordings);
  // Dropping the waiting modes means the old dataset files are never opened or emptied; any stream
  // already open is left for close_dataset.
  for (const char*& mode : state.deferred_modes) mode = nullptr;
  return -1;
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
    if (close_file_checked(fp) != 0 && writable) not_written(path, errno);
    // Clearing writable, together with the closed handle, lets a second close_dataset return 0
    // without reporting again.
    writable = false;
  };
  auto close_binary = [&not_written](BlockWriter& out, const std::string& path, bool& writable) {
    if (!out) return;
    if (out.close() != 0 && writable) not_written(path, out.error_number());
    writable = false;
  };
  // Files close in lst, xtr, ytr, xyl order, which is also the order of their not-written
  // messages.
  close_one(state.lst_fp, state.lst_path, state.lst_writable);
  close_binary(state.xtr_writer, state.xtr_path, state.xtr_writable);
  close_binary(state.ytr_writer, state.ytr_path, state.ytr_writable);
  close_one(state.xyl_fp, state.xyl_path, state.xyl_writable);
  if (result != 0) state.write_failed = true;
  return result;
}

}  // namespace sigprep
