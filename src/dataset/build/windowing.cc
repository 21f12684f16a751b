#include "dataset/build/windowing.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "config/column_map.h"
#include "dataset/format/dataset_format.h"
#include "dataset/recording/event_span.h"
#include "dataset/recording/recording_notes.h"
#include "util/line_reader.h"
#include "util/text.h"

namespace sigprep {

namespace {

// Rows a block holds: every window that ends in it starts in its first
// kBlockRows rows, so a block also needs no more than kBlockRows marks.
std::int64_t block_rows(int window_size) { return store_rows(window_size, kBlockRows); }

}  // namespace

std::size_t window_block_bytes(const BuildConfig& config) {
  return static_cast<std::size_t>(block_rows(config.window_size)) * static_cast<std::size_t>(row_bytes_of(config)) +
         kBlockRows * sizeof(WindowMark);
}

std::unique_ptr<WindowBlock> make_window_block(const BuildConfig& config) {
  const int channels = channel_count(config);
  if (!window_size_allocatable(config.window_size, channels)) return nullptr;
  std::unique_ptr<WindowBlock> block(new (std::nothrow) WindowBlock);
  if (!block) return nullptr;
  block->channels = channels;
  block->window_bytes = static_cast<std::size_t>(config.window_size) * static_cast<std::size_t>(row_bytes_of(config));
  const std::int64_t row_capacity = block_rows(config.window_size);
  block->rows.reset(new (std::nothrow) float[static_cast<std::size_t>(row_capacity * channels)]);
  block->marks.reset(new (std::nothrow) WindowMark[kBlockRows]);
  if (!block->rows || !block->marks) return nullptr;
  block->row_capacity = row_capacity;
  return block;
}

WindowingPlan windowing_plan(const BuildConfig& config, ClassRegistry* classes) {
  WindowingPlan plan;
  plan.config = config;
  plan.parse_row = row_parser_for(config.file_type);
  plan.columns = column_layout(config);
  plan.classes = config.labels == LabelKind::kClass ? classes : nullptr;
  plan.rest.kind = config.fall_trial_rest;
  if (config.fall_trial_rest == FallTrialRest::kClass && plan.classes != nullptr)
    plan.rest.label = plan.classes->id_of(config.fall_trial_rest_class);
  return plan;
}

RecordingWindower::RecordingWindower(const WindowingPlan& plan, const RecordingJob& job,
                                     WindowBlock* block, BlockSink& sink, float* carry)
    : config_(plan.config),
      parse_row_(plan.parse_row),
      columns_(&plan.columns),
      block_(block),
      sink_(sink),
      carry_(carry),
      notes_(plan.config.file_type),
      kernel_(window_rule_of(plan.config)),
      rest_(plan.rest) {
  for (int label = 0; label < 2; ++label) {
    copies_[label] =
        window_copies(label, job.file_repeat_count, job.block_repeat_count, job.label_mode);
  }
  start_block();
  kernel_.set_rows(block_->rows.get(), 0, block_->row_capacity);
}

void RecordingWindower::label_by(const EventSpan& first, const std::vector<LabelSpan>& spans) {
  span_ = first;
  kernel_.label_by(first, &spans);
  const bool fall_trial = config_.labels == LabelKind::kClass ? notes_.class_event_lines > 0
                                                              : notes_.span_lines > 0;
  rest_applies_ = fall_trial && rest_.kind != FallTrialRest::kNone;
}

// A window due, from the kernel: marked with its copies, or counted only.
// Inline: it runs once a row in the build's reading loop, which the
// compiler otherwise leaves calling it.
inline void RecordingWindower::window(const float* rows, std::int32_t, std::int32_t label,
                                      bool partial) {
  ++windows_cut_;
  label1_windows_cut_ += label != 0;
  // The rest of a fall trial, unless LABEL_PARTIAL drop already leaves it out.
  bool kept = true;
  if (rest_applies_ && !partial) kept = apply_trial_rest(rest_, true, &label);
  const std::int64_t copies = copies_[label != 0];
  if (copies == 0) return;
  if (partial || !kept) {
    block_->dropped_windows += copies;
    return;
  }
  block_->marks[block_->mark_count++] = {static_cast<std::int32_t>(rows - block_->rows.get()),
                                         label};
  block_->windows += copies;
  if (label != 0) block_->label1_windows += copies;
}

// add_line, add_row and add_lines take each row through the kernel's
// add_row, inlined here: the build's reading loop (add_lines) runs without
// a call per line.
void RecordingWindower::add_line(char* line) {
  if (columns_.active()) return add_column_line(line);
  SensorRow row;
  if (row_of_line(line, parse_row_, config_, notes_, &row)) kernel_.add_row(row, *this);
}

void RecordingWindower::add_column_line(char* line) {
  if (columns_.wants_header()) {
    if (!columns_.read_header(line)) {
      notes_.missing_column = columns_.missing();
      notes_.header_names = columns_.header_names();
    }
    notes_.passed_over(line);
    return;
  }
  WideRow row;
  auto parse = [this](char* text, WideRow* out, RowFlaws* flaws) {
    return columns_.parse(text, out, flaws);
  };
  // Through add_row, so that the fixed layouts' loops stay the only places
  // the kernel's row step is inlined into.
  if (row_of_line(line, parse, config_, notes_, &row, kernel_.rule().channels)) add_row(row.value);
}

void RecordingWindower::add_row(const SensorRow& row) { kernel_.add_row(row, *this); }

void RecordingWindower::add_row(const float* values) { kernel_.add_row(values, *this); }

void RecordingWindower::add_lines(LineReader& reader) {
  char* line;
  std::size_t length;
  if (columns_.active()) {
    while (reader.next(&line, &length)) add_column_line(line);
    return;
  }
  while (reader.next(&line, &length)) {
    SensorRow row;
    if (row_of_line(line, parse_row_, config_, notes_, &row)) kernel_.add_row(row, *this);
  }
}

void RecordingWindower::finish(RecordingEnd end) {
  block_->row_count = kernel_.held();
  block_->last = true;
  block_->end = end;
  block_->span = span_;
  // A span to the end of the recording is told with its last row.
  if (span_.to_end)
    block_->span.event_end =
        static_cast<std::int32_t>(kernel_.rule().first_row_number + kernel_.accepted() - 1);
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
void RecordingWindower::rows_full(WindowKernel& kernel, std::int64_t needed) {
  block_->row_count = kernel.held();
  const std::int64_t channels = kernel.rule().channels;
  const std::size_t bytes = static_cast<std::size_t>(needed * channels) * sizeof(float);
  if (needed > 0)
    std::memcpy(carry_, block_->rows.get() + (block_->row_count - needed) * channels, bytes);
  block_ = sink_.pass(block_);
  start_block();
  if (needed > 0) std::memcpy(block_->rows.get(), carry_, bytes);
  block_->row_count = needed;
  kernel.set_rows(block_->rows.get(), needed, block_->row_capacity);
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
  const int channels = channel_count(config);
  if (scratch.carry_rows != window_size || scratch.carry_channels != channels) {
    scratch.carry.reset();
    scratch.carry_rows = 0;
    scratch.carry_channels = 0;
    if (window_size_allocatable(window_size, channels)) {
      scratch.carry.reset(
          new (std::nothrow) float[static_cast<std::size_t>(window_size) * channels]);
      if (scratch.carry) {
        scratch.carry_rows = window_size;
        scratch.carry_channels = channels;
      }
    }
  }
  RecordingWindower out(plan, job, block, sink, scratch.carry.get());
  if (!scratch.carry) return out.finish(RecordingEnd::kNotAllocated);

  EventSpan span;
  read_label_spans(config, plan.classes, replace_extension(job.path, "csi"), &scratch.spans, &span,
                   &out.notes());
  out.label_by(span, scratch.spans);

  out.add_lines(reader);
  // A recording that could not be read to its end is not windowed whole.
  RecordingEnd end = RecordingEnd::kWindowed;
  if (reader.failed()) {
    out.notes().read_error = reader.error_number();
    end = RecordingEnd::kNotRead;
  } else if (out.rows() < window_size) {
    end = RecordingEnd::kTooShort;
  }
  out.finish(end);
}

}  // namespace sigprep
