#include "vlm/io/source_clean.h"

#include <cmath>

namespace vlm::dsp {

std::size_t source_clean(float* samples, std::size_t count) {
  if (samples == nullptr) return 0;
  std::size_t replaced = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const float v = samples[i];
    if (std::fabs(v) <= kSourceCleanLimit) continue;  // false for NaN too
    samples[i] = std::isfinite(v) ? std::copysign(kSourceCleanLimit, v) : 0.0f;
    ++replaced;
  }
  return replaced;
}

}  // namespace vlm::dsp
