#include "resample/decimate.h"

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "util/file_handle.h"
#include "util/line_reader.h"

namespace sigprep {

int decimate_lines(const std::string& source, const std::string& destination,
                   std::int32_t read_lines, std::int32_t resample_index,
                   DecimateFailure* failure) {
  DecimateFailure ignored;
  DecimateFailure& why = failure != nullptr ? *failure : ignored;
  why = DecimateFailure{};
  LineReader reader;
  // A thinned file is a copy: its first line, a byte-order mark included,
  // goes out as stored, so the copy reads as its source does.
  if (reader.open(source, LineReader::ByteOrderMark::kKeep) != 0) {
    why.reading = true;
    why.error = reader.error_number();
    return -1;
  }
  errno = 0;
  FileHandle out = open_file(destination, "w");
  if (!out) {
    why.error = errno;
    return -1;
  }

  bool write_ok = true;
  int write_error = 0;
  char* line = nullptr;
  std::size_t length = 0;
  if (reader.next(&line, &length)) {
    write_ok = std::fwrite(line, 1, length, out.get()) == length;
    if (!write_ok) write_error = errno;
    // Only an index inside the group can ever select a line; otherwise the
    // first line is all there is to write (and a group of fewer than one
    // line would never end).
    if (write_ok && read_lines >= 1 && resample_index >= 0 && resample_index < read_lines) {
      std::int32_t position = 0;  // position of the line within its group
      while (write_ok && reader.next(&line, &length)) {
        if (position == resample_index) {
          write_ok = std::fwrite(line, 1, length, out.get()) == length;
          if (!write_ok) write_error = errno;
        }
        if (++position == read_lines) position = 0;
      }
    }
  }
  // A copy cut short by a read or write error must not count as thinned, nor
  // stay behind looking like a whole one: the output goes when it is a file
  // of its own (a link, e.g. to a device, is left as the user made it).
  errno = 0;
  const int closed = close_file_checked(out);
  if (closed != 0 && write_error == 0) write_error = errno;
  if (!write_ok || closed != 0 || reader.failed()) {
    why.reading = reader.failed() && write_ok && closed == 0;
    why.error = why.reading ? reader.error_number() : write_error;
    FileInfo info;
    if (link_info(destination, &info) == 0 && info.kind == FileKind::regular) {
      remove_file(destination);
    }
    return -1;
  }
  return 0;
}

void split_file_name(const std::string& file_name, std::string* name, std::string* extension) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string::npos) {
    *name = file_name;
    extension->clear();
  } else {
    *name = file_name.substr(0, dot);
    *extension = file_name.substr(dot + 1);
  }
}

void make_destination_folder(const std::string& folder) { make_folder(folder); }

void make_folder_chain(const std::string& folder_path) {
  // A leading separator stays, so an absolute chain starts at the root.
  const bool from_root = !folder_path.empty() && folder_path[0] == kPathSeparator;
  std::string prefix(from_root ? 1 : 0, kPathSeparator);
  std::size_t start = 0;
  while (start <= folder_path.size()) {
    std::size_t end = folder_path.find(kPathSeparator, start);
    if (end == std::string::npos) end = folder_path.size();
    if (end > start) {
      if (!prefix.empty() && prefix.back() != kPathSeparator) prefix += kPathSeparator;
      prefix.append(folder_path, start, end - start);
      make_folder(prefix);
    }
    start = end + 1;
  }
}

}  // namespace sigprep
