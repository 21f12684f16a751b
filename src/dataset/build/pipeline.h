// The ordered pipeline every dataset build runs its recordings through.
//
// The build enumerates its recordings once, in its order (list lines, a
// folder walk, the searches of a search list), and adds each one here.
// Worker threads window the recordings (read, parse, scale, label, window:
// window_recording) into blocks of a fixed pool; one writer thread takes
// the blocks in build order and writes them, then prints each recording's
// summary line and writes its index and list lines (end_recording).  So
// every byte of output lies where a build on one thread puts it, whatever
// the number of threads.  Writing the windows takes longest of all: the
// writer does nothing else, while the build's own thread goes on finding
// recordings (its walk, its list) beside it.
//
// Memory: each worker owns kBlocksPerWorker blocks of window_block_bytes; a
// worker that has handed on all of its blocks waits until the writer has
// written one (kBlocksToStart before it starts its next recording: fewer
// wake-ups), so a long recording streams through a few blocks and the
// memory in flight does not depend on recording sizes.  The worker of the recording being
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
// (end_recording, in build order).  While recordings are in flight the
// dataset and the build's report belong to the writer: the build touches
// them again, and prints, only after finish().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dataset/build/recording_writer.h"
#include "dataset/build/windowing.h"

namespace sigprep {

// Blocks each worker may have filled and not yet seen written.  A short
// recording fills one, so a worker runs that many recordings ahead.
inline constexpr int kBlocksPerWorker = 8;
// Free blocks a worker waits for before it takes its next recording: each
// wake-up costs the writer a system call, and starts this many recordings
// (half the wake-ups of waiting for two, measured faster).
inline constexpr std::size_t kBlocksToStart = 4;
static_assert(kBlocksToStart <= kBlocksPerWorker, "a worker never has more");
// Recordings added and not yet written, per worker.  Enough that a worker
// with free blocks finds a recording waiting rather than waiting for the
// build to add one (each such wait costs a wake-up per recording); a
// waiting recording costs only its job.  The build, once it has added that
// many, waits until half of them are written: one wake-up per many
// recordings.
inline constexpr std::size_t kRecordingsPerWorker = 32;
// What the workers' blocks and carry rows may take together.  A block holds
// the rows of at least one window, so very large windows get fewer workers
// (none when not one fits: the build's own thread then does all, with one
// carry and one block).
inline constexpr std::size_t kWorkerMemoryBudget = std::size_t{32} << 20;
// The threads that window and write a build of `config`: THREADS when
// positive, else the available cores up to kMostDefaultThreads.  With one,
// the build's own thread does everything; with more, one of them writes.
int build_threads(const BuildConfig& config);

// The worker threads a build of `config` starts beside its writer: one
// fewer than build_threads, fewer when their blocks and carry rows would not
// fit kWorkerMemoryBudget, and none when not one would.
int worker_threads(const BuildConfig& config);

class BuildPipeline {
 public:
  // Starts the workers and the writer for `state`'s build (none with one
  // thread), every recording windowed by `plan`.  Both must outlive the
  // pipeline.
  BuildPipeline(DatasetState& state, const WindowingPlan& plan);
  // Waits until what is still pending is written, then stops the threads.
  ~BuildPipeline();
  BuildPipeline(const BuildPipeline&) = delete;
  BuildPipeline& operator=(const BuildPipeline&) = delete;

  // Takes the next recording of the build; waits for the writing when too
  // many are in flight.  With one thread, windows and writes it at once.
  // While the dataset's files wait to be opened (open_dataset_deferred), a
  // recording that opens opens them first; one that does not open is passed
  // on as ever, to be told as not opened.  When they fail to open, the
  // recordings are dropped (the build has failed already, and said why).
  void add(RecordingJob job);

  // Recordings handed to add() so far.
  std::int64_t recordings_added() const { return recordings_added_; }

  // Returns once every recording added so far is written: before the build
  // prints anything of its own or touches the dataset, so its lines stay in
  // order.  What the writing threw (out of memory) is thrown here, or by the
  // next add().
  void finish();

  // Worker threads running (0: everything runs on the build's thread).
  int workers() const { return static_cast<int>(workers_.size()); }

  // Recordings added so far that went to the workers to be read ahead (the
  // others were windowed on the build's thread as they came).
  std::int64_t recordings_read_ahead() const { return recordings_read_ahead_; }

  // After finish(): the recordings whose writing began (every one added,
  // unless the dataset's files failed to open), and what those written
  // whole put into the dataset.
  std::int64_t recordings_begun() const { return recordings_begun_; }
  const WindowTally& written() const { return written_; }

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
  void writer_loop();
  // Waits until `worker` has `need` free blocks, then takes one.
  WindowBlock* take_free_block(std::unique_lock<std::mutex>& lock, int worker, std::size_t need);
  // Writes the next block of the oldest recording, which is filled; the
  // lock is released for the writing.
  void write_next(std::unique_lock<std::mutex>& lock);
  // Throws what the writing threw, once.
  void rethrow_writer_error(std::unique_lock<std::mutex>& lock);
  // Waits until at most `most` recordings are in flight.
  void wait_in_flight(std::unique_lock<std::mutex>& lock, std::size_t most);
  void wait_written(std::unique_lock<std::mutex>& lock) { wait_in_flight(lock, 0); }
  void stop_workers();

  // True when the dataset may be written: its files are open, or `job`'s
  // recording opens and the files waiting for a recording could be opened.
  bool dataset_ready_for(const RecordingJob& job);

  DatasetState& state_;
  const WindowingPlan& plan_;
  // The writer's (the build's thread reads them after finish()).
  std::int64_t recordings_begun_ = 0;
  WindowTally written_;
  std::int64_t recordings_read_ahead_ = 0;  // build's thread only
  std::int64_t recordings_added_ = 0;       // build's thread only
  // Tries recordings while the files wait; released once they are open.
  std::unique_ptr<LineReader> probe_;
  bool files_failed_ = false;               // the waiting files could not be opened
  std::unique_ptr<WindowBlock> own_block_;  // the one block of a one-thread build
  WindowScratch own_scratch_;
  std::mutex mutex_;
  // block_filled_: the writer waits for the oldest recording's next block;
  // room_: the build waits for recordings to be written.
  std::condition_variable work_ready_, block_filled_, room_;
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
  std::size_t room_wanted_ = 0;  // in flight at which the waiting build is woken
  bool room_waiting_ = false;
  bool stopping_ = false;
  bool writer_stopping_ = false;
  std::exception_ptr writer_error_;  // what the writing threw, not yet rethrown
  bool writer_failed_ = false;       // writer only: it threw, later blocks are only freed
  std::vector<std::thread> workers_;
  std::thread writer_;
};

// The whole road of one recording on the calling thread: windowing by
// `plan`, each block written as soon as it is full, then end_recording
// (which adds to *written).  `block` comes from make_window_block and is
// reused, like `scratch`.  Returns as end_recording does.
int run_recording(DatasetState& state, const WindowingPlan& plan, const RecordingJob& job,
                  WindowScratch& scratch, WindowBlock* block, WindowTally* written);

// Windows one recording into `state`'s dataset on this thread, with the
// messages and bookkeeping of a build.  Returns 0 when it was windowed and
// indexed; -1 otherwise, xtr and ytr then exactly as they were.
int window_into_dataset(DatasetState& state, const WindowingPlan& plan, const std::string& path,
                        int file_repeat_count, int block_repeat_count, LabelMode label_mode);

}  // namespace sigprep
