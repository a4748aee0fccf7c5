// The updater's settings: where the release manifest is read, the key releases are signed with, and
// the update storage the help videos stream from. Tests point them at a loopback server.
#pragma once

#include <functional>
#include <string>

#include "lib/result.h"

namespace vlm::host {

struct UpdateSettings {
  std::string endpoint;  // address of "latest.json"
  std::string pubkey;    // Base64 of the minisign public key file (comment line + key line)
  std::string storage;   // base address of the update storage, no trailing slash
  // True only under the test control channel: plain http to 127.0.0.1 is then allowed, for the
  // settings above and for downloads. Everything else is https.
  bool allow_loopback_http = false;
};

// "http://127.0.0.1:<port>", optionally followed by a path ("/…").
bool is_loopback_http(const std::string& address);
// "https://" followed by a host.
bool is_https(const std::string& address);
// https always; loopback http only when allowed.
bool update_address_allowed(const std::string& address, bool allow_loopback_http);

// The configured settings, replaced by VLM_TEST_UPDATE_ENDPOINT, VLM_TEST_UPDATE_PUBKEY and
// VLM_TEST_UPDATE_STORAGE when VLM_TEST_CONTROL is set. A replacement address that is neither https
// nor loopback http is an error. `env` reads one variable (nullptr when unset).
Result<UpdateSettings> resolve_update_settings(const std::function<const char*(const char*)>& env);

}  // namespace vlm::host
