#include "dataset/prefetch.h"

#include <sys/stat.h>

#include <system_error>

#include "dataset/dataset_files.h"
#include "dataset/windows.h"
#include "util/line_reader.h"
#include "util/text.h"

namespace sigprep {

namespace {

// Memory budget of the read-ahead: recordings larger than this are read by
// the build itself, and no more input than the second figure waits parsed.
// A row of at least 16 bytes of text becomes 24 bytes of rows, so the
// parsed rows stay within a few megabytes.
constexpr std::size_t kLargestReadAhead = std::size_t{1} << 20;
constexpr std::size_t kBytesInFlight = std::size_t{4} << 20;
constexpr std::size_t kEntriesInFlight = 256;
// More parsing threads than this only wait for the build to write.
constexpr int kMostWorkers = 64;

}  // namespace

void parse_recording(const BuildConfig& config, RowParser parse_row, const std::string& path,
                     ParsedRecording* out) {
  out->rows.clear();
  out->status = -1;
  LineReader reader;
  LayoutCheck& check = out->check;  // report hook: fed the lines seen below
  check = LayoutCheck(config.file_type);
  if (reader.open(path) != 0) {
    check.open_error = reader.error_number();
    return;
  }
  const std::string span_path = replace_extension(path, "csi");
  note_span_file(&check, span_path, read_event_span(span_path, &out->span, 1));
  char* line;
  std::size_t length;
  SensorRow row;
  while (reader.next(&line, &length)) {
    if (!is_data_line(line)) {
      check.passed_over(line);
      continue;
    }
    check.data_line(line);
    if (parse_row(line, &row) != 0) {
      check.rejected();
      continue;
    }
    apply_scale_factors(config, &row);
    out->rows.push_back(row);
  }
  out->status = reader.failed() ? -1 : 0;
  if (reader.failed()) check.read_error = reader.error_number();
}

Prefetcher::Prefetcher(const BuildConfig& config, RowParser parse_row, int workers)
    : config_(config), parse_row_(parse_row) {
  if (workers < 1) workers = 1;
  if (workers > kMostWorkers) workers = kMostWorkers;
  // A system that grants fewer threads gets fewer workers; none at all
  // leaves every recording to the build (take() then returns false).
  for (int i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back(&Prefetcher::worker_loop, this);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (workers_.empty()) shutdown();
}

Prefetcher::~Prefetcher() {
  shutdown();
  for (std::thread& worker : workers_) worker.join();
}

void Prefetcher::release(Entry& entry) {
  bytes_in_flight_ -= entry.bytes;
  entry.bytes = 0;
  room_or_news_.notify_all();
}

void Prefetcher::announce(const std::string& path) {
  auto entry = std::make_shared<Entry>();
  entry->path = path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= kLargestReadAhead) {
    entry->read_ahead = true;
    entry->bytes = static_cast<std::size_t>(st.st_size);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  room_or_news_.wait(lock, [&] {
    return stopping_ || (announced_.size() < kEntriesInFlight &&
                         (bytes_in_flight_ + entry->bytes <= kBytesInFlight || announced_.empty()));
  });
  if (stopping_) return;
  bytes_in_flight_ += entry->bytes;
  announced_.push_back(entry);
  if (entry->read_ahead) {
    to_parse_.push_back(entry);
    work_ready_.notify_one();
  }
  room_or_news_.notify_all();
}

void Prefetcher::finish_announcing() {
  std::lock_guard<std::mutex> lock(mutex_);
  announcing_ = false;
  room_or_news_.notify_all();
}

bool Prefetcher::take(const std::string& path, ParsedRecording* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The producer runs ahead of the build; wait for it rather than read a
    // recording twice.
    room_or_news_.wait(lock, [&] { return stopping_ || !announced_.empty() || !announcing_; });
    if (announced_.empty()) return false;
    std::shared_ptr<Entry> entry = announced_.front();
    announced_.pop_front();
    if (entry->path != path) {  // announced, but the build passed it by
      entry->dropped = true;
      release(*entry);
      continue;
    }
    if (!entry->read_ahead) {
      release(*entry);
      return false;
    }
    entry_done_.wait(lock, [&] { return entry->done || stopping_; });
    if (!entry->done) return false;
    *out = std::move(entry->result);
    release(*entry);
    return true;
  }
}

void Prefetcher::shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  announcing_ = false;
  to_parse_.clear();
  for (auto& entry : announced_) release(*entry);
  announced_.clear();
  work_ready_.notify_all();
  entry_done_.notify_all();
  room_or_news_.notify_all();
}

void Prefetcher::worker_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stopping_ || !to_parse_.empty(); });
    if (stopping_) return;
    std::shared_ptr<Entry> entry = to_parse_.front();
    to_parse_.pop_front();
    if (entry->dropped) continue;
    lock.unlock();
    ParsedRecording result;
    parse_recording(config_, parse_row_, entry->path, &result);
    lock.lock();
    entry->result = std::move(result);
    entry->done = true;
    entry_done_.notify_all();
  }
}

ReadAhead::ReadAhead(DatasetState& state, const std::function<void(Prefetcher&)>& enumerate)
    : state_(state) {
  const int threads = state.config->threads;
  if (threads <= 1) return;
  // One thread enumerates, the others parse; the build's own thread writes.
  prefetcher_ = std::make_unique<Prefetcher>(*state.config, state.parse_row, threads - 1);
  Prefetcher* prefetcher = prefetcher_.get();
  try {
    producer_ = std::thread([prefetcher, enumerate] {
      enumerate(*prefetcher);
      prefetcher->finish_announcing();
    });
  } catch (const std::system_error&) {
    prefetcher_.reset();  // no thread to spare: the build reads everything itself
    return;
  }
  state.prefetcher = prefetcher;
}

ReadAhead::~ReadAhead() {
  if (!prefetcher_) return;
  state_.prefetcher = nullptr;
  prefetcher_->shutdown();
  producer_.join();
}

}  // namespace sigprep
