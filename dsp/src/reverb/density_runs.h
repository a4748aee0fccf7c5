// Density automation for engines whose line lengths follow the density: complete runs at fixed
// spreads, crossfaded with an equal-power law by the spread in force where each sample lands.
#pragma once

#include <cmath>
#include <cstddef>

#include "vlm/core/buffer.h"
#include "vlm/reverb/stages.h"

namespace vlm::dsp {

struct SpreadRange {
  double lo = 0, hi = 0;
};

// Smallest and largest spread base + lane * span over the whole lane.
inline SpreadRange spread_range(const float* lane, std::size_t n, double base, double span) {
  SpreadRange s{base + lane[0] * span, base + lane[0] * span};
  for (std::size_t i = 1; i < n; i++) {
    const double v = base + lane[i] * span;
    if (v < s.lo) s.lo = v;
    if (v > s.hi) s.hi = v;
  }
  return s;
}

inline double run_spread(const SpreadRange& s, int runs, int a) {
  return runs == 1 ? s.lo : s.lo + (s.hi - s.lo) * a / (runs - 1);
}

// out = run[a0] cos(theta) + run[a0 + 1] sin(theta) at the landing spread (runs >= 2).
inline void blend_runs(Buf<float>* run_l, Buf<float>* run_r, int runs, const float* lane, double base, double span,
                       const SpreadRange& s, const Landing& k, std::size_t n, float* out_l, float* out_r) {
  constexpr double kHalfPi = 1.57079632679489661923;
  for (std::size_t i = 0; i < n; i++) {
    const double sp = base + lane[k(static_cast<long>(i))] * span;
    const double pos = (sp - s.lo) / (s.hi - s.lo) * (runs - 1);
    const int a0 = clamp(static_cast<int>(std::floor(pos)), 0, runs - 2);
    const double th = clamp(pos - a0, 0.0, 1.0) * kHalfPi;
    const double c = std::cos(th), sn = std::sin(th);
    out_l[i] = static_cast<float>(run_l[a0][i] * c + run_l[a0 + 1][i] * sn);
    out_r[i] = static_cast<float>(run_r[a0][i] * c + run_r[a0 + 1][i] * sn);
  }
}

}  // namespace vlm::dsp
