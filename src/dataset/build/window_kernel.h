// The cutting of a recording's rows into labelled windows: one rule for the
// builds and for the live stream.
//
// Rows go in one at a time, parsed and scaled, as a recording gives them.
// From the first full window on, every window_shift rows the window ending
// at the newest row is due: it is labelled (by the first event alone under
// today's rule, else by LABEL_RULE over every event) and handed to the
// owner with a pointer to its rows, which lie one after the other in the
// owner's row store.  The owner decides what a window becomes: marks in an
// output block with its copies (a build), or a window handed to a live
// caller (the stream).  When the store is full, the owner supplies a fresh
// one that starts with the rows the next windows still need, so a recording
// of any length costs a bounded store and nothing is allocated per row.
//
// A row is `channels` float32 values (six for an accelerometer and a
// gyroscope, FILE_TYPE 3 may read 3 or more than 6), and the store holds
// rows back to back.  The six-channel row has its own add_row, fixed in
// size at compile time, so that the common build pays nothing for rows of
// another width.
//
// The owner (`Out` below) provides:
//   void rows_full(WindowKernel& kernel, std::int64_t needed);
//       the store is full: set_rows() a store whose first `needed` rows are
//       the `needed` newest rows of the full one;
//   void window(const float* rows, std::int32_t first_row, std::int32_t label, bool partial);
//       a window is due: its window_size rows from `rows` on, the row number
//       of its first row, its label, and whether LABEL_PARTIAL drop leaves
//       it out (a window labelled 0 that shares rows with an event).
// Both are called from add_row, which is inlined into the owner's loop.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "dataset/labels/class_labels.h"
#include "dataset/labels/label_rules.h"
#include "dataset/recording/event_span.h"
#include "dataset/recording/recording_notes.h"
#include "dataset/recording/row_parser.h"

namespace sigprep {

// What the cutting takes of a build's settings, once.
struct WindowRule {
  int window_size = 25;
  int channels = 6;                    // values of a row: channel_count(config)
  int window_shift = 1;                // in effect: 1 for a setting of 0 or less
  std::int32_t first_row_number = 0;   // first_row_number(file_type): 1 under FILE_TYPE 2 alone
  int ytrain_threshold = 10;
  LabelRule label_rule = LabelRule::kThreshold;
  // Labels through label_by_rule over every event: class labels, a rule
  // other than threshold, or LABEL_PARTIAL drop.  Otherwise the first event
  // alone labels, by label_window.
  bool by_rule = false;
  bool drop_partial = false;
};

WindowRule window_rule_of(const BuildConfig& config);

// Whether `window_size` holds a window of rows of `channels` values whose
// bytes fit in 32 bits.
bool window_size_allocatable(int window_size, int channels = 6);

// Rows a store holds beside the window_size - 1 it may start with, for a
// store of `extra` rows.
inline std::int64_t store_rows(int window_size, std::int64_t extra) {
  return (window_size > 0 ? window_size - 1 : 0) + extra;
}

// Reads the events of the span file `span_path` as a build of `config`
// labels by them: an event build by its first span line (into `*first`,
// and into `spans` when there is one), a class build by every span line
// whose class has an id in `classes` (the first span line also into
// `*first`, as the recording's summary tells it).  What the file held is
// noted in `notes`.  A file that cannot be opened gives no event, silently.
void read_label_spans(const BuildConfig& config, ClassRegistry* classes,
                      const std::string& span_path, std::vector<LabelSpan>* spans,
                      EventSpan* first, RecordingNotes* notes);

// One line of a recording as a build reads it (NUL-ended, its line end
// kept; the parser may cut it in place): a data line that `parse_row` (a
// RowParser into a SensorRow, or FILE_TYPE 3's column parser into a
// WideRow of `channels` values) accepts becomes `*row`, scaled by
// `config`'s factors (true); every line is noted in `notes`.
template <class Parse, class Row>
inline bool row_of_line(char* line, Parse&& parse_row, const BuildConfig& config,
                        RecordingNotes& notes, Row* row, int channels = 6) {
  if (!is_data_line(line)) {
    notes.passed_over(line);
    return false;
  }
  notes.data_line(line);
  RowFlaws flaws;
  if (const int flawed = parse_row(line, row, &flaws); flawed != 0) {
    if (flawed < 0) {
      notes.rejected();
      return false;
    }
    notes.flawed(flaws);
  }
  apply_scale_factors(config.acc_scale_factor, config.gyro_scale_factor, row->value, channels);
  return true;
}

class WindowKernel {
 public:
  explicit WindowKernel(const WindowRule& rule) : rule_(rule) {}

