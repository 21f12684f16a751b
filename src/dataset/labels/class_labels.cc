#include "dataset/labels/class_labels.h"

#include <algorithm>
#include <cstdio>

#include "util/line_reader.h"

namespace sigprep {

ClassRegistry::ClassRegistry(const std::vector<std::string>& fixed, bool closed) : closed_(closed) {
  for (const std::string& name : fixed) {
    if (ids_.count(name) != 0) continue;
    names_.push_back(name);
    ids_.emplace(name, static_cast<std::int32_t>(names_.size()));
  }
  fixed_count_ = names_.size();
}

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
  return std::make_unique<ClassRegistry>(fixed, !config.classes.empty());
}

int read_class_spans(ClassRegistry* classes, const std::string& span_path,
                     std::vector<LabelSpan>* spans, EventSpan* first, RecordingNotes* notes) {
  spans->clear();
  LineReader reader;
  if (reader.open(span_path) != 0) return 0;
  int count = 0;
  char* line;
  std::size_t length;
  while (reader.next(&line, &length)) {
    SpanLine span_line;
    if (parse_span_line(line, &span_line) != 0) continue;
    if (count++ == 0) *first = span_line.span;
    if (span_line.class_name[0] == '\0') {
      ++notes->empty_class_lines;
      continue;
    }
    const std::int32_t id =
        classes != nullptr ? classes->id_of(span_line.class_name) : 0;
    if (id == 0) {
      if (notes->unlisted_class_lines++ == 0) notes->first_unlisted_class = span_line.class_name;
      continue;
    }
    spans->push_back({span_line.span.event_start, span_line.span.event_end, id});
  }
  return count;
}

}  // namespace sigprep
