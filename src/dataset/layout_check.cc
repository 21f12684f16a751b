/*
 * Collects and reports layout problems of one recording. sample() looks for a decimal point in the
 * value fields of a line under file type 1, and note_span_file records what the span file gave.
 * report_layout turns the counts gathered in a LayoutCheck into at most one layout warning, taking
 * the first case that matches in a fixed order, then hands on to report_span. report_span warns
 * only when a span file exists and labels nothing: it has no span, the span is reversed, or the
 * span lies wholly outside the rows read. report_unreadable chooses between a read failure and an
 * open failure.
 */
#include "dataset/layout_check.h"

#include <cinttypes>
#include <cstring>

#include "dataset/build_report.h"
#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/text.h"

namespace sigprep {

// Every line is counted as sampled, but only file type 1 looks for decimals; one line counts at
// most once, at its first field with a '.'.
void LayoutCheck::sample(const char* line) {
  ++sampled_lines;
  if (file_type != 1) return;
  // Fields 1 to 6 hold the values; field 0 (often a time) may be decimal.
  const char* p = std::strchr(line, ',');
  // Walks fields 1 to 6 after the first comma; a field ends at the next comma or newline, or at
  // the string's end. For "1,2.5,3" field 1 is "2.5", so decimal_lines grows by one.
  for (int field = 1; p != nullptr && field <= 6; ++field) {
    ++p;
    const char* end = std::strpbrk(p, ",\n");
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (std::memchr(p, '.', n) != nullptr) {
      ++decimal_lines;
      return;
    }
    // Only a field ended by a comma leads to another; a newline or the string's end stops the
    // walk.
    p = (end != nullptr && *end == ',') ? end : nullptr;
  }
}

void note_span_file(LayoutCheck* check, const std::string& span_path, int found) {
  check->span_lines = found;
  // An existing span file that yielded no line still counts, so report_span can say it labels
  // nothing.
  check->span_file_exists = found > 0 || path_kind(span_path) == PathKind::kFile;
}

namespace {

constexpr const char* kLayoutKind = "recording that does not fit the configured layout";
constexpr const char* kSpanKind = "span file that labels nothing";

// A share of one line in ten is more than a stray padded line or two.
bool noticeable(std::int64_t part, std::int64_t whole) { return whole > 0 && part * 10 >= whole; }

void report_span(const std::string& path, const LayoutCheck& check, const EventSpan& span) {
  if (!check.span_file_exists) return;
  // The span file is the recording's path with the extension "csi".
  const std::string span_path = replace_extension(path, "csi");
  if (check.span_lines == 0) {
    warn(kSpanKind,
         "%s: no line with a start and an end row (4 comma-separated fields); every window of "
         "%s is labelled 0",
         span_path.c_str(), path.c_str());
    return;
  }
  if (span.event_end < span.event_start) {
    warn(kSpanKind,
         "%s: the event ends (row %" PRId32 ") before it starts (row %" PRId32
         "); no window of %s is labelled 1",
         span_path.c_str(), span.event_end, span.event_start, path.c_str());
    return;
  }
  // Only data lines the parser accepted are rows.
  const std::int64_t rows = check.data_lines - check.rejected_lines;
  if (rows == 0) return;  // the layout warning says why
  // Rows are numbered from 0 under FILE_TYPE 1 and from 1 under FILE_TYPE 2.
  const std::int64_t first = check.file_type == 2 ? 1 : 0;
  // With 10 rows: rows 0 to 9 under type 1, 1 to 10 under type 2.
  const std::int64_t last = first + rows - 1;
  // A span that overlaps the rows even partly gets no warning.
  if (span.event_start > last || span.event_end < first) {
    warn(kSpanKind,
         "%s: the event (rows %" PRId32 " to %" PRId32 ") lies outside the %" PRId64
         " rows of %s (rows %" PRId64 " to %" PRId64 "); no window is labelled 1",
         span_path.c_str(), span.event_start, span.event_end, rows, path.c_str(), first, last);
  }
}

}  // namespace

void report_unreadable(const std::string& path, const LayoutCheck& check) {
  // A read error wins over an open error.
  if (check.read_error != 0) {
    recording_not_read(path, check.read_error);
  } else {
    recording_not_opened(path, check.open_error);
  }
}

void report_layout(const std::string& path, const LayoutCheck& check, const EventSpan& span) {
  // Every line seen is counted, so noticeable() weighs blank-led lines against all of them.
  const std::int64_t lines = check.data_lines + check.blank_led_lines + check.other_lines;
  const char* p = path.c_str();
  // The chain's order sets which single warning is given: decimals under type 1 hide short lines,
  // and type 2's short lines come before padding or an empty file.
  if (check.file_type == 1 && check.decimal_lines > 0) {
    warn(kLayoutKind,
         "%s: values with a decimal point under FILE_TYPE 1 are cut to integers; set FILE_TYPE 2 "
         "for files with decimal values",
         p);
  } else if (check.file_type == 2 && check.rejected_lines > 0) {
    warn(kLayoutKind,
         "%s: %" PRId64 " of %" PRId64
         " data lines have fewer than 8 fields and were passed over; FILE_TYPE 2 expects a time, a "
         "frame counter and six values (set FILE_TYPE 1 for files of seven fields)",
         p, check.rejected_lines, check.data_lines);
  } else if (noticeable(check.blank_led_lines, lines)) {
    warn(kLayoutKind,
         "%s: %" PRId64 " of %" PRId64
         " lines begin with a blank and were passed over; remove the padding before the values "
         "(e.g. sed 's/^[[:blank:]]*//')",
         p, check.blank_led_lines, lines);
  } else if (check.data_lines == 0) {
    warn(kLayoutKind,
         "%s: no data line (a line that begins with a digit or a minus sign) among its %" PRId64
         " lines",
         p, lines);
  } else if (check.file_type == 1 && check.rejected_lines > 0) {
    warn(kLayoutKind,
         "%s: %" PRId64 " of %" PRId64 " data lines have fewer than 7 fields and were passed over",
         p, check.rejected_lines, check.data_lines);
  }
  // The span check runs whichever layout warning was given, or none.
  report_span(path, check, span);
}

}  // namespace sigprep
