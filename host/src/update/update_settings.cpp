/*
 * Decides which addresses the updater may use and builds its settings. The built-in values apply
 * unless the test control variable is set; then single values can be replaced, and replaced
 * addresses must pass update_address_allowed.
 */
#include "update/update_settings.h"

#include <cctype>

#include "app_config.h"
#include "lib/text.h"

namespace vlm::host {
namespace {

// The bound 0x21 takes in the space (0x20) as well. The unsigned type keeps bytes from 0x80 up
// from counting as negative.
bool has_control_chars(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x21 || c == 0x7f) return true;
  }
  return false;
}

// Unlike a path, an address has no root to keep, so every trailing slash goes.
std::string without_trailing_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

bool is_loopback_http(const std::string& address) {
  const std::string prefix = "http://127.0.0.1:";
  if (!starts_with(address, prefix.c_str()) || has_control_chars(address)) return false;
  size_t i = prefix.size();
  size_t digits = 0;
  while (i < address.size() && std::isdigit(static_cast<unsigned char>(address[i]))) ++i, ++digits;
  if (digits == 0 || digits > 5) return false;
  return i == address.size() || address[i] == '/';
}

bool is_https(const std::string& address) {
  const std::string prefix = "https://";
  if (!starts_with(address, prefix.c_str()) || has_control_chars(address)) return false;
  return address.size() > prefix.size() && address[prefix.size()] != '/';
}

bool update_address_allowed(const std::string& address, bool allow_loopback_http) {
  return is_https(address) || (allow_loopback_http && is_loopback_http(address));
}

Result<UpdateSettings> resolve_update_settings(const std::function<const char*(const char*)>& env) {
  UpdateSettings s;
  s.endpoint = config::kUpdateEndpoint;
  s.pubkey = config::kUpdatePubkey;
  s.storage = without_trailing_slash(config::kUpdateStorage);
  const char* control = env("VLM_TEST_CONTROL");
  // Without the control variable the other test variables are not even read.
  if (control == nullptr || *control == '\0') return s;
  s.allow_loopback_http = true;
  for (auto [name, target] : {std::pair{"VLM_TEST_UPDATE_ENDPOINT", &s.endpoint},
                              std::pair{"VLM_TEST_UPDATE_STORAGE", &s.storage}}) {
    const char* value = env(name);
    if (value == nullptr || *value == '\0') continue;
    if (!update_address_allowed(value, true)) {
      return Error{std::string(name) + " must be an https address or http://127.0.0.1:<port>: " + value};
    }
    *target = value;
  }
  // A replaced storage address may end in a slash, so the rule is applied again.
  s.storage = without_trailing_slash(s.storage);
  if (const char* key = env("VLM_TEST_UPDATE_PUBKEY"); key != nullptr && *key != '\0') s.pubkey = key;
  return s;
}

}  // namespace vlm::host
