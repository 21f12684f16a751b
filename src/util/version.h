// The version of the tool, as `sigprep --version` prints it and every
// dataset description records it.  It is set in one place, the Python
// package's VERSION file, which the build passes on.
#pragma once

namespace sigprep {

// "0.2.0", or "unknown" for a build that was not told.
const char* tool_version();

}  // namespace sigprep
