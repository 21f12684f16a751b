#include "dataset/labels/class_labels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dataset/recording/event_span.h"
#include "support/bytes.h"
#include "support/scratch_files.h"

namespace sigprep {
namespace {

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

TEST(ClassRegistry, IdsFromClassesFromSortedNamesAndAfterAnOldDataset) {
  struct Case {
    const char* name;
    std::vector<std::string> fixed;
    bool closed;
    std::vector<std::string> met;  // in the order the windowing meets them
    std::vector<std::int32_t> ids_while_built;
    std::vector<std::string> final_names;
  };
  const Case cases[] = {
      {"CLASSES fixes the order, others get 0",
       {"FALL", "ALERT"},
       true,
       {"ALERT", "OTHER", "FALL"},
       {2, 0, 1},
       {"FALL", "ALERT"}},
      {"sorted names of the span files",
       {},
       false,
       {"T20", "T01", "T20", "D05"},
       {1, 2, 1, 3},
       {"D05", "T01", "T20"}},
      {"an append keeps old ids, new names after them sorted",
       {"T20", "T01"},
       false,
       {"T30", "T01", "T02"},
       {3, 2, 4},
       {"T20", "T01", "T02", "T30"}},
      {"a name given twice keeps its first id",
       {"A", "B", "A"},
       true,
       {"A", "B"},
       {1, 2},
       {"A", "B"}},
  };
  for (const Case& c : cases) {
    ClassRegistry registry(c.fixed, c.closed);
    std::vector<std::int32_t> ids;
    for (const std::string& name : c.met) ids.push_back(registry.id_of(name));
    EXPECT_EQ(ids, c.ids_while_built) << c.name;
    std::vector<std::int32_t> final_id;
    EXPECT_EQ(registry.final_names(&final_id), c.final_names) << c.name;
    // Every id given maps to the final id of its name.
    for (std::size_t i = 0; i < c.met.size(); ++i) {
      if (ids[i] == 0) continue;
      ASSERT_LT(static_cast<std::size_t>(ids[i]), final_id.size()) << c.name;
      const std::int32_t final = final_id[static_cast<std::size_t>(ids[i])];
      ASSERT_GE(final, 1) << c.name;
      EXPECT_EQ(c.final_names[static_cast<std::size_t>(final - 1)], c.met[i]) << c.name;
    }
  }
}

TEST(RenumberLabels, RewritesOnlyTheBuildsPartOfTheLabelFile) {
  e2e::ScratchFolder dir;
  const std::string ytr = dir / "set.ytr";
  // Two old labels, then the build's: ids 1 and 2 become 2 and 1.
  e2e::write_file(ytr, e2e::i32le({1, 2, 0, 1, 2, 2, 0}));
  EXPECT_EQ(renumber_labels(ytr, 2, {0, 2, 1}), 0);
  EXPECT_EQ(e2e::read_file(ytr), e2e::i32le({1, 2, 0, 2, 1, 1, 0}));
  // No id changes: the file is not even opened.
  EXPECT_EQ(renumber_labels(dir / "missing.ytr", 0, {0, 1, 2}), 0);
  EXPECT_EQ(renumber_labels(dir / "missing.ytr", 0, {0, 2, 1}), -1);
}

}  // namespace
}  // namespace sigprep
