/*
 * Applies stereo width, automatic panning and an opposed level swing to a block in place, in that
 * order for each sample. A lane, where present, replaces the matching fixed setting sample by
 * sample and is clamped to the same range. Both oscillators start afresh on each call, so no phase
 * carries over between blocks.
 */
#include "vlm/spatial/spatial.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/block_loop.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/stage/lfo.h"

namespace vlm::dsp {

namespace {

constexpr double kMinPanRate = 0.001;  // Hz, so a cycle always ends
constexpr double kModSwing = 0.1;      // each channel's swing at full depth
constexpr double kQuarterPi = kPi / 4.0;

}  // namespace

void spatial_process(float* l, float* r, std::size_t n, const SpatialParams& p, const SpatialLanes& lanes,
                     PanWave wave, uint32_t seed) {
  if (n == 0) return;
  const double sr = p.sr > 0.0 ? p.sr : 44100.0;
  const double width = clamp(finite_or(p.width, 1.0), 0.0, 2.0);
  const double move = clamp(finite_or(p.move, 0.0), 0.0, 1.0);
  const double depth = clamp(finite_or(p.depth, 0.0), 0.0, 1.0);
  const double mod_rate = finite_or(p.mod_rate, 1.0);
  const bool panning = move > 0.0 || lanes.move;
  PanLfo pan_lfo;
  if (panning) {
    const double hz = std::max(kMinPanRate, finite_or(p.pan_rate, 0.5));
    pan_lfo.init(sr, hz, clamp(finite_or(p.pan_phase, 0.0), 0.0, 360.0) / 360.0, wave, seed);
  }
  Lfo mod;
  mod.init(sr, seed);
  mod.set_rate(mod_rate);
  for_each_index(0, n, [&](std::size_t i) {
    double L = l[i], R = r[i];
    const double w = lanes.width ? clamp(static_cast<double>(lanes.width[i]), 0.0, 2.0) : width;
    // Width 1 would rebuild the same samples. Width 0 gives mono, and width 2 turns L = 1, R = 0
    // into 1.5 and -0.5.
    if (w != 1.0) {
      const double mid = (L + R) * 0.5, side = (L - R) * 0.5;
      L = mid + side * w;
      R = mid - side * w;
    }
    if (panning) {
      const double a = lanes.move ? clamp(static_cast<double>(lanes.move[i]), 0.0, 1.0) : move;
      if (a > 0.0) {
        // With the oscillator at 0 the angle is pi / 4: both gains are about 0.707, and each side
        // takes 0.293 of the other.
        const double angle = (pan_lfo.value() * a + 1.0) * kQuarterPi;
        const double gl = std::cos(angle), gr = std::sin(angle);
        const double pl = L * gl + R * (1.0 - gl);
        R = R * gr + L * (1.0 - gr);
        L = pl;
      }
      // Advances even while the amount is 0, so the pan position depends on time and not on when
      // movement was turned on.
      pan_lfo.advance();
    }
    const double d = lanes.depth ? clamp(static_cast<double>(lanes.depth[i]), 0.0, 1.0) : depth;
    if (d > 0.0) {
      // At full depth a value of 1 scales L by 1.1 and R by 0.9.
      const double m = mod.value() * d * kModSwing;
      L *= 1.0 + m;
      R *= 1.0 - m;
    }
    if (lanes.mod_rate) mod.set_rate(lanes.mod_rate[i]);
    mod.advance();
    l[i] = static_cast<float>(L);
    r[i] = static_cast<float>(R);
  });
}

}  // namespace vlm::dsp
