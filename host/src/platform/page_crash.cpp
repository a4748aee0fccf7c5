/*
 * Decides from recent crash times whether a page is loaded again, and rewrites its address to
 * carry the crash mark.
 */
#include "platform/page_crash.h"

namespace vlm::host {

// Refused ends count too. Ends at 0, 10 and 20 seconds give true, true, false; one at 75 seconds
// drops the first two, leaves two in the queue and gives true again.
bool PageCrashes::note_end(int64_t now) {
  while (!ends_.empty() && now - ends_.front() > kCrashSpanMicros) ends_.pop_front();
  ends_.push_back(now);
  return static_cast<int>(ends_.size()) <= kMaxCrashReloads;
}

std::string crash_reload_address(const std::string& origin, const std::string& current,
                                 const std::string& start) {
  const std::string prefix = origin + "/";
  const std::string& base = current.compare(0, prefix.size(), prefix) == 0 ? current : start;
  std::string address = base;
  std::string fragment;
  // The fragment is cut off first, because a "?" after "#" belongs to the fragment and not to the
  // query.
  if (size_t hash = address.find('#'); hash != std::string::npos) {
    fragment = address.substr(hash);
    address.resize(hash);
  }
  std::string query;
  if (size_t mark = address.find('?'); mark != std::string::npos) {
    query = address.substr(mark + 1);
    address.resize(mark);
  }
  const std::string key = kCrashReloadParam;
  std::string kept;
  size_t at = 0;
  while (at <= query.size() && !query.empty()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string part = query.substr(at, end - at);
    bool ours = part == key || part.compare(0, key.size() + 1, key + "=") == 0;
    if (!part.empty() && !ours) kept += (kept.empty() ? "" : "&") + part;
    at = end + 1;
  }
  kept += (kept.empty() ? "" : "&") + key + "=" + kCrashReloadValue;
  return address + "?" + kept + fragment;
}

}  // namespace vlm::host
