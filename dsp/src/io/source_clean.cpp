#include "vlm/io/source_clean.h"

#include <cmath>

namespace vlm::dsp {

std::size_t source_clean(float* samples, std::size_t count) {
  if (samples == nullptr) return 0;
  // Decoded audio is almost always clean: a counting pass without branches or stores (it
  // vectorises) decides whether the replacing pass runs at all.
  std::size_t bad = 0;
  for (std::size_t i = 0; i < count; ++i) bad += !(std::fabs(samples[i]) <= kSourceCleanLimit);  // NaN too
  if (bad == 0) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    const float v = samples[i];
    if (std::fabs(v) <= kSourceCleanLimit) continue;
    samples[i] = std::isfinite(v) ? std::copysign(kSourceCleanLimit, v) : 0.0f;
  }
  return bad;
}

}  // namespace vlm::dsp
