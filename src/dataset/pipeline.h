// The ordered pipeline every dataset build runs its recordings through.
//
// The build enumerates its recordings once, in its order (list lines, a
// folder walk, the searches of a search list), and adds each one here.
// Worker threads window the recordings (read, parse, scale, label, window:
// window_recording) into blocks of a fixed pool; the build's own thread
// takes the blocks in build order and writes them, then prints each
// recording's summary line and writes its index and list lines
// (end_recording).  So every byte of output lies where a build on one thread
// puts it, whatever the number of threads.
//
// Memory: each worker owns kBlocksPerWorker blocks of window_block_bytes; a
// worker that has handed on all of its blocks waits until the writer has
// written one (two before it starts its next recording: fewer wake-ups), so
// a long recording streams through a few blocks and the memory in flight
// does not depend on recording sizes.  The worker of the recording being
// written never waits for a block held elsewhere: every block it owns was
// handed on for that recording or an earlier one, so the writer always
// progresses.
//
// With one thread (THREADS 1, or when the system grants no thread) the same
// routine runs on the build's thread, each block written as it fills.
//
// What a recording's lines show belongs to the worker side (the line loop of
// window_recording, carried to the writer in the last block); whatever
// counts or reports over the whole build belongs to the writer side
// (end_recording, on the build's thread, in build order).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dataset/windowing.h"

namespace sigprep {

// Blocks each worker may have filled and not yet seen written.
inline constexpr int kBlocksPerWorker = 3;
// Free blocks a worker waits for before it takes its next recording.
inline constexpr std::size_t kBlocksToStart = 2;
static_assert(kBlocksToStart <= kBlocksPerWorker, "a worker never has more");
// Recordings added and not yet written, per worker.  Enough that a worker
// with free blocks finds a recording waiting rather than waiting for the
// build to add one (each such wait costs a wake-up per recording); a
// waiting recording costs only its job.
inline constexpr std::size_t kRecordingsPerWorker = 32;
// What the workers' blocks and carry rows may take together.  A block holds
// the rows of at least one window, so very large windows get fewer workers
// (none when not one fits: the build's own thread then does all, with one
// carry and one block).
inline constexpr std::size_t kWorkerMemoryBudget = std::size_t{32} << 20;
// The THREADS setting when the configuration gives none (0 or less): the
// cores this process may run on, at most this many.  The build's own thread
// writes, and writing takes longest: with more than four workers beside it
// builds were no faster, the extra threads only contending (README,
// performance).
inline constexpr int kMostDefaultThreads = 5;

// The threads a build of `config` uses, its own included: THREADS when
// positive, else the available cores up to kMostDefaultThreads.
int build_threads(const BuildConfig& config);

// The worker threads a build of `config` starts beside its own: one fewer
// than build_threads, fewer when their blocks and carry rows would not fit
// kWorkerMemoryBudget, and none when not one would.
int worker_threads(const BuildConfig& config);

class BuildPipeline {
 public:
  // Starts the workers for `state`'s build (none with one thread).
  explicit BuildPipeline(DatasetState& state);
  // Writes what is still pending, then stops the workers.
  ~BuildPipeline();
  BuildPipeline(const BuildPipeline&) = delete;
  BuildPipeline& operator=(const BuildPipeline&) = delete;

  // Takes the next recording of the build.  Writes recordings that are
  // ready on the way, and waits for the writing when too many are in flight.
  void add(RecordingJob job);

  // Writes every recording added so far: before the build prints anything
  // of its own, so its lines stay in order.
  void finish();

  // Worker threads running (0: everything runs on the build's thread).
  int workers() const { return static_cast<int>(workers_.size()); }

  // Recordings added so far that went to the workers to be read ahead (the
  // others were windowed on the build's thread as they came).
  std::int64_t recordings_read_ahead() const { return recordings_read_ahead_; }

 private:
  struct Slot {
    RecordingJob job;
    std::deque<WindowBlock*> filled;  // in output order
    RecordingProgress progress;
    bool begun = false;  // its first block was written
    bool write_failed = false;
  };
  class WorkerSink;

  void worker_loop(int worker);
  // Waits until `worker` has `need` free blocks, then takes one.
  WindowBlock* take_free_block(std::unique_lock<std::mutex>& lock, int worker, std::size_t need);
  // Writes the next block of the oldest recording; waits for one when
  // `wait`.  Returns false when there was nothing to write.
  bool write_next(std::unique_lock<std::mutex>& lock, bool wait);

  DatasetState& state_;
  std::int64_t recordings_read_ahead_ = 0;  // build's thread only
  std::unique_ptr<WindowBlock> own_block_;  // the one block of a one-thread build
  WindowScratch own_scratch_;
  std::mutex mutex_;
  std::condition_variable work_ready_, block_filled_;
  std::deque<std::unique_ptr<Slot>> in_flight_;  // added, not written: build order
  std::deque<Slot*> to_window_;                  // added, not taken by a worker
  std::vector<std::unique_ptr<WindowBlock>> blocks_;
  // Per worker: its free blocks, where it waits for them and how many it
  // waits for (0: not waiting).  Only the owner is woken when a block comes
  // back, and only once it has what it waits for.
  std::vector<std::vector<WindowBlock*>> free_blocks_;
  std::unique_ptr<std::condition_variable[]> block_freed_;
  std::vector<std::size_t> blocks_wanted_;
  std::size_t most_in_flight_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace sigprep
