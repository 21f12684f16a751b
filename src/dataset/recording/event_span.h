// The event (fall) span of a recording, as its span file gives it.
//
// A recording's span file lies beside it with the extension "csi".  A span
// line is a line that does not begin with '#' and has at least 4
// comma-separated fields: field 1 names the event's class (blanks around it
// trimmed), fields 2 and 3 give its first and last row, inclusive, in the row
// numbering of the recording's file type.  Field 3 may be the word "end"
// after a first row that is a number: the recording's last row.  A line whose field 0 is the word
// "activity" is an activity span (a class for a whole recording without an event): only class
// builds read it, every other build passes over it like a comment.
//
// An event build labels by the first span line; a class build by all.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace sigprep {

// The last row of a span that runs to the end of its recording, until the
// recording's length is known: no window ends after it.
inline constexpr std::int32_t kSpanToEnd = std::numeric_limits<std::int32_t>::max();

struct EventSpan {
  std::int32_t event_start = 0;
  std::int32_t event_end = 0;
  bool to_end = false;  // field 3 was "end": event_end is kSpanToEnd until known
};

// One span line as a class build reads it.
struct SpanLine {
  EventSpan span;
  bool activity = false;  // field 0 is "activity"
  // Field 1, blanks trimmed: points into the line, which is cut in place.
  const char* class_name = "";
  // Fields 2 and 3 as written (into the line), for the warnings about them.
  const char* start_text = "";
  const char* end_text = "";
};

// Warns, naming `path` and its line `line_number`, when a row number of
// `span_line` holds no number or one beyond an int (read as c_atoi reads
// it: 0, or wrapped).  A header line ("subject,task,start,end": neither
// row a number) is passed over without a word.
void check_span_numbers(const std::string& path, long line_number, const SpanLine& span_line);

// The span-line rule alone: returns 0 and fills `span_line` when `line` (as
// read; it is cut in place) is a span line, or -1 (untouched) for a comment
// or a line of fewer than four fields.
int parse_span_line(char* line, SpanLine* span_line);

// The same for an event build: an activity span is passed over (-1).
int parse_span_line(char* line, EventSpan* span);

// Fills up to `capacity` spans from consecutive span lines of `path`, as an
// event build reads them; the first entry is cleared to 0, 0 first.  Returns
// the number filled; a file that cannot be opened gives 0, silently.  When
// `activity_lines` is given it receives the activity spans passed over.
int read_event_span(const std::string& path, EventSpan* spans, int capacity,
                    int* activity_lines = nullptr);

}  // namespace sigprep
