// What a build or an append did to its dataset, as its description records
// it: the builds fill it as they go, so nothing is settled again afterwards
// or read back from the files.
#pragma once

#include <cstdint>

namespace sigprep {

struct BuildResult {
  std::int64_t recordings_read = 0;  // windowed into the dataset
  // Window copies written, by label: 0, and any other (1, or a class id).
  std::int64_t windows_label0 = 0;
  std::int64_t windows_label_other = 0;
  std::int64_t windows_dropped = 0;  // copies LABEL_PARTIAL drop left out
  // The repeat counts in force when the build began (list lines and
  // search-list lines may give their own) and the window shift it cut with.
  int file_repeat_count = 1;
  int block_repeat_count = 1;
  int window_shift = 1;

  std::int64_t windows() const { return windows_label0 + windows_label_other; }
};

}  // namespace sigprep
