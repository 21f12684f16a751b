#include "util/count_warning.h"

#include <gtest/gtest.h>

#include <string>

#include "util/diagnostics.h"

namespace sigprep {
namespace {

// Only a count that atoi wraps is told, with the number used; where it came
// from leads the line, and what replaces a wrapped count of 0 or less ends it.
TEST(CountBeyondInt, ToldOnlyWhenWrappedWithTheNumberUsed) {
  const struct {
    const char* where;
    const char* text;
    const char* replaced;
    const char* told;
  } cases[] = {
      {nullptr, "2147483647", " (kept)", ""},
      {nullptr, "-2147483648", " (kept)", ""},
      {nullptr, "x", " (kept)", ""},
      {nullptr, "4294967297", " (kept)",
       "sigprep: warning: file_repeat_count '4294967297' does not fit a whole number "
       "(-2147483648 to 2147483647); it is read as 1\n"},
      {nullptr, "4294967296", " (kept)",
       "sigprep: warning: file_repeat_count '4294967296' does not fit a whole number "
       "(-2147483648 to 2147483647); it is read as 0 (kept)\n"},
      {"a.csv in the list", "-4294967297", nullptr,
       "sigprep: warning: a.csv in the list: file_repeat_count '-4294967297' does not fit a "
       "whole number (-2147483648 to 2147483647); it is read as -1\n"},
  };
  for (const auto& c : cases) {
    std::string told;
    capture_diagnostics(&told);
    report_count_beyond_int(c.where, "file_repeat_count", c.text, c.replaced);
    capture_diagnostics(nullptr);
    EXPECT_EQ(told, c.told) << c.text;
  }
}

}  // namespace
}  // namespace sigprep