  const WindowRule& rule() const { return rule_; }

  // A new recording: no row taken yet, no event.
  void restart() {
    accepted_ = 0;
    next_window_ = 0;
    held_ = 0;
    first_ = EventSpan{};
    spans_ = nullptr;
  }

  // The events the windows are labelled by: `first` under the first-event
  // rule, `spans` (the caller's, kept until the next call) when by_rule.
  void label_by(const EventSpan& first, const std::vector<LabelSpan>* spans) {
    first_ = first;
    spans_ = spans;
  }

  // Where the next rows go: room for `capacity` rows (of rule().channels
  // values each), of which the first `held` are already the newest rows
  // taken.
  void set_rows(float* rows, std::int64_t held, std::int64_t capacity) {
    rows_ = rows;
    held_ = held;
    capacity_ = capacity;
  }

  // The store's values: row i starts at row_values() + i * rule().channels.
  float* row_values() const { return rows_; }
  std::int64_t held() const { return held_; }
  // Rows taken from the recording so far.
  std::int64_t accepted() const { return accepted_; }

  // Windows that `rows` more rows complete (before LABEL_PARTIAL drop).
  std::int64_t windows_within(std::int64_t rows) const {
    const std::int64_t room = accepted_ + rows - rule_.window_size - next_window_;
    return room < 0 ? 0 : room / rule_.window_shift + 1;
  }

  // Takes the next row of the recording (rule().channels must be 6);
  // hands on the window it completes.
  template <class Out>
  void add_row(const SensorRow& row, Out& out) {
    add_values<6>(row.value, out);
  }

  // Takes the next row of the recording, its rule().channels values from
  // `values` on; hands on the window it completes.
  template <class Out>
  void add_row(const float* values, Out& out) {
    // Six channels (FILE_TYPE 3's usual map) copy as a fixed-size row.
    if (rule_.channels == 6) return add_values<6>(values, out);
    add_values<0>(values, out);
  }

 private:
  // kChannels: the row's width when known at compile time, else 0.
  template <int kChannels, class Out>
  void add_values(const float* values, Out& out) {
    const std::int64_t channels = kChannels > 0 ? kChannels : rule_.channels;
    const std::int64_t row_index = accepted_++;
    // With a shift beyond the window, rows between windows are in none.
    if (row_index < next_window_) return;
    if (held_ == capacity_) out.rows_full(*this, row_index - next_window_);
    std::memcpy(rows_ + held_ * channels, values, sizeof(float) * static_cast<std::size_t>(channels));
    ++held_;
    const int window_size = rule_.window_size;
    if (row_index - next_window_ + 1 < window_size) return;
    // The rows from next_window_ on lie in the store one after the other,
    // so the window is its last window_size rows.
    const std::int64_t first = rule_.first_row_number + next_window_;
    const auto first_row = static_cast<std::int32_t>(first);
    const auto last_row = static_cast<std::int32_t>(first + window_size - 1);
    std::int32_t label;
    bool partial = false;
    if (!rule_.by_rule) {
      label = label_window(first_, window_size, rule_.ytrain_threshold, first_row, last_row);
    } else if (spans_ != nullptr) {
      label = label_by_rule(rule_.label_rule, spans_->data(), spans_->size(), window_size,
                            rule_.ytrain_threshold, first_row, last_row, &partial);
    } else {
      label = 0;
    }
    next_window_ += rule_.window_shift;
    out.window(rows_ + (held_ - window_size) * channels, first_row, label,
               partial && rule_.drop_partial);
  }

  WindowRule rule_;
  float* rows_ = nullptr;
  std::int64_t held_ = 0;
  std::int64_t capacity_ = 0;
  EventSpan first_;
  const std::vector<LabelSpan>* spans_ = nullptr;
  std::int64_t accepted_ = 0;
  std::int64_t next_window_ = 0;  // index of the next window's first row
};

}  // namespace sigprep
