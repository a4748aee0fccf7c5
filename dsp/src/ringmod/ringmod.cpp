#include "vlm/ringmod/ringmod.h"

#include <cmath>

#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/stage/lfo.h"
#include "vlm/stage/one_pole.h"
#include "vlm/stage/poly_blep.h"

namespace vlm::dsp {

namespace {

constexpr double kCornerPerHz = 0.3;   // the glide's corner as a share of the smoothed frequency
constexpr double kMinCornerHz = 6.0;   // so a slow carrier still settles within a fraction of a second
constexpr double kMaxCornerHz = 80.0;  // so a jump between audio frequencies glides instead of clicking
constexpr double kMinCarrierHz = 0.5;  // the LFO never stops the carrier
constexpr double kDcCornerHz = 18.0;   // the product's DC blocker
// A corner or jump correction wider than half a cycle would run into the next one.
constexpr double kMaxCorrectionWidth = 0.5;

// v limited to lo..hi, NaN read as lo.
double clamp_finite(double v, double lo, double hi) { return v >= lo ? (v < hi ? v : hi) : lo; }

// y = x - x[n-1] + R y[n-1].
struct DcBlocker {
  double r = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  double process(double x) {
    y1 = x - x1 + r * y1;
    x1 = x;
    return y1;
  }
};

}  // namespace

double ring_carrier(RingShape shape, double theta, double dt) {
  if (shape == RingShape::kSine) return std::sin(theta);
  const bool first_half = theta < kPi;
  const double t = theta / kTwoPi;
  const double t_half = first_half ? t + 0.5 : t - 0.5;  // the phase seen from the half-cycle point
  const double w = dt < kMaxCorrectionWidth ? dt : kMaxCorrectionWidth;
  switch (shape) {
    case RingShape::kSquare:
      return (first_half ? 1.0 : -1.0) + poly_blep(t, w) - poly_blep(t_half, w);
    case RingShape::kSaw:
      return 2.0 * t - 1.0 - poly_blep(t, w);
    case RingShape::kTriangle: {
      // No jumps, only corners: the slope turns from -4 to +4 (per cycle) at the trough, t = 0, and
      // back at the peak, t = 1/2, so each corner takes the slope correction scaled by 8.
      const double naive = first_half ? -1.0 + 2.0 * theta / kPi : 3.0 - 2.0 * theta / kPi;
      return naive + 8.0 * w * (poly_blamp(t, w) - poly_blamp(t_half, w));
    }
    default:
      return std::sin(theta);
  }
}

void ringmod_process(float* l, float* r, std::size_t n, const RingmodParams& p, const RingmodLanes& lanes,
                     RingShape shape) {
  if (n == 0) return;
  if (!lanes.mix && !(p.mix > 0.0)) return;  // all dry: the wire as it is
  const double sr = p.sr > 0.0 && std::isfinite(p.sr) ? p.sr : 44100.0;
  const double nyquist = 0.5 * sr;
  // The carrier stays at or below the sampling rate even swept an octave up, so one wrap per sample
  // keeps every phase inside one cycle.
  const auto raw_freq = [&](std::size_t i) { return clamp_finite(lane_at(lanes.freq, n, i, p.freq), 0.0, nyquist); };
  const double depth = clamp_finite(p.lfo_depth, 0.0, 1.0);
  const double stereo = clamp_finite(p.stereo, 0.0, 1.0);
  const double mix = clamp_finite(p.mix, 0.0, 1.0);

  OnePoleLowpass glide;
  glide.reset(raw_freq(0));
  double corner = -1.0;  // the corner glide's coefficient was last set for
  Lfo lfo;
  lfo.init(sr, 0);
  lfo.set_rate(clamp_finite(p.lfo_rate, 0.0, nyquist));
  double lfo_phase = -1.0;  // the LFO phase the octave factor was last computed for
  double octave = 1.0;      // 2^(sin(phi) * depth)
  DcBlocker dc_l, dc_r;
  dc_l.r = dc_r.r = clamp(1.0 - kTwoPi * kDcCornerHz / sr, 0.0, 1.0);
  double theta = 0.0;  // left carrier phase, radians

  for (std::size_t i = 0; i < n; i++) {
    const double c = clamp(kCornerPerHz * glide.value(), kMinCornerHz, kMaxCornerHz);
    if (c != corner) {
      glide.set_cutoff(c, sr);
      corner = c;
    }
    const double smoothed = glide.process(raw_freq(i));
    if (depth > 0.0 && lfo.phase() != lfo_phase) {
      lfo_phase = lfo.phase();
      octave = std::exp2(lfo.value() * depth);
    }
    const double f = std::fmax(kMinCarrierHz, smoothed * octave);
    const double dt = f / sr;

    const double offset = kPi * (clamp_finite(lane_at(lanes.stereo, n, i, stereo), 0.0, 1.0));
    double theta_r = theta + offset;
    if (theta_r >= kTwoPi) theta_r -= kTwoPi;
    const double carrier_l = ring_carrier(shape, theta, dt);
    const double carrier_r = ring_carrier(shape, theta_r, dt);

    const double m = clamp_finite(lane_at(lanes.mix, n, i, mix), 0.0, 1.0);
    const double xl = l[i], xr = r[i];
    const double wet_l = dc_l.process(xl * carrier_l);
    const double wet_r = dc_r.process(xr * carrier_r);
    l[i] = static_cast<float>(xl * (1.0 - m) + wet_l * m);
    r[i] = static_cast<float>(xr * (1.0 - m) + wet_r * m);

    theta += kTwoPi * dt;
    if (theta >= kTwoPi) theta -= kTwoPi;
    if (lanes.lfo_rate) lfo.set_rate(clamp_finite(lanes.lfo_rate[i], 0.0, nyquist));
    lfo.advance();
  }
}

}  // namespace vlm::dsp
