/*
 * All output passes through print_line or show_progress under one process-wide mutex. Messages are
 * counted per kind in a static State, and those beyond kMessagesPerKind are dropped. A progress
 * line that is showing is blanked first, and the text then goes to the capture string or to
 * standard error. finish_diagnostics turns the excess counts into "and N more" lines and then
 * forgets them.
 */
#include "util/diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace sigprep {

namespace {

// The count keeps rising past the cap so that the excess can be reported. The error flag, taken
// from the first message of the kind, chooses the prefix of that summary line.
struct KindCount {
  std::string kind;
  bool error = false;
  int count = 0;
};

// Recordings read ahead on worker threads may be reported from any thread.
std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

struct State {
  std::string* sink = nullptr;
  std::vector<KindCount> kinds;
  // This is the widest progress text since the last erase, and 0 when no progress line is showing.
  std::size_t progress_width = 0;
};

State& state() {
  static State s;
  return s;
}

void emit(const std::string& text) {
  State& s = state();
  if (s.sink != nullptr) {
    *s.sink += text;
  } else {
    // Standard error is unbuffered: one write per line keeps lines whole.
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

// Called with the lock held. It writes a carriage return, one space for each column and another
// carriage return: with a width of 13 that makes 15 characters, leaving the cursor at the start of
// an empty line.
void erase_progress() {
  State& s = state();
  if (s.progress_width == 0) return;
  std::string blank(s.progress_width + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  emit(blank);
  s.progress_width = 0;
}

std::string format_text(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  // The first call only measures the text and uses up args, so the second call formats from the
  // copy. A size of 0, or a negative size on a format error, gives an empty string.
  const int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (size > 0) {
    // The extra byte holds the terminator that vsnprintf writes; it is popped off afterwards.
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

// True when the message is to be printed; counts it either way.
bool admit(const char* kind, bool error) {
  for (KindCount& k : state().kinds) {
    // Kinds are matched by content through a linear scan, so each message costs one pass over the
    // kinds seen so far.
    if (k.kind == kind) return ++k.count <= kMessagesPerKind;
  }
  state().kinds.push_back(KindCount{kind, error, 1});
  return true;
}

void print_line(const char* prefix, const char* kind, bool error, const char* format,
                va_list args) {
  std::lock_guard<std::mutex> guard(lock());
  // A null kind, which inform and inform_at_terminal pass, is never counted or capped.
  if (kind != nullptr && !admit(kind, error)) return;
  erase_progress();
  std::string line = prefix;
  line += format_text(format, args);
  line += '\n';
  emit(line);
}

}  // namespace

void warn(const char* kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line("sigprep: warning: ", kind, false, format, args);
  va_end(args);
}

void report_error(const char* kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line("sigprep: error: ", kind, true, format, args);
  va_end(args);
}

void inform(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line("sigprep: ", nullptr, false, format, args);
  va_end(args);
}

void inform_at_terminal(const char* format, ...) {
  if (!stderr_is_terminal()) return;
  va_list args;
  va_start(args, format);
  print_line("", nullptr, false, format, args);
  va_end(args);
}

void show_progress(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock());
  State& s = state();
  std::string line(1, '\r');
  line += text;
  // A shorter line must not leave the tail of a longer one behind.
  if (text.size() < s.progress_width) line += std::string(s.progress_width - text.size(), ' ');
  emit(line);
  // Only the widest width is kept, so the next erase blanks every column that was ever drawn.
  s.progress_width = std::max(s.progress_width, text.size());
}

void clear_progress() {
  std::lock_guard<std::mutex> guard(lock());
  erase_progress();
}

void finish_diagnostics() {
  std::lock_guard<std::mutex> guard(lock());
  erase_progress();
  for (const KindCount& k : state().kinds) {
    if (k.count <= kMessagesPerKind) continue;
    std::string line = k.error ? "sigprep: error: and " : "sigprep: warning: and ";
    line += std::to_string(k.count - kMessagesPerKind);
    line += " more: ";
    line += k.kind;
    line += '\n';
    emit(line);
  }
  // Clearing the list makes the caps start again from zero.
  state().kinds.clear();
}

void capture_diagnostics(std::string* sink) {
  std::lock_guard<std::mutex> guard(lock());
  state().sink = sink;
  state().kinds.clear();
  state().progress_width = 0;
}

}  // namespace sigprep
