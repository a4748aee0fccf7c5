/*
 * Turns the kernel's inotify records for one folder into WatchEvent calls on a private thread. The
 * watch exists once open() returns, but nothing is read until begin() stores the handler and
 * starts loop(). That loop sleeps in poll on two descriptors, drains the inotify one and hands
 * each buffer to dispatch(), which picks the event kind. The destructor signals the other
 * descriptor to end the loop.
 */
#include "watch/inotify_watch.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <system_error>

namespace vlm::host {
namespace {

// A rename into place and a move from elsewhere both arrive as IN_MOVED_TO.
constexpr uint32_t kChangeMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO;
// These concern the folder itself and are reported as errors, since its entries can no longer be
// followed under the stored path.
constexpr uint32_t kSelfMask = IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

Result<std::unique_ptr<InotifyWatch>> InotifyWatch::open(const std::string& folder) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return Error{std::strerror(errno)};
  if (::inotify_add_watch(fd, folder.c_str(), kChangeMask | kSelfMask | IN_ONLYDIR) < 0) {
    // The message is taken before close, which may overwrite errno.
    Error e{std::strerror(errno)};
    ::close(fd);
    return e;
  }
  int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop < 0) {
    Error e{std::strerror(errno)};
    ::close(fd);
    return e;
  }
  return std::unique_ptr<InotifyWatch>(new InotifyWatch(folder, fd, stop));
}

// The order matters: the write wakes poll, the join waits for the thread, and only then are the
// descriptors it uses closed. Without a started thread only the closes run.
InotifyWatch::~InotifyWatch() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    ssize_t n = ::write(stop_fd_, &one, sizeof one);
    (void)n;
    thread_.join();
  }
  ::close(stop_fd_);
  ::close(fd_);
}

Result<bool> InotifyWatch::begin(WatchEventHandler handler) {
  // Set before the thread exists, so loop() can read it without a lock.
  handler_ = std::move(handler);
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error& e) {
    return Error{e.what()};
  }
  return true;
}

void InotifyWatch::loop() {
  // Aligned for struct inotify_event; large enough for many events per read.
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      handler_(WatchEvent::failure(std::strerror(errno)));
      return;
    }
    // Checked ahead of the events, so a stop leaves any still queued unread.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        // EAGAIN only means the queue is drained, so it goes back to poll without an error.
        if (errno != EAGAIN) handler_(WatchEvent::failure(std::strerror(errno)));
        break;
      }
      if (n == 0) break;
      dispatch(buffer, n);
    }
  }
}

void InotifyWatch::dispatch(const char* buffer, long length) {
  for (long at = 0; at + static_cast<long>(sizeof(struct inotify_event)) <= length;) {
    const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
    // Advances before any continue below; len counts the name's padding, so a 16-byte header with
    // len 16 moves 32 bytes.
    at += static_cast<long>(sizeof(struct inotify_event) + ev->len);
    if (ev->mask & IN_Q_OVERFLOW) {
      handler_(WatchEvent::failure("too many file events at once, some were lost"));
      continue;
    }
    if (ev->mask & IN_DELETE_SELF) {
      self_gone_ = true;
      handler_(WatchEvent::failure("the watched folder was removed: " + folder_));
      continue;
    }
    if (ev->mask & IN_MOVE_SELF) {
      self_gone_ = true;
      handler_(WatchEvent::failure("the watched folder was moved away: " + folder_));
      continue;
    }
    if (ev->mask & IN_IGNORED) {
      // Follows a removal already told above; otherwise the file system dropped the watch itself
      // (an unmount, for one).
      if (!self_gone_) handler_(WatchEvent::failure("the watched folder is no longer watched: " + folder_));
      continue;
    }
    // Events without a name are about the folder, not an entry, so there is no path to report.
    if (ev->len == 0) continue;
    std::string path = folder_ + "/" + std::string(ev->name);  // name is NUL-padded
    if (ev->mask & kChangeMask)
      handler_(WatchEvent::change({std::move(path)}));
    else
      handler_(WatchEvent::other({std::move(path)}));
  }
}

}  // namespace vlm::host
