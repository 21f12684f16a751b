// One recording becomes labelled, repeated windows: the one windowing routine
// of every build.
//
// The windowing (a worker thread, or the build's own) reads the recording
// once, noting what its lines look like for the layout report, and puts each
// accepted row, parsed and scaled, into the current output block.  Every
// window_shift rows, from the first full window on, the window ending at the
// newest row is labelled and marked in the block (its first row and label)
// when its label goes out at all: a window of any label but 0 (1 for an event
// build, a class id for a class build) file_repeat_count x block_repeat_count
// times, a label-0 window file_repeat_count times, as the label mode allows;
// under LABEL_PARTIAL drop a window that shares rows with an event without
// meeting the label rule is not marked, only counted.  A full block is
// handed to a BlockSink and the windowing goes on in a fresh one that starts
// with the rows the next windows still need, so a recording of any length
// costs a few blocks of memory.  What becomes of the blocks (the recording
// writer's files, a test's buffer) is the sink's affair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "dataset/labels/class_labels.h"
#include "dataset/recording/event_span.h"
#include "dataset/labels/label_mode.h"
#include "dataset/recording/layout_check.h"
#include "dataset/recording/row_parser.h"
#include "platform/platform.h"
#include "util/line_reader.h"

namespace sigprep {

// How the windowing of a recording ended.
enum class RecordingEnd {
  kWindowed,      // read to its end
  kNotOpened,     // could not be opened: passed over silently
  kNotAllocated,  // window_size holds no window: "window_data, not allocated."
  kTooShort,      // fewer accepted rows than one window: "<path>, too short."
  kNotRead,       // a read failed on the way: passed over silently
};

// One recording to window, with what its lines asked for.
struct RecordingJob {
  std::string path;
  int file_repeat_count = 1;
  int block_repeat_count = 1;
  LabelMode label_mode = LabelMode::kBoth;
  // Folder builds list a recording once it is windowed ("path,f,b" in lst).
  bool list_when_windowed = false;
};

// A window that goes out: where its oldest row lies among its block's rows,
// and its label.
struct WindowMark {
  std::int32_t first_row;
  std::int32_t label;
};

// Rows of a recording and the windows cut from them, in output order.  A
// window is window_size consecutive rows, so its bytes are taken straight
// from the rows when the block is written: a row is held once, not once per
// window it lies in, and the writer's source stays small enough to stay in
// its cache.  The next block of the recording starts with the rows that
// windows still to come need.  The last block of a recording also tells how
// its windowing ended and carries its span.
struct WindowBlock {
  std::unique_ptr<SensorRow[]> rows;
  std::unique_ptr<WindowMark[]> marks;
  std::int64_t row_capacity = 0;  // marks: kBlockRows, enough for any block
  std::int64_t row_count = 0;
  std::int64_t mark_count = 0;
  std::size_t window_bytes = 0;      // bytes of one window
  std::int64_t copies[2] = {0, 0};   // copies of a window labelled 0 and of any other label
  std::int64_t windows = 0;          // window copies in it
  std::int64_t label1_windows = 0;   // of which not labelled 0 (for the build's summary)
  std::int64_t dropped_windows = 0;  // copies LABEL_PARTIAL drop left out
  bool last = false;
  RecordingEnd end = RecordingEnd::kWindowed;
  EventSpan span;
  LayoutCheck check;  // what the reading saw of the recording's lines
  int owner = 0;      // the worker whose pool it belongs to
};

// Rows a block takes beyond the window_size - 1 it may start with.  A kfall
// recording fits one block; at the default window its windows are 25 times
// the rows' bytes.
inline constexpr std::int64_t kBlockRows = 16384;

// The memory of one block for `config`'s windows.
std::size_t window_block_bytes(const BuildConfig& config);

// A block sized for `config`'s windows, empty.  Returns nullptr when
// window_size holds no window or the memory is lacking.
std::unique_ptr<WindowBlock> make_window_block(const BuildConfig& config);

// The window copies of a block, in output order, as byte ranges of its rows
// and their labels.
class WindowCopies {
 public:
  explicit WindowCopies(const WindowBlock& block) : block_(block) {}
  // Fills up to `most` ranges holding at most `byte_limit` bytes (a window
  // that does not fit whole is split, its rest coming first next time) and
  // the labels of the copies that begin in them; returns how many ranges
  // and sets *label_count.  0 once all were given.
  std::size_t next(ByteRange* ranges, std::size_t most, std::size_t byte_limit,
                   std::int32_t* labels, std::size_t* label_count);

 private:
  const WindowBlock& block_;
  std::int64_t mark_ = 0;
  std::int64_t copy_ = 0;        // copies of the current mark already begun
  std::size_t copy_bytes_ = 0;   // bytes of the current copy already given
};

// Where the windowing hands its blocks: takes a full block (or the last one)
// and returns an empty block to go on with; nullptr after the last.
class BlockSink {
 public:
  virtual WindowBlock* pass(WindowBlock* block) = 0;

 protected:
  ~BlockSink() = default;
};

// Copies of a window of `label` that go out under these counts and label
// mode (0 when none do).
std::int64_t window_copies(int label, int file_repeat_count, int block_repeat_count,
                           LabelMode label_mode);

// What the windowing of one recording after another reuses: the line
// reader's buffer and room for one window's rows (those a recording carries
// from one block to the next).  Allocating them per recording would map and
// unmap memory for each one, which costs every thread of the process a
// pause.
struct WindowScratch {
  LineReader reader;
  std::vector<LabelSpan> spans;  // the events the recording's windows are labelled by
  std::unique_ptr<SensorRow[]> carry;
  int carry_rows = 0;
};

// Windows the recording of `job` into blocks, starting with `block` (empty,
// from make_window_block or as a sink returned it), and ends by passing a
// block marked last.  A LABELS class build takes its class ids from
// `classes`.  Prints nothing: the writing side reports.
void window_recording(const BuildConfig& config, RowParser parse_row, ClassRegistry* classes,
                      const RecordingJob& job,
                      WindowScratch& scratch, WindowBlock* block, BlockSink& sink);

}  // namespace sigprep
