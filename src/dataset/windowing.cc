#include "dataset/windowing.h"

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "dataset/build_report.h"
#include "dataset/event_span.h"
#include "dataset/layout_check.h"
#include "platform/platform.h"
#include "util/line_reader.h"
#include "util/say.h"
#include "util/text.h"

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

// One window of rows: its byte size must fit in 32 bits, and a size of 0 or
// less can hold no window at all.
bool window_size_allocatable(int window_size) {
  return window_size > 0 &&
         static_cast<std::uint64_t>(window_size) * sizeof(SensorRow) <= UINT32_MAX;
}

}  // namespace

std::unique_ptr<WindowBlock> make_window_block(const BuildConfig& config) {
  if (!window_size_allocatable(config.window_size)) return nullptr;
  std::unique_ptr<WindowBlock> block(new (std::nothrow) WindowBlock);
  if (!block) return nullptr;
  block->window_bytes = static_cast<std::size_t>(config.window_size) * sizeof(SensorRow);
  const std::size_t capacity =
      block->window_bytes < kWindowBlockBytes ? kWindowBlockBytes / block->window_bytes : 1;
  block->xtr.reset(new (std::nothrow) char[capacity * block->window_bytes]);
  block->labels.reset(new (std::nothrow) std::int32_t[capacity]);
  if (!block->xtr || !block->labels) return nullptr;
  block->capacity = static_cast<std::int64_t>(capacity);
  return block;
}

std::int64_t window_copies(int label, int file_repeat_count, int block_repeat_count,
                           LabelMode label_mode) {
  int copies;
  if (label == 1) {
    if (label_mode == LabelMode::kOnly0) return 0;
    copies = block_repeat_count;
  } else {
    if (label_mode == LabelMode::kOnly1) return 0;
    copies = 1;
  }
  if (file_repeat_count <= 0 || copies <= 0) return 0;
  return std::int64_t{file_repeat_count} * copies;
}

namespace {

// The windowing of one recording into blocks.
class Windower {
 public:
  Windower(const RecordingJob& job, WindowBlock* block, BlockSink& sink)
      : job_(job), block_(block), sink_(sink) {
    block_->windows = 0;
    block_->label1_windows = 0;
    block_->last = false;
  }

  // Copies the window whose oldest row sits at slot `ring_position` of
  // `ring` as often as its label and the job ask, each copy with its label.
  void add_window(const SensorRow* ring, int ring_position, int label) {
    const std::int64_t copies =
        window_copies(label, job_.file_repeat_count, job_.block_repeat_count, job_.label_mode);
    if (copies == 0) return;
    // Oldest row first: from the ring position to the end of the ring, then
    // from its start up to the ring position.
    const std::size_t head_bytes = static_cast<std::size_t>(ring_position) * sizeof(SensorRow);
    const std::size_t tail_bytes = block_->window_bytes - head_bytes;
    const char* tail = reinterpret_cast<const char*>(ring + ring_position);
    const char* head = reinterpret_cast<const char*>(ring);
    for (std::int64_t c = 0; c < copies; ++c) {
      if (block_->windows == block_->capacity) {
        block_ = sink_.pass(block_);
        block_->windows = 0;
        block_->label1_windows = 0;
        block_->last = false;
      }
      char* to =
          block_->xtr.get() + static_cast<std::size_t>(block_->windows) * block_->window_bytes;
      std::memcpy(to, tail, tail_bytes);
      if (head_bytes > 0) std::memcpy(to + tail_bytes, head, head_bytes);
      block_->labels[block_->windows] = label;
      ++block_->windows;
      if (label == 1) ++block_->label1_windows;
    }
  }

  void finish(RecordingEnd end, const EventSpan& span, const LayoutCheck& check) {
    block_->last = true;
    block_->end = end;
    block_->span = span;
    block_->check = check;
    sink_.pass(block_);
  }

 private:
  const RecordingJob& job_;
  WindowBlock* block_;
  BlockSink& sink_;
};

}  // namespace

