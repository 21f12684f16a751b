// The writing side of a build: a recording's blocks, in build order, become
// bytes of the dataset's files.
//
// begin_recording notes where the recording starts in xtr and ytr;
// write_block writes each marked window's rows (once per copy) to xtr and
// its labels to ytr; end_recording, given the recording's last block, prints
// its summary line and writes its index line (and its list line when the job
// asks), or cuts the recording back out of xtr and ytr when it failed, so
// the three files stay aligned.  Everything here runs on one thread at a
// time: the pipeline's writer, or the build's own thread.
#pragma once

#include <cstdint>

#include "dataset/build/dataset_files.h"
#include "dataset/build/windowing.h"

namespace sigprep {

// Where the recording being written began in xtr and ytr, and how many
// windows it has put there.  64-bit: a real corpus passes 2 GiB of xtr.
struct RecordingProgress {
  std::int64_t window_count = 0;
  std::int64_t xtr_offset = 0;
  std::int64_t ytr_offset = 0;
};

// begin_recording notes where the recording starts; write_block appends a
// block (nothing more once a write of this recording failed, which *failed
// then records after its message); end_recording, given the last block,
// finishes it: summary line and index line, then its list line when the job
// asks; or cut back, with its message.  end_recording returns 0 when the
// recording was windowed and indexed, else -1.
void begin_recording(const DatasetState& state, RecordingProgress& progress);
void write_block(DatasetState& state, RecordingProgress& progress, const RecordingJob& job,
                 const WindowBlock& block, bool* failed);
int end_recording(DatasetState& state, const RecordingProgress& progress, const RecordingJob& job,
                  const WindowBlock& last, bool failed);

}  // namespace sigprep
