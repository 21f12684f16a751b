/*
 * Parses list lines and builds a dataset from a list file. build_from_list opens the dataset and
 * its list, then starts a read-ahead whose callback reads the list a second time to announce each
 * path to a prefetcher. Meanwhile the build's thread hands every line to process_list_line. Both
 * passes use parse_list_line, so they see the same recordings.
 */
#include "dataset/list_build.h"

#include <cstddef>

#include "dataset/prefetch.h"
#include "dataset/windows.h"
#include "util/c_number.h"
#include "util/line_reader.h"
#include "util/text.h"

namespace sigprep {

int parse_list_line(char* line, const BuildConfig& config, ListEntry* entry) {
  // A comment only when '#' is the very first character.
  if (line[0] == '#') return -1;
  trim_line_end(line);
  FieldList<kLineFieldCapacity> fields;
  const int count = split_fields(line, fields, kLineFieldCapacity);
  // An empty line returns -1 and leaves `entry` untouched.
  if (count == 0) return -1;
  entry->path = fields[0];
  entry->file_repeat_count = count >= 2 ? c_atoi(fields[1]) : config.file_repeat_count;
  entry->block_repeat_count = count >= 3 ? c_atoi(fields[2]) : config.block_repeat_count;
  return 0;
}

void process_list_line(DatasetState& state, char* line, int label_mode) {
  ListEntry entry;
  if (parse_list_line(line, *state.config, &entry) != 0) return;
  // A recording that fails leaves nothing behind; the build goes on.
  process_data_file(state, entry.path, entry.file_repeat_count, entry.block_repeat_count,
                    label_mode);
}

void announce_listed_recordings(Prefetcher& prefetcher, const BuildConfig& config,
                                const std::string& list_path) {
  LineReader reader;
  // Without the list, nothing is announced; the build itself reports on its own open.
  if (reader.open(list_path) != 0) return;
  char* line;
  std::size_t length;
  ListEntry entry;
  while (reader.next(&line, &length)) {
    if (parse_list_line(line, config, &entry) == 0) prefetcher.announce(entry.path);
  }
}

int build_from_list(const BuildConfig& config, const std::string& lst_file, int label_mode) {
  DatasetState state;
  if (open_dataset(state, config, lst_file, "r", "wb+", "wb+", "w+") != 0) return -1;
  LineReader reader;
  if (reader.open(state.lst_path) != 0) {
    close_dataset(state);
    return -1;
  }
  {
    // The read-ahead lives only within this block, so it ends before the list's state is checked
    // and the dataset closed.
    ReadAhead read_ahead(state, [&](Prefetcher& prefetcher) {
      announce_listed_recordings(prefetcher, config, state.lst_path);
    });
    char* line;
    std::size_t length;
    while (reader.next(&line, &length)) process_list_line(state, line, label_mode);
  }
  const bool list_read_whole = !reader.failed();
  close_dataset(state);
  // A list cut short by a read error fails the build, like any failed write.
  return list_read_whole && !state.write_failed ? 0 : -1;
}

}  // namespace sigprep
