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
#include "dataset/format/build_result.h"
#include "util/block_writer.h"

namespace sigprep {

// Where the recording being written began in xtr and ytr, and how many
// windows it has put there.  64-bit: a real corpus passes 2 GiB of xtr.
struct RecordingProgress {
  std::int64_t window_count = 0;
  std::int64_t xtr_offset = 0;
  std::int64_t ytr_offset = 0;
  // Of window_count, the copies labelled 0; and the copies LABEL_PARTIAL
  // drop left out.
  std::int64_t windows_label0 = 0;
  std::int64_t windows_dropped = 0;
};

// begin_recording notes where the recording starts; write_block appends a
// block (nothing more once a write of this recording failed, which *failed
// then records after its message); end_recording, given the last block,
// finishes it: its reports (judged by the settings of `config`), summary
// line and index line, then its list line when the job asks; or cut back,
// with its message.  end_recording returns 0 when the recording was
// windowed and indexed, its windows then added to *written; else -1.
void begin_recording(const DatasetState& state, RecordingProgress& progress);
void write_block(DatasetState& state, RecordingProgress& progress, const RecordingJob& job,
                 const WindowBlock& block, bool* failed);
int end_recording(DatasetState& state, const BuildConfig& config,
                  const RecordingProgress& progress, const RecordingJob& job,
                  const WindowBlock& last, bool failed, WindowTally* written);

// The window copies of a block, in output order, as byte ranges of its rows
// and their labels: what write_block hands the block writer.
class WindowCopies {
 public:
  explicit WindowCopies(const WindowBlock& block) : block_(block) {}
  // Fills up to `most` ranges holding at most `byte_limit` bytes (a window
  // that does not fit whole is split, its rest coming first next time) and
  // the labels of the copies that begin in them; returns how many ranges
  // and sets *label_count.  0 once all were given.
  std::size_t next(ByteRange* ranges, std::size_t most, std::size_t byte_limit,
                   std::int32_t* labels, std::size_t* label_count);

 private:
  const WindowBlock& block_;
  std::int64_t mark_ = 0;
  std::int64_t copy_ = 0;        // copies of the current mark already begun
  std::size_t copy_bytes_ = 0;   // bytes of the current copy already given
};

}  // namespace sigprep
