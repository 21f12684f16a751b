// File selectors against file names, both arbitrary: the walker's matcher
// agrees with a plain dynamic-programming matcher of the same rule ('*' any
// run of bytes, '?' exactly one, A-Z and a-z alike, everything else itself,
// the whole name matched).
#include "fuzz_input.h"
#include "util/folder_walk.h"

namespace {

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool reference_match(const std::string& selector, const std::string& name) {
  // matched[j]: the selector so far matches the first j bytes of the name.
  std::vector<char> matched(name.size() + 1, 0), next(name.size() + 1, 0);
  matched[0] = 1;
  for (const char s : selector) {
    if (s == '*') {
      next[0] = matched[0];
      for (std::size_t j = 1; j <= name.size(); ++j) next[j] = next[j - 1] || matched[j];
    } else {
      next[0] = 0;
      for (std::size_t j = 1; j <= name.size(); ++j) {
        next[j] = matched[j - 1] && (s == '?' || fold(static_cast<unsigned char>(s)) ==
                                                     fold(static_cast<unsigned char>(name[j - 1])));
      }
    }
    matched.swap(next);
  }
  return matched[name.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t selector_size = std::min<std::size_t>(data[0], size - 1);
  // The selector is a C string: it ends at its first NUL.
  const std::string selector =
      sigprep::fuzz::c_text(sigprep::fuzz::as_line(data + 1, selector_size).data());
  const std::string name(reinterpret_cast<const char*>(data) + 1 + selector_size,
                         size - 1 - selector_size);

  FUZZ_CHECK(sigprep::selector_matches(nullptr, name));
  const bool matched = sigprep::selector_matches(selector.c_str(), name);
  // The reference is quadratic; keep each run quick.
  if (selector.size() * name.size() <= (std::size_t{1} << 20)) {
    FUZZ_CHECK(matched == reference_match(selector, name));
  }
  return 0;
}
