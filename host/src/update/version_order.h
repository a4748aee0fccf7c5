// Ordering of dotted numeric versions, for the update check and the minimum system version.
#pragma once

#include <optional>
#include <string>

namespace vlm::host {

// dotted numeric versions ("1.2.0", "1.10"); a missing part counts 0.
// nullopt when either string is not a dotted list of decimal numbers (empty, "1.x", "v1.2").
std::optional<int> compare_versions(const std::string& a, const std::string& b);  // -1, 0, 1

}  // namespace vlm::host
