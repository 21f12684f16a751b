#include "util/say.h"

#include <cstdarg>
#include <cstdio>

namespace sigprep {

void say(const char* format, ...) {
  std::fputs("sigprep : ", stdout);
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

}  // namespace sigprep
