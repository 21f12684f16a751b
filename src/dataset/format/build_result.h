// What a build or an append did to its dataset, as its description records
// it: the builds fill it as they go, so nothing is settled again afterwards
// or read back from the files.
#pragma once

#include <cstdint>

namespace sigprep {

// The recordings a build windowed into its dataset and the window copies
// they put there, counted as each recording is written whole.
struct WindowTally {
  std::int64_t recordings_read = 0;  // windowed into the dataset
  // Window copies written, by label: 0, and any other (1, or a class id).
  std::int64_t windows_label0 = 0;
  std::int64_t windows_label_other = 0;
  std::int64_t windows_dropped = 0;  // copies LABEL_PARTIAL drop left out

  void add(const WindowTally& more) {
    recordings_read += more.recordings_read;
    windows_label0 += more.windows_label0;
    windows_label_other += more.windows_label_other;
    windows_dropped += more.windows_dropped;
  }
};

struct BuildResult : WindowTally {
  // The repeat counts in force when the build began (list lines and
  // search-list lines may give their own) and the window shift it cut with.
  int file_repeat_count = 1;
  int block_repeat_count = 1;
  int window_shift = 1;

  std::int64_t windows() const { return windows_label0 + windows_label_other; }
};

}  // namespace sigprep
