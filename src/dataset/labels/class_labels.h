// The class ids of a class build (LABELS class) and the class spans a
// recording's span file gives under them.
//
// Class ids: CLASSES fixes them (1, 2, ... in its order); without it they
// are the sorted class names of the build's span files, and an append keeps
// the ids its old dataset gave and numbers its new names after them.  The
// windowing, on several threads and in no fixed order, numbers a name when
// it first meets it; once the build has ended, its labels are renumbered
// into the sorted order (a pass over its part of the label file only, so
// the recordings are read once and memory does not grow with the build:
// renumber_labels, build_plan.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "dataset/labels/label_rules.h"
#include "dataset/recording/event_span.h"
#include "dataset/recording/recording_notes.h"

namespace sigprep {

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

// Reads every span line of `span_path` for a class build: each with a class
// name that has an id in `classes` labels by it (`spans`, cleared first), the
// first of them is told in the recording's summary line (`first`), and the
// lines that label nothing are noted in `notes` for the report.  Returns the
// span lines read (0 for a file that cannot be opened).
int read_class_spans(ClassRegistry* classes, const std::string& span_path,
                     std::vector<LabelSpan>* spans, EventSpan* first, RecordingNotes* notes);

}  // namespace sigprep
