#include "dataset/build/recording_writer.h"

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dataset/build/build_report.h"
#include "dataset/format/dataset_format.h"
#include "dataset/format/file_reports.h"
#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/say.h"

namespace sigprep {

// Rows go to xtr and labels to ytr exactly as they lie in memory.
static_assert(std::endian::native == std::endian::little,
              "the dataset files are little-endian; this build writes native values");

namespace {

std::int64_t position(const FileHandle& fp) { return fp ? file_position(fp.get()) : 0; }

// Returns the index stream to `offset`: what is buffered is pushed out (or
// dropped, when that is what failed), the file is cut back and the stream
// repositioned.  Its error mark is cleared once the file is repaired.
bool cut_back(const FileHandle& fp, std::int64_t offset) {
  if (!fp || offset < 0) return !fp;
  std::FILE* stream = fp.get();
  std::fflush(stream);
  bool repaired = true;
  // Only a regular file holds what was written; a device (a full disk's
  // stand-in included) keeps nothing to cut.
  FileInfo info;
  if (file_info(stream, &info) == 0 && info.kind == FileKind::regular && info.size > offset) {
    repaired = truncate_file(stream, offset) == 0;
  }
  if (seek_file(stream, offset) != 0) repaired = false;
  if (repaired) std::clearerr(stream);
  return repaired;
}

// Undoes a failed recording: xtr and ytr back to where it began, so that
// the three files stay aligned and no partial window is left behind.
void cut_back_recording(DatasetState& state, const RecordingProgress& progress) {
  if (state.xtr_writer) state.xtr_writer.truncate(progress.xtr_offset);
  if (state.ytr_writer) state.ytr_writer.truncate(progress.ytr_offset);
}

}  // namespace

std::size_t WindowCopies::next(ByteRange* ranges, std::size_t most, std::size_t byte_limit,
                               std::int32_t* labels, std::size_t* label_count) {
  std::size_t n = 0, begun = 0, bytes = 0;
  while (n < most && bytes < byte_limit && mark_ < block_.mark_count) {
    const WindowMark& mark = block_.marks[mark_];
    if (copy_bytes_ == 0) labels[begun++] = mark.label;
    const std::size_t left = block_.window_bytes - copy_bytes_;
    const std::size_t take = left < byte_limit - bytes ? left : byte_limit - bytes;
    ranges[n++] = {reinterpret_cast<const char*>(block_.rows.get() + mark.first_value) + copy_bytes_,
                   take};
    bytes += take;
    copy_bytes_ += take;
    if (copy_bytes_ < block_.window_bytes) break;  // the byte limit split it
    copy_bytes_ = 0;
    if (++copy_ >= block_.copies[mark.label != 0]) {
      copy_ = 0;
      ++mark_;
    }
  }
  *label_count = begun;
  return n;
}

void begin_recording(const DatasetState& state, RecordingProgress& progress) {
  progress.window_count = 0;
  progress.xtr_offset = state.xtr_writer ? state.xtr_writer.position() : 0;
  progress.ytr_offset = state.ytr_writer ? state.ytr_writer.position() : 0;
  recording_begun();
}

void write_block(DatasetState& state, RecordingProgress& progress, const RecordingJob& job,
                 const WindowBlock& block, bool* failed) {
  if (*failed) return;
  if (block.dropped_windows > 0) windows_dropped(block.dropped_windows);
  progress.windows_dropped += block.dropped_windows;
  if (block.windows == 0) return;
  // Each window's bytes go from the block's rows straight to the file, in
  // writes that end where the file reaches a multiple of kWriteAlignment:
  // the kernel then caches the file in large pieces, as for plain large
  // writes, rather than in many small ones.
  constexpr std::size_t kCopiesPerWrite = 1024;
  constexpr std::int64_t kWriteAlignment = std::int64_t{1} << 19;
  ByteRange ranges[kCopiesPerWrite];
  std::int32_t labels[kCopiesPerWrite];
  WindowCopies copies(block);
  for (;;) {
    const std::int64_t room = kWriteAlignment - state.xtr_writer.position() % kWriteAlignment;
    std::size_t label_count = 0;
    const std::size_t n = copies.next(ranges, kCopiesPerWrite, static_cast<std::size_t>(room),
                                      labels, &label_count);
    if (n == 0) break;
    if (state.xtr_writer.write_ranges(ranges, n) != 0) {
      say("xtrain, not written.\n");
      report_dataset_file_not_written(state.xtr_path, state.xtr_writer.error_number(), &job.path);
      state.write_failed = true;
      *failed = true;
      return;
    }
    if (state.ytr_writer.append(labels, label_count * static_cast<std::size_t>(kLabelBytes)) != 0) {
      say("ytrain, not written.\n");
      report_dataset_file_not_written(state.ytr_path, state.ytr_writer.error_number(), &job.path);
      state.write_failed = true;
      *failed = true;
      return;
    }
  }
  progress.window_count += block.windows;
  progress.windows_label0 += block.windows - block.label1_windows;
  // Counted for the build summary.
  if (block.label1_windows < block.windows)
    windows_written(0, block.windows - block.label1_windows);
  if (block.label1_windows > 0) windows_written(1, block.label1_windows);
}

namespace {

// A recording that could not be opened or read to its end (see open_error,
// read_error).
void report_unreadable(const std::string& path, const RecordingNotes& notes) {
  if (notes.read_error != 0) {
    recording_not_read(path, notes.read_error);
  } else {
    recording_not_opened(path, notes.open_error);
  }
}

// The reports of a recording read to its end.
void report_recording(const std::string& path, const WindowBlock& last, const BuildConfig& config) {
  report_layout(path, last.notes, last.span, config);
  if (last.notes.event_labelled_nothing()) event_labelled_no_window();
}

}  // namespace

int end_recording(DatasetState& state, const BuildConfig& config,
                  const RecordingProgress& progress, const RecordingJob& job,
                  const WindowBlock& last, bool failed, WindowTally* written) {
  if (!failed) {
    switch (last.end) {
      case RecordingEnd::kWindowed:
        report_recording(job.path, last, config);
        break;
      case RecordingEnd::kNotAllocated:
        say("window_data, not allocated.\n");
        failed = true;
        break;
      case RecordingEnd::kTooShort:
        report_recording(job.path, last, config);
        say("%s, too short.\n", job.path.c_str());
        recording_too_short();
        failed = true;
        break;
      case RecordingEnd::kNotOpened:
      case RecordingEnd::kNotRead:
        report_unreadable(job.path, last.notes);
        failed = true;
        break;
    }
  }
  if (failed) {
    cut_back_recording(state, progress);
    recording_skipped();
    return -1;
  }
  const std::string& path = job.path;
  // The windows count as written only once they have left the buffers.
  const BlockWriter* unflushed = state.xtr_writer.flush() != 0   ? &state.xtr_writer
                                 : state.ytr_writer.flush() != 0 ? &state.ytr_writer
                                                                 : nullptr;
  if (unflushed != nullptr) {
    const bool xtr = unflushed == &state.xtr_writer;
    say("%s, not written.\n", xtr ? "xtrain" : "ytrain");
    report_dataset_file_not_written(xtr ? state.xtr_path : state.ytr_path,
                                    unflushed->error_number(), &path);
    state.write_failed = true;
    cut_back_recording(state, progress);
    recording_skipped();
    return -1;
  }
  if (state.xyl_fp) {
    const std::int64_t xyl_offset = position(state.xyl_fp);
    errno = 0;
    if (write_index_line(state.xyl_fp.get(), path,
                         {progress.window_count, progress.xtr_offset, progress.ytr_offset}) < 0 ||
        std::fflush(state.xyl_fp.get()) != 0) {
      // Windows without their index line could not be found again.
      say("%s, not written.\n", state.xyl_path.c_str());
      report_dataset_file_not_written(state.xyl_path, errno, &path);
      state.write_failed = true;
      cut_back(state.xyl_fp, xyl_offset);
      cut_back_recording(state, progress);
      recording_skipped();
      return -1;
    }
  }
  say("%s (%d, %d) -> %" PRId64 ",%" PRId64 ",%" PRId64 "\n", path.c_str(), last.span.event_start,
      last.span.event_end, progress.window_count, progress.xtr_offset, progress.ytr_offset);
  recording_windowed(path);
  written->recordings_read += 1;
  written->windows_label0 += progress.windows_label0;
  written->windows_label_other += progress.window_count - progress.windows_label0;
  written->windows_dropped += progress.windows_dropped;
  // The list's own lines are cut at commas and line ends: such a path goes
  // in as found, but the list no longer builds the dataset again.
  if (job.list_when_windowed && path.find_first_of(",\r\n") != std::string::npos)
    warn("path in the list", "%s: the path holds a comma or a line break, so its list line cannot "
         "be read back by -l; rename it to build the dataset again from the list", path.c_str());
  if (job.list_when_windowed && write_list_line(state.lst_fp.get(), path, job.file_repeat_count,
                                                job.block_repeat_count) < 0) {
    state.write_failed = true;
    return -1;
  }
  return 0;
}

}  // namespace sigprep
