#include "watch/file_checker.h"

#include <sys/stat.h>

namespace vlm::host {

SizeReading read_file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return SizeReading::failed();
  const auto size = static_cast<uint64_t>(st.st_size);
  return S_ISREG(st.st_mode) ? SizeReading::file(size) : SizeReading::other(size);
}

FileChecker::FileChecker(SizeReader reader) : reader_(std::move(reader)) {
  thread_ = std::thread([this] { loop(); });
}

FileChecker::~FileChecker() { shutdown(); }

void FileChecker::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void FileChecker::add(const std::string& path, CheckDone done) {
  auto check = std::make_shared<Check>();
  check->path = path;
  check->done = std::move(done);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    queue_.push(Due{Clock::now() + kInterval, next_order_++, std::move(check)});
  }
  wake_.notify_all();
}

size_t FileChecker::active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size() + in_hand_;
}

void FileChecker::loop() {
  std::vector<Due> batch;
  std::vector<Due> again;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      continue;
    }
    auto now = Clock::now();
    if (queue_.top().at > now) {
      const auto at = queue_.top().at;
      // Up to kCoalesce late, so the paths due just after the earliest one share its wake-up.
      wake_.wait_until(lock, at + kCoalesce, [&] { return stopping_ || (!queue_.empty() && queue_.top().at < at); });
      if (stopping_) break;
      if (!queue_.empty() && queue_.top().at < at) continue;  // an earlier path came meanwhile
      now = Clock::now();
    }
    // Everything due now is read outside the lock, so new checks never wait behind the readings.
    batch.clear();
    while (!queue_.empty() && queue_.top().at <= now) {
      batch.push_back(std::move(const_cast<Due&>(queue_.top())));  // popped at once
      queue_.pop();
    }
    in_hand_ = batch.size();
    lock.unlock();
    again.clear();
    for (Due& d : batch) {
      if (!d.check->run.add(reader_(d.check->path))) {
        again.push_back(std::move(d));
        continue;
      }
      if (d.check->done) d.check->done(d.check->path, d.check->run);
    }
    batch.clear();
    // Each path's next reading a full interval after its reading (taken from the end of the batch,
    // so never sooner).
    const auto next = Clock::now() + kInterval;
    for (Due& d : again) d.at = next;
    lock.lock();
    for (Due& d : again) queue_.push(std::move(d));
    in_hand_ = 0;
  }
}

}  // namespace vlm::host
