// What reading one recording noted: its lines by kind, flawed values, its
// span file, how it could not be read, and how many windows were cut from
// it and labelled.  Does the recording fit the configured layout?  The
// windowing feeds this the lines it sees anyway, at the cost of a counter or two per line; the
// costlier look (a decimal point in a line) is taken on the first lines of a
// recording only.  At the end of the recording, report_layout() prints at
// most one warning with a hint:
//   - FILE_TYPE 1 and values with a decimal point (they are cut to integers;
//     a KFall file's frame counter would become a channel);
//   - FILE_TYPE 2 and lines with fewer than 8 fields;
//   - FILE_TYPE 3 and a header without a column COLUMNS names, or lines
//     without a field at a named column;
//   - a noticeable share of lines passed over because they begin with a
//     blank (an export that pads its values; SisFall's raw files, whose
//     lines also end in ';', are pointed to their importer);
//   - no data line at all.
// Apart from these it tells of values that are not finite numbers (NaN,
// infinities, numbers beyond float32), which the row parser counts, and
// checks the recording's span file against the rows read and the windows
// it labelled.
#pragma once

#include <cstdint>
#include <string>

#include "config/build_config.h"
#include "dataset/recording/event_span.h"
#include "dataset/recording/row_parser.h"

namespace sigprep {

struct RecordingNotes {
  // Data lines whose text is looked at for a decimal point.
  static constexpr int kSampledLines = 16;

  int file_type = 1;
  std::int64_t data_lines = 0;       // lines offered to the row parser
  std::int64_t rejected_lines = 0;   // of those, lines with too few fields
  std::int64_t blank_led_lines = 0;  // passed over: they begin with a blank or tab
  // Of the first kSampledLines blank-led lines, those that end in ';', as
  // the lines of SisFall's raw files do.
  int sampled_blank_led = 0;
  int semicolon_lines = 0;
  std::int64_t other_lines = 0;      // passed over otherwise (headers, comments)
  int sampled_lines = 0;
  int decimal_lines = 0;  // sampled lines holding a decimal point
  // The span file: how many usable lines read_event_span found, and whether
  // the file exists at all (only looked up when it gave none).
  int span_lines = 0;
  bool span_file_exists = false;
  // Activity spans an event build passed over; under LABELS class, span
  // lines passed over for an empty class field, and for a class CLASSES
  // lacks (the first such name).
  int activity_lines = 0;
  // Under LABELS class, span lines of an event (not an activity) whose
  // class has an id: the recording is a fall trial (FALL_TRIAL_REST).
  int class_event_lines = 0;
  int empty_class_lines = 0;
  int unlisted_class_lines = 0;
  std::string first_unlisted_class;
  // FILE_TYPE 3: the first COLUMNS name the recording's header lacked
  // (empty when none did), and the header's names, for the report.
  std::string missing_column;
  std::string header_names;
  // When the recording could not be opened or read: the OS's error number.
  int open_error = 0;
  int read_error = 0;
  // Values the parser read as NaN or infinite, and the line (from 1) of the
  // first of them.
  std::int64_t not_finite_values = 0;
  std::int64_t first_not_finite_line = 0;
  // Values that held no number and were read as 0, and the line of the
  // first of them.
  std::int64_t no_number_values = 0;
  std::int64_t first_no_number_line = 0;
  // The labelling, noted by the windowing at the recording's end: the
  // windows cut from its rows (written or not, whatever the label mode and
  // repeat counts) and how many of them the span labels 1.
  std::int64_t windows_cut = 0;
  std::int64_t label1_windows_cut = 0;

  // The recording has an event span, yet none of its windows was labelled 1
  // (counted for the build's summary, which the capped warnings cannot be).
  bool event_labelled_nothing() const {
    return span_lines > 0 && windows_cut > 0 && label1_windows_cut == 0;
  }

  explicit RecordingNotes(int type = 1) : file_type(type) {}

  // A line the windowing passes over (is_data_line false).
  void passed_over(const char* line) {
    if (line[0] == ' ' || line[0] == '\t') {
      ++blank_led_lines;
      if (sampled_blank_led < kSampledLines) sample_blank_led(line);
    } else {
      ++other_lines;
    }
  }
  // A line offered to the parser, before the parser sees it.
  void data_line(const char* line) {
    ++data_lines;
    if (sampled_lines < kSampledLines) sample(line);
  }
  // The parser refused the line just offered.
  void rejected() { ++rejected_lines; }
  // The parser found flawed values in the line just offered.
  void flawed(const RowFlaws& flaws) {
    const std::int64_t line = data_lines + blank_led_lines + other_lines;
    if (flaws.not_finite > 0 && not_finite_values == 0) first_not_finite_line = line;
    if (flaws.no_number > 0 && no_number_values == 0) first_no_number_line = line;
    not_finite_values += flaws.not_finite;
    no_number_values += flaws.no_number;
  }

  void sample(const char* line);
  void sample_blank_led(const char* line);
};

// Notes what read_event_span found in `span_path` (`found` lines).
void note_span_file(RecordingNotes* check, const std::string& span_path, int found);

// Prints at most one warning about the layout of the recording at `path`,
// one about values that are not finite, one about values that hold no
// number, and one about its span file when
// that holds no usable line, ends before it starts, lies outside the rows
// read, or labels no window 1 although it lies within them (judged by the
// labelling settings of `config`).
void report_layout(const std::string& path, const RecordingNotes& check, const EventSpan& span,
                   const BuildConfig& config);

}  // namespace sigprep
