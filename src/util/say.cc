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

void warn(const char* format, ...) {
  std::fflush(stdout);  // keeps the order of both streams on one terminal
  std::fputs("sigprep : ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace sigprep
