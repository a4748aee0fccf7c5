#include "update/minisign_verify.h"

namespace vlm::host {
Result<MinisignKey> parse_public_key_setting(const std::string&) { return Error{"not built yet"}; }
Result<MinisignSignature> parse_signature_setting(const std::string&) { return Error{"not built yet"}; }
Result<void> verify_file(const std::string&, const MinisignKey&, const MinisignSignature&, const std::string&) {
  return Error{"not built yet"};
}
}  // namespace vlm::host
