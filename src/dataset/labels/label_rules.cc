/*
 * Decides a window's label from event spans and how many copies of the window are written.
 * label_window is the threshold test against one span. meets_rule applies a LabelRule to one span,
 * and label_by_rule picks among all of a recording's spans. window_copies turns a label, the
 * repeat counts and the label mode into a count.
 */
#include "dataset/labels/label_rules.h"

#include <algorithm>

namespace sigprep {

int label_window(const EventSpan& span, int window_size, int ytrain_threshold,
                 std::int32_t first_row, std::int32_t last_row) {
  // Example: window_size 100, threshold 50, span 200..400, rows 150..249. The last row 249 is
  // within 400; the window starts before 200, so the overlap is 249 - 200 + 1 = 50, which reaches
  // 50, so the label is 1.
  if (last_row > span.event_end) return 0;
  // 64-bit, so that no span in a span file can overflow the difference.
  const std::int64_t overlap = first_row < span.event_start
                                   ? std::int64_t{last_row} - span.event_start + 1
                                   : std::int64_t{window_size};
  return overlap >= ytrain_threshold ? 1 : 0;
}

std::int64_t shared_rows(const LabelSpan& span, std::int32_t first, std::int32_t last) {
  const std::int64_t from = std::max(first, span.start);
  const std::int64_t to = std::min(last, span.end);
  return to >= from ? to - from + 1 : 0;
}

bool meets_rule(LabelRule rule, const LabelSpan& span, int window_size, int ytrain_threshold,
                std::int32_t first, std::int32_t last) {
  switch (rule) {
    case LabelRule::kThreshold:
      return label_window(EventSpan{span.start, span.end}, window_size, ytrain_threshold, first,
                          last) == 1;
    case LabelRule::kLast:
      return span.start <= last && last <= span.end;
    case LabelRule::kAny:
      return shared_rows(span, first, last) > 0;
    case LabelRule::kMajority:
      // Majority means more than half of the window's rows; with window_size 100, 50 shared rows
      // is not enough and 51 is.
      return 2 * shared_rows(span, first, last) > std::int64_t{window_size};
  }
  return false;
}

std::int32_t label_by_rule(LabelRule rule, const LabelSpan* spans, std::size_t count,
                           int window_size, int ytrain_threshold, std::int32_t first,
                           std::int32_t last, bool* partial) {
  std::int32_t label = 0;
  // Starting below 0 lets a span that meets the rule while sharing no rows still set the label.
  std::int64_t most_shared = -1;
  bool shares = false;
  // Example: spans A sharing 30 rows and B sharing 30 rows, both meeting the rule: A is taken,
  // then B replaces it on the tie.
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t shared = shared_rows(spans[i], first, last);
    if (shared > 0) shares = true;
    // ">=": of spans that share as many rows, the later line wins.
    if (shared >= most_shared &&
        meets_rule(rule, spans[i], window_size, ytrain_threshold, first, last)) {
      label = spans[i].label;
      most_shared = shared;
    }
  }
  *partial = label == 0 && shares;
  return label;
}

std::int64_t window_copies(int label, int file_repeat_count, int block_repeat_count,
                           LabelMode label_mode) {
  int copies;
  if (label != 0) {
    if (label_mode == LabelMode::kOnly0) return 0;
    // A window with a label gets the block repeat; a window labelled 0 gets a single copy.
    copies = block_repeat_count;
  } else {
    if (label_mode == LabelMode::kOnly1) return 0;
    copies = 1;
  }
  // Example: label 1, file repeat 2, block repeat 3, kBoth gives 6; label 0 gives 2. A zero or
  // negative count gives 0, and the 64-bit product cannot overflow.
  if (file_repeat_count <= 0 || copies <= 0) return 0;
  return std::int64_t{file_repeat_count} * copies;
}

}  // namespace sigprep
