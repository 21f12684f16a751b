/*
 * Prints the index that sits beside `lst_file` (its extension replaced by "xyl"), one "%40s, %4s,
 * %10s, %8s" row per line that splits into at least four fields. Shorter lines are skipped.
 * y_command does nothing and returns 0.
 */
#include "dataset/index_listing.h"

#include <cstdio>

#include "util/line_reader.h"
#include "util/say.h"
#include "util/text.h"

namespace sigprep {

int print_index(const BuildConfig& /*config*/, const std::string& lst_file) {
  const std::string index_path = replace_extension(lst_file, "xyl");
  LineReader reader;
  if (reader.open(index_path) != 0) {
    say("%s, not opened.\n", index_path.c_str());
    return -1;
  }
  char* line = nullptr;
  std::size_t length = 0;
  while (reader.next(&line, &length)) {
    // Trims the line end first, so the last field does not carry "\n".
    trim_line_end(line);
    FieldList<kLineFieldCapacity> args;
    if (split_fields(line, args, kLineFieldCapacity) < 4) continue;
    std::printf("%40s, %4s, %10s, %8s\n", args[0], args[1], args[2], args[3]);
  }
  return 0;
}

int y_command(const BuildConfig& /*config*/, const std::string& /*lst_file*/) { return 0; }

}  // namespace sigprep
