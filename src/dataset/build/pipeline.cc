#include "dataset/build/pipeline.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "config/column_map.h"
#include "platform/platform.h"
#include "util/line_reader.h"

namespace sigprep {

int build_threads(const BuildConfig& config) {
  if (config.threads > 0) return config.threads;
  const int cores = online_cores();
  return cores < kMostDefaultThreads ? cores : kMostDefaultThreads;
}

// Hands a worker's full blocks to the writer in order, and gives it back
// one of its own blocks once the writer has freed one.
class BuildPipeline::WorkerSink : public BlockSink {
 public:
  WorkerSink(BuildPipeline& pipeline, Slot& slot, int worker, WindowBlock* first)
      : pipeline_(pipeline), slot_(slot), worker_(worker), held_(first) {}
  WindowBlock* pass(WindowBlock* block) override {
    std::unique_lock<std::mutex> lock(pipeline_.mutex_);
    slot_.filled.push_back(block);
    held_ = nullptr;
    // The writer waits only for the oldest recording: a wake-up for any
    // other would be wasted (and wake-ups are not cheap).
    if (pipeline_.in_flight_.front().get() == &slot_) pipeline_.block_filled_.notify_one();
    if (block->last) return nullptr;
    held_ = pipeline_.take_free_block(lock, worker_, 1);
    return held_;
  }
  // After the windowing broke off with an exception: ends the recording as
  // one that could not be read to its end, so the writer cuts it back and
  // the build goes on.
  void abandon() {
    if (held_ == nullptr) return;  // its last block was handed on
    WindowBlock* block = held_;
    block->mark_count = 0;
    block->windows = 0;
    block->label1_windows = 0;
    block->dropped_windows = 0;
    block->last = true;
    block->end = RecordingEnd::kNotRead;
    block->span = EventSpan{};
    block->notes = RecordingNotes{};
    block->notes.read_error = ENOMEM;  // what the standard library throws
    pass(block);
  }

