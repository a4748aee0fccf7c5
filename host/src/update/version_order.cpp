/*
 * Compares dotted versions as digit strings, never converting a part to an integer. Both inputs
 * are split and validated before the first comparison, so a malformed tail yields nullopt even
 * when earlier parts already differ.
 */
#include "update/version_order.h"

#include <vector>

namespace vlm::host {
namespace {

// The parts of "1.2.0" without leading zeros, so that any length compares without overflow.
std::optional<std::vector<std::string>> split_version(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the end so the last part is closed by the same branch as a dot.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (part.empty()) return std::nullopt;  // "", "1..2", ".1", "1."
      size_t nz = part.find_first_not_of('0');
      parts.push_back(nz == std::string::npos ? "0" : part.substr(nz));
      part.clear();
    } else if (text[i] >= '0' && text[i] <= '9') {
      part += text[i];
    } else {
      return std::nullopt;
    }
  }
  return parts;
}

int compare_numbers(const std::string& a, const std::string& b) {
  // Without leading zeros the longer number is the larger: "10" beats "9", though text order says
  // otherwise.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto pa = split_version(a);
  auto pb = split_version(b);
  if (!pa || !pb) return std::nullopt;
  const size_t n = std::max(pa->size(), pb->size());
  for (size_t i = 0; i < n; ++i) {
    // Padding makes "1.2" equal to "1.2.0".
    const std::string& x = i < pa->size() ? (*pa)[i] : "0";
    const std::string& y = i < pb->size() ? (*pb)[i] : "0";
    if (int c = compare_numbers(x, y); c != 0) return c;
  }
  return 0;
}

}  // namespace vlm::host
