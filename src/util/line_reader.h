// Whole lines from a file, read in large blocks and handed out in place.
//
// Every reader of the tool's text input (configuration, lists, span files,
// recordings, indexes, resample sources) goes through this class.  A line is
// returned exactly as stored, its '\n' kept when it has one, followed by a NUL
// in the reader's buffer, so C string routines may work on it in place.
// Lines may be of any length: the buffer grows to hold the longest line, and
// nothing is allocated per line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace sigprep {

class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path` for reading.  Only regular files and character devices are
  // taken: a folder, a FIFO or a socket is refused, so a build never hangs on
  // a pipe found in a tree.  Returns 0, or -1 when the file cannot be read.
  int open(const std::string& path);

  // Hands out the next line: `*line` points to its first byte and stays valid
  // (and writable) until the next call; `*length` counts its bytes including
  // the '\n'.  Returns false at the end of the file or on a read error.
  bool next(char** line, std::size_t* length);

  // True when reading stopped because of an error rather than the end.
  bool failed() const { return failed_; }

 private:
  bool fill();

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;  // usable bytes; one more is kept for the NUL
  std::size_t begin_ = 0;     // first unconsumed byte
  std::size_t end_ = 0;       // one past the last byte read
  std::size_t restore_at_ = 0;
  char restore_byte_ = 0;
  bool must_restore_ = false;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace sigprep
