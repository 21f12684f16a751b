// The one place that prints the tool's "sigprep : " messages.  Everything the
// tool reports goes to standard output, as its users' scripts expect.
#pragma once

namespace sigprep {

// Prints "sigprep : " followed by the formatted text (which carries its own
// line end) to standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sigprep
