// Whole lines from a file, read in large blocks and handed out in place.
//
// Every reader of the tool's text input (configuration, lists, span files,
// recordings, indexes, resample sources) goes through this class.  A line is
// returned exactly as stored, its '\n' kept when it has one, followed by a NUL
// in the reader's buffer, so C string routines may work on it in place.
// Lines may be of any length: the buffer grows to hold the longest line (in
// place where the allocator can, so a line of 1 GB needs about 1 GB, not a
// copy besides), and nothing is allocated per line.  A line that cannot be
// held in memory ends the reading as an error.
//
// A UTF-8 byte-order mark (EF BB BF) at the very start of a file is an
// encoding marker that editors and spreadsheet exports put there, not text:
// it is skipped unless the caller asks to keep the bytes as stored.  Left in,
// it would glue itself to the first word (a path, a setting's key) or keep
// the first line of a recording from being taken for a data line.  The same
// bytes anywhere else are handed out as they are.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace sigprep {

class LineReader {
 public:
  enum class ByteOrderMark { kSkip, kKeep };

  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path` for reading.  Only regular files and character devices are
  // taken: a folder, a FIFO or a socket is refused, so a build never hangs on
  // a pipe found in a tree.  Returns 0, or -1 when the file cannot be read.
  // `mark` says what becomes of a byte-order mark at the file's start.
  int open(const std::string& path, ByteOrderMark mark = ByteOrderMark::kSkip);

  // Hands out the next line: `*line` points to its first byte and stays valid
  // (and writable) until the next call; `*length` counts its bytes including
  // the '\n'.  Returns false at the end of the file or on an error (a read
  // error, or a line too long for the memory); a line cut short by an error
  // is never handed out.
  bool next(char** line, std::size_t* length);

  // True when reading stopped because of an error rather than the end.
  bool failed() const { return failed_; }

  // The OS's error number of the last failed open or read (0 when none);
  // for a folder or a pipe, which are refused, EISDIR or EINVAL.
  int error_number() const { return error_; }

 private:
  bool fill();
  bool grow();
  void skip_byte_order_mark();

  struct FreeBuffer {
    void operator()(char* p) const;
  };

  OsFile file_;
  // malloc'ed, so that growing may use realloc: large blocks then move by
  // remapping pages rather than by copying them.
  std::unique_ptr<char, FreeBuffer> buffer_;
  std::size_t capacity_ = 0;  // usable bytes; one more is kept for the NUL
  std::size_t begin_ = 0;     // first unconsumed byte
  std::size_t end_ = 0;       // one past the last byte read
  std::size_t restore_at_ = 0;
  char restore_byte_ = 0;
  bool must_restore_ = false;
  bool at_start_ = false;  // nothing handed out yet: a byte-order mark may lead
  bool eof_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace sigprep
