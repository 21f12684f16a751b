#include "dataset/windows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "dataset/build_report.h"
#include "dataset/event_span.h"
#include "dataset/layout_check.h"
#include "dataset/prefetch.h"
#include "util/line_reader.h"
#include "util/say.h"
#include "util/text.h"

namespace sigprep {

// Rows go to xtr and labels to ytr exactly as they lie in memory.
static_assert(std::endian::native == std::endian::little,
              "the dataset files are little-endian; this build writes native values");

namespace {

std::int64_t position(const FileHandle& fp) {
  return fp ? static_cast<std::int64_t>(ftello(fp.get())) : 0;
}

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
  struct stat st;
  const int fd = fileno(stream);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > offset) {
    repaired = ftruncate(fd, static_cast<off_t>(offset)) == 0;
  }
  if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) repaired = false;
  if (repaired) std::clearerr(stream);
  return repaired;
}

// Undoes a failed recording: xtr and ytr back to where it began, so that
// the three files stay aligned and no partial window is left behind.
void cut_back_recording(DatasetState& state) {
  if (state.xtr_fp) state.xtr_fp.truncate(state.xtr_offset);
  if (state.ytr_fp) state.ytr_fp.truncate(state.ytr_offset);
}

}  // namespace

int write_window(DatasetState& state, const SensorRow* window_data, int ring_position, int label,
                 int file_repeat_count, int block_repeat_count, int label_mode) {
  int copies;
  if (label == 1) {
    if (label_mode != kLabelOnly1 && label_mode != kLabelBoth) return 0;
    copies = block_repeat_count;
  } else {
    if (label_mode != kLabelOnly0 && label_mode != kLabelBoth) return 0;
    copies = 1;
  }
  if (file_repeat_count <= 0 || copies <= 0) return 0;

  BlockWriter& xtr = state.xtr_fp;
  BlockWriter& ytr = state.ytr_fp;
  // Oldest row first: from the ring position to the end of the ring, then
  // from its start up to the ring position.
  const std::size_t head_rows = static_cast<std::size_t>(ring_position);
  const std::size_t tail_rows = static_cast<std::size_t>(state.config->window_size) - head_rows;
  const SensorRow* tail = window_data + ring_position;
  const std::size_t tail_bytes = tail_rows * sizeof(SensorRow);
  const std::size_t head_bytes = head_rows * sizeof(SensorRow);
  const std::int32_t label_value = label;
  for (int f = 0; f < file_repeat_count; ++f) {
    for (int c = 0; c < copies; ++c) {
      if (xtr.append(tail, tail_bytes) != 0 ||
          (head_bytes > 0 && xtr.append(window_data, head_bytes) != 0)) {
        say("xtrain, not written.\n");
        state.write_failed = true;
        return -1;
      }
      if (ytr.append(&label_value, sizeof label_value) != 0) {
        say("ytrain, not written.\n");
        state.write_failed = true;
        return -1;
      }
      ++state.window_count;
    }
  }
  windows_written(label, static_cast<std::int64_t>(file_repeat_count) * copies);  // report hook
  return 0;
}

namespace {

// One window of rows: its byte size must fit in 32 bits, and a size of 0 or
// less can hold no window at all.
bool window_size_allocatable(int window_size) {
  return window_size > 0 &&
         static_cast<std::uint64_t>(window_size) * sizeof(SensorRow) <= UINT32_MAX;
}

// The windows of a recording whose rows were read ahead (all of them, in
// order): window k starts at row k x shift and goes out in one piece, so the
// bytes are those of the ring.
int window_parsed_rows(DatasetState& state, const std::string& path, ParsedRecording& parsed,
                       int file_repeat_count, int block_repeat_count, int label_mode) {
  const BuildConfig& config = *state.config;
  if (parsed.status != 0) {                 // could not be opened or read
    report_unreadable(path, parsed.check);  // report hook
    return -1;
  }
  const int window_size = config.window_size;
  if (!window_size_allocatable(window_size)) {
    say("window_data, not allocated.\n");
    return -1;
  }
  state.span = parsed.span;
  report_layout(path, parsed.check, parsed.span);  // report hook
  const std::size_t rows = parsed.rows.size();
  if (rows < static_cast<std::size_t>(window_size)) {
    say("%s, too short.\n", path.c_str());
    recording_too_short();  // report hook
    return -1;
  }
  const std::int64_t first_row = config.file_type == 1 ? 0 : 1;
  const std::size_t shift =
      config.window_shift > 0 ? static_cast<std::size_t>(config.window_shift) : 1;
  for (std::size_t start = 0; start + static_cast<std::size_t>(window_size) <= rows;
       start += shift) {
    const std::int64_t first = first_row + static_cast<std::int64_t>(start);
    const int label = label_window(state, static_cast<std::int32_t>(first),
                                   static_cast<std::int32_t>(first + window_size - 1));
    if (write_window(state, &parsed.rows[start], 0, label, file_repeat_count, block_repeat_count,
                     label_mode) < 0)
      return -1;
  }
  return 0;
}

}  // namespace

