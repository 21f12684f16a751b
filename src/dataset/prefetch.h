// Reading and parsing recordings ahead of a build, on worker threads.
//
// A build writes its windows in a fixed order, one recording after the
// other; most of its own time goes to reading and parsing rows.  With the
// THREADS setting above 1, a producer thread enumerates the recordings the
// build is about to take (the same walk or list, run ahead) and announces
// them; workers parse them into rows; the build then takes each recording's
// rows instead of parsing it itself.  A recording that was not announced,
// or was announced in another order, is simply parsed by the build as
// before, so the output never depends on the threads: only the time does.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/build_config.h"
#include "dataset/event_span.h"
#include "dataset/layout_check.h"
#include "dataset/row_parser.h"

namespace sigprep {

// One recording as a worker read it: its accepted, scaled rows and its span.
struct ParsedRecording {
  int status = -1;  // 0: read to its end; -1: could not be opened or read
  std::vector<SensorRow> rows;
  EventSpan span;
  LayoutCheck check;  // what the reading saw, reported when the build takes it
};

// Reads a recording whole: every data line through `parse_row`, scaled like
// the windowing scales it, and its span file.
void parse_recording(const BuildConfig& config, RowParser parse_row, const std::string& path,
                     ParsedRecording* out);

class Prefetcher {
 public:
  // Starts `workers` (at least 1) threads.
  Prefetcher(const BuildConfig& config, RowParser parse_row, int workers);
  ~Prefetcher();
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  // Producer side: the build will ask for `path` after the paths announced
  // before it.  Waits while too much is in flight.  Large files are not read
  // ahead (their rows would not fit the memory budget); they keep their
  // place and the build reads them itself.
  void announce(const std::string& path);
  // Producer side: nothing more will be announced.
  void finish_announcing();

  // Build side: the rows of `path` when it is the next announced recording
  // (earlier announcements the build did not ask for are dropped).  Returns
  // false when the build must read the recording itself.
  bool take(const std::string& path, ParsedRecording* out);

  // Drops everything pending and releases a waiting producer.
  void shutdown();

 private:
  struct Entry {
    std::string path;
    std::size_t bytes = 0;  // counted against the in-flight budget
    bool read_ahead = false;
    bool dropped = false;  // the build passed it by: no need to parse it
    bool done = false;
    ParsedRecording result;
  };
  void worker_loop();
  void release(Entry& entry);  // REQUIRES: mutex_ held

  const BuildConfig& config_;
  RowParser parse_row_;
  std::mutex mutex_;
  std::condition_variable work_ready_, entry_done_, room_or_news_;
  std::deque<std::shared_ptr<Entry>> announced_;  // in the build's order
  std::deque<std::shared_ptr<Entry>> to_parse_;
  std::size_t bytes_in_flight_ = 0;
  bool announcing_ = true;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

struct DatasetState;

// For as long as it lives, gives the build of `state` recordings read ahead:
// `enumerate` runs on a thread of its own and announces, in the build's
// order, the recordings the build will take.  Does nothing when the THREADS
// setting is 1 or less.
class ReadAhead {
 public:
  ReadAhead(DatasetState& state, const std::function<void(Prefetcher&)>& enumerate);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

 private:
  DatasetState& state_;
  std::unique_ptr<Prefetcher> prefetcher_;
  std::thread producer_;
};

}  // namespace sigprep
