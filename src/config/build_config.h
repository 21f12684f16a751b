// The eight settings that tune every dataset build, and the configuration
// files they come from: first the file beside the executable, then
// "sigprep.cnf" in the working folder, each line of which overrides what
// came before.  Each setting a file sets is echoed on standard output, marked
// "(Invalid)" when out of range; the value is stored all the same.
#pragma once

#include <string>

namespace sigprep {

struct BuildConfig {
  int file_type = 1;          // 1: integer counts, 2: KFall decimal layout
  int window_size = 25;       // rows per window
  int window_shift = 1;       // rows between the starts of two windows
  int ytrain_threshold = 10;  // event rows a window needs for label 1
  float acc_scale_factor = 1.0f;
  float gyro_scale_factor = 1.0f;
  int file_repeat_count = 1;   // copies of every emitted window
  int block_repeat_count = 1;  // extra copies of a label-1 window
  // Threads that window recordings beside the build's own thread, which
  // writes: 1 does all the work on the build's thread; 0 or less (the
  // default) takes the cores the process may run on, at most 8.
  int threads = 0;
};

// Sets the defaults, then applies the executable-side file and the
// working-folder "sigprep.cnf".  Always returns 0.
int load_config(BuildConfig& config);

// Applies every line of one configuration file in order.  Returns -1 (nothing
// printed, nothing changed) when the file cannot be opened, else 0.
int read_config_file(BuildConfig& config, const std::string& path);

// Applies one configuration line (as read, line end included) and prints its
// echo when it sets a setting.
void apply_config_line(BuildConfig& config, char* line);

// The configuration file beside an executable: the extension of its file
// name replaced by "cnf", or ".cnf" appended when the name has no dot.
std::string config_path_beside(const std::string& executable_path);

}  // namespace sigprep