void window_recording(const BuildConfig& config, RowParser parse_row, const RecordingJob& job,
                      WindowScratch& scratch, WindowBlock* block, BlockSink& sink) {
  Windower out(job, block, sink);
  EventSpan span;
  LayoutCheck check(config.file_type);  // fed the lines seen below
  LineReader& reader = scratch.reader;
  if (reader.open(job.path) != 0) {
    check.open_error = reader.error_number();
    return out.finish(RecordingEnd::kNotOpened, span, check);
  }

  // One window of rows.  Its byte size must fit in 32 bits; a size of 0 or
  // less can hold no window at all.
  const int window_size = config.window_size;
  if (scratch.ring_rows != window_size) {
    scratch.ring.reset();
    scratch.ring_rows = 0;
    if (window_size_allocatable(window_size)) {
      scratch.ring.reset(new (std::nothrow) SensorRow[static_cast<std::size_t>(window_size)]);
      if (scratch.ring) scratch.ring_rows = window_size;
    }
  }
  if (!scratch.ring) return out.finish(RecordingEnd::kNotAllocated, span, check);
  SensorRow* const window_data = scratch.ring.get();

  std::int64_t first_row = config.file_type == 1 ? 0 : 1;
  const std::string span_path = replace_extension(job.path, "csi");
  note_span_file(&check, span_path, read_event_span(span_path, &span, 1));
  auto label_of_window = [&] {
    return label_window(span, config.window_size, config.ytrain_threshold,
                        static_cast<std::int32_t>(first_row),
                        static_cast<std::int32_t>(first_row + window_size - 1));
  };

  char* line;
  std::size_t length;

  // Reads on to the next row the recording gives, parsed and scaled into
  // `row`; every line on the way is counted for the layout report.  False at
  // the end of the file (or a failed read).
  auto read_row = [&](SensorRow* row) {
    while (reader.next(&line, &length)) {
      if (!is_data_line(line)) {
        check.passed_over(line);
        continue;
      }
      check.data_line(line);
      if (parse_row(line, row) != 0) {
        check.rejected();
        continue;
      }
      apply_scale_factors(config, row);
      return true;
    }
    return false;
  };

  // First fill: the rows go to the slots in order.
  int accepted = 0;
  while (accepted < window_size && read_row(&window_data[accepted])) ++accepted;
  if (accepted < window_size) {
    if (reader.failed()) check.read_error = reader.error_number();
    return out.finish(reader.failed() ? RecordingEnd::kNotRead : RecordingEnd::kTooShort, span,
                      check);
  }
  out.add_window(window_data, 0, label_of_window());

  // Sliding: each row replaces the oldest one in its slot; no row moves.
  const int window_shift = config.window_shift > 0 ? config.window_shift : 1;
  int ring_position = 0;
  int shift_count = 0;
  while (read_row(&window_data[ring_position])) {
    if (++ring_position == window_size) ring_position = 0;
    ++first_row;
    if (++shift_count < window_shift) continue;
    shift_count = 0;
    out.add_window(window_data, ring_position, label_of_window());
  }
  // A recording that could not be read to its end is not windowed whole.
  if (reader.failed()) check.read_error = reader.error_number();
  out.finish(reader.failed() ? RecordingEnd::kNotRead : RecordingEnd::kWindowed, span, check);
}

void begin_recording(const DatasetState& state, RecordingProgress& progress) {
  progress.window_count = 0;
  progress.xtr_offset = state.xtr_writer ? state.xtr_writer.position() : 0;
  progress.ytr_offset = state.ytr_writer ? state.ytr_writer.position() : 0;
  recording_begun();
}

void write_block(DatasetState& state, RecordingProgress& progress, const WindowBlock& block,
                 bool* failed) {
  if (*failed || block.windows == 0) return;
  const std::size_t count = static_cast<std::size_t>(block.windows);
  // Window bytes go straight from the block to the file: no second copy.
  if (state.xtr_writer.write_through(block.xtr.get(), count * block.window_bytes) != 0) {
    say("xtrain, not written.\n");
    state.write_failed = true;
    *failed = true;
    return;
  }
  if (state.ytr_writer.append(block.labels.get(), count * sizeof(std::int32_t)) != 0) {
    say("ytrain, not written.\n");
    state.write_failed = true;
    *failed = true;
    return;
  }
  progress.window_count += block.windows;
  // Counted for the build summary.
  if (block.label1_windows < block.windows)
    windows_written(0, block.windows - block.label1_windows);
  if (block.label1_windows > 0) windows_written(1, block.label1_windows);
}

