/*
 * Puts into code the dataset's file naming, row and label sizes, and list and index line forms.
 * File names come from replace_extension applied to any one name. Whether two datasets overlap is
 * found by comparing every pair of their file names, both as normalised text and on disk. List
 * lines are cut in place into ListEntry views, with missing repeat counts taken from the config.
 * Index lines are written with 64-bit fields and read back either as four fields or as a path
 * taken from before the last three commas.
 */
#include "dataset/format/dataset_format.h"

#include <cinttypes>

#include "config/column_map.h"
#include "dataset/recording/row_parser.h"
#include "platform/platform.h"
#include "util/c_number.h"
#include "util/count_warning.h"
#include "util/text.h"

namespace sigprep {

// Rows go to xtr exactly as they lie in memory.
static_assert(sizeof(SensorRow) == kRowBytes, "a row of xtr is a SensorRow");

std::int64_t row_bytes_of(const BuildConfig& config) {
  // Four bytes per channel: six channels give 24, the same as kRowBytes.
  return std::int64_t{channel_count(config)} * static_cast<std::int64_t>(sizeof(float));
}
static_assert(sizeof(std::int32_t) == kLabelBytes, "a label of ytr is an int32");

std::string dataset_file_name(const std::string& any_name, const char* extension) {
  return replace_extension(any_name, extension);
}

DatasetFileNames dataset_file_names(const std::string& any_name) {
  DatasetFileNames names;
  for (std::size_t i = 0; i < names.size(); ++i)
    names[i] = dataset_file_name(any_name, kDatasetExtensions[i]);
  return names;
}

std::string normal_path(const std::string& path) {
  std::string absolute;
  // When absolute_folder fails (nonzero), the text itself is compared, so the result is never
  // empty.
  return absolute_folder(path, &absolute) == 0 ? absolute : path;
}

bool reach_same_file(const std::string& a, const std::string& b) {
  // The cheap text comparison runs first; same_file catches names that differ but meet on disk,
  // such as links.
  return normal_path(a) == normal_path(b) || same_file(a, b);
}

bool datasets_share_a_file(const std::string& a, const std::string& b, std::string* a_file,
                           std::string* b_file) {
  const DatasetFileNames a_names = dataset_file_names(a);
  const DatasetFileNames b_names = dataset_file_names(b);
  // a's files form the outer loop, so the pair reported is the first in a's lst, xtr, ytr, xyl
  // order.
  for (const std::string& a_name : a_names) {
    for (const std::string& b_name : b_names) {
      if (reach_same_file(a_name, b_name)) {
        *a_file = a_name;
        *b_file = b_name;
        return true;
      }
    }
  }
  return false;
}

int parse_list_line(char* line, const BuildConfig& config, ListEntry* entry, bool tell) {
  // A comment only when '#' is the very first character.
  if (line[0] == '#') return -1;
  // Trimming first keeps a CR or LF out of the last field, so "a.csv,3\r\n" reads its count as 3.
  trim_line_end(line);
  FieldList<kLineFieldCapacity> fields;
  const int count = split_fields(line, fields, kLineFieldCapacity);
  // Only a line with no field at all is skipped; ",3,2" still yields an empty path.
  if (count == 0) return -1;
  entry->path = fields[0];
  entry->file_repeat_count = count >= 2 ? c_atoi(fields[1]) : config.file_repeat_count;
  entry->block_repeat_count = count >= 3 ? c_atoi(fields[2]) : config.block_repeat_count;
  // A count of 0 or less is used as it is: it writes none of the windows.
  if (!tell) return 0;
  const std::string where = std::string(entry->path) + " in the list";
  // Told only for counts actually present; a count taken from the config is not checked here.
  if (count >= 2) report_count_beyond_int(where.c_str(), "file_repeat_count", fields[1], nullptr);
  if (count >= 3) report_count_beyond_int(where.c_str(), "block_repeat_count", fields[2], nullptr);
  return 0;
}

int write_list_line(std::FILE* list, const std::string& path, int file_repeat_count,
                    int block_repeat_count) {
  return std::fprintf(list, "%s,%d,%d\n", path.c_str(), file_repeat_count, block_repeat_count);
}

int write_index_line(std::FILE* index, const std::string& path, const IndexRecord& record) {
  return std::fprintf(index, "%s,%" PRId64 ",%" PRId64 ",%" PRId64 "\n", path.c_str(),
                      record.windows, record.xtr_offset, record.ytr_offset);
}

int split_index_line(char* line, IndexFields* fields) {
  trim_line_end(line);
  FieldList<kLineFieldCapacity> split;
  // Fewer than four fields returns before `fields` is written, leaving it untouched.
  if (split_fields(line, split, kLineFieldCapacity) < 4) return -1;
  *fields = {split[0], split[1], split[2], split[3]};
  return 0;
}

int index_line_path(char* line, std::string* path) {
  trim_line_end(line);
  const std::string text(line);
  std::size_t cut = text.size();
  // Steps back over three commas from the end; for "odd,name.csv,1,2400,4" the cut lands on the
  // comma before "1", keeping "odd,name.csv" whole.
  for (int field = 0; field < 3 && cut != std::string::npos; ++field)
    cut = cut == 0 ? std::string::npos : text.rfind(',', cut - 1);
  // npos means fewer than three commas; a cut at 0 means the path before it is empty, as in
  // ",1,2,3".
  if (cut == std::string::npos || cut == 0) return -1;
  *path = text.substr(0, cut);
  return 0;
}

}  // namespace sigprep
