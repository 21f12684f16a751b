/*
 * Builds a dataset from a list file by handing each parsed line's recording to a BuildPipeline,
 * then settling and closing the dataset. build_from_list opens the dataset deferred, opens the
 * list at the state's lst_path, and feeds every line through add_list_line, which hands it to
 * add_list_entry. The pipeline lives in its own scope, so it is finished and gone before
 * end_unread_build settles the dataset and close_dataset closes it.
 */
#include "dataset/commands/list_build.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "dataset/build/dataset_files.h"
#include "dataset/build/output_estimate.h"
#include "dataset/build/pipeline.h"
#include "util/line_reader.h"

namespace sigprep {

void add_list_line(BuildPipeline& pipeline, const BuildConfig& config, char* line, LabelMode label_mode) {
  ListEntry entry;
  // A nonzero parse result (comment, empty or unusable line) adds nothing.
  if (parse_list_line(line, config, &entry) == 0) add_list_entry(pipeline, entry, label_mode);
}

void add_list_entry(BuildPipeline& pipeline, const ListEntry& entry, LabelMode label_mode) {
  // A recording that fails leaves nothing behind; the build goes on.
  RecordingJob job;
  job.path = entry.path;
  job.file_repeat_count = entry.file_repeat_count;
  job.block_repeat_count = entry.block_repeat_count;
  job.label_mode = label_mode;
  pipeline.add(std::move(job));
}

int build_from_list(const WindowingPlan& plan, const std::string& lst_file, LabelMode label_mode,
                    BuildResult* result, const std::string& write_base) {
  const BuildConfig& config = plan.config;
  *result = BuildResult{};
  result->file_repeat_count = config.file_repeat_count;
  result->block_repeat_count = config.block_repeat_count;
  result->window_shift = window_shift_in_effect(config);
  DatasetState state;
  // The other files wait for the first recording read: a list whose
  // recordings all fail leaves an earlier dataset of its name as it was.
  if (open_dataset_deferred(state, config, lst_file, "r", "wb+", "wb+", "w+", write_base) != 0)
    return -1;
  LineReader reader;
  if (reader.open(state.lst_path) != 0) {
    close_dataset(state);
    return -1;
  }
  report_list_output(config, state.lst_path, label_mode);
  std::int64_t recordings = 0;
  {
    BuildPipeline pipeline(state, plan);
    char* line;
    std::size_t length;
    while (reader.next(&line, &length)) add_list_line(pipeline, config, line, label_mode);
    // Finished before the counts are read, so they cover every recording given.
    pipeline.finish();
    recordings = pipeline.recordings_added();
    result->add(pipeline.written());
  }
  const bool list_read_whole = !reader.failed();
  const int settled =
      end_unread_build(state, lst_file, recordings > 0, RecordingSource::kList, recordings);
  close_dataset(state);
  // Success needs all three: the dataset settled, the list read to its end, and no write failed.
  return settled == 0 && list_read_whole && !state.write_failed ? 0 : -1;
}

}  // namespace sigprep
