// The dataset's file format, in one place: what its four files are called,
// how big a row and a label are, and the text lines of its list and index.
//
// A dataset is named by any one of its files, usually its "<name>.lst": the
// others are that name with the extension after its last dot replaced
// (replace_extension; a dot in a folder name counts too).
//   lst  the recordings used, one list line each
//   xtr  the windows, rows of little-endian float32 channels: six
//        (accelerometer x, y, z, gyroscope x, y, z), or as many as
//        FILE_TYPE 3's COLUMNS name (the description then says how many)
//   ytr  one little-endian int32 label per window
//   xyl  the index: one line per recording windowed
//
// List line:  <path>[,<file_repeat_count>[,<block_repeat_count>]]
//   '#' as the very first character makes a comment; the line is cut at
//   its first CR or LF; fields are not trimmed.  A folder build writes
//   "<path>,<f>,<b>" for every recording it windowed.
// Index line: <path>,<windows>,<xtr offset>,<ytr offset>
//   the numbers 64-bit decimals (offsets pass 2^31 in a large dataset), the
//   offsets in bytes from the start of xtr and ytr.  The path is written as
//   found and may hold commas: the last three fields are the numbers.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/build_config.h"

namespace sigprep {

inline constexpr const char kListExtension[] = "lst";
inline constexpr const char kWindowExtension[] = "xtr";
inline constexpr const char kLabelExtension[] = "ytr";
inline constexpr const char kIndexExtension[] = "xyl";

// The four files in the order a build opens them and an append copies them:
// the list first, so that a list that cannot be read leaves the rest alone.
inline constexpr int kDatasetFileCount = 4;
inline constexpr std::array<const char*, kDatasetFileCount> kDatasetExtensions = {
    kListExtension, kWindowExtension, kLabelExtension, kIndexExtension};

// Bytes of one row of xtr of six float32 channels and of one label of ytr
// (an int32).
inline constexpr std::int64_t kRowBytes = 24;
inline constexpr std::int64_t kLabelBytes = 4;

// Bytes of one row of xtr built under `config`: four per channel.
std::int64_t row_bytes_of(const BuildConfig& config);

// The file of the dataset named by `any_name` that has `extension`.
std::string dataset_file_name(const std::string& any_name, const char* extension);

// The four files of the dataset named by `any_name`, in kDatasetExtensions
// order.
using DatasetFileNames = std::array<std::string, kDatasetFileCount>;
DatasetFileNames dataset_file_names(const std::string& any_name);

// --- Names that reach one file --------------------------------------------

// `path` absolute and with "." and ".." folded; the text itself when that
// cannot be formed.
std::string normal_path(const std::string& path);

// Both names lead to one file: by their normalised text, or on disk (links).
bool reach_same_file(const std::string& a, const std::string& b);

// Whether the datasets named by `a` and `b` share one of their four files
// (an append onto its own source would empty it before reading it).  When
// they do, `*a_file` and `*b_file` receive the first such pair, `a`'s files
// taken in turn, each against every file of `b`.
bool datasets_share_a_file(const std::string& a, const std::string& b, std::string* a_file,
                           std::string* b_file);

// --- List lines ------------------------------------------------------------

// What one list line asks for: the recording (a view into the line) and its
// two repeat counts.
struct ListEntry {
  char* path = nullptr;
  int file_repeat_count = 0;
  int block_repeat_count = 0;
};

// Reads one list line (as read; it is cut in place): returns 0 with `entry`
// filled when it names a recording, or -1 (entry untouched) for a comment or
// an empty line.  Missing counts are `config`'s as loaded, present ones are
// read by atoi, unclamped (a count written beyond an int is told on standard
// error unless `tell` is false: a look ahead of the build leaves that to it).
int parse_list_line(char* line, const BuildConfig& config, ListEntry* entry, bool tell = true);

// Writes the list line of a windowed recording, "<path>,<f>,<b>\n".  Returns
// what fprintf returns: negative when the stream did not take it.
int write_list_line(std::FILE* list, const std::string& path, int file_repeat_count,
                    int block_repeat_count);

// --- Index lines -----------------------------------------------------------

// Where a recording's windows lie: how many, and the byte offsets of the
// first one in xtr and of its label in ytr.
struct IndexRecord {
  std::int64_t windows = 0;
  std::int64_t xtr_offset = 0;
  std::int64_t ytr_offset = 0;
};

// Writes the index line of the recording `path`.  Returns what fprintf
// returns: negative when the stream did not take it (errno as it left it).
int write_index_line(std::FILE* index, const std::string& path, const IndexRecord& record);

// The first four fields of an index line, as views into it.
struct IndexFields {
  const char* path = nullptr;
  const char* windows = nullptr;
  const char* xtr_offset = nullptr;
  const char* ytr_offset = nullptr;
};

// Cuts an index line (as read) in place into its first four comma-separated
// fields, as the index listing shows them.  Returns 0, or -1 (`fields`
// untouched) for a line of fewer than four fields.
int split_index_line(char* line, IndexFields* fields);

// The recording an index line (as read; cut in place at its line end) names:
// everything before its last three fields, so a path that holds commas comes
// back whole.  Returns 0, or -1 (`path` untouched) for a line of fewer than
// four fields or with an empty path.
int index_line_path(char* line, std::string* path);

}  // namespace sigprep
