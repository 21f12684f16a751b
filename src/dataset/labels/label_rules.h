// How a window is labelled: by the first event of its recording (today's
// rule, label_window), or by LABEL_RULE among all its events, and how many
// copies of it go out under the build's label mode and repeat counts.
//
// A window of rows first..last meets an event span by the build's
// LABEL_RULE; it takes the label of the event it meets, and of several the
// one it shares most rows with (a tie goes to the later span line), or 0
// when it meets none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/build_config.h"
#include "dataset/labels/label_mode.h"
#include "dataset/recording/event_span.h"

namespace sigprep {

// 1 when the window of rows first_row..last_row counts as the event, else 0:
// a window that ends after event_end is 0; otherwise its rows from
// event_start on (all window_size rows when it starts inside the span) must
// reach ytrain_threshold.
int label_window(const EventSpan& span, int window_size, int ytrain_threshold,
                 std::int32_t first_row, std::int32_t last_row);

// An event as the labelling sees it: its rows (end kSpanToEnd: to the last
// row) and the label it gives.
struct LabelSpan {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::int32_t label = 1;
};

// Rows of the window first..last that lie in `span` (0 when none).
std::int64_t shared_rows(const LabelSpan& span, std::int32_t first, std::int32_t last);

// Whether the window first..last (window_size rows) meets `span` by `rule`.
bool meets_rule(LabelRule rule, const LabelSpan& span, int window_size, int ytrain_threshold,
                std::int32_t first, std::int32_t last);

// The label of the window first..last among `count` spans (in span-file
// order).  *partial is set when the label is 0 although the window shares
// rows with a span: the window LABEL_PARTIAL drop leaves out.
std::int32_t label_by_rule(LabelRule rule, const LabelSpan* spans, std::size_t count,
                           int window_size, int ytrain_threshold, std::int32_t first,
                           std::int32_t last, bool* partial);

// Copies of a window of `label` that go out under these counts and label
// mode (0 when none do).
std::int64_t window_copies(int label, int file_repeat_count, int block_repeat_count,
                           LabelMode label_mode);

}  // namespace sigprep
