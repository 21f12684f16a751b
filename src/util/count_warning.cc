/*
 * Warns only when c_atoi_out_of_range shows that atoi's int differs from the written count. The
 * warning tells the wrapped value that will be used, and adds the caller's replacement note only
 * when that value is 0 or less.
 */
#include "util/count_warning.h"

#include <string>

#include "util/c_number.h"
#include "util/diagnostics.h"

namespace sigprep {

void report_count_beyond_int(const char* where, const char* name, const char* text,
                             const char* replaced) {
  if (!c_atoi_out_of_range(text)) return;
  const int value = c_atoi(text);
  const std::string from = where != nullptr ? std::string(where) + ": " : std::string();
  warn("count beyond an int",
       "%s%s '%s' does not fit a whole number (-2147483648 to 2147483647); it is read as %d%s",
       from.c_str(), name, text, value, value <= 0 && replaced != nullptr ? replaced : "");
}

}  // namespace sigprep
