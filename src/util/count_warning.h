// The warning about a count written beyond an int, shared by the command
// line's checks and the readers of list and search-list lines: each reads
// its counts as atoi does, and tells the user when that wrapped one.
#pragma once

namespace sigprep {

// A repeat or line count `text` (of the count `name`) written beyond an int:
// atoi wraps it into another number, which is then used.  `where` names the
// line it comes from ("rec.csv in the list"), or is null for the command
// line; `replaced`, when given, says what takes the place of a wrapped count
// of 0 or less.  Nothing is told for a count that fits.
void report_count_beyond_int(const char* where, const char* name, const char* text,
                             const char* replaced);

}  // namespace sigprep
