#include "update/release_manifest.h"

namespace vlm::host {
std::string platform_key() { return "linux-x86_64"; }
Result<ReleaseManifest> parse_manifest(const std::string&, const std::string&) { return Error{"not built yet"}; }
}  // namespace vlm::host
