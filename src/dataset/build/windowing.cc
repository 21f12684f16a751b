#include "dataset/build/windowing.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "dataset/recording/event_span.h"
#include "dataset/recording/recording_notes.h"
#include "util/line_reader.h"
#include "util/text.h"

namespace sigprep {

namespace {

// One window of rows: its byte size must fit in 32 bits, and a size of 0 or
// less can hold no window at all.
bool window_size_allocatable(int window_size) {
  return window_size > 0 &&
         static_cast<std::uint64_t>(window_size) * sizeof(SensorRow) <= UINT32_MAX;
}

// Rows a block holds: every window that ends in it starts in its first
// kBlockRows rows, so a block also needs no more than kBlockRows marks.
std::int64_t block_rows(int window_size) {
  return (window_size > 0 ? window_size - 1 : 0) + kBlockRows;
}

}  // namespace

std::size_t window_block_bytes(const BuildConfig& config) {
  return static_cast<std::size_t>(block_rows(config.window_size)) * sizeof(SensorRow) +
         kBlockRows * sizeof(WindowMark);
}

std::unique_ptr<WindowBlock> make_window_block(const BuildConfig& config) {
  if (!window_size_allocatable(config.window_size)) return nullptr;
  std::unique_ptr<WindowBlock> block(new (std::nothrow) WindowBlock);
  if (!block) return nullptr;
  block->window_bytes = static_cast<std::size_t>(config.window_size) * sizeof(SensorRow);
  const std::int64_t row_capacity = block_rows(config.window_size);
  block->rows.reset(new (std::nothrow) SensorRow[static_cast<std::size_t>(row_capacity)]);
  block->marks.reset(new (std::nothrow) WindowMark[kBlockRows]);
  if (!block->rows || !block->marks) return nullptr;
  block->row_capacity = row_capacity;
  return block;
}

WindowingPlan windowing_plan(const BuildConfig& config, ClassRegistry* classes) {
  WindowingPlan plan;
  plan.config = config;
  plan.parse_row = row_parser_for(config.file_type);
  plan.classes = config.labels == LabelKind::kClass ? classes : nullptr;
  return plan;
}

RecordingWindower::RecordingWindower(const WindowingPlan& plan, const RecordingJob& job,
                                     WindowBlock* block, BlockSink& sink, SensorRow* carry)
    : config_(plan.config),
      parse_row_(plan.parse_row),
      block_(block),
      sink_(sink),
      carry_(carry),
      notes_(plan.config.file_type) {
  const BuildConfig& config = plan.config;
  // Today's rule on the first event is the common case, kept apart and
  // cheap; every other labelling goes through label_by_rule.
  by_rule_ = config.labels == LabelKind::kClass || config.label_rule != LabelRule::kThreshold ||
             config.label_partial == LabelPartial::kDrop;
  drop_ = config.label_partial == LabelPartial::kDrop;
  for (int label = 0; label < 2; ++label) {
    copies_[label] =
        window_copies(label, job.file_repeat_count, job.block_repeat_count, job.label_mode);
  }
  window_shift_ = window_shift_in_effect(config);
  first_row_number_ = config.file_type == 1 ? 0 : 1;
  start_block();
}

void RecordingWindower::label_by(const EventSpan& first, const std::vector<LabelSpan>& spans) {
  span_ = first;
  spans_ = &spans;
}

void RecordingWindower::add_line(char* line) {
  // Every line is counted for the layout report; data lines that parse are
  // scaled and go to the windowing.
  if (!is_data_line(line)) {
    notes_.passed_over(line);
    return;
  }
  notes_.data_line(line);
  SensorRow row;
  RowFlaws flaws;
  if (const int flawed = parse_row_(line, &row, &flaws); flawed != 0) {
    if (flawed < 0) {
      notes_.rejected();
      return;
    }
    notes_.flawed(flaws);
  }
  apply_scale_factors(config_.acc_scale_factor, config_.gyro_scale_factor, &row);
  add_row(row);
}

void RecordingWindower::add_row(const SensorRow& row) {
  const std::int64_t row_index = accepted_++;
  // With a shift beyond the window, rows between windows are in none.
  if (row_index < next_window_) return;
  if (block_->row_count == block_->row_capacity) next_block(row_index - next_window_);
  block_->rows[block_->row_count++] = row;
  const int window_size = config_.window_size;
  if (row_index - next_window_ + 1 < window_size) return;
  // The rows from next_window_ on lie in the block one after the other,
  // so the window is its last window_size rows.
  const std::int64_t first = first_row_number_ + next_window_;
  const auto first_row = static_cast<std::int32_t>(first);
  const auto last_row = static_cast<std::int32_t>(first + window_size - 1);
  int label;
  bool partial = false;
  if (!by_rule_) {
    label = label_window(span_, window_size, config_.ytrain_threshold, first_row, last_row);
  } else {
    label = label_by_rule(config_.label_rule, spans_->data(), spans_->size(), window_size,
                          config_.ytrain_threshold, first_row, last_row, &partial);
  }
  next_window_ += window_shift_;
  ++windows_cut_;
  label1_windows_cut_ += label != 0;
  const std::int64_t copies = copies_[label != 0];
  if (copies == 0) return;
  if (partial && drop_) {
    block_->dropped_windows += copies;
    return;
  }
  block_->marks[block_->mark_count++] = {
      static_cast<std::int32_t>(block_->row_count - window_size), label};
  block_->windows += copies;
  if (label != 0) block_->label1_windows += copies;
}

void RecordingWindower::finish(RecordingEnd end) {
  block_->last = true;
  block_->end = end;
  block_->span = span_;
  // A span to the end of the recording is told with its last row.
  if (span_.to_end)
    block_->span.event_end = static_cast<std::int32_t>(first_row_number_ + accepted_ - 1);
  notes_.windows_cut = windows_cut_;
  notes_.label1_windows_cut = label1_windows_cut_;
  block_->notes = std::move(notes_);
  sink_.pass(block_);
}

void RecordingWindower::start_block() {
  block_->row_count = 0;
  block_->mark_count = 0;
  block_->windows = 0;
  block_->label1_windows = 0;
  block_->dropped_windows = 0;
  block_->copies[0] = copies_[0];
  block_->copies[1] = copies_[1];
  block_->last = false;
}

// Hands on the full block and goes on in the next one, which starts with
// the `needed` newest rows: those of the window being filled.
void RecordingWindower::next_block(std::int64_t needed) {
  const std::size_t bytes = static_cast<std::size_t>(needed) * sizeof(SensorRow);
  if (needed > 0) std::memcpy(carry_, block_->rows.get() + block_->row_count - needed, bytes);
  block_ = sink_.pass(block_);
  start_block();
  if (needed > 0) std::memcpy(block_->rows.get(), carry_, bytes);
  block_->row_count = needed;
}

void window_recording(const WindowingPlan& plan, const RecordingJob& job, WindowScratch& scratch,
                      WindowBlock* block, BlockSink& sink) {
  const BuildConfig& config = plan.config;
  LineReader& reader = scratch.reader;
  if (reader.open(job.path) != 0) {
    RecordingWindower out(plan, job, block, sink, nullptr);
    out.notes().open_error = reader.error_number();
    return out.finish(RecordingEnd::kNotOpened);
  }

  // Room for one window of rows.  Its byte size must fit in 32 bits; a size
  // of 0 or less can hold no window at all.
  const int window_size = config.window_size;
  if (scratch.carry_rows != window_size) {
    scratch.carry.reset();
    scratch.carry_rows = 0;
    if (window_size_allocatable(window_size)) {
      scratch.carry.reset(new (std::nothrow) SensorRow[static_cast<std::size_t>(window_size)]);
      if (scratch.carry) scratch.carry_rows = window_size;
    }
  }
  RecordingWindower out(plan, job, block, sink, scratch.carry.get());
  if (!scratch.carry) return out.finish(RecordingEnd::kNotAllocated);

  RecordingNotes& notes = out.notes();
  EventSpan span;
  const std::string span_path = replace_extension(job.path, "csi");
  if (config.labels == LabelKind::kClass) {
    note_span_file(&notes, span_path,
                   read_class_spans(plan.classes, span_path, &scratch.spans, &span, &notes));
  } else {
    note_span_file(&notes, span_path, read_event_span(span_path, &span, 1, &notes.activity_lines));
    // The first event alone, when a rule other than today's labels by it.
    scratch.spans.clear();
    if (notes.span_lines > 0) scratch.spans.push_back({span.event_start, span.event_end, 1});
  }
  out.label_by(span, scratch.spans);

  char* line;
  std::size_t length;
  while (reader.next(&line, &length)) out.add_line(line);
  // A recording that could not be read to its end is not windowed whole.
  RecordingEnd end = RecordingEnd::kWindowed;
  if (reader.failed()) {
    notes.read_error = reader.error_number();
    end = RecordingEnd::kNotRead;
  } else if (out.rows() < window_size) {
    end = RecordingEnd::kTooShort;
  }
  out.finish(end);
}

}  // namespace sigprep
