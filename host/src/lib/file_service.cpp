#include "lib/file_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

namespace vlm::host {
namespace {

// Links one walk follows at most, as the kernel does (MAXSYMLINKS).
constexpr int kMaxLinks = 40;
// The failure a walk reports when the guard refused the path (never an errno value).
constexpr int kRefused = -1;
// A temporary file's name: "." + target + kTempMarker + kTempSuffixLength of [a-z0-9] + kTempExtension.
constexpr char kTempMarker[] = ".vlm-";
constexpr size_t kTempSuffixLength = 10;
constexpr char kTempExtension[] = ".tmp";
// The journal of temporary files made outside the application-data folder, inside that folder. A
// hidden name: the page's scope never reaches it.
constexpr char kJournalName[] = ".vlm-pending-writes";
// A journal lists a few paths; one larger than this is not read, only dropped.
constexpr off_t kMaxJournalBytes = 1 << 20;

std::string errno_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message pointer (not necessarily into buffer).
  return ::strerror_r(code, buffer, sizeof buffer);
}

Error io_error(const char* action, const std::string& path, int code) {
  if (code == kRefused) return Error{"path not allowed: " + path};
  return Error{std::string("failed to ") + action + " \"" + path + "\": " + errno_text(code)};
}

// The refusal of something that is not a regular file, saying what it is.
Error not_a_file(const char* action, const std::string& path, mode_t mode) {
  const char* what = S_ISDIR(mode)                    ? "it is a folder"
                     : S_ISFIFO(mode)                 ? "it is a named pipe, not a file"
                     : S_ISSOCK(mode)                 ? "it is a socket, not a file"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "it is a device, not a file"
                                                      : "it is not a regular file";
  return Error{std::string("failed to ") + action + " \"" + path + "\": " + what};
}

// One mutex per path while anybody uses it, so writes to one file are serialised.
class PathLocks {
 public:
  std::shared_ptr<std::mutex> acquire(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = locks_.begin(); it != locks_.end();) {
      if (it->second.use_count() == 1 && it->first != path)
        it = locks_.erase(it);
      else
        ++it;
    }
    auto& slot = locks_[path];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

PathLocks& path_locks() {
  static PathLocks locks;
  return locks;
}

std::string child_of(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The names of a path, without empty ones and ".". A ".." stays: only the walk knows where it leads.
std::vector<std::string> split_names(const std::string& path) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(at, slash - at);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    at = slash + 1;
  }
  return names;
}

// ---- the walk ----

enum class LastLink { kFollow, kKeep };

// Where a walk ended: the folder holding the target, as a descriptor opened on the way, and the
// target's name in it.
struct Located {
  UniqueFd dir;
  std::string name;
  std::string real;  // the target's path, every link resolved
  bool exists = false;
  struct stat st {};  // the target itself (never a link the walk followed), when it exists
};

struct Folder {
  std::string name;
  UniqueFd fd;
};

std::string real_path_of(const std::vector<Folder>& stack) {
  std::string out;
  for (const auto& f : stack) out += "/" + f.name;
  return out.empty() ? "/" : out;
}

// The text of the link `fd` (an O_PATH descriptor of the link itself) refers to.
bool read_link(int fd, std::string& out) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlinkat(fd, "", buffer, sizeof buffer);
  if (n < 0) return false;
  if (static_cast<size_t>(n) >= sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  out.assign(buffer, static_cast<size_t>(n));
  return true;
}

// Walks the absolute `path` from "/": each name is opened beneath the folder before it with
// O_PATH | O_NOFOLLOW, a link is read and its text walked in its place (an absolute one from "/"),
// and ".." leaves the folder the walk is really in. Only the target's own name may be missing. The
// target's real path must then pass the guard. With `make_folders`, a missing name is made as a
// folder once the guard allows its real path. On failure `failure` holds an errno value or kRefused.
std::optional<Located> locate(const std::string& path, LastLink last, const PathGuard& guard, int& failure,
                              bool make_folders = false) {
  failure = 0;
  if (path.empty() || path.find('\0') != std::string::npos) {
    failure = ENOENT;
    return std::nullopt;
  }
  if (path[0] != '/') {
    failure = EINVAL;
    return std::nullopt;
  }
  UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) {
    failure = errno;
    return std::nullopt;
  }
  std::vector<Folder> stack;
  auto top = [&] { return stack.empty() ? root.get() : stack.back().fd.get(); };
  auto finish = [&](std::string name, bool exists, const struct stat& st) -> std::optional<Located> {
    Located out;
    out.real = child_of(real_path_of(stack), name);
    if (guard && !guard(out.real)) {
      failure = kRefused;
      return std::nullopt;
    }
    out.dir = stack.empty() ? std::move(root) : std::move(stack.back().fd);
    out.name = std::move(name);
    out.exists = exists;
    out.st = st;
    return out;
  };

