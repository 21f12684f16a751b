/*
 * Implements the in-place line helpers. Both cutters write NUL bytes into the caller's buffer, and
 * split_fields returns pointers into that same buffer, so the buffer must outlive the fields.
 */
#include "util/text.h"

#include <cstring>

#include "platform/platform.h"

namespace sigprep {

// strcspn gives the length of the prefix free of CR and LF. When neither occurs, that length lands
// on the existing NUL, so the write changes nothing.
void trim_line_end(char* line) { line[std::strcspn(line, "\r\n")] = '\0'; }

int split_fields(char* line, char** fields, int capacity) {
  char* p = line;
  int count = 0;
  while (*p != '\0') {
    fields[count] = p;
    if (*p == '"') {
      // A leading quote protects commas up to the next quote, which it keeps.
      char* close = std::strchr(p + 1, '"');
      // An unclosed quote takes the rest of the line as one field.
      p = close ? close + 1 : p + std::strlen(p);
    }
    char* comma = std::strchr(p, ',');
    if (comma) {
      *comma = '\0';
      p = comma + 1;
    } else {
      p += std::strlen(p);
    }
    // The count is checked after the cut, so the last allowed field still ends at its comma.
    if (++count == capacity) break;
  }
  return count;
}

std::string replace_extension(std::string_view path, std::string_view extension) {
  std::string out;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    out.reserve(path.size() + 1 + extension.size());
    out.append(path).append(".").append(extension);
  } else {
    out.reserve(dot + 1 + extension.size());
    out.append(path.substr(0, dot + 1)).append(extension);
  }
  return out;
}

bool extension_dot_in_folder(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind(kPathSeparator);
  return dot != std::string_view::npos && slash != std::string_view::npos && dot < slash;
}

}  // namespace sigprep
