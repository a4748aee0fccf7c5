// Checks a downloaded release against the signing key: minisign's key and signature files.
#pragma once

#include <array>
#include <string>

#include "lib/result.h"

namespace vlm::host {

struct MinisignKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 32> key;
};
// The setting: Base64 of the public key FILE (comment line + key line), as in config/app.json.
Result<MinisignKey> parse_public_key_setting(const std::string& setting);
struct MinisignSignature {
  bool prehashed = true;  // "ED" (BLAKE2b-512 of the file) or legacy "Ed" (the file itself)
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 64> signature;
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature;
};
// Base64 of the .minisig text (4 lines: untrusted comment, signature, trusted comment, global sig).
Result<MinisignSignature> parse_signature_setting(const std::string& base64_text);
// Key id match, the file's signature, the global signature over signature ‖ trusted comment, and
// the trusted comment must carry the field "version:<expected_version>" (a whitespace-separated
// token, exactly). "ED" files are hashed streaming (never loaded whole); legacy "Ed" files are mapped.
Result<void> verify_file(const std::string& path, const MinisignKey& key, const MinisignSignature& sig,
                         const std::string& expected_version);

}  // namespace vlm::host