int end_recording(DatasetState& state, const RecordingProgress& progress, const RecordingJob& job,
                  const WindowBlock& last, bool failed) {
  if (!failed) {
    switch (last.end) {
      case RecordingEnd::kWindowed:
        report_layout(job.path, last.check, last.span);
        break;
      case RecordingEnd::kNotAllocated:
        say("window_data, not allocated.\n");
        failed = true;
        break;
      case RecordingEnd::kTooShort:
        report_layout(job.path, last.check, last.span);
        say("%s, too short.\n", job.path.c_str());
        recording_too_short();
        failed = true;
        break;
      case RecordingEnd::kNotOpened:
      case RecordingEnd::kNotRead:
        report_unreadable(job.path, last.check);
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
  const char* unflushed = state.xtr_writer.flush() != 0   ? "xtrain"
                          : state.ytr_writer.flush() != 0 ? "ytrain"
                                                          : nullptr;
  if (unflushed != nullptr) {
    say("%s, not written.\n", unflushed);
    state.write_failed = true;
    cut_back_recording(state, progress);
    recording_skipped();
    return -1;
  }
  if (state.xyl_fp) {
    const std::int64_t xyl_offset = position(state.xyl_fp);
    if (std::fprintf(state.xyl_fp.get(), "%s,%" PRId64 ",%" PRId64 ",%" PRId64 "\n", path.c_str(),
                     progress.window_count, progress.xtr_offset, progress.ytr_offset) < 0 ||
        std::fflush(state.xyl_fp.get()) != 0) {
      // Windows without their index line could not be found again.
      say("%s, not written.\n", state.xyl_path.c_str());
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
  if (job.list_when_windowed && std::fprintf(state.lst_fp.get(), "%s,%d,%d\n", path.c_str(),
                                             job.file_repeat_count, job.block_repeat_count) < 0) {
    state.write_failed = true;
    return -1;
  }
  return 0;
}

namespace {

// Writes each block as soon as it is full, on the calling thread, and hands
// the same block back for the windowing to go on.
class WriteAtOnce : public BlockSink {
 public:
  WriteAtOnce(DatasetState& state, const RecordingJob& job) : state_(state), job_(job) {
    begin_recording(state_, progress_);
  }
  WindowBlock* pass(WindowBlock* block) override {
    write_block(state_, progress_, *block, &failed_);
    if (block->last) {
      result_ = end_recording(state_, progress_, job_, *block, failed_);
      return nullptr;
    }
    return block;
  }
  int result() const { return result_; }

 private:
  DatasetState& state_;
  const RecordingJob& job_;
  RecordingProgress progress_;
  bool failed_ = false;
  int result_ = -1;
};

}  // namespace

int run_recording(DatasetState& state, const RecordingJob& job, WindowScratch& scratch,
                  WindowBlock* block) {
  if (block == nullptr) {
    // No block for this window size: the recording ends as the windowing
    // would end it, without reading a row.
    WindowBlock none;
    none.last = true;
    LineReader probe;
    none.end = probe.open(job.path) != 0 ? RecordingEnd::kNotOpened : RecordingEnd::kNotAllocated;
    RecordingProgress progress;
    begin_recording(state, progress);
    return end_recording(state, progress, job, none, false);
  }
  WriteAtOnce sink(state, job);
  window_recording(*state.config, state.parse_row, job, scratch, block, sink);
  return sink.result();
}

int window_into_dataset(DatasetState& state, const std::string& path, int file_repeat_count,
                        int block_repeat_count, LabelMode label_mode) {
  RecordingJob job;
  job.path = path;
  job.file_repeat_count = file_repeat_count;
  job.block_repeat_count = block_repeat_count;
  job.label_mode = label_mode;
  std::unique_ptr<WindowBlock> block = make_window_block(*state.config);
  WindowScratch scratch;
  return run_recording(state, job, scratch, block.get());
}

}  // namespace sigprep
