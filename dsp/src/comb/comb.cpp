#include "vlm/comb/comb.h"

#include <cmath>

#include "vlm/core/buffer.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"

namespace vlm::dsp {

namespace {

constexpr double kMinFreq = 20.0;     // Hz, the longest period the line holds
constexpr double kMaxLoopGain = 0.98;  // below 1, so the loop decays
// Rates far beyond any audio device only cost memory; the cap keeps the line's length a sane count.
constexpr long kMaxLineLength = 1L << 20;

}  // namespace

long comb_line_length(double sr) { return whole_count(std::ceil(sr / kMinFreq) + 2.0, 3, kMaxLineLength); }

CombStatus comb_process(float* l, float* r, std::size_t n, const CombParams& p, const CombLanes& lanes) {
  if (n == 0) return CombStatus::kOk;
  const double sr = p.sr > 0.0 ? p.sr : 44100.0;
  const long lmax = comb_line_length(sr);
  Buf<float> line_l(static_cast<std::size_t>(lmax)), line_r(static_cast<std::size_t>(lmax));
  if (!line_l.ok() || !line_r.ok()) return CombStatus::kNoMemory;
  const double f_max = sr / 4.0 > kMinFreq ? sr / 4.0 : kMinFreq;
  const double d_max = static_cast<double>(lmax - 2);
  const double span = static_cast<double>(lmax);
  long write = 0;
  for (std::size_t i = 0; i < n; i++) {
    double f = lane_at(lanes.freq, n, i, p.freq);
    f = f >= kMinFreq ? (f < f_max ? f : f_max) : kMinFreq;  // NaN reads as the floor
    const double d = clamp(sr / f, 1.0, d_max);
    // The read position wraps into [0, Lmax); a tiny negative offset can round up to Lmax itself,
    // which is index 0.
    const double pos = pos_mod(static_cast<double>(write) - d, span);
    long k = static_cast<long>(pos);
    const double frac = pos - static_cast<double>(k);
    if (k >= lmax) k -= lmax;
    const long k1 = k + 1 < lmax ? k + 1 : 0;
    const double fb = clamp(lane_at(lanes.feedback, n, i, p.feedback) * lane_at(lanes.resonance, n, i, p.resonance),
                            -kMaxLoopGain, kMaxLoopGain);
    const double mix = lane_at(lanes.mix, n, i, p.mix);
    const double xl = l[i], xr = r[i];
    const double dl = line_l[k] * (1.0 - frac) + line_l[k1] * frac;
    const double dr = line_r[k] * (1.0 - frac) + line_r[k1] * frac;
    line_l[write] = static_cast<float>(xl + dl * fb);
    line_r[write] = static_cast<float>(xr + dr * fb);
    if (++write == lmax) write = 0;
    l[i] = static_cast<float>((xl + dl) * 0.5 * mix + xl * (1.0 - mix));
    r[i] = static_cast<float>((xr + dr) * 0.5 * mix + xr * (1.0 - mix));
  }
  return CombStatus::kOk;
}

}  // namespace vlm::dsp
