// What the tool prints that many end-to-end tests expect whole: the usage
// block, kept in tests/golden/usage.txt, and the build summary that ends
// standard error.
#pragma once

#include <string>

namespace sigprep::e2e {

// The usage block as the tool prints it, read once from
// tests/golden/usage.txt.  When that file cannot be read (or is empty), a
// line naming it that the tool never prints, so every test expecting the
// block fails.
const std::string& usage();

// Standard error without the summary line that ends every dataset build
// ("sigprep: N recordings windowed, ...\n", the last line); `err` itself when
// its last line is no such summary.  What remains is every warning and error.
std::string without_summary(const std::string& err);

// True when `err` ends with a build summary line.
bool ends_with_summary(const std::string& err);

}  // namespace sigprep::e2e
