#include "dataset/list_build.h"

#include <cstddef>

#include "dataset/windows.h"
#include "util/c_number.h"
#include "util/line_reader.h"
#include "util/text.h"

namespace sigprep {

void process_list_line(DatasetState& state, char* line, int label_mode) {
  // A comment only when '#' is the very first character.
  if (line[0] == '#') return;
  trim_line_end(line);
  int file_repeat_count = state.config->file_repeat_count;
  int block_repeat_count = state.config->block_repeat_count;
  FieldList<kLineFieldCapacity> fields;
  const int count = split_fields(line, fields, kLineFieldCapacity);
  if (count == 0) return;
  if (count >= 2) file_repeat_count = c_atoi(fields[1]);
  if (count >= 3) block_repeat_count = c_atoi(fields[2]);
  // A recording that fails leaves nothing behind; the build goes on.
  process_data_file(state, fields[0], file_repeat_count, block_repeat_count, label_mode);
}

int build_from_list(const BuildConfig& config, const std::string& lst_file, int label_mode) {
  DatasetState state;
  if (open_dataset(state, config, lst_file, "r", "wb+", "wb+", "w+") != 0) return -1;
  LineReader reader;
  if (reader.open(state.lst_path) != 0) {
    close_dataset(state);
    return -1;
  }
  char* line;
  std::size_t length;
  while (reader.next(&line, &length)) process_list_line(state, line, label_mode);
  const bool list_read_whole = !reader.failed();
  close_dataset(state);
  return list_read_whole && !state.write_failed ? 0 : -1;
}

}  // namespace sigprep
