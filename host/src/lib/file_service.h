// File operations behind the page's file services. Every call returns a Result whose error is a
// plain sentence naming the path. Which paths are allowed is the caller's (FsScope); these do the
// work, and ask the caller's guard about the path as it really lies before touching it.
//
// Every operation walks its path one name at a time from "/", opening each folder by descriptor
// without following links, and resolves each link it meets itself (the one a path ends in, too,
// except for rename and remove, which act on the link). The guard is then asked about the real path
// so found, and the operation acts on the very folder descriptor the walk ended in: swapping a name
// for a link while the operation runs cannot lead it anywhere the guard did not approve.
//
// Only regular files are read or written: a named pipe, socket or device is refused with a clear
// error and never opened for reading or writing, so nothing ever waits on one.
//
// Writes are atomic: the bytes go to a temporary file ".<name>.vlm-<10 of a-z0-9>.tmp" in the
// target's folder, locked while the write lives, are flushed to disk and then renamed over the
// target, so a crash or kill never leaves a truncated file. Writes to one path are serialised:
// whichever write finishes last is what the file holds, always complete. A killed write leaves its
// temporary file behind; see recover_interrupted_writes for what removes it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace vlm::host {

// Answers whether an operation may act on this path (absolute, every link resolved). An empty
// guard allows everything. A refusal is the error "path not allowed: <path as given>".
using PathGuard = std::function<bool(const std::string& real_path)>;

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct DirEntry {
  std::string name;
  bool is_directory = false;
};

struct FileStat {
  uint64_t size = 0;
  bool is_directory = false;
};

// The regular file, open for reading (blocking reads, close-on-exec).
Result<UniqueFd> open_for_reading(const std::string& path, const PathGuard& guard = {});
Result<std::vector<uint8_t>> read_file(const std::string& path, const PathGuard& guard = {});
Result<void> write_file_atomic(const std::string& path, const uint8_t* data, size_t size,
                               const PathGuard& guard = {});
Result<void> write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes,
                               const PathGuard& guard = {});

// The file's text; refused when it is not valid UTF-8 (it travels to the page as JSON).
Result<std::string> read_text_file(const std::string& path, const PathGuard& guard = {});
Result<void> write_text_file(const std::string& path, const std::string& text, const PathGuard& guard = {});

// Entries sorted by name, without "." and "..". is_directory follows symlinks.
Result<std::vector<DirEntry>> read_dir(const std::string& path, const PathGuard& guard = {});
// Moves the entry itself (a link stays a link); both paths are guarded.
Result<void> rename_path(const std::string& from, const std::string& to, const PathGuard& guard = {});
// A file, a link itself, or an empty folder.
Result<void> remove_path(const std::string& path, const PathGuard& guard = {});
// Creates the folder and any missing parents; an existing folder is fine. Each folder is guarded
// before it is made.
Result<void> make_dir(const std::string& path, const PathGuard& guard = {});
// False when nothing is there; an error when the answer cannot be known (for example no access).
Result<bool> exists(const std::string& path, const PathGuard& guard = {});
Result<FileStat> stat_path(const std::string& path, const PathGuard& guard = {});

// Once at start, after the application-data folder exists: removes the temporary files interrupted
// writes left (unlocked, regular, named exactly as a write names them) in that folder and wherever
// its journal lists one, then keeps the journal for this process: from now on a write outside that
// folder (a project saved in a user folder, say) lists its temporary file there before making it.
// Every write also first removes those an earlier, interrupted write of the same target left.
void recover_interrupted_writes(const std::string& app_data_dir);

// A chunked atomic write: open(path), append(...) any number of times, then commit() to replace
// the target or abort() to leave it untouched. Destroying an uncommitted writer aborts it. A write
// that fails removes its temporary file.
class AtomicWriter {
 public:
  AtomicWriter() = default;
  ~AtomicWriter();
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  AtomicWriter(AtomicWriter&& other) noexcept;
  AtomicWriter& operator=(AtomicWriter&& other) noexcept;

  // The target is the file a link at `path` leads to, so a linked library file stays linked. It
  // must be a regular file or missing.
  Result<void> open(const std::string& path, const PathGuard& guard = {});
  Result<void> append(const uint8_t* data, size_t size);
  Result<void> commit();
  void abort();

  bool is_open() const { return fd_.valid(); }
  uint64_t bytes_written() const { return written_; }
  // The temporary file the bytes go to until commit; empty when the write is not open.
  const std::string& temp_path() const { return temp_; }

 private:
  friend Result<void> write_file_atomic(const std::string&, const uint8_t*, size_t, const PathGuard&);
  Result<void> commit_locked();  // the caller holds the target's path lock
  Error failed(int code);        // aborts and names the failure

  std::string shown_;   // the path as the caller gave it, for messages
  std::string target_;  // the real path of the target
  UniqueFd dir_;        // the target's folder, as the walk found it
  std::string name_;    // the target's name in it
  std::string temp_name_;
  std::string temp_;  // dir + temp_name_, empty when not open
  UniqueFd fd_;
  uint64_t written_ = 0;
};

}  // namespace vlm::host
