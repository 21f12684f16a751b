#include "dataset/labels/label_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dataset/recording/event_span.h"

namespace sigprep {
namespace {

struct LabelCase {
  std::int32_t event_start, event_end;
  int window_size, ytrain_threshold;
  std::int32_t last_row;  // the window is last_row - window_size + 1 .. last_row
  int expected;
};

int label_for(const LabelCase& c) {
  const EventSpan span{c.event_start, c.event_end};
  return label_window(span, c.window_size, c.ytrain_threshold, c.last_row - c.window_size + 1,
                      c.last_row);
}

TEST(LabelWindow, Table) {
  const LabelCase cases[] = {
      // Span 100..180, window 25, threshold 10.
      {100, 180, 25, 10, 108, 0},  // 9 event rows
      {100, 180, 25, 10, 109, 1},  // 10 event rows
      {100, 180, 25, 10, 130, 1},  // wholly inside: counts as 25
      {100, 180, 25, 10, 180, 1},
      {100, 180, 25, 10, 181, 0},  // one row past the end
      {100, 180, 25, 10, 300, 0},
      {100, 180, 25, 10, 50, 0},  // wholly before
      // Span 100..110, shorter than a window.
      {100, 110, 25, 10, 108, 0},
      {100, 110, 25, 10, 109, 1},
      {100, 110, 25, 10, 110, 1},  // holds the whole span
      {100, 110, 25, 10, 111, 0},  // holds the whole span too, but ends after it
      {100, 110, 25, 10, 124, 0},
      // A threshold above the window size: never 1, not even inside the span.
      {100, 180, 25, 26, 150, 0},
      {100, 180, 25, 26, 180, 0},
      // Thresholds below 1 apply unchanged: an overlap of 0 or less may pass.
      {100, 180, 25, 0, 99, 1},  // overlap 0
      {100, 180, 25, 1, 99, 0},
      {100, 180, 25, -20, 90, 1},  // overlap -9 (the window ends before the span)
      {100, 180, 25, -20, 70, 0},  // overlap -29
      // No span file (0, 0), window size 1: only the window of row 0 is 1.
      {0, 0, 1, 1, 0, 1},
      {0, 0, 1, 0, 0, 1},
      {0, 0, 1, 1, 1, 0},
      // Extreme spans do not overflow the overlap.
      {2147483647, 2147483647, 25, 10, -2147483000, 0},
      {-2147483647 - 1, 2147483647, 25, 10, 2000, 1},
  };
  for (const LabelCase& c : cases) {
    EXPECT_EQ(label_for(c), c.expected)
        << "span " << c.event_start << ".." << c.event_end << ", window " << c.window_size
        << ", threshold " << c.ytrain_threshold << ", last row " << c.last_row;
  }
}

// For 1 <= threshold <= window_size a window is 1 exactly when its last row
// lies in event_start + threshold - 1 .. event_end.
TEST(LabelWindow, OneExactlyWhenLastRowLiesInTheLabelledRange) {
  for (int window_size : {1, 3, 7}) {
    for (int threshold = 1; threshold <= window_size; ++threshold) {
      for (int span_length : {1, 2, 5, 12}) {
        const int start = 40, end = 40 + span_length - 1;
        for (int last = 20; last < 70; ++last) {
          const int expected = (last >= start + threshold - 1 && last <= end) ? 1 : 0;
          EXPECT_EQ(label_for({start, end, window_size, threshold, last, 0}), expected)
              << window_size << " " << threshold << " " << span_length << " " << last;
        }
      }
    }
  }
}

// One small recording: rows 0 to 59 (file type 1), windows of 10 rows at
// every row, threshold 4.
constexpr int kRows = 60;
constexpr int kWindow = 10;
constexpr int kThreshold = 4;

struct SpanSet {
  const char* name;
  std::vector<LabelSpan> spans;  // end kSpanToEnd: to the last row
};

// The label a window gets, counted row by row from the rules' wording: no
// shared-rows arithmetic of the code under test.
struct Counted {
  std::int32_t label;
  bool partial;
};

Counted count_label(LabelRule rule, const std::vector<LabelSpan>& spans, int first) {
  const int last = first + kWindow - 1;
  std::int32_t label = 0;
  int best = -1;
  bool shares = false;
  for (const LabelSpan& span : spans) {
    const int end = span.end == kSpanToEnd ? kRows - 1 : span.end;
    int in_span = 0, from_start = 0;
    for (int row = first; row <= last; ++row) {
      if (row >= span.start && row <= end) ++in_span;
      if (row >= span.start) ++from_start;
    }
    if (in_span > 0) shares = true;
    bool meets = false;
    switch (rule) {
      case LabelRule::kThreshold:  // ends within the event, enough rows from its start on
        meets = last <= end && from_start >= kThreshold;
        break;
      case LabelRule::kLast:
        meets = last >= span.start && last <= end;
        break;
      case LabelRule::kAny:
        meets = in_span >= 1;
        break;
      case LabelRule::kMajority:
        meets = in_span * 2 > kWindow;
        break;
    }
    if (meets && in_span >= best) {  // the later span wins a tie
      best = in_span;
      label = span.label;
    }
  }
  return {label, label == 0 && shares};
}

TEST(LabelByRule, EveryWindowOfEveryRuleMatchesARowByRowCount) {
  const SpanSet sets[] = {
      {"at the start", {{0, 14, 1}}},
      {"in the middle", {{20, 34, 1}}},
      {"to the end", {{50, kSpanToEnd, 1}}},
      {"shorter than a window", {{30, 32, 3}}},
      {"two overlapping", {{10, 30, 1}, {25, 40, 2}}},
      {"one inside another", {{10, 40, 1}, {20, 24, 2}}},
      {"start, middle, end and an overlap",
       {{0, 7, 4}, {20, 34, 2}, {30, 38, 3}, {50, kSpanToEnd, 1}}},
  };
  const LabelRule rules[] = {LabelRule::kThreshold, LabelRule::kLast, LabelRule::kAny,
                             LabelRule::kMajority};
  for (const SpanSet& set : sets) {
    int labelled = 0;  // over every rule: each set labels some window
    for (LabelRule rule : rules) {
      for (int first = 0; first + kWindow <= kRows; ++first) {
        bool partial = true;
        const std::int32_t label = label_by_rule(rule, set.spans.data(), set.spans.size(), kWindow,
                                                 kThreshold, first, first + kWindow - 1, &partial);
        const Counted want = count_label(rule, set.spans, first);
        EXPECT_EQ(label, want.label) << set.name << ", " << label_rule_name(rule) << ", window "
                                     << first << ".." << first + kWindow - 1;
        EXPECT_EQ(partial, want.partial)
            << set.name << ", " << label_rule_name(rule) << ", window from " << first;
        labelled += label != 0;
      }
    }
    EXPECT_GT(labelled, 0) << set.name;
  }
}

TEST(LabelByRule, TheRulesDifferWhereTheyShould) {
  // Span 20..34, window 10: the window 16..25 holds 6 event rows.
  const LabelSpan span{20, 34, 1};
  bool partial = false;
  // threshold 4: 6 rows from the start, ends within: 1.  last: row 25 in: 1.
  EXPECT_EQ(label_by_rule(LabelRule::kThreshold, &span, 1, 10, 4, 16, 25, &partial), 1);
  EXPECT_EQ(label_by_rule(LabelRule::kLast, &span, 1, 10, 4, 16, 25, &partial), 1);
  // Window 12..21: 2 rows, last row in the span, no majority, below the threshold.
  EXPECT_EQ(label_by_rule(LabelRule::kLast, &span, 1, 10, 4, 12, 21, &partial), 1);
  EXPECT_EQ(label_by_rule(LabelRule::kMajority, &span, 1, 10, 4, 12, 21, &partial), 0);
  EXPECT_TRUE(partial);
  EXPECT_EQ(label_by_rule(LabelRule::kThreshold, &span, 1, 10, 4, 12, 21, &partial), 0);
  // Window 30..39 ends after the span: threshold and last say 0, any and majority 1.
  EXPECT_EQ(label_by_rule(LabelRule::kThreshold, &span, 1, 10, 4, 30, 39, &partial), 0);
  EXPECT_EQ(label_by_rule(LabelRule::kLast, &span, 1, 10, 4, 30, 39, &partial), 0);
  EXPECT_EQ(label_by_rule(LabelRule::kAny, &span, 1, 10, 4, 30, 39, &partial), 1);
  EXPECT_EQ(label_by_rule(LabelRule::kMajority, &span, 1, 10, 4, 27, 36, &partial), 1);
  EXPECT_FALSE(partial);
}

TEST(WindowCopies, ByLabelModeAndRepeatCounts) {
  struct Case {
    int label;
    LabelMode label_mode;
    int file_repeat, block_repeat, copies;
  } const cases[] = {
      {1, LabelMode::kOnly1, 2, 3, 6}, {1, LabelMode::kBoth, 2, 3, 6},  {1, LabelMode::kOnly0, 2, 3, 0},
      {0, LabelMode::kOnly0, 2, 3, 2}, {0, LabelMode::kBoth, 2, 3, 2},  {0, LabelMode::kOnly1, 2, 3, 0},
      {0, LabelMode::kBoth, 2, -5, 2},  // the block count only repeats label-1 windows
      {1, LabelMode::kBoth, 0, 3, 0},  {1, LabelMode::kBoth, -1, 3, 0}, {1, LabelMode::kBoth, 2, 0, 0},
      {0, LabelMode::kBoth, -2, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_copies(c.label, c.file_repeat, c.block_repeat, c.label_mode), c.copies)
        << c.label << " " << static_cast<int>(c.label_mode) << " " << c.file_repeat << " " << c.block_repeat;
  }
  // Both counts at their largest: no overflow.
  EXPECT_EQ(window_copies(1, 2147483647, 2147483647, LabelMode::kBoth), 4611686014132420609LL);
}

}  // namespace
}  // namespace sigprep
