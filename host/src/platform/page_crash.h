// What a window does when its web process ends unexpectedly: the page is loaded again with a mark
// in its address (so that it tells the user and offers its recovery copy), unless the process has
// ended too often in a short time, when reloading would only loop.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace vlm::host {

// The query parameter a page reloaded after a crash carries, and its value.
inline constexpr const char* kCrashReloadParam = "vlmReloaded";
inline constexpr const char* kCrashReloadValue = "crash";

// Reloads allowed within one span before the window gives up on its page.
inline constexpr int kMaxCrashReloads = 2;
inline constexpr int64_t kCrashSpanMicros = 60 * 1000 * 1000;

// The ends of one window's web process, on a monotonic clock in microseconds.
class PageCrashes {
 public:
  // Notes an end at `now`; true when the page should be loaded again.
  bool note_end(int64_t now);
  // The user asked for the page again: earlier ends no longer count.
  void forget() { ends_.clear(); }

 private:
  std::deque<int64_t> ends_;
};

// The address to reload after a crash: `current` when it lies in `origin`, else `start`; any earlier
// crash mark is replaced by one mark, every other parameter and the fragment are kept.
std::string crash_reload_address(const std::string& origin, const std::string& current,
                                 const std::string& start);

}  // namespace vlm::host
