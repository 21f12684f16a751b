#include "dataset/labels/class_labels.h"

#include <algorithm>
#include <cstdio>

#include "dataset/format/dataset_format.h"
#include "dataset/recording/event_span.h"
#include "platform/platform.h"
#include "util/file_handle.h"

namespace sigprep {

std::int64_t shared_rows(const LabelSpan& span, std::int32_t first, std::int32_t last) {
  const std::int64_t from = std::max(first, span.start);
  const std::int64_t to = std::min(last, span.end);
  return to >= from ? to - from + 1 : 0;
}

bool meets_rule(LabelRule rule, const LabelSpan& span, int window_size, int ytrain_threshold,
                std::int32_t first, std::int32_t last) {
  switch (rule) {
    case LabelRule::kThreshold:
      return label_window(EventSpan{span.start, span.end}, window_size, ytrain_threshold, first,
                          last) == 1;
    case LabelRule::kLast:
      return span.start <= last && last <= span.end;
    case LabelRule::kAny:
      return shared_rows(span, first, last) > 0;
    case LabelRule::kMajority:
      return 2 * shared_rows(span, first, last) > std::int64_t{window_size};
  }
  return false;
}

std::int32_t label_by_rule(LabelRule rule, const LabelSpan* spans, std::size_t count,
                           int window_size, int ytrain_threshold, std::int32_t first,
                           std::int32_t last, bool* partial) {
  std::int32_t label = 0;
  std::int64_t most_shared = -1;
  bool shares = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t shared = shared_rows(spans[i], first, last);
    if (shared > 0) shares = true;
    // ">=": of spans that share as many rows, the later line wins.
    if (shared >= most_shared &&
        meets_rule(rule, spans[i], window_size, ytrain_threshold, first, last)) {
      label = spans[i].label;
      most_shared = shared;
    }
  }
  *partial = label == 0 && shares;
  return label;
}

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

int renumber_labels(const std::string& ytr_path, std::int64_t first_label,
                    const std::vector<std::int32_t>& final_id) {
  bool changes = false;
  for (std::size_t id = 0; id < final_id.size(); ++id)
    if (final_id[id] != static_cast<std::int32_t>(id)) changes = true;
  if (!changes) return 0;
  FileHandle fp = open_file(ytr_path, "r+b");
  if (!fp) return -1;
  constexpr std::size_t kChunk = 16384;
  std::vector<std::int32_t> labels(kChunk);
  std::int64_t offset = first_label * kLabelBytes;
  for (;;) {
    if (seek_file(fp.get(), offset) != 0) return -1;
    const std::size_t n = std::fread(labels.data(), sizeof(std::int32_t), kChunk, fp.get());
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t label = labels[i];
      if (label > 0 && static_cast<std::size_t>(label) < final_id.size())
        labels[i] = final_id[static_cast<std::size_t>(label)];
    }
    // A stream switches from reading to writing only after a seek.
    if (seek_file(fp.get(), offset) != 0 ||
        std::fwrite(labels.data(), sizeof(std::int32_t), n, fp.get()) != n)
      return -1;
    offset += static_cast<std::int64_t>(n) * kLabelBytes;
    if (n < kChunk) break;
  }
  if (std::ferror(fp.get()) != 0) return -1;
  return close_file_checked(fp);
}

}  // namespace sigprep
