#include "dataset/event_span.h"

#include <cstddef>

#include "util/c_number.h"
#include "util/line_reader.h"
#include "util/text.h"

namespace sigprep {

int parse_span_line(char* line, EventSpan* span) {
  if (line[0] == '#') return -1;
  // The line end stays in the last field, where the number conversion stops.
  FieldList<kLineFieldCapacity> fields;
  if (split_fields(line, fields, kLineFieldCapacity) < 4) return -1;
  span->event_start = c_atoi(fields[2]);
  span->event_end = c_atoi(fields[3]);
  return 0;
}

int read_event_span(const std::string& path, EventSpan* spans, int capacity) {
  if (capacity < 1) return 0;
  spans[0] = EventSpan{};
  LineReader reader;
  if (reader.open(path) != 0) return 0;
  int count = 0;
  char* line;
  std::size_t length;
  while (count < capacity && reader.next(&line, &length)) {
    if (parse_span_line(line, &spans[count]) == 0) ++count;
  }
  return count;
}

int label_window(const EventSpan& span, int window_size, int ytrain_threshold,
                 std::int32_t first_row, std::int32_t last_row) {
  if (last_row > span.event_end) return 0;
  // 64-bit, so that no span in a span file can overflow the difference.
  const std::int64_t overlap = first_row < span.event_start
                                   ? std::int64_t{last_row} - span.event_start + 1
                                   : std::int64_t{window_size};
  return overlap >= ytrain_threshold ? 1 : 0;
}

}  // namespace sigprep