 private:
  BuildPipeline& pipeline_;
  Slot& slot_;
  int worker_;
  WindowBlock* held_;  // the block the windowing is filling, if any
};

int worker_threads(const BuildConfig& config) {
  const int workers = build_threads(config) - 1;
  if (workers <= 0 || config.window_size <= 0) return workers < 0 ? 0 : workers;
  const std::size_t window_bytes =
      static_cast<std::size_t>(config.window_size) * channel_count(config) * sizeof(float);
  // Per worker: its blocks and its room for one window's rows.
  const std::size_t per_worker = kBlocksPerWorker * window_block_bytes(config) + window_bytes;
  const std::size_t fit = kWorkerMemoryBudget / per_worker;
  return static_cast<std::size_t>(workers) < fit ? workers : static_cast<int>(fit);
}

BuildPipeline::BuildPipeline(DatasetState& state, const WindowingPlan& plan)
    : state_(state), plan_(plan) {
  const int workers = worker_threads(plan.config);
  if (workers > 0) {
    // Every worker gets its blocks before any starts; a window size that
    // holds no window gets none and runs on the build's thread, where
    // end_recording reports it.
    free_blocks_.resize(static_cast<std::size_t>(workers));
    block_freed_ = std::make_unique<std::condition_variable[]>(static_cast<std::size_t>(workers));
    blocks_wanted_.assign(static_cast<std::size_t>(workers), 0);
    for (int w = 0; w < workers; ++w) {
      for (int b = 0; b < kBlocksPerWorker; ++b) {
        std::unique_ptr<WindowBlock> block = make_window_block(plan.config);
        if (!block) break;
        block->owner = w;
        free_blocks_[static_cast<std::size_t>(w)].push_back(block.get());
        blocks_.push_back(std::move(block));
      }
      if (free_blocks_[static_cast<std::size_t>(w)].size() !=
          static_cast<std::size_t>(kBlocksPerWorker))
        break;
      // A system that grants fewer threads gets fewer workers; none at all
      // leaves every recording to the build's thread.
      try {
        workers_.emplace_back(&BuildPipeline::worker_loop, this, w);
      } catch (const std::system_error&) {
        break;
      }
    }
    most_in_flight_ = workers_.size() * kRecordingsPerWorker;
    if (!workers_.empty()) {
      try {
        writer_ = std::thread(&BuildPipeline::writer_loop, this);
      } catch (const std::system_error&) {
        stop_workers();  // no writer: the build's thread does all
      }
    }
  }
  if (workers_.empty()) {
    blocks_.clear();
    free_blocks_.clear();
    own_block_ = make_window_block(plan.config);
  }
}

BuildPipeline::~BuildPipeline() {
  if (workers_.empty()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_written(lock);
    writer_stopping_ = true;
    // Thrown by the writing and never rethrown (the build is being
    // unwound, or ends without finish): the build at least fails.
    if (writer_error_) state_.write_failed = true;
  }
  block_filled_.notify_one();
  writer_.join();
  stop_workers();
}

void BuildPipeline::stop_workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

bool BuildPipeline::dataset_ready_for(const RecordingJob& job) {
  if (files_failed_) return false;
  if (!dataset_deferred(state_)) return true;
  if (!probe_) probe_ = std::make_unique<LineReader>();
  if (probe_->open(job.path) != 0) return true;  // not opened: passed on to be told
  probe_.reset();
  // The recordings before it did not open and wrote nothing; the writer
  // stands still while the files are opened.
  finish();
  files_failed_ = open_deferred_files(state_) != 0;
  return !files_failed_;
}

void BuildPipeline::add(RecordingJob job) {
  ++recordings_added_;
  if (!dataset_ready_for(job)) return;
  if (workers_.empty()) {
    ++recordings_begun_;
    run_recording(state_, plan_, job, own_scratch_, own_block_.get(), &written_);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  rethrow_writer_error(lock);
  if (in_flight_.size() >= most_in_flight_) {
    wait_in_flight(lock, most_in_flight_ / 2);
    rethrow_writer_error(lock);
  }
  in_flight_.push_back(std::make_unique<Slot>());
  Slot* slot = in_flight_.back().get();
  slot->job = std::move(job);
  to_window_.push_back(slot);
  ++recordings_read_ahead_;
  work_ready_.notify_one();
}

void BuildPipeline::finish() {
  if (workers_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  wait_written(lock);
  rethrow_writer_error(lock);
}

void BuildPipeline::wait_in_flight(std::unique_lock<std::mutex>& lock, std::size_t most) {
  room_wanted_ = most;
  room_waiting_ = true;
  room_.wait(lock, [&] { return in_flight_.size() <= most; });
  room_waiting_ = false;
}

void BuildPipeline::rethrow_writer_error(std::unique_lock<std::mutex>& /*lock*/) {
  if (!writer_error_) return;
  std::exception_ptr error = writer_error_;
  writer_error_ = nullptr;
  std::rethrow_exception(error);
}

WindowBlock* BuildPipeline::take_free_block(std::unique_lock<std::mutex>& lock, int worker,
                                            std::size_t need) {
  std::vector<WindowBlock*>& free = free_blocks_[static_cast<std::size_t>(worker)];
  if (free.size() < need) {
    blocks_wanted_[static_cast<std::size_t>(worker)] = need;
    block_freed_[worker].wait(lock, [&] { return free.size() >= need; });
    blocks_wanted_[static_cast<std::size_t>(worker)] = 0;
  }
  WindowBlock* block = free.back();
  free.pop_back();
  return block;
}

void BuildPipeline::writer_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    block_filled_.wait(lock, [&] {
      return writer_stopping_ || (!in_flight_.empty() && !in_flight_.front()->filled.empty());
    });
    if (in_flight_.empty() || in_flight_.front()->filled.empty()) return;  // stopping
    write_next(lock);
  }
}

void BuildPipeline::write_next(std::unique_lock<std::mutex>& lock) {
  Slot* slot = in_flight_.front().get();
  WindowBlock* block = slot->filled.front();
  slot->filled.pop_front();
  const bool last = block->last;
  // The dataset is the writer's alone while recordings are in flight:
  // written without the lock.
  lock.unlock();
  if (!writer_failed_) {
    // An exception escaping a thread's function ends the process: none may.
    // What the standard library may throw (out of memory) is thrown again
    // on the build's thread; the blocks still in flight are only freed, so
    // the workers finish and the build can unwind.
    try {
      if (!slot->begun) {
        begin_recording(state_, slot->progress);
        ++recordings_begun_;
        slot->begun = true;
      }
      write_block(state_, slot->progress, slot->job, *block, &slot->write_failed);
      if (last)
        end_recording(state_, plan_.config, slot->progress, slot->job, *block,
                      slot->write_failed, &written_);
    } catch (...) {
      writer_failed_ = true;
      lock.lock();
      writer_error_ = std::current_exception();
      lock.unlock();
    }
  }
  lock.lock();
  const std::size_t owner = static_cast<std::size_t>(block->owner);
  free_blocks_[owner].push_back(block);
  // A wake-up costs the writer more than the write of a small recording:
  // none before the owner can use it.
  if (blocks_wanted_[owner] != 0 && free_blocks_[owner].size() >= blocks_wanted_[owner])
    block_freed_[owner].notify_one();
  if (last) {
    in_flight_.pop_front();
    if (room_waiting_ && in_flight_.size() <= room_wanted_) room_.notify_one();
  }
}

void BuildPipeline::worker_loop(int worker) {
  WindowScratch scratch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A recording is taken only with a block in hand, so a waiting worker
    // holds up none.  A worker out of blocks waits for kBlocksToStart, so
    // each wake-up starts that many recordings; what it waits for are its
    // earlier recordings being written, never one the writer waits for.
    const bool out_of_blocks = free_blocks_[static_cast<std::size_t>(worker)].empty();
    WindowBlock* block = take_free_block(lock, worker, out_of_blocks ? kBlocksToStart : 1);
    work_ready_.wait(lock, [&] { return stopping_ || !to_window_.empty(); });
    if (to_window_.empty()) {
      free_blocks_[static_cast<std::size_t>(worker)].push_back(block);
      return;
    }
    Slot* slot = to_window_.front();
    to_window_.pop_front();
    lock.unlock();
    WorkerSink sink(*this, *slot, worker, block);
    // An exception escaping a thread's function ends the process: none may.
    // The core throws none of its own; what the standard library may throw
    // (out of memory) ends this recording only.
    try {
      window_recording(plan_, slot->job, scratch, block, sink);
    } catch (...) {
      sink.abandon();
    }
    lock.lock();
  }
}

