#include "update/version_order.h"

namespace vlm::host {
std::optional<int> compare_versions(const std::string&, const std::string&) { return std::nullopt; }
}  // namespace vlm::host
