// The file-event source of the folder watcher: inotify on one folder (its direct entries only),
// read on a thread of its own that an eventfd wakes to stop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/result.h"

namespace vlm::host {

struct WatchEvent {
  enum class Kind { Change, Other, Error };
  Kind kind = Kind::Other;
  std::vector<std::string> paths;  // full paths of the folder's entries the event is about
  std::string error;               // the description, for Kind::Error

  static WatchEvent change(std::vector<std::string> paths) { return {Kind::Change, std::move(paths), {}}; }
  static WatchEvent other(std::vector<std::string> paths) { return {Kind::Other, std::move(paths), {}}; }
  static WatchEvent failure(std::string description) { return {Kind::Error, {}, std::move(description)}; }
};

using WatchEventHandler = std::function<void(const WatchEvent&)>;

class InotifyWatch {
 public:
  // Adds the watch; events from this moment on are kept by the kernel until begin() reads them.
  // The error is the system's description.
  static Result<std::unique_ptr<InotifyWatch>> open(const std::string& folder);
  ~InotifyWatch();  // stops and joins the reading thread
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  // Starts the reading thread; events go to `handler` on that thread.
  Result<bool> begin(WatchEventHandler handler);

 private:
  InotifyWatch(std::string folder, int inotify_fd, int stop_fd) : folder_(std::move(folder)), fd_(inotify_fd), stop_fd_(stop_fd) {}
  void loop();
  void dispatch(const char* buffer, long length);

  std::string folder_;
  int fd_ = -1;
  int stop_fd_ = -1;
  bool self_gone_ = false;
  WatchEventHandler handler_;
  std::thread thread_;
};

}  // namespace vlm::host
