/*
 * Reads event span files. Each comma-separated line of at least four fields gives a class name in
 * field 1, a start row in field 2, and an end row in field 3, or the word "end" for a span running
 * to the recording's end. '#' lines and shorter lines give nothing, and lines whose first field is
 * "activity" are counted apart. read_event_span takes every line through parse_span_line, warns
 * through check_span_numbers about rows that are not numbers or overflow an int, and stores at
 * most `capacity` spans.
 */
#include "dataset/recording/event_span.h"

#include <cstddef>
#include <cstring>

#include "util/c_number.h"
#include "util/diagnostics.h"
#include "util/line_reader.h"
#include "util/text.h"

namespace sigprep {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Cuts the blanks (and a line end) around `field` in place.
char* trimmed(char* field) {
  while (is_blank(*field)) ++field;
  // trimmed writes a terminator into the line itself: the field is changed in place.
  char* end = field + std::strlen(field);
  while (end > field && is_blank(end[-1])) --end;
  *end = '\0';
  return field;
}

// Whether `field` is `word` with blanks (and a line end) around it only.
bool is_word(const char* field, const char* word) {
  while (is_blank(*field)) ++field;
  const std::size_t length = std::strlen(word);
  // The word must be followed by blanks only, so "endx" does not match.
  if (std::strncmp(field, word, length) != 0) return false;
  for (field += length; *field != '\0'; ++field)
    if (!is_blank(*field)) return false;
  return true;
}

// Whether `field` begins, after blanks, with a number as c_atoi reads it.
bool holds_number(const char* field) {
  while (*field == ' ' || *field == '\t') ++field;
  // A sign alone, or a sign followed by a blank, is no number.
  if (*field == '+' || *field == '-') ++field;
  return *field >= '0' && *field <= '9';
}

}  // namespace

int parse_span_line(char* line, SpanLine* span_line) {
  // Only a '#' in the first column marks a comment.
  if (line[0] == '#') return -1;
  // The line end stays in the last field, where the number conversion stops.
  FieldList<kLineFieldCapacity> fields;
  if (split_fields(line, fields, kLineFieldCapacity) < 4) return -1;
  span_line->activity = is_word(fields[0], "activity");
  span_line->span.event_start = c_atoi(fields[2]);
  // A header such as "subject,task,start,end" names its fields: "end"
  // counts only after a first row that is a number.
  span_line->span.to_end = is_word(fields[3], "end") && holds_number(fields[2]);
  span_line->span.event_end = span_line->span.to_end ? kSpanToEnd : c_atoi(fields[3]);
  span_line->start_text = fields[2];
  span_line->end_text = fields[3];
  // class_name, start_text and end_text point into `line`, so they last only as long as the line
  // buffer.
  span_line->class_name = trimmed(fields[1]);
  return 0;
}

void check_span_numbers(const std::string& path, long line_number, const SpanLine& span_line) {
  const bool start_number = holds_number(span_line.start_text);
  const bool end_number = span_line.span.to_end || holds_number(span_line.end_text);
  // Neither row is a number: the line is taken for a header and draws no warning.
  if (!start_number && !end_number) return;  // a header
  struct Row {
    const char* which;
    const char* text;
    bool number;
  } const rows[] = {{"first", span_line.start_text, start_number},
                    {"last", span_line.end_text, end_number || span_line.span.to_end}};
  for (const Row& row : rows) {
    // A span running to the end has no end number to check.
    if (row.text == span_line.end_text && span_line.span.to_end) continue;
    std::string text = row.text;
    while (!text.empty() && is_blank(text.back())) text.pop_back();
    if (!row.number) {
      warn("span row not a number",
           "%s:%ld: the event's %s row '%s' is no number; it is read as 0: write the row "
           "number",
           path.c_str(), line_number, row.which, text.c_str());
    } else if (c_atoi_out_of_range(row.text)) {
      warn("span row beyond an int",
           "%s:%ld: the event's %s row '%s' does not fit a whole number (-2147483648 to "
           "2147483647); it is read as %d",
           path.c_str(), line_number, row.which, text.c_str(), c_atoi(row.text));
    }
  }
}

int parse_span_line(char* line, EventSpan* span) {
  SpanLine span_line;
  // Activity lines give no span here either.
  if (parse_span_line(line, &span_line) != 0 || span_line.activity) return -1;
  *span = span_line.span;
  return 0;
}

int read_event_span(const std::string& path, EventSpan* spans, int capacity, int* activity_lines) {
  if (activity_lines != nullptr) *activity_lines = 0;
  // With no room, spans is left untouched.
  if (capacity < 1) return 0;
  // A file that cannot be opened leaves spans[0] at its default and returns 0.
  spans[0] = EventSpan{};
  LineReader reader;
  if (reader.open(path) != 0) return 0;
  int count = 0;
  char* line;
  std::size_t length;
  long line_number = 0;
  // Reading stops once capacity spans are stored.
  while (count < capacity && reader.next(&line, &length)) {
    // Every line is numbered, comments included, so each warning points at the file's own line.
    ++line_number;
    SpanLine span_line;
    if (parse_span_line(line, &span_line) != 0) continue;
    check_span_numbers(path, line_number, span_line);
    if (span_line.activity) {
      if (activity_lines != nullptr) ++*activity_lines;
      continue;
    }
    spans[count++] = span_line.span;
  }
  return count;
}

}  // namespace sigprep
