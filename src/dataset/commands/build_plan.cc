/*
 * Makes a build's windowing plan, with a class registry under LABELS class, and afterwards
 * renumbers the written class labels into the registry's final ids. finish must run only once
 * every label is written, as it rewrites the label file in place.
 */
#include "dataset/commands/build_plan.h"

#include <cstdio>

#include "dataset/format/dataset_format.h"
#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/file_handle.h"

namespace sigprep {

BuildPlan::BuildPlan(const BuildConfig& config, const std::vector<std::string>& old_classes) {
  // Without LABELS class registry_ stays null, so windowing gets no registry and finish does
  // nothing.
  if (config.labels == LabelKind::kClass) registry_ = make_class_registry(config, old_classes);
  windowing_ = windowing_plan(config, registry_.get());
}

int BuildPlan::finish(const std::string& base_path, std::int64_t first_label,
                      LabelOutcome* outcome) {
  if (!registry_) return 0;
  std::vector<std::int32_t> final_id;
  // final_id[i] is the final id of registry id i.
  outcome->classes = registry_->final_names(&final_id);
  const std::string ytr_path = dataset_file_name(base_path, kLabelExtension);
  if (renumber_labels(ytr_path, first_label, final_id) != 0) {
    report_error("class labels",
                 "%s: the class labels could not be numbered in sorted order; build the "
                 "dataset again",
                 ytr_path.c_str());
    return -1;
  }
  return 0;
}

int renumber_labels(const std::string& ytr_path, std::int64_t first_label,
                    const std::vector<std::int32_t>& final_id) {
  bool changes = false;
  // An identity map such as {0,1,2} leaves the file unopened.
  for (std::size_t id = 0; id < final_id.size(); ++id)
    if (final_id[id] != static_cast<std::int32_t>(id)) changes = true;
  if (!changes) return 0;
  FileHandle fp = open_file(ytr_path, "r+b");
  if (!fp) return -1;
  constexpr std::size_t kChunk = 16384;
  std::vector<std::int32_t> labels(kChunk);
  // Labels before first_label, an append's old ones, are never touched.
  std::int64_t offset = first_label * kLabelBytes;
  for (;;) {
    if (seek_file(fp.get(), offset) != 0) return -1;
    const std::size_t n = std::fread(labels.data(), sizeof(std::int32_t), kChunk, fp.get());
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t label = labels[i];
      // With final_id {0,2,1}, label 1 becomes 2 and 2 becomes 1; label 0, negatives and ids past
      // the map stay.
      if (label > 0 && static_cast<std::size_t>(label) < final_id.size())
        labels[i] = final_id[static_cast<std::size_t>(label)];
    }
    // A stream switches from reading to writing only after a seek.
    if (seek_file(fp.get(), offset) != 0 ||
        std::fwrite(labels.data(), sizeof(std::int32_t), n, fp.get()) != n)
      return -1;
    offset += static_cast<std::int64_t>(n) * kLabelBytes;
    // A short chunk means the file's end.
    if (n < kChunk) break;
  }
  if (std::ferror(fp.get()) != 0) return -1;
  return close_file_checked(fp);
}

}  // namespace sigprep
