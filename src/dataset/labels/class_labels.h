// Labels beyond the first event: the label rules, the choice among several
// events a window meets, and the class ids of a class build.
//
// A window of rows first..last meets an event span by the build's
// LABEL_RULE; it takes the label of the event it meets, and of several the
// one it shares most rows with (a tie goes to the later span line), or 0
// when it meets none.
//
// Class ids: CLASSES fixes them (1, 2, ... in its order); without it they
// are the sorted class names of the build's span files, and an append keeps
// the ids its old dataset gave and numbers its new names after them.  The
// windowing, on several threads and in no fixed order, numbers a name when
// it first meets it; once the build has ended, its labels are renumbered
// into the sorted order (a pass over its part of the label file only, so
// the recordings are read once and memory does not grow with the build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/build_config.h"

namespace sigprep {

// An event as the labelling sees it: its rows (end kSpanToEnd: to the last
// row) and the label it gives.
struct LabelSpan {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::int32_t label = 1;
};

// Rows of the window first..last that lie in `span` (0 when none).
std::int64_t shared_rows(const LabelSpan& span, std::int32_t first, std::int32_t last);

// Whether the window first..last (window_size rows) meets `span` by `rule`.
bool meets_rule(LabelRule rule, const LabelSpan& span, int window_size, int ytrain_threshold,
                std::int32_t first, std::int32_t last);

// The label of the window first..last among `count` spans (in span-file
// order).  *partial is set when the label is 0 although the window shares
// rows with a span: the window LABEL_PARTIAL drop leaves out.
std::int32_t label_by_rule(LabelRule rule, const LabelSpan* spans, std::size_t count,
                           int window_size, int ytrain_threshold, std::int32_t first,
                           std::int32_t last, bool* partial);

// The class ids of one class build, shared by the threads that window it.
class ClassRegistry {
 public:
  // `fixed`: names whose ids are their positions + 1 (an append's old
  // classes, then the CLASSES names it lacks); a name given twice keeps its
  // first id.  `closed`: names outside `fixed` get no id (CLASSES was set).
  ClassRegistry(const std::vector<std::string>& fixed, bool closed);

  // The id of `name` while the build runs: a fixed name's id, else (open)
  // the next id once it is first met, else 0.  Safe on any thread.
  std::int32_t id_of(const std::string& name);

  // Once the build has ended: the class names by final id (the fixed ones,
  // then the new ones sorted), and in *final_id the final id of every id
  // id_of gave (index = that id; final_id[0] is 0).
  std::vector<std::string> final_names(std::vector<std::int32_t>* final_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::int32_t> ids_;
  std::vector<std::string> names_;  // by id - 1
  std::size_t fixed_count_ = 0;
  bool closed_ = false;
};

// The registry a class build of `config` starts with: CLASSES after
// `old_classes` (an append's), closed when CLASSES is set.
std::unique_ptr<ClassRegistry> make_class_registry(const BuildConfig& config,
                                                   const std::vector<std::string>& old_classes);

// Rewrites every label of the label file `ytr_path` from label number
// `first_label` on through `final_id` (labels outside it are left as they
// are).  Nothing is written when final_id changes no id.  Returns 0, or -1
// when the file could not be read or written.
int renumber_labels(const std::string& ytr_path, std::int64_t first_label,
                    const std::vector<std::int32_t>& final_id);

}  // namespace sigprep
