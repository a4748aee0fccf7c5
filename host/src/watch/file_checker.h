// The completeness checks of the folder watcher: ONE thread keeps every pending path on its own
// 100 ms schedule (a timed wait until the earliest path is due), so a folder that receives thousands
// of files at once costs one thread, not one per file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "watch/settle_rule.h"

namespace vlm::host {

// Reads a path's size (following links).
using SizeReader = std::function<SizeReading(const std::string& path)>;
// Called on the checker thread once a path's check is over, with the finished run.
using CheckDone = std::function<void(const std::string& path, const SettleRun& run)>;

SizeReading read_file_size(const std::string& path);

class FileChecker {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};
  // Readings due within this much of each other are taken in one wake-up: thousands of paths that
  // came a few microseconds apart would otherwise wake the thread thousands of times a second.
  static constexpr std::chrono::milliseconds kCoalesce{5};

  // Starts the checker thread (throws std::system_error when it cannot start).
  explicit FileChecker(SizeReader reader = read_file_size);
  // Ends the thread; checks still running are dropped.
  ~FileChecker();
  FileChecker(const FileChecker&) = delete;
  FileChecker& operator=(const FileChecker&) = delete;

  // Starts a check: the first reading 100 ms from now, then one 100 ms after each reading (never
  // sooner, at most kCoalesce later) until the run settles or the last reading is taken; then
  // `done` is called.
  void add(const std::string& path, CheckDone done);
  // Checks not yet over.
  size_t active() const;
  void shutdown();

 private:
  struct Check {
    std::string path;
    CheckDone done;
    SettleRun run;
  };
  struct Due {
    Clock::time_point at;
    uint64_t order;  // keeps paths due at the same moment in the order they came
    std::shared_ptr<Check> check;
    bool operator>(const Due& o) const { return at != o.at ? at > o.at : order > o.order; }
  };
  void loop();

  SizeReader reader_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> queue_;
  uint64_t next_order_ = 0;
  size_t in_hand_ = 0;  // checks taken off the queue for a reading right now
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vlm::host
