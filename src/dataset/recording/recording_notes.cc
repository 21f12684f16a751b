/*
 * Turns the counters the windowing filled while reading one recording into warnings. The windowing
 * feeds lines through passed_over, data_line, rejected and flawed, and note_span_file records the
 * span file's state. report_layout then gives at most one layout warning, chosen by a fixed order
 * of checks, then one warning each for non-finite values and for values without a number. Last it
 * hands over to report_span. For a class build, report_span tells only of class-field trouble. For
 * an event build it checks the span against the rows read and, under the threshold rule, lets
 * report_unlabelled_event say why no window was labelled 1.
 */
#include "dataset/recording/recording_notes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/text.h"

namespace sigprep {

// Every sampled line is counted, but only FILE_TYPE 1 looks for a point, since only there do
// decimals get cut. Fields 1 to 6, each ending at ',' or '\n', are searched, and the line counts
// once at the first field holding a '.'. "0.01,-255,..." has its point only in field 0 and is not
// counted; "1,2.5,3,..." is counted at field 1.
void RecordingNotes::sample(const char* line) {
  ++sampled_lines;
  if (file_type != 1) return;
  // Fields 1 to 6 hold the values; field 0 (often a time) may be decimal.
  const char* p = std::strchr(line, ',');
  for (int field = 1; p != nullptr && field <= 6; ++field) {
    ++p;
    const char* end = std::strpbrk(p, ",\n");
    // With no ',' or '\n' left, the field runs to the string's end. memchr is bounded to the
    // field, so a point in a later field is found only on its own turn.
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (std::memchr(p, '.', n) != nullptr) {
      ++decimal_lines;
      return;
    }
    // A field that ends in '\n' or at the string's end is the last one. Otherwise p stays on the
    // comma, which the loop's ++p steps past.
    p = (end != nullptr && *end == ',') ? end : nullptr;
  }
}

// Trailing CR, LF, blanks and tabs are stripped before the ';' test, so "...,  70;\r\n" counts as
// a semicolon line.
void RecordingNotes::sample_blank_led(const char* line) {
  ++sampled_blank_led;
  const char* end = line + std::strlen(line);
  while (end > line && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t'))
    --end;
  if (end > line && end[-1] == ';') ++semicolon_lines;
}

// Any span line proves the file exists without a lookup. Otherwise path_kind must report a regular
// file, so an absent path or a folder leaves span_file_exists false and report_span silent.
void note_span_file(RecordingNotes* check, const std::string& span_path, int found) {
  check->span_lines = found;
  check->span_file_exists = found > 0 || path_kind(span_path) == PathKind::kFile;
}

namespace {

constexpr const char* kLayoutKind = "recording that does not fit the configured layout";
constexpr const char* kSpanKind = "span file that labels nothing";
constexpr const char* kNotFiniteKind = "value not finite";
constexpr const char* kNoNumberKind = "value without a number";

// A share of one line in ten is more than a stray padded line or two.
bool noticeable(std::int64_t part, std::int64_t whole) { return whole > 0 && part * 10 >= whole; }

// The event lies within rows first..last, yet no window cut was labelled 1:
// says why.  With 1 <= YTRAIN_THRESHOLD <= WINDOW_SIZE a window is labelled
// 1 exactly when its last row lies between event_start + YTRAIN_THRESHOLD - 1
// and event_end.  A threshold outside that range labels no window of any
// recording, a matter of the configuration, not of this span file: nothing
// is said here, lest every recording repeat it.
void report_unlabelled_event(const std::string& span_path, const std::string& path,
                             const RecordingNotes& check, const BuildConfig& config,
                             const EventSpan& span, std::int64_t first, std::int64_t last) {
  // Nothing to explain when no window was cut (the recording is shorter than a window), when some
  // window was labelled 1, or when the threshold lies outside 1..WINDOW_SIZE.
  const int threshold = config.ytrain_threshold;
  if (check.windows_cut == 0 || check.label1_windows_cut > 0 || threshold < 1 ||
      threshold > config.window_size)
    return;
  const std::int64_t start = span.event_start;
  const std::int64_t end = span.event_end;
  // Rows are inclusive, so an event at rows 5 to 5 has 1 row.
  const std::int64_t event_rows = end - start + 1;
  // A window's end is its last row. With FILE_TYPE 2 rows start at 1, so WINDOW_SIZE 4 ends the
  // first window at row 4.
  const std::int64_t first_window_end = first + config.window_size - 1;
  const char* sp = span_path.c_str();
  const char* p = path.c_str();
  // The causes are tried from the event itself outward: too short, over before any window ends,
  // too few of its rows before the recording's last, and otherwise the shift. For {9, 20},
  // threshold 3 and last row 10: 9 + 3 - 1 = 11 > 10, so the third case names 2 rows within.
  if (event_rows < threshold) {
    warn(kSpanKind,
         "%s: the event (rows %" PRId64 " to %" PRId64 ") has %" PRId64
         " row%s, fewer than YTRAIN_THRESHOLD %d; no window of %s is labelled 1",
         sp, start, end, event_rows, event_rows == 1 ? "" : "s", threshold, p);
  } else if (end < first_window_end) {
    warn(kSpanKind,
         "%s: the event (rows %" PRId64 " to %" PRId64
         ") ends before the first window of %s does (row %" PRId64
         ", WINDOW_SIZE %d); no window is labelled 1",
         sp, start, end, p, first_window_end, config.window_size);
  } else if (start + threshold - 1 > last) {
    // start <= last holds here, because report_span has already returned for a span that starts
    // beyond the rows.
    const std::int64_t within = last - start + 1;
    warn(kSpanKind,
         "%s: %" PRId64 " row%s of the event (rows %" PRId64 " to %" PRId64
         ") %s within the rows of %s (rows %" PRId64 " to %" PRId64
         "), fewer than YTRAIN_THRESHOLD %d; no window is labelled 1",
         sp, within, within == 1 ? "" : "s", start, end, within == 1 ? "lies" : "lie", p, first,
         last, threshold);
  } else {
    // Only the shift is left: the window ends step over every row where a
    // window would be labelled 1.
    const std::int64_t from = std::max(start + threshold - 1, first_window_end);
    // From and to bound the rows where a labelled window could end. For {4, 6}, window 4,
    // threshold 3, first row 1: from = max(6, 4) = 6 and to = min(6, 10) = 6, so "at row 6". For
    // {3, 4}, window 2, threshold 1: from = 3 and to = 4, so "within rows 3 to 4".
    const std::int64_t to = std::min(end, last);
    char ends[64];
    if (from == to) {
      std::snprintf(ends, sizeof ends, "at row %" PRId64 ", the only end", from);
    } else {
      std::snprintf(ends, sizeof ends, "within rows %" PRId64 " to %" PRId64 ", the only ends",
                    from, to);
    }
    warn(kSpanKind,
         "%s: with WINDOW_SHIFT %d no window of %s ends %s where a window holds enough of the "
         "event (rows %" PRId64 " to %" PRId64
         ", YTRAIN_THRESHOLD %d) without passing it; no window is labelled 1",
         sp, window_shift_in_effect(config), p, ends, start, end, threshold);
  }
}

// Under LABELS class: the span lines that label nothing for their class
// field.
void report_class_lines(const std::string& span_path, const RecordingNotes& check) {
  // The verb agrees with the count, so the "s" goes the other way: one line "labels", two lines
  // "label".
  if (check.empty_class_lines > 0)
    warn("span line without a class",
         "%s: %d span line%s with an empty class field (field 1) label%s no window; name the "
         "event's class there",
         span_path.c_str(), check.empty_class_lines, check.empty_class_lines == 1 ? "" : "s",
         check.empty_class_lines == 1 ? "s" : "");
  // The count covers every line of an unlisted class, but only the first such name is quoted.
  if (check.unlisted_class_lines > 0)
    warn("class not in CLASSES",
         "%s: class '%s' is not in CLASSES (%d span line%s of classes it lacks); such events "
         "label no window: add the class to CLASSES to label them",
         span_path.c_str(), check.first_unlisted_class.c_str(), check.unlisted_class_lines,
         check.unlisted_class_lines == 1 ? "" : "s");
}

// Runs only after the layout checks, and is skipped when the header lacks a COLUMNS name.
void report_span(const std::string& path, const RecordingNotes& check, const BuildConfig& config,
                 const EventSpan& span) {
  // With no span file there is nothing to say; every window is simply labelled 0.
  if (!check.span_file_exists) return;
  // The span file sits beside the recording with extension "csi", as read_event_span found it.
  const std::string span_path = replace_extension(path, "csi");
  // A class build's events are many: only what labels nothing is told.
  if (config.labels == LabelKind::kClass) return report_class_lines(span_path, check);
  // A file of activity spans alone describes a recording without an event.
  if (check.span_lines == 0 && check.activity_lines > 0) return;
  // The file exists but holds no span line, for instance only comments or lines of fewer than four
  // fields.
  if (check.span_lines == 0) {
    warn(kSpanKind,
         "%s: no line with a start and an end row (4 comma-separated fields); every window of "
         "%s is labelled 0",
         span_path.c_str(), path.c_str());
    return;
  }
  // A reversed span labels nothing whatever the rows, so it is told before the rows are counted.
  if (span.event_end < span.event_start) {
    warn(kSpanKind,
         "%s: the event ends (row %" PRId32 ") before it starts (row %" PRId32
         "); no window of %s is labelled 1",
         span_path.c_str(), span.event_end, span.event_start, path.c_str());
    return;
  }
  // Rows are the data lines the parser accepted; when none were, the layout warning has already
  // explained.
  const std::int64_t rows = check.data_lines - check.rejected_lines;
  if (rows == 0) return;  // the layout warning says why
  // The first row depends on the file type: FILE_TYPE 1 counts from 0 and FILE_TYPE 2 from 1. So
  // 10 rows of FILE_TYPE 1 span 0 to 9, and {10, 20} lies outside them.
  const std::int64_t first = first_row_number(check.file_type);
  const std::int64_t last = first + rows - 1;
  // Only a span with no row in common with the recording is told here; a span partly inside goes
  // on.
  if (span.event_start > last || span.event_end < first) {
    warn(kSpanKind,
         "%s: the event (rows %" PRId32 " to %" PRId32 ") lies outside the %" PRId64
         " rows of %s (rows %" PRId64 " to %" PRId64 "); no window is labelled 1",
         span_path.c_str(), span.event_start, span.event_end, rows, path.c_str(), first, last);
    return;
  }
  // Only the threshold rule's reasons are worked out; under other rules a span within the rows
  // says nothing more.
  if (config.label_rule == LabelRule::kThreshold)
    report_unlabelled_event(span_path, path, check, config, span, first, last);
}

}  // namespace

void report_layout(const std::string& path, const RecordingNotes& check, const EventSpan& span,
                   const BuildConfig& config) {
  // Every line seen counts: data, blank-led and other lines. This is the whole for the noticeable
  // share and for the no-data-line message.
  const std::int64_t lines = check.data_lines + check.blank_led_lines + check.other_lines;
  const char* p = path.c_str();
  // This return also skips the flaw and span warnings, since the recording gave no row at all.
  if (!check.missing_column.empty()) {
    // The header alone decides: every other line of the recording is
    // passed over for it.
    warn(kLayoutKind,
         "%s: its header (first line) has no column '%s', which COLUMNS names; the recording "
         "gives no row (its header: %s; FILE_TYPE 3 reads comma-separated values)",
         p, check.missing_column.c_str(), check.header_names.c_str());
    return;
  }
  // The else-if chain gives at most the first layout misfit that applies. Blank-led lines never
  // reach the parser, so a padded export is told of its padding and not of short lines, and the
  // FILE_TYPE 1 short-line check comes last.
  if (check.file_type == 3 && check.rejected_lines > 0) {
    warn(kLayoutKind,
         "%s: %" PRId64 " of %" PRId64
         " data lines have no field at a column COLUMNS names and were passed over (FILE_TYPE 3 "
         "reads comma-separated values)",
         p, check.rejected_lines, check.data_lines);
  } else if (check.file_type == 1 && check.decimal_lines > 0) {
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
  } else if (noticeable(check.blank_led_lines, lines) &&
             check.semicolon_lines * 2 > check.sampled_blank_led) {
    // Removing the blanks alone would leave the ';' and SisFall's raw
    // counts unscaled: its importer converts them.
    warn(kLayoutKind,
         "%s: %" PRId64 " of %" PRId64
         " lines begin with a blank and were passed over; they look like SisFall's raw lines "
         "(values padded with blanks, ending in ';'): convert the recordings with the SisFall "
         "importer, tools/sisfall_import.py, which also scales the values and writes the span "
         "files",
         p, check.blank_led_lines, lines);
  } else if (noticeable(check.blank_led_lines, lines)) {
    // Here blank-led lines are at least one in ten (part * 10 >= whole: 40 of 50 is, 1 of 100 is
    // not). They take this hint when at most half of the sampled ones end in ';', as with one
    // stray ';' among 16 sampled lines.
    warn(kLayoutKind,
         "%s: %" PRId64 " of %" PRId64
         " lines begin with a blank and were passed over; remove the padding before the values "
         "(e.g. sed 's/^[[:blank:]]*//')",
         p, check.blank_led_lines, lines);
  } else if (check.data_lines == 0) {
    // Reached only when blank-led lines are no noticeable share, for instance "time,ax,ay\n#
    // comment\n": 0 data lines among 2.
    warn(kLayoutKind,
         "%s: no data line (a line that begins with a digit or a minus sign) among its %" PRId64
         " lines",
         p, lines);
  } else if (check.file_type == 1 && check.rejected_lines > 0) {
    // For example, 4 lines "1,2,3" among 8 data lines give "4 of 8".
    warn(kLayoutKind,
         "%s: %" PRId64 " of %" PRId64 " data lines have fewer than 7 fields and were passed over",
         p, check.rejected_lines, check.data_lines);
  }
  if (check.not_finite_values > 0) {
    warn(kNotFiniteKind,
         "%s: %" PRId64 " %s (nan, inf, or beyond float32's range), the first on line %" PRId64
         "; such values go into the windows as they are and spoil a training run: correct or "
         "remove the lines that hold them",
         p, check.not_finite_values,
         check.not_finite_values == 1 ? "value is not a finite number"
                                      : "values are not finite numbers",
         check.first_not_finite_line);
  }
  // Told in addition to any layout or not-finite warning, with its own first line, counted the
  // same way.
  if (check.no_number_values > 0) {
    warn(kNoNumberKind,
         "%s: %" PRId64 " %s no number (an empty field, a word, or a number in quotes) and %s "
         "read as 0, the first on line %" PRId64
         "; the windows hold those zeros as if measured: correct the export or remove the lines",
         p, check.no_number_values, check.no_number_values == 1 ? "value holds" : "values hold",
         check.no_number_values == 1 ? "is" : "are", check.first_no_number_line);
  }
  // Told after the layout and value warnings, whether or not one of them was given.
  report_span(path, check, config, span);
}

}  // namespace sigprep
