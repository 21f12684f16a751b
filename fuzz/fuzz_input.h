// Helpers shared by the fuzz targets: the fuzzer's bytes as one writable,
// NUL-terminated line, and a check that aborts with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sigprep::fuzz {

// The input as text: a copy with a NUL appended, so routines that read up to
// the NUL see exactly the fuzzer's bytes (up to an embedded NUL) and nothing
// past the allocation.
inline std::vector<char> as_line(const std::uint8_t* data, std::size_t size) {
  std::vector<char> line(data, data + size);
  line.push_back('\0');
  return line;
}

// The comma rule of the tool's text lines, written out plainly on strings as
// the oracle the in-place splitter is compared with: at most `capacity`
// fields; a field that starts with '"' runs to the next '"' (commas between
// do not split); a comma right before the end adds no empty field.
inline std::vector<std::string> reference_split(const std::string& text, int capacity) {
  std::vector<std::string> fields;
  std::size_t p = 0;
  while (p < text.size() && static_cast<int>(fields.size()) < capacity) {
    std::size_t search_from = p;
    if (text[p] == '"') {
      const std::size_t close = text.find('"', p + 1);
      search_from = close == std::string::npos ? text.size() : close + 1;
    }
    const std::size_t comma = text.find(',', search_from);
    if (comma == std::string::npos) {
      fields.push_back(text.substr(p));
      p = text.size();
    } else {
      fields.push_back(text.substr(p, comma - p));
      p = comma + 1;
    }
  }
  return fields;
}

// The text of a line as the C routines see it: up to the first NUL.
inline std::string c_text(const char* line) { return std::string(line); }

// The text up to the first CR or LF (the line-end cut of list, search-list
// and index lines).
inline std::string cut_at_line_end(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

// True when `p` points into `line` (its NUL included).
inline bool points_into(const char* p, const std::vector<char>& line) {
  return p >= line.data() && p < line.data() + line.size();
}

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

}  // namespace sigprep::fuzz
