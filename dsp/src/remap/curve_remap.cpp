#include "vlm/remap/curve_remap.h"

#include "vlm/core/math.h"

namespace vlm::dsp {

void curve_remap(const float* src_l, const float* src_r, float* out_l, float* out_r, std::size_t m,
                 PositionCurve& curve) {
  if (m < 2) return;
  const double last = static_cast<double>(m - 1);
  // Positions a block at a time, then the reads: the curve's divisions overlap instead of waiting on
  // the loads.
  constexpr std::size_t kBlock = 256;
  double pos[kBlock];
  for (std::size_t i0 = 0; i0 < m; i0 += kBlock) {
    const std::size_t count = m - i0 < kBlock ? m - i0 : kBlock;
    for (std::size_t j = 0; j < count; ++j)
      pos[j] = clamp(curve.value(static_cast<double>(i0 + j) / last), 0.0, 1.0) * last;
    for (std::size_t j = 0; j < count; ++j) {
      const StereoRead s = read_linear(src_l, src_r, m, pos[j]);
      out_l[i0 + j] = to_finite_float(s.l);
      out_r[i0 + j] = to_finite_float(s.r);
    }
  }
}

}  // namespace vlm::dsp
