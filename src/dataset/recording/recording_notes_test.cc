#include "dataset/recording/recording_notes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dataset/recording/row_parser.h"
#include "util/diagnostics.h"

namespace sigprep {
namespace {

// Feeds `text` line by line as the windowing does (data line test, then the
// file type's parser) and returns what report_layout prints.
std::string judge(const std::string& text, int file_type, EventSpan span = {},
                  int span_lines = -1) {
  std::string captured;
  capture_diagnostics(&captured);
  RecordingNotes check(file_type);
  if (span_lines >= 0) {
    check.span_lines = span_lines;
    check.span_file_exists = true;
  }
  const RowParser parse = file_type == 1 ? parse_row_scaled_int : parse_row_float;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line += '\n';
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    if (!is_data_line(buffer.data())) {
      check.passed_over(buffer.data());
      continue;
    }
    check.data_line(buffer.data());
    SensorRow row;
    RowFlaws flaws;
    const int flawed = parse(buffer.data(), &row, &flaws);
    if (flawed < 0) check.rejected();
    if (flawed > 0) check.flawed(flaws);
  }
  report_layout("r.csv", check, span, BuildConfig{});
  capture_diagnostics(nullptr);
  return captured;
}

std::string repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

const char kKfallHeader[] = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
const char kKfallRow[] = "0.01,1,-1.122619,0.009707,0.057075,3.636697,-9.498660,-5.706722\n";
const char kCountRow[] = "0.01,-255,-13,-1,-3,18,14\n";  // decimal time in field 0 only

TEST(RecordingNotes, RecordingsThatFitSayNothing) {
  EXPECT_EQ(judge(std::string(kKfallHeader) + repeat(kKfallRow, 30), 2), "");
  EXPECT_EQ(judge(repeat(kCountRow, 30), 1), "");
  // One padded line in a hundred is no pattern.
  EXPECT_EQ(judge(repeat(kCountRow, 99) + "  1,2,3,4,5,6,7\n", 1), "");
}

TEST(RecordingNotes, EachMisfitGivesOneWarningWithItsHint) {
  const struct {
    const char* name;
    std::string text;
    int file_type;
    const char* words;  // the warning must hold these
  } cases[] = {
      {"KFall under FILE_TYPE 1", std::string(kKfallHeader) + repeat(kKfallRow, 30), 1,
       "set FILE_TYPE 2 for files with decimal values"},
      {"seven fields under FILE_TYPE 2", repeat("1,2,3,4,5,6,7\n", 10), 2,
       "10 of 10 data lines have fewer than 8 fields and were passed over; FILE_TYPE 2 expects a "
       "time, a frame counter and six values"},
      {"padded export",
       repeat("   7,-255, -13,  -1,  -3,  18,  14\n", 40) +
           repeat("7,-255, -13,  -1,  -3,  18,  14\n", 10),
       1,
       "40 of 50 lines begin with a blank and were passed over; remove the padding before "
       "the values (e.g. sed"},
      // SisFall's raw files: removing the blanks would leave the ';' and the
      // raw counts, so the hint is its importer.
      {"SisFall raw lines", repeat("   7,-255, -13,  -1,  -3,  18,  14,-996,  70;\n", 30), 1,
       "30 of 30 lines begin with a blank and were passed over; they look like SisFall's raw "
       "lines (values padded with blanks, ending in ';'): convert the recordings with the "
       "SisFall importer, tools/sisfall_import.py"},
      {"SisFall raw lines, CR LF", repeat("  17,-179, -99, -18,-504,-352,  76,-697,-279;\r\n", 30),
       2, "tools/sisfall_import.py"},
      {"no data line", "time,ax,ay\n# comment\n", 1, "no data line"},
      {"short lines under FILE_TYPE 1", repeat("1,2,3\n", 4) + repeat(kCountRow, 4), 1,
       "4 of 8 data lines have fewer than 7 fields"},
  };
  for (const auto& c : cases) {
    const std::string said = judge(c.text, c.file_type);
    EXPECT_NE(said.find(c.words), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(said.find("sigprep: warning: r.csv: "), 0u) << c.name;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << c.name << ": one line only";
  }
}

TEST(RecordingNotes, OnlyLinesThatLookLikeSisFallsGetItsImporterForAHint) {
  // A padded export whose lines do not end in ';' is told to remove the
  // padding; SisFall's are not (that would leave the ';' and raw counts).
  const std::string padded = judge(repeat("   7,-255, -13,  -1,  -3,  18,  14\n", 30), 1);
  EXPECT_EQ(padded.find("sisfall_import"), std::string::npos) << padded;
  const std::string sisfall =
      judge(repeat("   7,-255, -13,  -1,  -3,  18,  14,-996,  70;\n", 30), 1);
  EXPECT_EQ(sisfall.find("sed '"), std::string::npos) << sisfall;
  // A stray ';' among padded lines is no SisFall file.
  const std::string mixed =
      judge("   7,-255;\n" + repeat("   7,-255, -13,  -1,  -3,  18,  14\n", 30), 1);
  EXPECT_EQ(mixed.find("sisfall_import"), std::string::npos) << mixed;
}

TEST(RecordingNotes, DecimalsAreLookedForOnlyInTheFirstLines) {
  // A decimal value after the sampled lines goes unseen: the look is bounded.
  const std::string late = repeat(kCountRow, RecordingNotes::kSampledLines) + "1,2.5,3,4,5,6,7\n";
  EXPECT_EQ(judge(late, 1), "");
  const std::string early = "1,2.5,3,4,5,6,7\n" + repeat(kCountRow, 40);
  EXPECT_NE(judge(early, 1).find("cut to integers"), std::string::npos);
}

TEST(RecordingNotes, SpanFilesThatLabelNothing) {
  const std::string rows = repeat(kCountRow, 10);  // rows 0 to 9 under FILE_TYPE 1
  EXPECT_EQ(judge(rows, 1, {2, 5}, 1), "");
  EXPECT_EQ(judge(rows, 1, {9, 9}, 1), "");
  EXPECT_EQ(judge(rows, 1, {0, 0}, -1), "");  // no span file: nothing to say
  EXPECT_NE(judge(rows, 1, {0, 0}, 0).find("r.csi: no line with a start and an end row"),
            std::string::npos);
  EXPECT_NE(judge(rows, 1, {5, 2}, 1).find("ends (row 2) before it starts (row 5)"),
            std::string::npos);
  EXPECT_NE(judge(rows, 1, {10, 20}, 1).find("outside the 10 rows of r.csv (rows 0 to 9)"),
            std::string::npos);
  // FILE_TYPE 2 numbers rows from 1: row 0 is outside.
  const std::string kfall = repeat(kKfallRow, 10);
  EXPECT_EQ(judge(kfall, 2, {10, 10}, 1), "");
  EXPECT_NE(judge(kfall, 2, {0, 0}, 1).find("rows 1 to 10"), std::string::npos);
}

TEST(RecordingNotes, ValuesThatAreNotFiniteAreToldOnceWithTheFirstLine) {
  const std::string rows = repeat(kKfallRow, 3);
  // Line 1 is the header, a blank line and a padded line count as lines.
  const std::string text = std::string(kKfallHeader) + rows + "\n  padded\n" +
                           "0.05,5,nan,1,2,3,1e40,6\n" + rows + "0.09,9,1,2,3,4,5,-inf\n";
  const std::string said = judge(text, 2);
  EXPECT_EQ(said,
            "sigprep: warning: r.csv: 3 values are not finite numbers (nan, inf, or beyond "
            "float32's range), the first on line 7; such values go into the windows as they are "
            "and spoil a training run: correct or remove the lines that hold them\n");
  const std::string one = judge(rows + "0.05,5,1,2,3,4,5,inf\n", 2);
  EXPECT_NE(one.find("r.csv: 1 value is not a finite number (nan, inf, or beyond float32's "
                     "range), the first on line 4;"),
            std::string::npos)
      << one;
  // Next to a layout warning, both are told.
  const std::string both = judge(repeat("1,2,3\n", 3) + "0.05,5,nan,1,2,3,4,5\n", 2);
  EXPECT_NE(both.find("fewer than 8 fields"), std::string::npos) << both;
  EXPECT_NE(both.find("1 value is not a finite number"), std::string::npos) << both;
  EXPECT_EQ(judge(rows + "0.05,5,1e38,-1e-50,0x10,1,2,3\n", 2), "");
}

// A span within the rows that the windowing labelled no window 1 by: the
// warning says why.  `labelled` stands for the windowing's count of windows
// labelled 1 among those cut.
std::string judge_labelling(EventSpan span, int window_size, int threshold, int shift,
                            std::int64_t labelled = 0, std::int64_t rows = 10) {
  std::string captured;
  capture_diagnostics(&captured);
  RecordingNotes check(2);  // rows 1 to `rows`
  check.data_lines = rows;
  check.span_lines = 1;
  check.span_file_exists = true;
  BuildConfig config;
  config.window_size = window_size;
  config.ytrain_threshold = threshold;
  config.window_shift = shift;
  check.windows_cut = rows >= window_size ? 1 + (rows - window_size) / shift : 0;
  check.label1_windows_cut = labelled;
  report_layout("r.csv", check, span, config);
  capture_diagnostics(nullptr);
  return captured;
}

TEST(RecordingNotes, SpanWithinTheRowsThatLabelsNoWindowSaysWhy) {
  const struct {
    const char* name;
    EventSpan span;
    struct {
      int window_size, threshold, shift;
    } settings;
    const char* words;
  } cases[] = {
      {"event shorter than the threshold",
       {5, 5},
       {4, 2, 1},
       "r.csi: the event (rows 5 to 5) has 1 row, fewer than YTRAIN_THRESHOLD 2; no window of "
       "r.csv is labelled 1\n"},
      {"event ends before the first window",
       {1, 3},
       {4, 2, 1},
       "r.csi: the event (rows 1 to 3) ends before the first window of r.csv does (row 4, "
       "WINDOW_SIZE 4); no window is labelled 1\n"},
      {"event runs past the last row",
       {9, 20},
       {4, 3, 1},
       "r.csi: 2 rows of the event (rows 9 to 20) lie within the rows of r.csv (rows 1 to 10), "
       "fewer than YTRAIN_THRESHOLD 3; no window is labelled 1\n"},
      {"one row of the event before the last",
       {10, 20},
       {4, 2, 1},
       "r.csi: 1 row of the event (rows 10 to 20) lies within the rows of r.csv (rows 1 to 10), "
       "fewer than YTRAIN_THRESHOLD 2; no window is labelled 1\n"},
      {"shift steps over the one end",
       {4, 6},
       {4, 3, 3},
       "r.csi: with WINDOW_SHIFT 3 no window of r.csv ends at row 6, the only end where a window "
       "holds enough of the event (rows 4 to 6, YTRAIN_THRESHOLD 3) without passing it; no "
       "window is labelled 1\n"},
      {"shift steps over the ends",
       {3, 4},
       {2, 1, 4},
       "r.csi: with WINDOW_SHIFT 4 no window of r.csv ends within rows 3 to 4, the only ends"},
  };
  for (const auto& c : cases) {
    const auto& [window_size, threshold, shift] = c.settings;
    const std::string said = judge_labelling(c.span, window_size, threshold, shift);
    EXPECT_EQ(said.find(std::string("sigprep: warning: ") + c.words), 0u) << c.name << ": " << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << c.name << ": one line only";
    // A window labelled 1 anywhere, by the windowing's count: nothing to say.
    EXPECT_EQ(judge_labelling(c.span, window_size, threshold, shift, 1), "") << c.name;
  }
  // A threshold above the window labels no window of any recording: a matter
  // of the configuration, not repeated for every span file.  So is one
  // below 1.
  EXPECT_EQ(judge_labelling({3, 8}, 4, 5, 1), "");
  EXPECT_EQ(judge_labelling({3, 8}, 4, 0, 1), "");
  // No window cut (a recording too short): nothing about the span.
  EXPECT_EQ(judge_labelling({1, 1}, 4, 2, 1, 0, 3), "");
}

}  // namespace
}  // namespace sigprep
