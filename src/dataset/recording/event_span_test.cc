#include "dataset/recording/event_span.h"

#include <gtest/gtest.h>

#include <string>

#include "dataset/build/dataset_files.h"
#include "support/scratch_files.h"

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

struct SpanFileCase {
  const char* name;
  std::string content;
  int expected_count;
  EventSpan expected;
};

TEST(ReadEventSpan, FirstSpanLineOnly) {
  const SpanFileCase cases[] = {
      {"comments, two-field header, two span lines",
       "# subject,task,start,end\n#\nsubject,task\nSA06,T20,120,160\nSA06,T20,300,400\n",
       1,
       {120, 160}},
      {"last line without a line end", "SA06,T20,120,160", 1, {120, 160}},
      {"CR LF line ends", "#c\r\nSA06,T20,12,16\r\n", 1, {12, 16}},
      {"blanks before the numbers", "a,b, 7,  9\n", 1, {7, 9}},
      {"line end kept: its own field", "a,b,5,\n", 1, {5, 0}},
      {"three fields, then a span line", "a,b,5\na,b,6,7\n", 1, {6, 7}},
      {"a header of four fields is a span line", "subject,task,start,end\n1,2,3,4\n", 1, {0, 0}},
      {"'#' behind a blank is no comment", " #,x,11,22\n", 1, {11, 22}},
      {"more than 8 fields", "a,b,1,2,5,6,7,8,9,10\n", 1, {1, 2}},
      {"negative rows", "a,b,-5,-1\n", 1, {-5, -1}},
      {"a line of 300 characters is one line",
       std::string(300, 'x') + ",b,12,34\n" + std::string(300, 'y') + ",z,1,2\n",
       1,
       {12, 34}},
      {"no span line", "# only\n\na,b\n", 0, {0, 0}},
      {"empty file", "", 0, {0, 0}},
      // Activity spans are for class builds; "end" after a number is the last row.
      {"an activity span is passed over", "activity,T01,1,end\nSA06,T20,12,16\n", 1, {12, 16}},
      {"activity spans alone", "activity,T01,1,end\n", 0, {0, 0}},
      {"to the end", "SA06,T20, 12 , end \r\n", 1, {12, kSpanToEnd, true}},
      {"'end' after no number is read as 0", "a,b,x,end\n", 1, {0, 0}},
      {"'ending' is no end", "a,b,3,ending\n", 1, {3, 0}},
  };
  for (const SpanFileCase& c : cases) {
    e2e::ScratchFolder dir;
    e2e::write_file(dir / "rec.csi", c.content);
    EventSpan span{99, 99};
    EXPECT_EQ(read_event_span(dir / "rec.csi", &span, 1), c.expected_count) << c.name;
    EXPECT_EQ(span.event_start, c.expected.event_start) << c.name;
    EXPECT_EQ(span.event_end, c.expected.event_end) << c.name;
    EXPECT_EQ(span.to_end, c.expected.to_end) << c.name;
  }
}

TEST(ParseSpanLine, ClassNameActivityAndEnd) {
  struct Case {
    std::string line;
    int result;
    bool activity;
    const char* class_name;
    EventSpan span;
  };
  const Case cases[] = {
      {"SA06,T20,120,160\n", 0, false, "T20", {120, 160}},
      {"activity, D01 ,0,end\n", 0, true, "D01", {0, kSpanToEnd, true}},
      {" activity\t,FALL,5,9\n", 0, true, "FALL", {5, 9}},
      {"activityx,A,5,9\n", 0, false, "A", {5, 9}},
      {"s,,5,9\n", 0, false, "", {5, 9}},
      {"s,  ,5,9\n", 0, false, "", {5, 9}},
      {"#activity,A,5,9\n", -1, false, "", {}},
      {"activity,A,5\n", -1, false, "", {}},
  };
  for (const Case& c : cases) {
    std::string buffer = c.line;
    SpanLine got;
    ASSERT_EQ(parse_span_line(buffer.data(), &got), c.result) << c.line;
    if (c.result != 0) continue;
    EXPECT_EQ(got.activity, c.activity) << c.line;
    EXPECT_STREQ(got.class_name, c.class_name) << c.line;
    EXPECT_EQ(got.span.event_start, c.span.event_start) << c.line;
    EXPECT_EQ(got.span.event_end, c.span.event_end) << c.line;
    EXPECT_EQ(got.span.to_end, c.span.to_end) << c.line;
    // An event build passes over an activity span.
    buffer = c.line;
    EventSpan event;
    EXPECT_EQ(parse_span_line(buffer.data(), &event), c.activity ? -1 : 0) << c.line;
  }
}

TEST(ReadEventSpan, MissingFileClearsTheFirstEntryOnly) {
  e2e::ScratchFolder dir;
  EventSpan spans[2] = {{5, 6}, {7, 8}};
  EXPECT_EQ(read_event_span(dir / "none.csi", spans, 2), 0);
  EXPECT_EQ(spans[0].event_start, 0);
  EXPECT_EQ(spans[0].event_end, 0);
  EXPECT_EQ(spans[1].event_start, 7);
  EXPECT_EQ(spans[1].event_end, 8);
  // A folder is no span file either.
  EXPECT_EQ(read_event_span(dir.path(), spans, 1), 0);
}

TEST(ReadEventSpan, FillsUpToCapacity) {
  e2e::ScratchFolder dir;
  e2e::write_file(dir / "rec.csi", "#\na,b,1,2\nshort\na,b,3,4\na,b,5,6\n");
  EventSpan spans[3] = {};
  EXPECT_EQ(read_event_span(dir / "rec.csi", spans, 2), 2);
  EXPECT_EQ(spans[0].event_start, 1);
  EXPECT_EQ(spans[1].event_start, 3);
  EXPECT_EQ(spans[1].event_end, 4);
  EXPECT_EQ(spans[2].event_start, 0);  // beyond the capacity: untouched
}

}  // namespace
}  // namespace sigprep
