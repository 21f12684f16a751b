/*
 * Tests LayoutCheck and report_layout by feeding text through the same data-line test and row
 * parser the windowing uses, capturing the diagnostics and checking their wording. The cases show
 * that recordings that fit stay silent, that each misfit gives exactly one line with its hint,
 * that decimals are looked for only in a bounded number of first lines, and that span files warn
 * under both row numberings.
 */
#include "dataset/layout_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dataset/row_parser.h"
#include "util/diagnostics.h"

namespace sigprep {
namespace {

// Feeds `text` line by line as the windowing does (data line test, then the
// file type's parser) and returns what report_layout prints.
std::string judge(const std::string& text, int file_type, EventSpan span = {},
                  int span_lines = -1) {
  std::string captured;
  // Warnings go into `captured` until capture_diagnostics(nullptr) ends it.
  capture_diagnostics(&captured);
  LayoutCheck check(file_type);
  // A span_lines of -1 means no span file; 0 or more stands for an existing file that gave that
  // many lines.
  if (span_lines >= 0) {
    check.span_lines = span_lines;
    check.span_file_exists = true;
  }
  // Type 1 uses the scaled-integer parser and type 2 the float parser, so rejections follow each
  // type's field count.
  const RowParser parse = file_type == 1 ? parse_row_scaled_int : parse_row_float;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline drops the newline; adding it back makes the line look as read from a file, which the
    // field walk in sample relies on.
    line += '\n';
    // A writable, NUL-terminated copy, since the checks and parsers take char*.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    if (!is_data_line(buffer.data())) {
      check.passed_over(buffer.data());
      continue;
    }
    check.data_line(buffer.data());
    SensorRow row;
    // A nonzero result from the parser counts the line as rejected.
    if (parse(buffer.data(), &row) != 0) check.rejected();
  }
  report_layout("r.csv", check, span);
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

TEST(LayoutCheck, RecordingsThatFitSayNothing) {
  // The header line is not a data line; 30 rows of eight fields under type 2 raise nothing.
  EXPECT_EQ(judge(std::string(kKfallHeader) + repeat(kKfallRow, 30), 2), "");
  EXPECT_EQ(judge(repeat(kCountRow, 30), 1), "");
  // One padded line in a hundred is no pattern.
  EXPECT_EQ(judge(repeat(kCountRow, 99) + "  1,2,3,4,5,6,7\n", 1), "");
}

// Each text must give a warning holding its words, starting with the tool and file prefix, and
// ending at its only newline.
TEST(LayoutCheck, EachMisfitGivesOneWarningWithItsHint) {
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
       1, "40 of 50 lines begin with a blank"},
      {"no data line", "time,ax,ay\n# comment\n", 1, "no data line"},
      {"short lines under FILE_TYPE 1", repeat("1,2,3\n", 4) + repeat(kCountRow, 4), 1,
       "4 of 8 data lines have fewer than 7 fields"},
  };
  for (const auto& c : cases) {
    const std::string said = judge(c.text, c.file_type);
    EXPECT_NE(said.find(c.words), std::string::npos) << c.name << ": " << said;
    // A find result of 0 means the prefix opens the output.
    EXPECT_EQ(said.find("sigprep: warning: r.csv: "), 0u) << c.name;
    // The only newline being the last character shows that a single warning was printed.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << c.name << ": one line only";
  }
}

// kSampledLines rows come first, so the decimal on the line after them is never seen; placed
// first, it warns.
TEST(LayoutCheck, DecimalsAreLookedForOnlyInTheFirstLines) {
  // A decimal value after the sampled lines goes unseen: the look is bounded.
  const std::string late = repeat(kCountRow, LayoutCheck::kSampledLines) + "1,2.5,3,4,5,6,7\n";
  EXPECT_EQ(judge(late, 1), "");
  const std::string early = "1,2.5,3,4,5,6,7\n" + repeat(kCountRow, 40);
  EXPECT_NE(judge(early, 1).find("cut to integers"), std::string::npos);
}

TEST(LayoutCheck, SpanFilesThatLabelNothing) {
  // All of these spans are checked against rows 0 to 9.
  const std::string rows = repeat(kCountRow, 10);  // rows 0 to 9 under FILE_TYPE 1
  // Spans 2..5 and 9..9 lie inside the rows, so both are silent.
  EXPECT_EQ(judge(rows, 1, {2, 5}, 1), "");
  EXPECT_EQ(judge(rows, 1, {9, 9}, 1), "");
  EXPECT_EQ(judge(rows, 1, {0, 0}, -1), "");  // no span file: nothing to say
  // A span file that exists with 0 lines names r.csi, the recording's path with extension csi.
  EXPECT_NE(judge(rows, 1, {0, 0}, 0).find("r.csi: no line with a start and an end row"),
            std::string::npos);
  EXPECT_NE(judge(rows, 1, {5, 2}, 1).find("ends (row 2) before it starts (row 5)"),
            std::string::npos);
  EXPECT_NE(judge(rows, 1, {10, 20}, 1).find("outside the 10 rows of r.csv (rows 0 to 9)"),
            std::string::npos);
  // FILE_TYPE 2 numbers rows from 1: row 0 is outside.
  const std::string kfall = repeat(kKfallRow, 10);
  // Under type 2 the 10 rows are 1 to 10, so span 10..10 is inside and 0..0 is outside.
  EXPECT_EQ(judge(kfall, 2, {10, 10}, 1), "");
  EXPECT_NE(judge(kfall, 2, {0, 0}, 1).find("rows 1 to 10"), std::string::npos);
}

}  // namespace
}  // namespace sigprep
