/*
 * Numbers class names for a class build and reads a recording's span file into labelled spans.
 * ClassRegistry hands out ids under a mutex while several threads window recordings. Once the
 * build has ended, final_names turns those ids into a sorted final numbering. read_class_spans
 * calls id_of for each usable span line. Lines that label nothing are counted in RecordingNotes
 * rather than reported one by one.
 */
#include "dataset/labels/class_labels.h"

#include <algorithm>
#include <cstdio>

#include "util/diagnostics.h"
#include "util/line_reader.h"

namespace sigprep {

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(const char* text) {
  // The lead byte fixes how many continuation bytes follow and the smallest code point that length
  // may encode. The string's terminating NUL fails the continuation test (0 & 0xC0 is not 0x80),
  // so a truncated sequence is rejected before the scan reads past the end.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    int extra = 0;
    unsigned min = 0;
    unsigned code = *p;
    if (code < 0x80) {
      ++p;
      continue;
    } else if ((code & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code &= 0x1F;
    } else if ((code & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code &= 0x0F;
    } else if ((code & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code &= 0x07;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      code = (code << 6) | (*p & 0x3F);
    }
    // Rejects overlong encodings (code below `min`), values above U+10FFFF and the surrogate
    // range.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  }
  return true;
}

}  // namespace

// A repeated name is skipped, so ids are the positions + 1 among distinct names. For
// {"A","B","A"}, A is 1 and B is 2, and fixed_count_ is 2.
ClassRegistry::ClassRegistry(const std::vector<std::string>& fixed, bool closed) : closed_(closed) {
  for (const std::string& name : fixed) {
    if (ids_.count(name) != 0) continue;
    names_.push_back(name);
    ids_.emplace(name, static_cast<std::int32_t>(names_.size()));
  }
  fixed_count_ = names_.size();
}

// In the open case, the push and the emplace happen under one lock, so two threads meeting one new
// name get the same id.
std::int32_t ClassRegistry::id_of(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = ids_.find(name);
  if (it != ids_.end()) return it->second;
  if (closed_) return 0;
  names_.push_back(name);
  const auto id = static_cast<std::int32_t>(names_.size());
  ids_.emplace(name, id);
  return id;
}

// Example: names_ {T20, T01, T30, T02} with two fixed gives {T20, T01, T02, T30}. Then final_id is
// {0, 1, 2, 4, 3}, so id 3 (T30) becomes 4 and id 4 (T02) becomes 3.
std::vector<std::string> ClassRegistry::final_names(std::vector<std::int32_t>* final_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names(names_.begin(), names_.begin() + fixed_count_);
  std::vector<std::string> added(names_.begin() + fixed_count_, names_.end());
  std::sort(added.begin(), added.end());
  names.insert(names.end(), added.begin(), added.end());
  final_id->assign(names_.size() + 1, 0);
  for (std::size_t i = 0; i < names.size(); ++i)
    (*final_id)[static_cast<std::size_t>(ids_.at(names[i]))] = static_cast<std::int32_t>(i + 1);
  return names;
}

std::unique_ptr<ClassRegistry> make_class_registry(const BuildConfig& config,
                                                   const std::vector<std::string>& old_classes) {
  std::vector<std::string> fixed = old_classes;
  fixed.insert(fixed.end(), config.classes.begin(), config.classes.end());
  // The registry is closed exactly when CLASSES is non-empty; old classes alone leave it open.
  return std::make_unique<ClassRegistry>(fixed, !config.classes.empty());
}

int read_class_spans(ClassRegistry* classes, const std::string& span_path,
                     std::vector<LabelSpan>* spans, EventSpan* first, RecordingNotes* notes) {
  spans->clear();
  LineReader reader;
  // A missing or unreadable span file counts as no span lines; `spans` is already cleared.
  if (reader.open(span_path) != 0) return 0;
  int count = 0;
  char* line;
  std::size_t length;
  long line_number = 0;
  while (reader.next(&line, &length)) {
    ++line_number;
    SpanLine span_line;
    if (parse_span_line(line, &span_line) != 0) continue;
    check_span_numbers(span_path, line_number, span_line);
    // `first` is the first line that parsed, even if its class name is empty, invalid or unlisted.
    if (count++ == 0) *first = span_line.span;
    if (span_line.class_name[0] == '\0') {
      ++notes->empty_class_lines;
      continue;
    }
    // The description keeps class names as JSON text, which holds UTF-8
    // only: a name of other bytes would come back from it as another name,
    // and an append would give the class a second id.
    if (!valid_utf8(span_line.class_name)) {
      warn("class name not UTF-8",
           "%s:%ld: the class name is not UTF-8 text; the line is passed over: save the span "
           "file as UTF-8",
           span_path.c_str(), line_number);
      continue;
    }
    // With no registry, every named line gets id 0 and is counted as unlisted.
    const std::int32_t id =
        classes != nullptr ? classes->id_of(span_line.class_name) : 0;
    if (id == 0) {
      if (notes->unlisted_class_lines++ == 0) notes->first_unlisted_class = span_line.class_name;
      continue;
    }
    if (!span_line.activity) ++notes->class_event_lines;
    spans->push_back({span_line.span.event_start, span_line.span.event_end, id});
  }
  return count;
}

}  // namespace sigprep
