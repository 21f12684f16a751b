// What one dataset build (-l, -r, -r2, -a and their label variants) runs
// with, made once before it starts: the windowing plan every recording is
// windowed by and, under LABELS class, the class registry that plan hands
// the windowing (an append's old class ids kept).  Once the build has
// ended well, finish() renumbers its class labels into their final ids and
// tells what its description records of its labels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "dataset/build/windowing.h"
#include "dataset/format/dataset_description.h"
#include "dataset/labels/class_labels.h"

namespace sigprep {

class BuildPlan {
 public:
  // `old_classes`: the class names of an append's existing dataset, by id.
  BuildPlan(const BuildConfig& config, const std::vector<std::string>& old_classes);
  BuildPlan(const BuildPlan&) = delete;
  BuildPlan& operator=(const BuildPlan&) = delete;

  const WindowingPlan& windowing() const { return windowing_; }

  // After the build of `base_path` ended well, whose labels start at
  // `first_label`: renumbers them and fills *outcome.  Returns 0, or -1
  // (told on standard error) when the label file could not be rewritten.
  int finish(const std::string& base_path, std::int64_t first_label, LabelOutcome* outcome);

 private:
  std::unique_ptr<ClassRegistry> registry_;  // LABELS class only
  WindowingPlan windowing_;
};

// Rewrites every label of the label file `ytr_path` from label number
// `first_label` on through `final_id` (labels outside it are left as they
// are).  Nothing is written when final_id changes no id.  Returns 0, or -1
// when the file could not be read or written.
int renumber_labels(const std::string& ytr_path, std::int64_t first_label,
                    const std::vector<std::int32_t>& final_id);

}  // namespace sigprep
