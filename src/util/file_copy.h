// Copying one file onto another, byte for byte.
#pragma once

#include <string>

namespace sigprep {

// Copies `source` byte for byte onto `target`, creating or emptying it.
// Returns 0, or -1 when the source cannot be read, the target cannot be
// written, or both names reach the same file (the target is then not
// touched).
int copy_file(const std::string& source, const std::string& target);

}  // namespace sigprep