int extract_windows(DatasetState& state, const std::string& path, int file_repeat_count,
                    int block_repeat_count, int label_mode) {
  const BuildConfig& config = *state.config;
  if (state.prefetcher != nullptr) {
    ParsedRecording parsed;
    if (state.prefetcher->take(path, &parsed))
      return window_parsed_rows(state, path, parsed, file_repeat_count, block_repeat_count,
                                label_mode);
  }
  LineReader reader;
  if (reader.open(path) != 0) {
    recording_not_opened(path, reader.error_number());  // report hook
    return -1;
  }

  // One window of rows.  Its byte size must fit in 32 bits; a size of 0 or
  // less can hold no window at all.
  const int window_size = config.window_size;
  std::unique_ptr<SensorRow[]> window_data;
  if (window_size_allocatable(window_size)) {
    window_data.reset(new (std::nothrow) SensorRow[static_cast<std::size_t>(window_size)]);
  }
  if (!window_data) {
    say("window_data, not allocated.\n");
    return -1;
  }

  std::int64_t first_row = config.file_type == 1 ? 0 : 1;
  const std::string span_path = replace_extension(path, "csi");
  LayoutCheck check(config.file_type);  // report hook: fed the lines seen below
  note_span_file(&check, span_path, read_event_span(span_path, &state.span, 1));

  const RowParser parse_row = state.parse_row;
  auto label_of_window = [&] {
    return label_window(state, static_cast<std::int32_t>(first_row),
                        static_cast<std::int32_t>(first_row + window_size - 1));
  };

  char* line;
  std::size_t length;

  // First fill: the rows go to the slots in order.
  int accepted = 0;
  while (accepted < window_size && reader.next(&line, &length)) {
    if (!is_data_line(line)) {
      check.passed_over(line);
      continue;
    }
    check.data_line(line);
    SensorRow* row = &window_data[accepted];
    if (parse_row(line, row) != 0) {
      check.rejected();
      continue;
    }
    apply_scale_factors(config, row);
    ++accepted;
  }
  if (accepted < window_size) {
    if (reader.failed()) {
      recording_not_read(path, reader.error_number());  // report hook
      return -1;
    }
    report_layout(path, check, state.span);  // report hook
    say("%s, too short.\n", path.c_str());
    recording_too_short();  // report hook
    return -1;
  }
  int retval = write_window(state, window_data.get(), 0, label_of_window(), file_repeat_count,
                            block_repeat_count, label_mode);
  if (retval < 0) return -1;

  // Sliding: each row replaces the oldest one in its slot; no row moves.
  const int window_shift = config.window_shift > 0 ? config.window_shift : 1;
  int ring_position = 0;
  int shift_count = 0;
  while (reader.next(&line, &length)) {
    if (!is_data_line(line)) {
      check.passed_over(line);
      continue;
    }
    check.data_line(line);
    SensorRow* row = &window_data[ring_position];
    if (parse_row(line, row) != 0) {
      check.rejected();
      continue;
    }
    apply_scale_factors(config, row);
    if (++ring_position == window_size) ring_position = 0;
    ++first_row;
    if (++shift_count < window_shift) continue;
    shift_count = 0;
    retval = write_window(state, window_data.get(), ring_position, label_of_window(),
                          file_repeat_count, block_repeat_count, label_mode);
    if (retval < 0) return -1;
  }
  // A recording that could not be read to its end is not windowed whole.
  if (reader.failed()) {
    recording_not_read(path, reader.error_number());  // report hook
    return -1;
  }
  report_layout(path, check, state.span);  // report hook
  return 0;
}

int process_data_file(DatasetState& state, const std::string& path, int file_repeat_count,
                      int block_repeat_count, int label_mode) {
  state.window_count = 0;
  state.xtr_offset = state.xtr_fp ? state.xtr_fp.position() : 0;
  state.ytr_offset = state.ytr_fp ? state.ytr_fp.position() : 0;
  recording_begun();  // report hook

  if (extract_windows(state, path, file_repeat_count, block_repeat_count, label_mode) != 0) {
    cut_back_recording(state);
    recording_skipped();  // report hook
    return -1;
  }
  // The windows count as written only once they have left the buffers.
  if (state.xtr_fp.flush() != 0) {
    say("xtrain, not written.\n");
    state.write_failed = true;
    cut_back_recording(state);
    recording_skipped();  // report hook
    return -1;
  }
  if (state.ytr_fp.flush() != 0) {
    say("ytrain, not written.\n");
    state.write_failed = true;
    cut_back_recording(state);
    recording_skipped();  // report hook
    return -1;
  }
  if (state.xyl_fp) {
    const std::int64_t xyl_offset = position(state.xyl_fp);
    if (std::fprintf(state.xyl_fp.get(), "%s,%" PRId64 ",%" PRId64 ",%" PRId64 "\n", path.c_str(),
                     state.window_count, state.xtr_offset, state.ytr_offset) < 0 ||
        std::fflush(state.xyl_fp.get()) != 0) {
      // Windows without their index line could not be found again.
      say("%s, not written.\n", state.xyl_path.c_str());
      state.write_failed = true;
      cut_back(state.xyl_fp, xyl_offset);
      cut_back_recording(state);
      recording_skipped();  // report hook
      return -1;
    }
  }
  say("%s (%d, %d) -> %" PRId64 ",%" PRId64 ",%" PRId64 "\n", path.c_str(), state.span.event_start,
      state.span.event_end, state.window_count, state.xtr_offset, state.ytr_offset);
  recording_windowed(path);  // report hook
  return 0;
}

}  // namespace sigprep
