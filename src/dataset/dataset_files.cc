#include "dataset/dataset_files.h"

#include <sys/stat.h>

#include <cstring>

#include "util/say.h"
#include "util/text.h"

namespace sigprep {

namespace {

// A window of 25 rows is 600 bytes and a recording gives thousands of them:
// a large buffer turns them into few, large writes.
constexpr std::size_t kWindowStreamBufferSize = std::size_t{1} << 20;

bool mode_writes(const char* mode) {
  return mode[0] == 'w' || mode[0] == 'a' || std::strchr(mode, '+') != nullptr;
}

// Gives `fp` a buffer of its own; without one the stream keeps its default.
void give_large_buffer(FileHandle& fp, std::unique_ptr<char[]>& buffer) {
  if (!fp) return;
  buffer.reset(new char[kWindowStreamBufferSize]);
  if (std::setvbuf(fp.get(), buffer.get(), _IOFBF, kWindowStreamBufferSize) != 0) buffer.reset();
}

}  // namespace

int open_dataset_file(const std::string& base_path, const char* extension, const char* mode,
                      FileHandle* fp, std::string* path) {
  std::string file_path = replace_extension(base_path, extension);
  fp->reset(std::fopen(file_path.c_str(), mode));
  if (path != nullptr) *path = std::move(file_path);
  if (!*fp) return -1;
  // A folder opens for reading on this platform, but holds no list.
  struct stat st;
  if (fstat(fileno(fp->get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    fp->reset();
    return -1;
  }
  return 0;
}

int open_dataset(DatasetState& state, const BuildConfig& config, const std::string& base_path,
                 const char* lst_mode, const char* xtr_mode, const char* ytr_mode,
                 const char* xyl_mode) {
  // Streams first: none may outlive the buffer it writes through.
  state.lst_fp.reset();
  state.xtr_fp.reset();
  state.ytr_fp.reset();
  state.xyl_fp.reset();
  state = DatasetState{};
  state.config = &config;

  if (config.file_type == 1) {
    state.parse_row = parse_row_scaled_int;
  } else if (config.file_type == 2) {
    state.parse_row = parse_row_float;
  } else {
    say("invalid file_type (%d)\n", config.file_type);
    return -1;
  }
  state.file_repeat_count = config.file_repeat_count > 0 ? config.file_repeat_count : 1;
  state.block_repeat_count = config.block_repeat_count > 0 ? config.block_repeat_count : 1;

  struct {
    const char* extension;
    const char* mode;
    FileHandle* fp;
    std::string* path;
    bool* writable;
  } files[] = {
      {"lst", lst_mode, &state.lst_fp, &state.lst_path, &state.lst_writable},
      {"xtr", xtr_mode, &state.xtr_fp, &state.xtr_path, &state.xtr_writable},
      {"ytr", ytr_mode, &state.ytr_fp, &state.ytr_path, &state.ytr_writable},
      {"xyl", xyl_mode, &state.xyl_fp, &state.xyl_path, &state.xyl_writable},
  };
  for (const auto& file : files) {
    if (file.mode == nullptr) continue;
    if (open_dataset_file(base_path, file.extension, file.mode, file.fp, file.path) != 0) {
      close_dataset(state);
      return -1;
    }
    *file.writable = mode_writes(file.mode);
  }
  if (state.xtr_writable) give_large_buffer(state.xtr_fp, state.xtr_buffer);
  if (state.ytr_writable) give_large_buffer(state.ytr_fp, state.ytr_buffer);
  return 0;
}

int close_dataset(DatasetState& state) {
  int result = 0;
  auto close_one = [&result](FileHandle& fp, const std::string& path, bool& writable) {
    if (!fp) return;
    if (close_file_checked(fp) != 0 && writable) {
      say("%s, not written.\n", path.c_str());
      result = -1;
    }
    writable = false;
  };
  close_one(state.lst_fp, state.lst_path, state.lst_writable);
  close_one(state.xtr_fp, state.xtr_path, state.xtr_writable);
  close_one(state.ytr_fp, state.ytr_path, state.ytr_writable);
  close_one(state.xyl_fp, state.xyl_path, state.xyl_writable);
  state.xtr_buffer.reset();
  state.ytr_buffer.reset();
  if (result != 0) state.write_failed = true;
  return result;
}

}  // namespace sigprep
