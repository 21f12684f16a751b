// Helpers shared by the fuzz targets: the fuzzer's bytes as one writable,
// NUL-terminated line, and a check that aborts with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

}  // namespace sigprep::fuzz
