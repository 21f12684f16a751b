/*
 * Each test captures the unit's output in a string through the fixture, whose calls to
 * capture_diagnostics also reset the caps and the progress width. The captured text is then
 * compared exactly, carriage returns and padding included.
 */
#include "util/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace sigprep {
namespace {

// Captures what the unit prints for the length of a test.
class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override { capture_diagnostics(&captured); }
  void TearDown() override { capture_diagnostics(nullptr); }
  std::string captured;
};

TEST_F(Diagnostics, OneLineEachWithItsPrefix) {
  warn("a", "%s: %d rows", "r.csv", 12);
  report_error("b", "%s not opened (%s)", "x.lst", "No such file or directory");
  inform("%d recordings windowed", 3);
  EXPECT_EQ(captured,
            "sigprep: warning: r.csv: 12 rows\n"
            "sigprep: error: x.lst not opened (No such file or directory)\n"
            "sigprep: 3 recordings windowed\n");
}

TEST_F(Diagnostics, RepeatsOfAKindAreCappedAndCountedAtTheEnd) {
  for (int i = 0; i < kMessagesPerKind + 3; ++i) warn("recording not opened", "r%d", i);
  for (int i = 0; i < 2; ++i) warn("other kind", "o%d", i);  // under the cap: never counted
  for (int i = 0; i < kMessagesPerKind + 1; ++i) report_error("bad", "e%d", i);
  std::string expected;
  for (int i = 0; i < kMessagesPerKind; ++i)
    expected += "sigprep: warning: r" + std::to_string(i) + "\n";
  expected += "sigprep: warning: o0\nsigprep: warning: o1\n";
  for (int i = 0; i < kMessagesPerKind; ++i)
    expected += "sigprep: error: e" + std::to_string(i) + "\n";
  EXPECT_EQ(captured, expected);

  // The summary lines come in the order each kind was first seen: 8 warnings minus the 5 printed
  // give "and 3 more", and 6 errors minus 5 give "and 1 more".
  finish_diagnostics();
  expected +=
      "sigprep: warning: and 3 more: recording not opened\n"
      "sigprep: error: and 1 more: bad\n";
  EXPECT_EQ(captured, expected);

  // The counts start again.
  captured.clear();
  warn("recording not opened", "again");
  finish_diagnostics();
  EXPECT_EQ(captured, "sigprep: warning: again\n");
}

// "10 recordings" is 13 characters, so "9 rec" is padded with 8 spaces. The warning then blanks
// the line with a carriage return, 13 spaces and a carriage return before its own text. The width
// is reset after that, so clear_progress writes nothing.
TEST_F(Diagnostics, ProgressLineIsOverwrittenInPlaceAndClearedBeforeAMessage) {
  show_progress("10 recordings");
  show_progress("9 rec");  // shorter: the tail of the longer one is blanked
  warn("k", "w");
  clear_progress();  // nothing shown any more: nothing to clear
  EXPECT_EQ(captured,
            "\r10 recordings"
            "\r9 rec        "
            "\r             \r"
            "sigprep: warning: w\n");
}

// The two-pass formatting sizes its buffer from the measured length, so a 5000-character argument
// comes out whole.
TEST_F(Diagnostics, LongTextIsNotCut) {
  const std::string path(5000, 'p');
  warn("k", "%s", path.c_str());
  EXPECT_EQ(captured, "sigprep: warning: " + path + "\n");
}

}  // namespace
}  // namespace sigprep
