#include "dataset/build/windowing.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "dataset/recording/event_span.h"
#include "dataset/recording/layout_check.h"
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

std::size_t WindowCopies::next(ByteRange* ranges, std::size_t most, std::size_t byte_limit,
                               std::int32_t* labels, std::size_t* label_count) {
  std::size_t n = 0, begun = 0, bytes = 0;
  while (n < most && bytes < byte_limit && mark_ < block_.mark_count) {
    const WindowMark& mark = block_.marks[mark_];
    if (copy_bytes_ == 0) labels[begun++] = mark.label;
    const std::size_t left = block_.window_bytes - copy_bytes_;
    const std::size_t take = left < byte_limit - bytes ? left : byte_limit - bytes;
    ranges[n++] = {reinterpret_cast<const char*>(block_.rows.get() + mark.first_row) + copy_bytes_,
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

std::int64_t window_copies(int label, int file_repeat_count, int block_repeat_count,
                           LabelMode label_mode) {
  int copies;
  if (label != 0) {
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

// The windowing of one recording into blocks: rows go in as the recording
// gives them; each window_shift rows, from the first full window on, a
// window is marked in the block with its label.
class Windower {
 public:
  Windower(const BuildConfig& config, const RecordingJob& job, WindowBlock* block,
           BlockSink& sink)
      : config_(config), block_(block), sink_(sink) {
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

  // Rows accepted so far.
  std::int64_t rows() const { return accepted_; }

  // The events the windows are labelled by when not by the first span
  // alone (see by_rule_); they stay the caller's.
  void label_by(const std::vector<LabelSpan>& spans) { spans_ = &spans; }

  // Takes the next accepted row.  `carry` (room for a window's rows) keeps
  // the rows a window still needs while the block changes.
  void add_row(const SensorRow& row, const EventSpan& span, SensorRow* carry) {
    const std::int64_t row_index = accepted_++;
    // With a shift beyond the window, rows between windows are in none.
    if (row_index < next_window_) return;
    if (block_->row_count == block_->row_capacity) next_block(row_index - next_window_, carry);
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
      label = label_window(span, window_size, config_.ytrain_threshold, first_row, last_row);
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

  void finish(RecordingEnd end, const EventSpan& span, const LayoutCheck& check) {
    block_->last = true;
    block_->end = end;
    block_->span = span;
    // A span to the end of the recording is told with its last row.
    if (span.to_end)
      block_->span.event_end = static_cast<std::int32_t>(first_row_number_ + accepted_ - 1);
    block_->check = check;
    LayoutCheck& labelling = block_->check;
    labelling.windows_cut = windows_cut_;
    labelling.label1_windows_cut = label1_windows_cut_;
    labelling.window_size = config_.window_size;
    labelling.window_shift = window_shift_;
    labelling.ytrain_threshold = config_.ytrain_threshold;
    labelling.threshold_rule = config_.label_rule == LabelRule::kThreshold;
    labelling.class_labels = config_.labels == LabelKind::kClass;
    sink_.pass(block_);
  }

 private:
  void start_block() {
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
  void next_block(std::int64_t needed, SensorRow* carry) {
    const std::size_t bytes = static_cast<std::size_t>(needed) * sizeof(SensorRow);
    if (needed > 0) std::memcpy(carry, block_->rows.get() + block_->row_count - needed, bytes);
    block_ = sink_.pass(block_);
    start_block();
    if (needed > 0) std::memcpy(block_->rows.get(), carry, bytes);
    block_->row_count = needed;
  }

  const BuildConfig& config_;
  WindowBlock* block_;
  BlockSink& sink_;
  std::int64_t copies_[2] = {0, 0};
  bool by_rule_ = false;
  bool drop_ = false;
  const std::vector<LabelSpan>* spans_ = nullptr;
  int window_shift_ = 1;
  std::int64_t first_row_number_ = 0;  // the number the first row is labelled by
  std::int64_t accepted_ = 0;
  std::int64_t next_window_ = 0;  // index of the next window's first row
  std::int64_t windows_cut_ = 0;  // labelled, whether they go out or not
  std::int64_t label1_windows_cut_ = 0;
};

// Reads every span line of `span_path` for a class build: each with a class
// name that has an id labels by it (`spans`), the first of them is told in
// the recording's summary line (`first`), and the lines that label nothing
// are noted for the report.  Returns the span lines read.
int read_class_spans(ClassRegistry* classes, const std::string& span_path,
                     std::vector<LabelSpan>* spans, EventSpan* first, LayoutCheck* check) {
  spans->clear();
  LineReader reader;
  if (reader.open(span_path) != 0) return 0;
  int count = 0;
  char* line;
  std::size_t length;
  while (reader.next(&line, &length)) {
    SpanLine span_line;
    if (parse_span_line(line, &span_line) != 0) continue;
    if (count++ == 0) *first = span_line.span;
    if (span_line.class_name[0] == '\0') {
      ++check->empty_class_lines;
      continue;
    }
    const std::int32_t id =
        classes != nullptr ? classes->id_of(span_line.class_name) : 0;
    if (id == 0) {
      if (check->unlisted_class_lines++ == 0) check->first_unlisted_class = span_line.class_name;
      continue;
    }
    spans->push_back({span_line.span.event_start, span_line.span.event_end, id});
  }
  return count;
}

}  // namespace

void window_recording(const BuildConfig& config, RowParser parse_row, ClassRegistry* classes,
                      const RecordingJob& job,
                      WindowScratch& scratch, WindowBlock* block, BlockSink& sink) {
  Windower out(config, job, block, sink);
  EventSpan span;
  LayoutCheck check(config.file_type);  // fed the lines seen below
  LineReader& reader = scratch.reader;
  if (reader.open(job.path) != 0) {
    check.open_error = reader.error_number();
    return out.finish(RecordingEnd::kNotOpened, span, check);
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
  if (!scratch.carry) return out.finish(RecordingEnd::kNotAllocated, span, check);

  const std::string span_path = replace_extension(job.path, "csi");
  if (config.labels == LabelKind::kClass) {
    note_span_file(&check, span_path,
                   read_class_spans(classes, span_path, &scratch.spans, &span, &check));
  } else {
    note_span_file(&check, span_path, read_event_span(span_path, &span, 1, &check.activity_lines));
    // The first event alone, when a rule other than today's labels by it.
    scratch.spans.clear();
    if (check.span_lines > 0) scratch.spans.push_back({span.event_start, span.event_end, 1});
  }
  out.label_by(scratch.spans);

  // Every line is counted for the layout report; data lines that parse are
  // scaled and go to the windowing.
  char* line;
  std::size_t length;
  SensorRow row;
  RowFlaws flaws;
  while (reader.next(&line, &length)) {
    if (!is_data_line(line)) {
      check.passed_over(line);
      continue;
    }
    check.data_line(line);
    if (const int flawed = parse_row(line, &row, &flaws); flawed != 0) {
      if (flawed < 0) {
        check.rejected();
        continue;
      }
      check.flawed(flaws);
    }
    apply_scale_factors(config.acc_scale_factor, config.gyro_scale_factor, &row);
    out.add_row(row, span, scratch.carry.get());
  }
  // A recording that could not be read to its end is not windowed whole.
  if (reader.failed()) check.read_error = reader.error_number();
  RecordingEnd end = RecordingEnd::kWindowed;
  if (reader.failed()) {
    end = RecordingEnd::kNotRead;
  } else if (out.rows() < window_size) {
    end = RecordingEnd::kTooShort;
  }
  out.finish(end, span, check);
}

}  // namespace sigprep
