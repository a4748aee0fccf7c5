// The binary channel: file bytes between page and host as requests to the program's own origin,
// never as JSON. Paths below /ipc/:
//   GET  read?path=P                 the file, streamed, with Content-Length
//   GET  decode?path=P               the file decoded to 32-bit float WAV (libsndfile, on a worker)
//   POST write/begin?path=P&size=N   opens an atomic write, answers {"id": ...}; without size the
//                                    total is not known yet (a write streamed as it is produced)
//   POST write/part?id=I&offset=O&size=S  body: the next S bytes (parts of 4–16 MB)
//   POST write/commit?id=I&size=N    replaces the file (temporary file, flush, rename) when exactly N
//                                    bytes arrived (and N is the size given at the start, if any)
//   POST write/abort?id=I            drops the write; the old file stays
// The sender is the web view that made the request (the layer's own view map), so the capability
// and the file-system scope are checked for the right window. Errors answer 4xx/5xx with plain text.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/file_service.h"

namespace vlm::host {

class HostApp;
struct HostWindow;

class BinaryChannel {
 public:
  explicit BinaryChannel(HostApp& app) : app_(app) {}
  ~BinaryChannel();
  BinaryChannel(const BinaryChannel&) = delete;
  BinaryChannel& operator=(const BinaryChannel&) = delete;
  void handle(HostWindow* window, WebKitURISchemeRequest* request, const std::string& action);
  // Drops the writes a closed window left open.
  void forget_window(const std::string& label);

  // Test channel only: a write whose target path ends with `suffix` stops after its first part has
  // reached the temporary file (that part's reply never comes), so a test can kill the program in
  // the middle of a save. An empty suffix holds nothing.
  struct HeldWrite {
    std::string path;   // the target
    std::string temp;   // the temporary file holding the bytes so far
    uint64_t written = 0;
  };
  void hold_writes(const std::string& suffix) { hold_suffix_ = suffix; }
  std::vector<HeldWrite> held_writes() const;
  // Test channel only: a write whose target path ends with `suffix` has every part after its first
  // refused (as a full disk would), so a test sees a save fail halfway. An empty suffix refuses nothing.
  void refuse_writes(const std::string& suffix) { refuse_suffix_ = suffix; }

 private:
  struct Transfer {
    std::string label;
    std::string path;
    uint64_t size = 0;
    bool sized = true;   // false: the total is given only at the commit
    uint64_t parts = 0;  // parts received
    AtomicWriter writer;
    bool busy = false;
  };

  void read(HostWindow* window, WebKitURISchemeRequest* request, const std::string& path);
  void decode(HostWindow* window, WebKitURISchemeRequest* request, const std::string& path);
  void write_begin(HostWindow* window, WebKitURISchemeRequest* request, const std::string& path, bool sized,
                   uint64_t size);
  void write_part(HostWindow* window, WebKitURISchemeRequest* request, uint64_t id, uint64_t offset, uint64_t size);
  void write_end(HostWindow* window, WebKitURISchemeRequest* request, uint64_t id, bool commit, uint64_t size);

  // True when the test hook keeps this finished part's reply back (the request is kept).
  bool hold_part(uint64_t id, WebKitURISchemeRequest* request);
  static bool ends_with(const std::string& path, const std::string& suffix);

  HostApp& app_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::string hold_suffix_;
  std::string refuse_suffix_;
  std::vector<std::pair<uint64_t, WebKitURISchemeRequest*>> held_;  // transfer id, its unanswered part
  friend struct PartReader;
};

// Answers a scheme request with a status and a plain-text body.
void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                 const char* content_type = "text/plain; charset=utf-8");

}  // namespace vlm::host
