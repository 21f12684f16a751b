// The one place that prints the tool's "sigprep : " messages.  What the tool
// has always reported goes to standard output, as its users' scripts expect;
// newer reasons for refusing go to standard error (warn), where they do not
// disturb those scripts.
#pragma once

namespace sigprep {

// Prints "sigprep : " followed by the formatted text (which carries its own
// line end) to standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "sigprep : " followed by the formatted text (which carries its own
// line end) to standard error.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sigprep
