/*
 * Checks that read_event_span takes span lines from a span file and that parse_span_line splits
 * one line, against scratch files and in-memory lines. Each table case is run alone, so one
 * failing case names itself through its name or line. The file cases use capacity 1, so only the
 * first span line can count. The parse cases run each line through both overloads: the class-build
 * form, then the event-build form on a fresh copy.
 */
#include "dataset/recording/event_span.h"

#include <gtest/gtest.h>

#include <string>

#include "dataset/build/dataset_files.h"
#include "support/scratch_files.h"

namespace sigprep {
namespace {

// One span file's text, the count read_event_span must return with capacity 1, and the single
// entry it must leave behind.
struct SpanFileCase {
  const char* name;
  std::string content;
  int expected_count;
  EventSpan expected;
};

// Lines after the first span line are never read. The four-field header gives {0, 0} because
// "start" and "end" hold no number. Blanks and CR LF line ends around the numbers do not hurt.
// "end" marks the last row only after a numeric first row and only as the whole word, so "ending"
// gives 0.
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
    // The entry is preset to 99, 99 so that a 0-count case shows the first entry was cleared to 0,
    // 0 rather than left alone.
    EventSpan span{99, 99};
    EXPECT_EQ(read_event_span(dir / "rec.csi", &span, 1), c.expected_count) << c.name;
    EXPECT_EQ(span.event_start, c.expected.event_start) << c.name;
    EXPECT_EQ(span.event_end, c.expected.event_end) << c.name;
    EXPECT_EQ(span.to_end, c.expected.to_end) << c.name;
  }
}

// Field 0 makes an activity span only when, trimmed, it is exactly "activity": " activity\t"
// counts and "activityx" does not. A class field of blanks alone trims to "".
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
    // parse_span_line cuts the line in place, so it gets a writable copy, which is copied again
    // before the second parse.
    std::string buffer = c.line;
    SpanLine got;
    ASSERT_EQ(parse_span_line(buffer.data(), &got), c.result) << c.line;
    // A -1 result leaves the SpanLine untouched, so there is nothing to compare.
    if (c.result != 0) continue;
    EXPECT_EQ(got.activity, c.activity) << c.line;
    EXPECT_STREQ(got.class_name, c.class_name) << c.line;
    EXPECT_EQ(got.span.event_start, c.span.event_start) << c.line;
    EXPECT_EQ(got.span.event_end, c.span.event_end) << c.line;
    EXPECT_EQ(got.span.to_end, c.span.to_end) << c.line;
    // An event build passes over an activity span.
    buffer = c.line;
    EventSpan event;
    // The same line gives -1 to the event overload exactly when it is an activity span, and 0
    // otherwise.
    EXPECT_EQ(parse_span_line(buffer.data(), &event), c.activity ? -1 : 0) << c.line;
  }
}

// With no file, the count is 0 and only spans[0] is cleared; spans[1] keeps 7, 8, so callers may
// read only the first entry past a 0 count.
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

// The comment and the three-field "short" line are skipped without ending the run, so entries 0
// and 1 get rows 1 and 3. Capacity 2 stops before "a,b,5,6", so spans[2] is never written.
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