namespace {

// Writes each block as soon as it is full, on the calling thread, and hands
// the same block back for the windowing to go on.
class WriteAtOnce : public BlockSink {
 public:
  WriteAtOnce(DatasetState& state, const BuildConfig& config, const RecordingJob& job,
              WindowTally* written)
      : state_(state), config_(config), job_(job), written_(written) {
    begin_recording(state_, progress_);
  }
  WindowBlock* pass(WindowBlock* block) override {
    write_block(state_, progress_, job_, *block, &failed_);
    if (block->last) {
      result_ = end_recording(state_, config_, progress_, job_, *block, failed_, written_);
      return nullptr;
    }
    return block;
  }
  int result() const { return result_; }

 private:
  DatasetState& state_;
  const BuildConfig& config_;
  const RecordingJob& job_;
  WindowTally* written_;
  RecordingProgress progress_;
  bool failed_ = false;
  int result_ = -1;
};

}  // namespace

int run_recording(DatasetState& state, const WindowingPlan& plan, const RecordingJob& job,
                  WindowScratch& scratch, WindowBlock* block, WindowTally* written) {
  if (block == nullptr) {
    // No block for this window size: the recording ends as the windowing
    // would end it, without reading a row.
    WindowBlock none;
    none.last = true;
    LineReader probe;
    none.end = RecordingEnd::kNotAllocated;
    if (probe.open(job.path) != 0) {
      none.end = RecordingEnd::kNotOpened;
      none.notes.open_error = probe.error_number();  // told with the OS's reason
    }
    RecordingProgress progress;
    begin_recording(state, progress);
    return end_recording(state, plan.config, progress, job, none, false, written);
  }
  WriteAtOnce sink(state, plan.config, job, written);
  window_recording(plan, job, scratch, block, sink);
  return sink.result();
}

int window_into_dataset(DatasetState& state, const WindowingPlan& plan, const std::string& path,
                        int file_repeat_count, int block_repeat_count, LabelMode label_mode) {
  RecordingJob job;
  job.path = path;
  job.file_repeat_count = file_repeat_count;
  job.block_repeat_count = block_repeat_count;
  job.label_mode = label_mode;
  std::unique_ptr<WindowBlock> block = make_window_block(plan.config);
  WindowScratch scratch;
  WindowTally written;
  return run_recording(state, plan, job, scratch, block.get(), &written);
}

}  // namespace sigprep
