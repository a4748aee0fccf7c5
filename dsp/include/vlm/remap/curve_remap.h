// Curve-mode remap: output sample i of a region of m samples reads the source at
// P(i / (m - 1)) x (m - 1), linearly interpolated between its two neighbours, both channels alike.
#pragma once

#include <cstddef>

#include "vlm/remap/position_curve.h"

namespace vlm::dsp {

// Reads both channels at source position p (samples). p is held to 0..m-1 and a NaN reads 0
// before any index is formed, so no position can read outside the region.
struct StereoRead {
  double l = 0.0;
  double r = 0.0;
};
inline StereoRead read_linear(const float* src_l, const float* src_r, std::size_t m, double p) {
  const double last = static_cast<double>(m - 1);
  if (!(p > 0.0)) p = 0.0;
  if (p > last) p = last;
  const std::size_t lo = static_cast<std::size_t>(p);
  const std::size_t hi = lo + 1 < m ? lo + 1 : m - 1;
  const double frac = p - static_cast<double>(lo);
  const double l0 = src_l[lo], r0 = src_r[lo];
  return StereoRead{l0 + frac * (src_l[hi] - l0), r0 + frac * (src_r[hi] - r0)};
}

// read_linear over a block: out[j] = both channels at pos[j], times gain[j] when gain is given. The
// positions are turned into indices first and read afterwards, so that the index arithmetic
// vectorises; a non-finite result stores as to_finite_float would store it.
void read_linear_block(const float* src_l, const float* src_r, std::size_t m, const double* pos, const double* gain,
                       std::size_t count, float* out_l, float* out_r);

// out = the source read along the curve; m >= 2; src and out must not overlap.
void curve_remap(const float* src_l, const float* src_r, float* out_l, float* out_r, std::size_t m,
                 PositionCurve& curve);

}  // namespace vlm::dsp
