#include "util/file_copy.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "util/file_handle.h"

namespace sigprep {

namespace {

// Copies move through a block this large: few system calls per file.
constexpr std::size_t kCopyBlock = 64 * 1024;

}  // namespace

int copy_file(const std::string& source, const std::string& target) {
  FileHandle in = open_file(source, "rb");
  if (!in) return -1;
  if (same_file(source, target)) return -1;
  FileHandle out = open_file(target, "wb+");
  if (!out) return -1;
  std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
  if (!block) return -1;
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(block.get(), 1, kCopyBlock, in.get());
    if (n == 0) break;
    if (std::fwrite(block.get(), 1, n, out.get()) != n) {
      ok = false;
      break;
    }
  }
  if (std::ferror(in.get())) ok = false;
  // Closing flushes the last block: a full disk may only show here.
  if (close_file_checked(out) != 0) ok = false;
  return ok ? 0 : -1;
}

}  // namespace sigprep