  std::deque<std::string> pending;
  for (auto& name : split_names(path)) pending.push_back(std::move(name));
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    const bool is_last = pending.empty();
    int fd = ::openat(top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make_folders) {
      if (guard && !guard(child_of(real_path_of(stack), name))) {
        failure = kRefused;
        return std::nullopt;
      }
      if (::mkdirat(top(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        failure = errno;
        return std::nullopt;
      }
      fd = ::openat(top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      if (errno == ENOENT && is_last) return finish(std::move(name), false, {});
      failure = errno;
      return std::nullopt;
    }
    UniqueFd entry(fd);
    struct stat st {};
    if (::fstat(entry.get(), &st) != 0) {
      failure = errno;
      return std::nullopt;
    }
    if (S_ISLNK(st.st_mode) && (!is_last || last == LastLink::kFollow)) {
      std::string text;
      if (++links > kMaxLinks) {
        failure = ELOOP;
        return std::nullopt;
      }
      if (!read_link(entry.get(), text)) {
        failure = errno;
        return std::nullopt;
      }
      if (text.empty()) {
        failure = ENOENT;
        return std::nullopt;
      }
      if (text[0] == '/') stack.clear();
      auto names = split_names(text);
      pending.insert(pending.begin(), names.begin(), names.end());
      continue;
    }
    if (is_last) return finish(std::move(name), true, st);
    if (!S_ISDIR(st.st_mode)) {
      failure = ENOTDIR;
      return std::nullopt;
    }
    stack.push_back(Folder{std::move(name), std::move(entry)});
  }
  // The path ended in a folder the walk is already in ("/", a "..", a link to a folder).
  struct stat st {};
  if (stack.empty()) {
    if (::fstat(root.get(), &st) != 0) {
      failure = errno;
      return std::nullopt;
    }
    if (guard && !guard("/")) {
      failure = kRefused;
      return std::nullopt;
    }
    Located out;
    out.dir = std::move(root);
    out.name = ".";
    out.real = "/";
    out.exists = true;
    out.st = st;
    return out;
  }
  Folder folder = std::move(stack.back());
  stack.pop_back();
  if (::fstat(folder.fd.get(), &st) != 0) {
    failure = errno;
    return std::nullopt;
  }
  return finish(std::move(folder.name), true, st);
}

// The regular file `name` in `dir`, opened with `flags` without ever waiting on it: anything else
// (checked before and after opening, in case it was swapped) is refused with its errno-like code.
// On success the descriptor is in blocking mode again.
int open_regular_at(int dir, const std::string& name, int flags, mode_t& mode) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
  mode = st.st_mode;
  if (!S_ISREG(st.st_mode)) return -EINVAL;
  UniqueFd fd(::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return -errno;
  if (::fstat(fd.get(), &st) != 0) return -errno;
  mode = st.st_mode;
  if (!S_ISREG(st.st_mode)) return -EINVAL;
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return -errno;
  return fd.release();
}

// The folder at `path` (links followed), as an O_PATH descriptor.
UniqueFd open_folder(const std::string& path, std::string& real) {
  int failure = 0;
  auto at = locate(path, LastLink::kFollow, {}, failure);
  if (!at || !at->exists || !S_ISDIR(at->st.st_mode)) return UniqueFd();
  UniqueFd fd(::openat(at->dir.get(), at->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return UniqueFd();
  real = at->real;
  return fd;
}

// ---- temporary files ----

std::string random_suffix() {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (size_t i = 0; i < kTempSuffixLength; ++i) out.push_back(kChars[engine() % (sizeof kChars - 1)]);
  return out;
}

// True for a name a write gives its temporary file: of the write to `target`, or of any target when
// `target` is empty.
bool is_temp_name(const std::string& name, const std::string& target) {
  const size_t marker = sizeof kTempMarker - 1;
  const size_t extension = sizeof kTempExtension - 1;
  const size_t tail = marker + kTempSuffixLength + extension;
  if (name.size() <= 1 + tail || name[0] != '.') return false;
  const size_t base = name.size() - 1 - tail;
  const std::string target_name = name.substr(1, base);
  if (target.empty() ? (target_name == "." || target_name == "..") : target_name != target) return false;
  if (name.compare(1 + base, marker, kTempMarker) != 0) return false;
  for (size_t i = 1 + base + marker; i < 1 + base + marker + kTempSuffixLength; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return name.compare(name.size() - extension, extension, kTempExtension) == 0;
}

enum class Stale { kRemoved, kLive, kOther };

// Removes the temporary file `name` in `dir` unless a live write holds its lock. Only a regular file
// is touched; kOther when there is none (or it cannot be judged, and so stays).
Stale remove_if_stale(int dir, const std::string& name) {
  mode_t mode = 0;
  UniqueFd file(open_regular_at(dir, name, O_RDONLY, mode));
  if (!file.valid()) return Stale::kOther;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Stale::kLive : Stale::kOther;
  return ::unlinkat(dir, name.c_str(), 0) == 0 ? Stale::kRemoved : Stale::kOther;
}

// Removes what interrupted writes (of `target`, or of any target when empty) left in `dir`.
void remove_stale_temps(int dir, const std::string& target) {
  UniqueFd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return;
  DIR* d = ::fdopendir(listing.get());
  if (d == nullptr) return;
  listing.release();
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(d)) {
    if (is_temp_name(entry->d_name, target)) names.emplace_back(entry->d_name);
  }
  ::closedir(d);
  for (const auto& name : names) remove_if_stale(dir, name);
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The temporary files of writes outside the application-data folder, so that the next start can
// remove what a killed write left there. Entries are real paths, each ending in a NUL.
class WriteJournal {
 public:
  void start(UniqueFd folder, std::string real) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = std::move(folder);
    real_ = std::move(real);
  }

  // Called before the temporary file is made, so a kill at any later moment finds it listed.
  void note(const std::string& folder, const std::string& temp) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!folder_.valid() || folder == real_) return;
    UniqueFd fd(::openat(folder_.get(), kJournalName,
                         O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                         0600));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::string entry = temp;
    entry.push_back('\0');
    write_all(fd.get(), reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
  }

 private:
  std::mutex mutex_;
  UniqueFd folder_;
  std::string real_;
};

WriteJournal& journal() {
  static WriteJournal instance;
  return instance;
}

// Removes one temporary file the journal lists; false when a live write still holds it.
bool remove_listed_temp(const std::string& path) {
  if (path.empty() || path[0] != '/') return true;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (!is_temp_name(name, "")) return true;
  std::string real;
  UniqueFd folder = open_folder(parent_of(path), real);
  if (!folder.valid()) return true;
  return remove_if_stale(folder.get(), name) != Stale::kLive;
}

// The journal's text; empty when there is none, or when it is not a plain file of a sane size.
std::string read_journal(int folder) {
  mode_t mode = 0;
  UniqueFd fd(open_regular_at(folder, kJournalName, O_RDONLY, mode));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size > kMaxJournalBytes) return {};
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else
      return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

// ---- AtomicWriter ----

AtomicWriter::~AtomicWriter() { abort(); }

AtomicWriter::AtomicWriter(AtomicWriter&& other) noexcept { *this = std::move(other); }

AtomicWriter& AtomicWriter::operator=(AtomicWriter&& other) noexcept {
  if (this != &other) {
    abort();
    shown_ = std::move(other.shown_);
    target_ = std::move(other.target_);
    dir_ = std::move(other.dir_);
    name_ = std::move(other.name_);
    temp_name_ = std::move(other.temp_name_);
    temp_ = std::move(other.temp_);
    fd_ = std::move(other.fd_);
    written_ = other.written_;
    other.temp_name_.clear();
    other.temp_.clear();
  }
  return *this;
}

Result<void> AtomicWriter::open(const std::string& path, const PathGuard& guard) {
  abort();
  shown_ = path;
  if (path.empty()) return Error{"failed to write \"\": empty path"};
  int failure = 0;
  auto at = locate(path, LastLink::kFollow, guard, failure);
  if (!at) return io_error("write", path, failure);
  if (at->exists && !S_ISREG(at->st.st_mode)) return not_a_file("write", path, at->st.st_mode);
  // What an earlier write of this target left when it was killed goes first.
  remove_stale_temps(at->dir.get(), at->name);
  const std::string folder = parent_of(at->real);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp_name = "." + at->name + kTempMarker + random_suffix() + kTempExtension;
    std::string temp = child_of(folder, temp_name);
    journal().note(folder, temp);
    UniqueFd fd(::openat(at->dir.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return io_error("write", path, errno);
    }
    // The lock tells a clean-up that this write lives. A clean-up that took the file between its
    // making and the lock has it locked now, or has removed it already: start again with a new name.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    struct stat mine {
    }, named{};
    if (::fstat(fd.get(), &mine) != 0 ||
        ::fstatat(at->dir.get(), temp_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
      continue;
    }
    // Keep the mode of the file being replaced.
    if (at->exists) ::fchmod(fd.get(), at->st.st_mode & 07777);
    target_ = at->real;
    dir_ = std::move(at->dir);
    name_ = at->name;
    temp_name_ = std::move(temp_name);
    temp_ = std::move(temp);
    fd_ = std::move(fd);
    written_ = 0;
    return {};
  }
  return Error{"failed to write \"" + path + "\": no temporary name available"};
}

Error AtomicWriter::failed(int code) {
  Error error = io_error("write", shown_, code);
  abort();
  return error;
}

Result<void> AtomicWriter::append(const uint8_t* data, size_t size) {
  if (!fd_.valid()) return Error{"failed to write \"" + shown_ + "\": the write is not open"};
  if (!write_all(fd_.get(), data, size)) return failed(errno);
  written_ += size;
  return {};
}

Result<void> AtomicWriter::commit() {
  if (!fd_.valid()) return Error{"failed to write \"" + shown_ + "\": the write is not open"};
  auto lock = path_locks().acquire(target_);
  std::lock_guard<std::mutex> guard(*lock);
  return commit_locked();
}

Result<void> AtomicWriter::commit_locked() {
  if (!fd_.valid()) return Error{"failed to write \"" + shown_ + "\": the write is not open"};
  if (::fsync(fd_.get()) != 0) return failed(errno);
  // Renamed while still open and locked, so no clean-up can take it first.
  if (::renameat(dir_.get(), temp_name_.c_str(), dir_.get(), name_.c_str()) != 0) return failed(errno);
  fd_.reset();
  temp_name_.clear();
  temp_.clear();
  UniqueFd folder(::openat(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  dir_.reset();
  return {};
}

void AtomicWriter::abort() {
  if (!temp_name_.empty() && dir_.valid()) {
    // Unlinked before the descriptor (and its lock) goes.
    ::unlinkat(dir_.get(), temp_name_.c_str(), 0);
    remove_stale_temps(dir_.get(), name_);
  }
  fd_.reset();
  dir_.reset();
  temp_name_.clear();
  temp_.clear();
}

// ---- whole-file operations ----

Result<UniqueFd> open_for_reading(const std::string& path, const PathGuard& guard) {
  int failure = 0;
  auto at = locate(path, LastLink::kFollow, guard, failure);
  if (!at) return io_error("read", path, failure);
  if (!at->exists) return io_error("read", path, ENOENT);
  if (!S_ISREG(at->st.st_mode)) return not_a_file("read", path, at->st.st_mode);
  mode_t mode = 0;
  int fd = open_regular_at(at->dir.get(), at->name, O_RDONLY, mode);
  if (fd == -EINVAL) return not_a_file("read", path, mode);
  if (fd < 0) return io_error("read", path, -fd);
  return UniqueFd(fd);
}

Result<std::vector<uint8_t>> read_file(const std::string& path, const PathGuard& guard) {
  auto opened = open_for_reading(path, guard);
  if (!opened.ok()) return Error{opened.error()};
  const int fd = opened.value().get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return io_error("read", path, errno);
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error("read", path, errno);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

Result<void> write_file_atomic(const std::string& path, const uint8_t* data, size_t size,
                               const PathGuard& guard) {
  AtomicWriter writer;
  if (auto r = writer.open(path, guard); !r.ok()) return r;
  // The bytes and the rename hold the target's lock, so concurrent writes to one file run one after another.
  auto lock = path_locks().acquire(writer.target_);
  std::lock_guard<std::mutex> hold(*lock);
  if (auto r = writer.append(data, size); !r.ok()) return r;
  return writer.commit_locked();
}

Result<void> write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes,
                               const PathGuard& guard) {
  return write_file_atomic(path, bytes.data(), bytes.size(), guard);
}

Result<std::string> read_text_file(const std::string& path, const PathGuard& guard) {
  auto bytes = read_file(path, guard);
  if (!bytes.ok()) return Error{bytes.error()};
  std::string text(bytes.value().begin(), bytes.value().end());
  if (!valid_utf8(text)) return Error{"failed to read \"" + path + "\": not valid UTF-8 text"};
  return text;
}

Result<void> write_text_file(const std::string& path, const std::string& text, const PathGuard& guard) {
  return write_file_atomic(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), guard);
}

Result<std::vector<DirEntry>> read_dir(const std::string& path, const PathGuard& guard) {
  const char* action = "read the folder";
  int failure = 0;
  auto at = locate(path, LastLink::kFollow, guard, failure);
  if (!at) return io_error(action, path, failure);
  if (!at->exists) return io_error(action, path, ENOENT);
  if (!S_ISDIR(at->st.st_mode)) return io_error(action, path, ENOTDIR);
  UniqueFd fd(::openat(at->dir.get(), at->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return io_error(action, path, errno);
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return io_error(action, path, errno);
  fd.release();
  std::vector<DirEntry> entries;
  while (dirent* ent = ::readdir(dir)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    bool is_dir = ::fstatat(::dirfd(dir), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    entries.push_back(DirEntry{std::move(name), is_dir});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<void> rename_path(const std::string& from, const std::string& to, const PathGuard& guard) {
  auto fail = [&](const std::string& refused, int code) -> Error {
    if (code == kRefused) return Error{"path not allowed: " + refused};
    return Error{"failed to rename \"" + from + "\" to \"" + to + "\": " + errno_text(code)};
  };
  int failure = 0;
  auto source = locate(from, LastLink::kKeep, guard, failure);
  if (!source) return fail(from, failure);
  auto target = locate(to, LastLink::kKeep, guard, failure);
  if (!target) return fail(to, failure);
  if (!source->exists) return fail(from, ENOENT);
  if (::renameat(source->dir.get(), source->name.c_str(), target->dir.get(), target->name.c_str()) != 0) {
    return fail(from, errno);
  }
  return {};
}

Result<void> remove_path(const std::string& path, const PathGuard& guard) {
  int failure = 0;
  auto at = locate(path, LastLink::kKeep, guard, failure);
  if (!at) return io_error("remove", path, failure);
  if (!at->exists) return io_error("remove", path, ENOENT);
  const int flags = S_ISDIR(at->st.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(at->dir.get(), at->name.c_str(), flags) != 0) return io_error("remove", path, errno);
  return {};
}

Result<void> make_dir(const std::string& path, const PathGuard& guard) {
  if (path.empty()) return Error{"failed to create the folder \"\": empty path"};
  int failure = 0;
  auto at = locate(path, LastLink::kFollow, guard, failure, true);
  if (!at) return io_error("create the folder", path, failure);
  if (!S_ISDIR(at->st.st_mode)) {
    return Error{"failed to create the folder \"" + path + "\": a file is in the way"};
  }
  return {};
}

Result<bool> exists(const std::string& path, const PathGuard& guard) {
  int failure = 0;
  auto at = locate(path, LastLink::kFollow, guard, failure);
  if (at) return at->exists;
  if (failure == ENOENT || failure == ENOTDIR) return false;
  return io_error("check", path, failure);
}

Result<FileStat> stat_path(const std::string& path, const PathGuard& guard) {
  int failure = 0;
  auto at = locate(path, LastLink::kFollow, guard, failure);
  if (!at) return io_error("read the details of", path, failure);
  if (!at->exists) return io_error("read the details of", path, ENOENT);
  return FileStat{static_cast<uint64_t>(at->st.st_size), S_ISDIR(at->st.st_mode)};
}

void recover_interrupted_writes(const std::string& app_data_dir) {
  std::string real;
  UniqueFd folder = open_folder(app_data_dir, real);
  if (!folder.valid()) return;
  remove_stale_temps(folder.get(), "");
  const std::string listed = read_journal(folder.get());
  std::string kept;
  for (size_t at = 0; at < listed.size();) {
    size_t end = listed.find('\0', at);
    if (end == std::string::npos) end = listed.size();  // a kill in the middle of an entry
    const std::string entry = listed.substr(at, end - at);
    if (!remove_listed_temp(entry)) kept += entry + '\0';
    at = end + 1;
  }
  // Entries of writes still running (another instance) stay listed.
  if (kept.empty()) {
    mode_t mode = 0;
    if (UniqueFd old(open_regular_at(folder.get(), kJournalName, O_RDONLY, mode)); old.valid()) {
      ::unlinkat(folder.get(), kJournalName, 0);
    }
  } else {
    write_text_file(child_of(real, kJournalName), kept);
  }
  journal().start(std::move(folder), real);
}

}  // namespace vlm::host
