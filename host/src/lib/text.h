// Small text helpers shared across the host.
#pragma once

#include <string_view>

namespace vlm::host {

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace vlm::host
