/*
 * Runs HTTP requests with libcurl and hands the body of the final answer to a sink, which fills
 * either a string or a file. Both public functions set up a Transfer and call perform(), which
 * blocks while it makes one request per redirect hop. The Transfer lives across the hops, so its
 * byte count and flags cover the whole download. Curl calls back into on_data and on_progress
 * during a request; on_data leaves its reason for stopping in the Transfer, and perform() turns it
 * into an error text.
 */
#include "update/update_download.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app_config.h"
#include "update/update_settings.h"

namespace vlm::host {
namespace {

constexpr long kConnectTimeoutS = 20;
constexpr long kLowSpeedBytes = 512;  // below this many bytes a second …
constexpr long kLowSpeedTimeS = 30;   // … for this long, the transfer is given up
constexpr int kMaxRedirects = 5;
// 2 shifted left by 30 bits is 2147483648 bytes, or 2 GiB.
constexpr uint64_t kMaxArchiveBytes = 2ull << 30;

// Curl's global setup has to happen once before any handle is made, even if several threads arrive
// together. A failure is kept: later calls return the same false without trying again.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// State of one download, shared by perform() and the curl callbacks. The sink must be set because
// on_data calls it untested, while started and cancel may stay empty. A max_bytes left at 0 would
// refuse the first byte.
struct Transfer {
  // Where the body of the final answer goes; false stops the transfer.
  std::function<bool(const char*, size_t)> sink;
  std::function<void(std::optional<uint64_t>)> started;
  const std::atomic<bool>* cancel = nullptr;
  uint64_t max_bytes = 0;
  uint64_t received = 0;
  bool began = false;
  bool too_large = false;
  bool sink_failed = false;
  // The handle of the current hop, null between hops. perform() makes and frees it.
  CURL* curl = nullptr;
};

long response_code(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool is_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Reports the start once per download, however often it is called: on_data calls it for every
// block, perform() again after a success. It reads the length from the handle, so it must run
// before the cleanup.
void begin(Transfer& t) {
  if (t.began) return;
  t.began = true;
  if (!t.started) return;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // Curl leaves -1 when the length is unknown, and the listener then gets nullopt.
  t.started(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
}

// Curl treats any return value other than n as a failed write and ends the transfer. Bodies that
// are skipped therefore still return n, which lets the request finish so that perform() can judge
// the status.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // A redirect's or an error's own body is not the file.
  if (const long code = response_code(t.curl); code < 200 || code >= 300) return n;
  begin(t);
  // Counted block by block because the length may not be announced. With max_bytes 100 and 90
  // received, a block of 10 passes, while one of 11 stops the transfer before any of it reaches
  // the sink.
  if (t.received + n > t.max_bytes) {
    t.too_large = true;
    return 0;
  }
  t.received += n;
  if (!t.sink(data, n)) {
    t.sink_failed = true;
    return 0;
  }
  return n;
}

// A nonzero return ends the request with CURLE_ABORTED_BY_CALLBACK. Curl also calls this while no
// data arrives, so a stalled transfer can be cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return t.cancel != nullptr && t.cancel->load() ? 1 : 0;
}

// One request per hop: redirects are followed here, so that each target is checked before any
// connection is made to it.
Result<void> perform(const std::string& url, bool allow_loopback_http, Transfer& t) {
  if (!curl_ready()) return Error{"network library failed to start"};
  std::string address = url;
  for (int hop = 0;; ++hop) {
    if (!update_address_allowed(address, allow_loopback_http)) {
      return Error{hop == 0 ? "update address is not https: " + address
                            : "redirect to a non-https address refused: " + address};
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return Error{"network library failed to start"};
    t.curl = curl;
    const char* protocols = allow_loopback_http ? "https,http" : "https";
    const std::string agent = std::string("Velmora/") + config::kVersion;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // If curl followed redirects itself, the address check at the top of the loop would see only
    // the first address.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeS);
    // Refuses at once when the announced length is too big; on_data covers the other cases.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_bytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Progress reporting is off by default, and on_progress would then not be called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    char message[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);

    const CURLcode rc = curl_easy_perform(curl);
    const long code = response_code(curl);
    std::string next;
    if (rc == CURLE_OK && is_redirect(code)) {
      // The string belongs to the handle, so it is copied into next before the cleanup. Curl has
      // already resolved a relative target into a full address.
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (location != nullptr) next = location;
    }
    if (rc == CURLE_OK && code >= 200 && code < 300) begin(t);  // an empty body still starts
    curl_easy_cleanup(curl);
    t.curl = nullptr;

    // The order matters: a stop by on_data shows in rc only as a write error, so the flags are
    // read before the general case.
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Error{"download cancelled"};
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) return Error{"download larger than allowed"};
    if (t.sink_failed) return Error{"download could not be stored"};
    if (rc != CURLE_OK) {
      return Error{std::string("download failed: ") + (message[0] ? message : curl_easy_strerror(rc))};
    }
    if (code >= 400) return Error{"download failed: HTTP " + std::to_string(code)};
    if (is_redirect(code)) {
      if (next.empty()) return Error{"download failed: redirect without a target"};
      // With the limit at 5, hops 0 to 4 can run, and a redirect answered at hop 4 is refused.
      if (hop + 1 >= kMaxRedirects) return Error{"download failed: too many redirects"};
      address = next;
      continue;
    }
    if (code < 200 || code >= 300) return Error{"download failed: HTTP " + std::to_string(code)};
    return {};
  }
}

}  // namespace

Result<std::string> fetch_text(const std::string& url, bool allow_loopback_http, size_t max_bytes) {
  std::string body;
  Transfer t;
  t.max_bytes = max_bytes;
  t.sink = [&body](const char* data, size_t n) {
    body.append(data, n);
    return true;
  };
  auto r = perform(url, allow_loopback_http, t);
  if (!r.ok()) return Error{r.error()};
  return body;
}

Result<void> download_to_file(const std::string& url, const std::string& dest_path, bool allow_loopback_http,
                              const DownloadEvents& events, const std::atomic<bool>* cancel) {
  // perform() makes the same check, but by then fopen would have created or emptied the file.
  if (!update_address_allowed(url, allow_loopback_http)) return Error{"update address is not https: " + url};
  std::FILE* out = std::fopen(dest_path.c_str(), "wbe");
  if (out == nullptr) return Error{"download could not be stored: " + std::string(std::strerror(errno))};
  Transfer t;
  t.max_bytes = kMaxArchiveBytes;
  t.cancel = cancel;
  t.started = events.started;
  t.sink = [out, &events](const char* data, size_t n) {
    if (std::fwrite(data, 1, n, out) != n) return false;
    if (events.chunk) events.chunk(n);
    return true;
  };
  auto r = perform(url, allow_loopback_http, t);
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed download. It
  // also has to come before the removal below.
  const bool closed = std::fclose(out) == 0;
  if (r.ok() && !closed) r = Error{"download could not be stored"};
  // A partial archive is of no use to anyone.
  if (!r.ok()) std::remove(dest_path.c_str());
  return r;
}

}  // namespace vlm::host
