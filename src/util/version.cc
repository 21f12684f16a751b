/*
 * Returns the build-defined version string, or "unknown" when undefined.
 */
#include "util/version.h"

#ifndef SIGPREP_VERSION
#define SIGPREP_VERSION "unknown"
#endif

namespace sigprep {

const char* tool_version() { return SIGPREP_VERSION; }

}  // namespace sigprep
