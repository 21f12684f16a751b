// The one place that prints the tool's "sigprep : " messages, on standard
// output, as its users' scripts expect them.  What is told to people instead
// (warnings, errors with their reason, the build summary) goes to standard
// error through util/diagnostics.h.
#pragma once

namespace sigprep {

// Prints "sigprep : " followed by the formatted text (which carries its own
// line end) to standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sigprep
