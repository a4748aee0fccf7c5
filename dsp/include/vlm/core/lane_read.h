// Reading an effect's automation lane: a lane is a float array over the wire (null when the parameter
// is not automated), and a read past its end gives its last value.
#pragma once

#include <cstddef>

namespace vlm::dsp {

// The lane at k, or the fallback when the parameter is not automated (k must lie inside the lane).
inline double lane_or(const float* lane, long k, double fallback) { return lane ? lane[k] : fallback; }

// The lane of n values at i, its last value for any i past the end; the fallback without a lane.
inline double lane_at(const float* lane, std::size_t n, std::size_t i, double fallback) {
  if (!lane || n == 0) return fallback;
  return lane[i < n ? i : n - 1];
}

}  // namespace vlm::dsp
