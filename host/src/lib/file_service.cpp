#include "lib/file_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

namespace vlm::host {
namespace {

std::string errno_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message pointer (not necessarily into buffer).
  return ::strerror_r(code, buffer, sizeof buffer);
}

Error io_error(const char* action, const std::string& path, int code) {
  return Error{std::string("failed to ") + action + " \"" + path + "\": " + errno_text(code)};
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

std::string dir_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes go to the file a symlink points at, so a linked library file stays linked.
std::string write_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
  }
  return path;
}

std::string random_suffix() {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 10; ++i) out.push_back(kChars[engine() % (sizeof kChars - 1)]);
  return out;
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

void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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

AtomicWriter::AtomicWriter(AtomicWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      written_(other.written_) {
  other.fd_ = -1;
}

AtomicWriter& AtomicWriter::operator=(AtomicWriter&& other) noexcept {
  if (this != &other) {
    abort();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = other.fd_;
    written_ = other.written_;
    other.fd_ = -1;
  }
  return *this;
}

Result<void> AtomicWriter::open(const std::string& path) {
  abort();
  if (path.empty()) return Error{"failed to write \"\": empty path"};
  target_ = write_target(path);
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Error{"failed to write \"" + path + "\": it is a folder"};
  }
  const std::string dir = dir_of(target_);
  const std::string base = base_of(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = dir + "/." + base + ".vlm-" + random_suffix() + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Keep the mode of the file being replaced.
      struct stat old {};
      if (::stat(target_.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
      fd_ = fd;
      temp_ = std::move(temp);
      written_ = 0;
      return {};
    }
    if (errno != EEXIST) return io_error("write", path, errno);
  }
  return Error{"failed to write \"" + path + "\": no temporary name available"};
}

Result<void> AtomicWriter::append(const uint8_t* data, size_t size) {
  if (fd_ < 0) return Error{"failed to write \"" + target_ + "\": the write is not open"};
  if (!write_all(fd_, data, size)) {
    int code = errno;
    abort();
    return io_error("write", target_, code);
  }
  written_ += size;
  return {};
}

Result<void> AtomicWriter::commit() {
  if (fd_ < 0) return Error{"failed to write \"" + target_ + "\": the write is not open"};
  auto lock = path_locks().acquire(target_);
  std::lock_guard<std::mutex> guard(*lock);
  return commit_locked();
}

Result<void> AtomicWriter::commit_locked() {
  if (fd_ < 0) return Error{"failed to write \"" + target_ + "\": the write is not open"};
  if (::fsync(fd_) != 0) {
    int code = errno;
    abort();
    return io_error("write", target_, code);
  }
  ::close(fd_);
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int code = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return io_error("write", target_, code);
  }
  temp_.clear();
  sync_dir(dir_of(target_));
  return {};
}

void AtomicWriter::abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

// ---- whole-file operations ----

Result<std::vector<uint8_t>> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io_error("read", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    return io_error("read", path, code);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error{"failed to read \"" + path + "\": it is a folder"};
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return io_error("read", path, code);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

Result<void> write_file_atomic(const std::string& path, const uint8_t* data, size_t size) {
  // The whole write holds the path's lock, so concurrent writes to one file run one after another.
  auto lock = path_locks().acquire(write_target(path));
  std::lock_guard<std::mutex> guard(*lock);
  AtomicWriter writer;
  if (auto r = writer.open(path); !r.ok()) return r;
  if (auto r = writer.append(data, size); !r.ok()) return r;
  return writer.commit_locked();
}

Result<void> write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_file_atomic(path, bytes.data(), bytes.size());
}

Result<std::string> read_text_file(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes.ok()) return Error{bytes.error()};
  std::string text(bytes.value().begin(), bytes.value().end());
  if (!valid_utf8(text)) return Error{"failed to read \"" + path + "\": not valid UTF-8 text"};
  return text;
}

Result<void> write_text_file(const std::string& path, const std::string& text) {
  return write_file_atomic(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

Result<std::vector<DirEntry>> read_dir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return io_error("read the folder", path, errno);
  std::vector<DirEntry> entries;
  errno = 0;
  while (dirent* ent = ::readdir(dir)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    bool is_dir = ::stat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries.push_back(DirEntry{std::move(name), is_dir});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<void> rename_path(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Error{"failed to rename \"" + from + "\" to \"" + to + "\": " + errno_text(errno)};
  }
  return {};
}

Result<void> remove_path(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return io_error("remove", path, errno);
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (rc != 0) return io_error("remove", path, errno);
  return {};
}

Result<void> make_dir(const std::string& path) {
  if (path.empty()) return Error{"failed to create the folder \"\": empty path"};
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = path.find('/', pos + 1);
    partial = path.substr(0, next);
    pos = next;
    if (partial.empty() || partial == "/") continue;
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      return io_error("create the folder", path, errno);
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return io_error("create the folder", path, errno);
  if (!S_ISDIR(st.st_mode)) {
    return Error{"failed to create the folder \"" + path + "\": a file is in the way"};
  }
  return {};
}

Result<bool> exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return io_error("check", path, errno);
}

Result<FileStat> stat_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return io_error("read the details of", path, errno);
  return FileStat{static_cast<uint64_t>(st.st_size), S_ISDIR(st.st_mode)};
}

}  // namespace vlm::host
