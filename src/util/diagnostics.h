// The one place that tells the user, on standard error, what went wrong or
// what a build did: "sigprep: warning: ..." and "sigprep: error: ..." lines,
// the end-of-build summary and the progress line.  Standard output stays the
// tool's interface for scripts and never receives any of it.
//
// Repeated messages of one kind (a hundred recordings that cannot be opened)
// are capped: the first kMessagesPerKind are printed, the rest counted and
// told as "and N more" by finish_diagnostics().
#pragma once

#include <string>

namespace sigprep {

inline constexpr int kMessagesPerKind = 5;

// Prints "sigprep: warning: " and the formatted text (no line end) as one
// line.  `kind` names the kind of message in a few words ("recording not
// opened"); it groups messages for the cap and is shown in the "and N more"
// line.
void warn(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same with "sigprep: error: ".
void report_error(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints "sigprep: " and the formatted text as one line, never capped (the
// build summary).
void inform(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For a person at a terminal only: when standard error is one, prints the
// formatted text as one line without the "sigprep: " prefix (the column
// headings of a table that standard output prints below them, aligned with
// its rows); nothing otherwise, so scripts see no change.
void inform_at_terminal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows `text` as the progress line, replacing the one shown before (carriage
// return, no line end).  Messages printed while it is shown clear it first.
void show_progress(const std::string& text);

// Removes the progress line, if one is shown.
void clear_progress();

// Prints, for every kind that was capped, "and N more" as one line of the
// kind's severity.  The counts start again afterwards.
void finish_diagnostics();

// Sends everything this unit prints to `sink` instead of standard error
// (nullptr: standard error again), and forgets the caps.  For tests.
void capture_diagnostics(std::string* sink);

}  // namespace sigprep
