// Fetches the manifest and the release archive (libcurl), over https only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/result.h"

namespace vlm::host {

struct DownloadEvents {
  std::function<void(std::optional<uint64_t> content_length)> started;  // once, before any chunk
  std::function<void(uint64_t bytes)> chunk;                            // bytes of this block
};
// https only (loopback http when allowed: update_address_allowed in update_settings.h), certificate
// and host checks on, redirects followed only to https (CURLOPT_REDIR_PROTOCOLS_STR "https", or
// "https,http" with loopback allowed — and then only to loopback), a connect timeout, a low-speed
// abort, a size cap. An HTTP status >= 400 is an error. `cancel` (may be null) aborts when set.
Result<std::string> fetch_text(const std::string& url, bool allow_loopback_http, size_t max_bytes);
Result<void> download_to_file(const std::string& url, const std::string& dest_path, bool allow_loopback_http,
                              const DownloadEvents& events, const std::atomic<bool>* cancel = nullptr);

}  // namespace vlm::host
