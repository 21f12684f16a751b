// What platform_posix.cc offers beyond platform.h, for its own tests.
#pragma once

#include <string>

namespace sigprep::posix {

// The no-replace move where the kernel or file system cannot rename without
// replacing: a second link to `from` under `to` (refused when `to` exists),
// then `from` removed.  Not one step: a crash in between leaves both names.
// Returns 0, or -1 (nothing changed).
int move_no_replace_by_link(const std::string& from, const std::string& to);

}  // namespace sigprep::posix
