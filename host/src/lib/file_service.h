// File operations behind the page's file services. Every call returns a Result whose error is a
// plain sentence naming the path. Scope checks are the caller's (FsScope); these only do the work.
//
// Writes are atomic: the bytes go to a temporary file in the same folder, are flushed to disk and
// then renamed over the target, so a crash or kill never leaves a truncated file. Writes to one
// path are serialised: whichever write finishes last is what the file holds, always complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.h"

namespace vlm::host {

struct DirEntry {
  std::string name;
  bool is_directory = false;
};

struct FileStat {
  uint64_t size = 0;
  bool is_directory = false;
};

Result<std::vector<uint8_t>> read_file(const std::string& path);
Result<void> write_file_atomic(const std::string& path, const uint8_t* data, size_t size);
Result<void> write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes);

// The file's text; refused when it is not valid UTF-8 (it travels to the page as JSON).
Result<std::string> read_text_file(const std::string& path);
Result<void> write_text_file(const std::string& path, const std::string& text);

// Entries sorted by name, without "." and "..". is_directory follows symlinks.
Result<std::vector<DirEntry>> read_dir(const std::string& path);
Result<void> rename_path(const std::string& from, const std::string& to);
// A file, or an empty folder.
Result<void> remove_path(const std::string& path);
// Creates the folder and any missing parents; an existing folder is fine.
Result<void> make_dir(const std::string& path);
// False when nothing is there; an error when the answer cannot be known (for example no access).
Result<bool> exists(const std::string& path);
Result<FileStat> stat_path(const std::string& path);

// A chunked atomic write: open(path), append(...) any number of times, then commit() to replace
// the target or abort() to leave it untouched. Destroying an uncommitted writer aborts it.
class AtomicWriter {
 public:
  AtomicWriter() = default;
  ~AtomicWriter();
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  AtomicWriter(AtomicWriter&& other) noexcept;
  AtomicWriter& operator=(AtomicWriter&& other) noexcept;

  Result<void> open(const std::string& path);
  Result<void> append(const uint8_t* data, size_t size);
  Result<void> commit();
  void abort();

  bool is_open() const { return fd_ >= 0; }
  uint64_t bytes_written() const { return written_; }
  // The temporary file the bytes go to until commit; empty when the write is not open.
  const std::string& temp_path() const { return temp_; }

 private:
  friend Result<void> write_file_atomic(const std::string&, const uint8_t*, size_t);
  Result<void> commit_locked();  // the caller holds the target's path lock

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  uint64_t written_ = 0;
};

}  // namespace vlm::host
