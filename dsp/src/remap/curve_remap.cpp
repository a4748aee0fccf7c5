#include "vlm/remap/curve_remap.h"

#include "vlm/core/math.h"

namespace vlm::dsp {

void curve_remap(const float* src_l, const float* src_r, float* out_l, float* out_r, std::size_t m,
                 PositionCurve& curve) {
  if (m < 2) return;
  const double last = static_cast<double>(m - 1);
  for (std::size_t i = 0; i < m; ++i) {
    const double t = static_cast<double>(i) / last;
    const double p = clamp(curve.value(t), 0.0, 1.0) * last;
    const StereoRead s = read_linear(src_l, src_r, m, p);
    out_l[i] = to_finite_float(s.l);
    out_r[i] = to_finite_float(s.r);
  }
}

}  // namespace vlm::dsp
