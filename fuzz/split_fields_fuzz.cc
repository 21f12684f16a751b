// split_fields on arbitrary bytes: the count never exceeds the capacity,
// every field is a view into the line, and joining the fields with commas
// gives back the line as it was.
#include <string>

#include "fuzz_input.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int capacity = 1 + data[0] % 16;
  std::vector<char> line = sigprep::fuzz::as_line(data + 1, size - 1);
  const std::string original(line.data());  // text ends at the first NUL

  char* fields[17];
  char sentinel = 0;
  for (char*& f : fields) f = &sentinel;
  const int count = sigprep::split_fields(line.data(), fields, capacity);

  FUZZ_CHECK(count >= 0 && count <= capacity);
  for (int i = count; i < 17; ++i) FUZZ_CHECK(fields[i] == &sentinel);
  const char* begin = line.data();
  const char* end = begin + original.size();
  std::string joined;
  for (int i = 0; i < count; ++i) {
    FUZZ_CHECK(fields[i] >= begin && fields[i] <= end);
    if (i > 0) {
      FUZZ_CHECK(fields[i] > fields[i - 1]);
      joined += ',';
    }
    const std::size_t len = std::strlen(fields[i]);
    FUZZ_CHECK(fields[i] + len <= end);
    joined.append(fields[i], len);
  }
  FUZZ_CHECK(original.compare(0, joined.size(), joined) == 0);
  if (count < capacity) FUZZ_CHECK(original == joined || original == joined + ",");
  if (original.empty()) FUZZ_CHECK(count == 0);
  return 0;
}
