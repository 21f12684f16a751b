// The event (fall) span of a recording and the window labelling rule.
//
// A recording's span file lies beside it with the extension "csi"; its first
// line that does not begin with '#' and has at least 4 comma-separated fields
// gives the first (field 2) and last (field 3) row of the event, inclusive,
// in the row numbering of the recording's file type.
#pragma once

#include <cstdint>
#include <string>

namespace sigprep {

struct EventSpan {
  std::int32_t event_start = 0;
  std::int32_t event_end = 0;
};

// The span-line rule alone: returns 0 and sets `span` from fields 2 and 3
// when `line` (as read; it is cut in place) is a span line, or -1 (span
// untouched) for a comment or a line of fewer than four fields.
int parse_span_line(char* line, EventSpan* span);

// Fills up to `capacity` spans from consecutive span lines of `path`; the
// first entry is cleared to 0, 0 first.  Returns the number filled; a file
// that cannot be opened gives 0, silently.
int read_event_span(const std::string& path, EventSpan* spans, int capacity);

// 1 when the window of rows first_row..last_row counts as the event, else 0:
// a window that ends after event_end is 0; otherwise its rows from
// event_start on (all window_size rows when it starts inside the span) must
// reach ytrain_threshold.
int label_window(const EventSpan& span, int window_size, int ytrain_threshold,
                 std::int32_t first_row, std::int32_t last_row);

}  // namespace sigprep
