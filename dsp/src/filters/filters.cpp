#include "vlm/filters/filters.h"

#include <cmath>

#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/stage/biquad.h"

namespace vlm::dsp {

namespace {

constexpr double kMinCutoff = 20.0;      // Hz
constexpr double kMaxCutoffShare = 0.499;  // of the sample rate
constexpr double kQAtZero = 0.707;       // Butterworth, no resonance peak
constexpr double kQSpan = 9.293;         // so that 100 % is Q 10 (+20 dB at the cutoff)

// Octaves the sweep moves each filter at full envelope, by direction (Closing, Opening).
constexpr double kHpfOctaves[] = {4.0, -3.0};
constexpr double kLpfOctaves[] = {-3.0, 2.5};

// Resonance outside 0..1 (never sent by the panel) is held to it, so Q stays within 0.707..10.
double q_of(double r) { return kQAtZero + kQSpan * (r > 0.0 ? (r < 1.0 ? r : 1.0) : 0.0); }

double spread_factor(double p) { return std::isfinite(p) ? std::exp2(2.0 * p) : 1.0; }

// The cookbook designs at a cutoff held to the layer's range.
class Designer {
 public:
  explicit Designer(double sr)
      : hi_(kMaxCutoffShare * sr), lo_(kMinCutoff < hi_ ? kMinCutoff : hi_), w_per_hz_(kTwoPi / sr) {}
  BiquadCoeffs highpass(double hz, double q) const {
    const double w = w_per_hz_ * hold(hz);
    return highpass_coeffs_at(std::cos(w), std::sin(w), q);
  }
  BiquadCoeffs lowpass(double hz, double q) const {
    const double w = w_per_hz_ * hold(hz);
    return lowpass_coeffs_at(std::cos(w), std::sin(w), q);
  }

 private:
  double hold(double hz) const { return hz >= lo_ ? (hz < hi_ ? hz : hi_) : lo_; }  // NaN reads as the floor
  double hi_, lo_, w_per_hz_;
};

// One filter of the pair on both channels.
struct StereoBiquad {
  Biquad l, r;
  using Design = BiquadCoeffs (Designer::*)(double, double) const;
  // Designs at cutoff hz: both channels alike, or the left at hz / m and the right at hz * m.
  void design(const Designer& d, Design make, double hz, double q, bool spread, double m) {
    if (spread) {
      l.set((d.*make)(hz / m, q));
      r.set((d.*make)(hz * m, q));
    } else {
      const BiquadCoeffs c = (d.*make)(hz, q);
      l.set(c);
      r.set(c);
    }
  }
};

}  // namespace

double sweep_shape(SweepShape shape, double t) {
  switch (shape) {
    case SweepShape::kLog: return 1.0 - (1.0 - t) * (1.0 - t);
    case SweepShape::kLin: return t;
    case SweepShape::kCubic: return t * t * t;
    case SweepShape::kSCurve: return (1.0 - std::cos(kPi * t)) / 2.0;
    default: return t * t;
  }
}

void filters_process(float* l, float* r, std::size_t n, const FiltersParams& p, const FiltersLanes& lanes,
                     const FiltersSweep& sweep) {
  if (n == 0) return;
  const double sr = p.sr > 0.0 ? p.sr : 44100.0;
  const Designer designer(sr);
  const bool closing = sweep.direction != SweepDirection::kOpening;
  const double hpf_octaves = kHpfOctaves[closing ? 0 : 1];
  const double lpf_octaves = kLpfOctaves[closing ? 0 : 1];

  const bool sweep_on = p.sweep > 0.0 || lanes.sweep;
  const bool hpf_sweeps = sweep_on && sweep.target != SweepTarget::kLpf && !lanes.hpf;
  const bool lpf_sweeps = sweep_on && sweep.target != SweepTarget::kHpf && !lanes.lpf;
  const bool hpf_moves = lanes.hpf || lanes.hpf_res || hpf_sweeps || lanes.spread;
  const bool lpf_moves = lanes.lpf || lanes.lpf_res || lpf_sweeps || lanes.spread;
  const double m_fixed = spread_factor(p.spread);
  const bool spread = lanes.spread || m_fixed != 1.0;

  // The oscillator's phase step, reduced to one turn so a single subtraction keeps it in [0, 2 pi).
  const bool osc = p.osc_hz > 0.0 && std::isfinite(p.osc_hz);
  const double dphi = osc ? pos_mod(kTwoPi * p.osc_hz / sr, kTwoPi) : 0.0;
  double phi = 0.0;

  StereoBiquad hpf, lpf;
  const double hpf_q = q_of(p.hpf_res), lpf_q = q_of(p.lpf_res);
  hpf.design(designer, &Designer::highpass, p.hpf, hpf_q, spread, m_fixed);
  lpf.design(designer, &Designer::lowpass, p.lpf, lpf_q, spread, m_fixed);

  const double inv_n = 1.0 / static_cast<double>(n);
  for (std::size_t i = 0; i < n; i++) {
    if (hpf_moves || lpf_moves) {
      double e = 0.0;
      if (hpf_sweeps || lpf_sweeps) {
        const double depth = lane_or(lanes.sweep, static_cast<long>(i), p.sweep);
        if (depth > 0.0) {
          const double raw = osc ? (1.0 - std::cos(phi)) / 2.0 : static_cast<double>(i) * inv_n;
          e = depth * sweep_shape(sweep.shape, raw);
        }
      }
      const double m = lanes.spread ? spread_factor(lanes.spread[i]) : m_fixed;
      if (hpf_moves) {
        const double hz = lanes.hpf ? lanes.hpf[i] : (hpf_sweeps ? p.hpf * std::exp2(hpf_octaves * e) : p.hpf);
        hpf.design(designer, &Designer::highpass, hz, lanes.hpf_res ? q_of(lanes.hpf_res[i]) : hpf_q, spread, m);
      }
      if (lpf_moves) {
        const double hz = lanes.lpf ? lanes.lpf[i] : (lpf_sweeps ? p.lpf * std::exp2(lpf_octaves * e) : p.lpf);
        lpf.design(designer, &Designer::lowpass, hz, lanes.lpf_res ? q_of(lanes.lpf_res[i]) : lpf_q, spread, m);
      }
    }
    if (osc) {
      phi += dphi;
      if (phi >= kTwoPi) phi -= kTwoPi;
    }
    l[i] = static_cast<float>(lpf.l.process(hpf.l.process(l[i])));
    r[i] = static_cast<float>(lpf.r.process(hpf.r.process(r[i])));
  }
}

}  // namespace vlm::dsp
