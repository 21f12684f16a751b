#include "dataset/format/index_listing.h"

#include <cstdio>
#include <string>
#include <utility>

#include "dataset/format/dataset_format.h"
#include "dataset/format/file_reports.h"
#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/line_reader.h"
#include "util/say.h"

namespace sigprep {

namespace {

// The listing's columns, rows and headings alike: path, windows, xtr
// offset, ytr offset.
constexpr char kListingFormat[] = "%40s, %4s, %10s, %8s";

}  // namespace

int format_index_line(char* line, std::string* listing) {
  IndexFields fields;
  if (split_index_line(line, &fields) != 0) return -1;
  // Fields are of any length: measure first, then format into room enough.
  const int size = std::snprintf(nullptr, 0, kListingFormat, fields.path, fields.windows,
                                 fields.xtr_offset, fields.ytr_offset);
  if (size < 0) return -1;
  std::string row(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(row.data(), row.size(), kListingFormat, fields.path, fields.windows,
                fields.xtr_offset, fields.ytr_offset);
  row.back() = '\n';
  *listing = std::move(row);
  return 0;
}

int print_index(const BuildConfig& /*config*/, const std::string& lst_file) {
  const std::string index_path = dataset_file_name(lst_file, kIndexExtension);
  check_dataset_name(lst_file, index_path);
  LineReader reader;
  if (reader.open(index_path) != 0) {
    say("%s, not opened.\n", index_path.c_str());
    report_list_not_opened("index", index_path, reader.error_number());
    return -1;
  }
  // Column headings for a person reading the table; standard output, which
  // scripts parse, holds the rows alone.
  inform_at_terminal(kListingFormat, "recording", "wins", "xtr offset", "ytr offset");
  char* line = nullptr;
  std::size_t length = 0;
  std::string listing;
  // Lines that hold text but no record are told (a file that is no index,
  // such as a configuration saved under the index's name, lists nothing);
  // empty lines are not.
  long long lines = 0, not_index = 0;
  while (reader.next(&line, &length)) {
    ++lines;
    const bool empty = line[0] == '\n' || (line[0] == '\r' && line[1] == '\n');
    if (format_index_line(line, &listing) == 0) {
      std::fwrite(listing.data(), 1, listing.size(), stdout);
    } else if (!empty) {
      ++not_index;
    }
  }
  report_no_index_lines(index_path, not_index, lines);
  if (reader.failed()) {
    // Part of the index was never listed: not a success.
    report_error("index not read", "%s: index not read to its end (%s)", index_path.c_str(),
                 error_text(reader.error_number()).c_str());
    return -1;
  }
  return 0;
}

int accept_y_option(const BuildConfig& /*config*/, const std::string& /*lst_file*/) { return 0; }

}  // namespace sigprep
