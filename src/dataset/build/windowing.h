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
#include "dataset/build/window_kernel.h"
#include "dataset/labels/class_labels.h"
#include "dataset/labels/fall_trial_rest.h"
#include "dataset/labels/label_mode.h"
#include "dataset/labels/label_rules.h"
#include "dataset/recording/column_parser.h"
#include "dataset/recording/event_span.h"
#include "dataset/recording/recording_notes.h"
#include "dataset/recording/row_parser.h"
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

// A window that goes out: where its oldest row lies among its block's rows
// (as an offset in values, so that a window's place costs no division by
// the row's width), and its label.
struct WindowMark {
  std::int32_t first_value;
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
  std::unique_ptr<float[]> rows;  // row_capacity rows of `channels` values
  int channels = 6;
  std::unique_ptr<WindowMark[]> marks;
  std::int64_t row_capacity = 0;  // marks: kBlockRows, enough for any block
  std::int64_t row_count = 0;
  std::int64_t mark_count = 0;
  std::size_t window_bytes = 0;      // bytes of one window
  std::int64_t copies[2] = {0, 0};   // copies of a window labelled 0 and of any other label
  std::int64_t windows = 0;          // window copies in it
  std::int64_t label1_windows = 0;   // of which not labelled 0 (for the build's summary)
  std::int64_t dropped_windows = 0;  // copies LABEL_PARTIAL drop or FALL_TRIAL_REST drop left out
  bool last = false;
  RecordingEnd end = RecordingEnd::kWindowed;
  EventSpan span;
  RecordingNotes notes;  // what the reading saw of the recording's lines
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

// Where the windowing hands its blocks: takes a full block (or the last one)
// and returns an empty block to go on with; nullptr after the last.
class BlockSink {
 public:
  virtual WindowBlock* pass(WindowBlock* block) = 0;

 protected:
  ~BlockSink() = default;
};

// What the windowing of one recording after another reuses: the line
// reader's buffer and room for one window's rows (those a recording carries
// from one block to the next).  Allocating them per recording would map and
// unmap memory for each one, which costs every thread of the process a
// pause.
struct WindowScratch {
  LineReader reader;
  std::vector<LabelSpan> spans;  // the events the recording's windows are labelled by
  std::unique_ptr<float[]> carry;
  int carry_rows = 0;
  int carry_channels = 0;
};

// What the windowing of every recording of one build reads, settled once
// before the first: the settings in force, the row parser of their
// FILE_TYPE and, under LABELS class, the class ids, shared by the threads
// that window (not owned; nullptr for an event build).  The windowing reads
// nothing else of the build: a plan and a recording's lines give its
// windows, whoever feeds them.
struct WindowingPlan {
  BuildConfig config;
  RowParser parse_row = nullptr;  // nullptr for a FILE_TYPE no parser reads
  ClassRegistry* classes = nullptr;
  ColumnLayout columns;  // FILE_TYPE 3: read through a ColumnRowParser per recording
  TrialRest rest;        // FALL_TRIAL_REST, its class id under LABELS class
};

// The plan of a build of `config`, its class ids (LABELS class) from
// `classes`.
WindowingPlan windowing_plan(const BuildConfig& config, ClassRegistry* classes = nullptr);

// The windowing of one recording, line by line: each data line is parsed,
// scaled and taken as the next row; every window_shift rows, from the first
// full window on, the window ending at the newest row is labelled and
// marked in the current block (or only counted, as the label mode, repeat
// counts and LABEL_PARTIAL say); a full block goes to the sink, and the
// next one starts with the rows that windows still to come need.  The rows
// are cut and labelled by the window kernel (window_kernel.h), the live
// stream's too; this windower is the kernel's owner that marks windows in
// blocks.  What the reading sees of the lines is noted for the report.
// window_recording feeds it a recording file; any other source of lines
// gives the same blocks for the same lines.
class RecordingWindower {
 public:
  // `block`: empty, from make_window_block or as a sink returned it;
  // `carry`: room for window_size rows (may be nullptr when the recording
  // ends at once).  `plan` and `sink` must outlive the windower.
  RecordingWindower(const WindowingPlan& plan, const RecordingJob& job, WindowBlock* block,
                    BlockSink& sink, float* carry);

  // The events the windows are labelled by, before the first row: `first`,
  // the first span line (its end kSpanToEnd when it runs to the end), for
  // today's rule; `spans`, for LABEL_RULE, LABEL_PARTIAL drop and LABELS
  // class (read_label_spans in window_kernel.h reads both from a span
  // file).  `spans` stays the caller's and must outlive the windowing.
  void label_by(const EventSpan& first, const std::vector<LabelSpan>& spans);

  // Takes one line as read (NUL-ended, its line end kept; the parser may
  // cut it in place).
  void add_line(char* line);

  // Takes every line `reader` gives, as add_line does, to the end of its
  // file (or a failed read, which the reader tells).
  void add_lines(LineReader& reader);

  // Takes the next accepted row, parsed and scaled: six values, or as many
  // as the plan's channel count (from `values` on).
  void add_row(const SensorRow& row);
  void add_row(const float* values);

  // Rows accepted so far.
  std::int64_t rows() const { return kernel_.accepted(); }

  // What the reading noted so far (the span file, an error of the source).
  RecordingNotes& notes() { return notes_; }

  // Ends the recording: the current block goes to the sink marked last,
  // with `end`, the span and the notes.  Nothing may be added after.
  void finish(RecordingEnd end);

  // The kernel's owner side (window_kernel.h): a full block goes to the
  // sink; a window due is marked with its copies, or counted only.
  void rows_full(WindowKernel& kernel, std::int64_t needed);
  void window(const float* rows, std::int32_t first_row, std::int32_t label, bool partial);

 private:
  void start_block();
  // FILE_TYPE 3's reading of a line: its header first, when a column is
  // named, then rows through the column parser.
  void add_column_line(char* line);

  const BuildConfig& config_;
  const RowParser parse_row_;
  ColumnRowParser columns_;  // FILE_TYPE 3 (inactive otherwise)
  WindowBlock* block_;
  BlockSink& sink_;
  float* carry_;
  RecordingNotes notes_;
  EventSpan span_;
  WindowKernel kernel_;
  std::int64_t copies_[2] = {0, 0};
  TrialRest rest_;
  bool rest_applies_ = false;  // a fall trial (the recording has an event) under FALL_TRIAL_REST
  std::int64_t windows_cut_ = 0;  // labelled, whether they go out or not
  std::int64_t label1_windows_cut_ = 0;
};

// Windows the recording of `job` into blocks, starting with `block` (empty,
// from make_window_block or as a sink returned it), and ends by passing a
// block marked last.  Prints nothing: the writing side reports.
void window_recording(const WindowingPlan& plan, const RecordingJob& job, WindowScratch& scratch,
                      WindowBlock* block, BlockSink& sink);

}  // namespace sigprep
