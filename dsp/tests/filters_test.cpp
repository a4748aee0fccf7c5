// The filters layer: the cookbook gains at the cutoff, a reference that redesigns all four filters at
// every sample straight from the definitions (so a filter the kernel wrongly keeps static, or wrongly
// sweeps, shows), the cutoff clamp under spread, and the one-shot sweep's two ends.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_signals.h"
#include "vlm/filters/filters.h"

using namespace vlm::dsp;

namespace {

constexpr double kPiRef = 3.14159265358979323846;

// ---- Reference ----

struct Coeffs {
  double b0, b1, b2, a1, a2;
};

// The cookbook high- and low-pass with the layer's cutoff range.
Coeffs cookbook(bool high, double hz, double q, double sr) {
  hz = std::fmin(std::fmax(hz, 20.0), 0.499 * sr);
  const double w0 = 2.0 * kPiRef * hz / sr;
  const double cs = std::cos(w0), alpha = std::sin(w0) / (2.0 * q), a0 = 1.0 + alpha;
  const double a1 = -2.0 * cs / a0, a2 = (1.0 - alpha) / a0;
  if (high) return {(1.0 + cs) / 2.0 / a0, -(1.0 + cs) / a0, (1.0 + cs) / 2.0 / a0, a1, a2};
  return {(1.0 - cs) / 2.0 / a0, (1.0 - cs) / a0, (1.0 - cs) / 2.0 / a0, a1, a2};
}

struct Df1 {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(const Coeffs& c, double x) {
    const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

double shape_ref(SweepShape s, double t) {
  switch (s) {
    case SweepShape::kLog: return 1.0 - std::pow(1.0 - t, 2.0);
    case SweepShape::kLin: return t;
    case SweepShape::kCubic: return std::pow(t, 3.0);
    case SweepShape::kSCurve: return (1.0 - std::cos(kPiRef * t)) / 2.0;
    default: return std::pow(t, 2.0);
  }
}

// Lanes in the kernel's units; empty = not automated.
struct LaneSet {
  std::vector<float> hpf, hpf_res, lpf, lpf_res, spread, sweep;
  FiltersLanes view() const {
    FiltersLanes l;
    const auto ptr = [](const std::vector<float>& v) { return v.empty() ? nullptr : v.data(); };
    l.hpf = ptr(hpf);
    l.hpf_res = ptr(hpf_res);
    l.lpf = ptr(lpf);
    l.lpf_res = ptr(lpf_res);
    l.spread = ptr(spread);
    l.sweep = ptr(sweep);
    return l;
  }
};

double at(const std::vector<float>& lane, std::size_t i, double fallback) { return lane.empty() ? fallback : lane[i]; }

// Every filter designed afresh at every sample from that sample's values.
vlm::test::StereoPair reference(const vlm::test::StereoPair& in, const FiltersParams& p, const LaneSet& lanes,
                                const FiltersSweep& sw) {
  const std::size_t n = in.l.size();
  vlm::test::StereoPair out(n);
  Df1 hl, hr, ll, lr;
  const bool closing = sw.direction == SweepDirection::kClosing;
  for (std::size_t i = 0; i < n; i++) {
    const double depth = at(lanes.sweep, i, p.sweep);
    const double phi = std::fmod(2.0 * kPiRef * p.osc_hz / p.sr * static_cast<double>(i), 2.0 * kPiRef);
    const double raw = p.osc_hz > 0 ? (1.0 - std::cos(phi)) / 2.0 : static_cast<double>(i) / static_cast<double>(n);
    const double e = depth > 0 ? depth * shape_ref(sw.shape, raw) : 0.0;
    double h = p.hpf, lo = p.lpf;
    if (sw.target != SweepTarget::kLpf) h *= std::pow(2.0, (closing ? 4.0 : -3.0) * e);
    if (sw.target != SweepTarget::kHpf) lo *= std::pow(2.0, (closing ? -3.0 : 2.5) * e);
    h = at(lanes.hpf, i, h);
    lo = at(lanes.lpf, i, lo);
    const double qh = 0.707 + 9.293 * at(lanes.hpf_res, i, p.hpf_res);
    const double ql = 0.707 + 9.293 * at(lanes.lpf_res, i, p.lpf_res);
    const double m = std::pow(2.0, 2.0 * at(lanes.spread, i, p.spread));
    out.l[i] = static_cast<float>(ll.run(cookbook(false, lo / m, ql, p.sr), hl.run(cookbook(true, h / m, qh, p.sr), in.l[i])));
    out.r[i] = static_cast<float>(lr.run(cookbook(false, lo * m, ql, p.sr), hr.run(cookbook(true, h * m, qh, p.sr), in.r[i])));
  }
  return out;
}

vlm::test::StereoPair run(const vlm::test::StereoPair& in, const FiltersParams& p, const LaneSet& lanes = {},
                          const FiltersSweep& sw = {}) {
  vlm::test::StereoPair w = in;
  filters_process(w.l.data(), w.r.data(), w.l.size(), p, lanes.view(), sw);
  return w;
}

FiltersParams params(double sr, double hpf, double lpf) {
  FiltersParams p;
  p.sr = sr;
  p.hpf = hpf;
  p.lpf = lpf;
  return p;
}

// The amplitude of the hz component of x over [from, from + len) (len a whole number of cycles).
double amplitude(const std::vector<float>& x, std::size_t from, std::size_t len, double hz, double sr) {
  double s = 0, c = 0;
  for (std::size_t i = from; i < from + len; i++) {
    const double ph = 2.0 * kPiRef * hz * static_cast<double>(i) / sr;
    s += x[i] * std::sin(ph);
    c += x[i] * std::cos(ph);
  }
  return 2.0 * std::hypot(s, c) / static_cast<double>(len);
}

std::vector<float> ramp(std::size_t n, double from, double to) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<float>(from + (to - from) * double(i) / double(n - 1));
  return v;
}

}  // namespace

// A cookbook 2-pole filter's gain at its own cutoff equals Q: 0.707 at resonance 0 and 10 (+20 dB)
// at 100 %, for a steady 1 kHz sine through a low-pass set to exactly 1000 Hz, and likewise for the
// high-pass (the other filter at its default end, 20 Hz or 20 kHz, leaves 1 kHz all but untouched).
TEST(Filters, GainAtTheCutoffIsQ) {
  const double sr = 44100;
  const std::size_t n = 44100;
  const struct {
    bool lowpass;
    double resonance, gain;
  } cases[] = {{true, 0.0, 0.707}, {true, 1.0, 10.0}, {false, 0.0, 0.707}, {false, 1.0, 10.0}};
  for (const auto& c : cases) {
    FiltersParams p = params(sr, c.lowpass ? 20.0 : 1000.0, c.lowpass ? 1000.0 : 20000.0);
    (c.lowpass ? p.lpf_res : p.hpf_res) = c.resonance;
    vlm::test::StereoPair in(n);
    in.l = in.r = vlm::test::sine(n, 1000.0, sr, 1.0);
    const auto out = run(in, p);
    // The last 0.1 s: 100 whole cycles, long after the resonance has settled.
    EXPECT_NEAR(amplitude(out.l, n - 4410, 4410, 1000.0, sr), c.gain, 1e-3 * c.gain)
        << (c.lowpass ? "low" : "high") << "-pass, resonance " << c.resonance;
    EXPECT_EQ(out.l, out.r);
  }
}

// The kernel against the reference over the choices and lanes: the static designs, every shape and
// direction, each target, the oscillator (whose phase runs while the depth lane is 0), cutoff lanes
// overriding the sweep, resonance lanes alone, and the spread, fixed and automated.
TEST(Filters, MatchesAReferenceThatRedesignsEverySample) {
  const double sr = 44100;
  const std::size_t n = 6000;
  vlm::test::StereoPair in(n);
  in.l = vlm::test::noise(n, 11);
  in.r = vlm::test::noise(n, 12);
  std::vector<float> step(n, 0.0f);
  for (std::size_t i = n / 2; i < n; i++) step[i] = 1.0f;
  struct Case {
    std::string name;
    double hpf, lpf, hpf_res, lpf_res, spread, sweep, osc_hz;
    FiltersSweep sw;
    LaneSet lanes;
  };
  using D = SweepDirection;
  using T = SweepTarget;
  using S = SweepShape;
  const Case cases[] = {
      {"defaults", 20, 20000, 0, 0, 0, 0, 0, {}, {}},
      {"static resonant, fixed spread", 200, 3000, 0.3, 0.6, 0.5, 0, 0, {}, {}},
      {"closing quad", 300, 8000, 0.2, 0.4, 0, 1, 0, {D::kClosing, T::kBoth, S::kQuad}, {}},
      {"closing log", 300, 8000, 0, 0, 0, 0.7, 0, {D::kClosing, T::kBoth, S::kLog}, {}},
      {"opening lin", 300, 4000, 0, 0.5, 0, 1, 0, {D::kOpening, T::kBoth, S::kLin}, {}},
      {"opening cubic, hpf only", 600, 4000, 0.5, 0.5, 0, 1, 0, {D::kOpening, T::kHpf, S::kCubic}, {}},
      {"closing s-curve, lpf only", 600, 4000, 0.5, 0.5, 0.25, 0.8, 0, {D::kClosing, T::kLpf, S::kSCurve}, {}},
      {"oscillator 7 Hz", 100, 6000, 0.1, 0.8, 0, 1, 7, {D::kClosing, T::kBoth, S::kQuad}, {}},
      {"oscillator under a depth lane that starts at 0", 100, 6000, 0, 0.3, 0, 0, 5, {}, {{}, {}, {}, {}, {}, step}},
      {"hpf lane overrides the sweep", 100, 6000, 0, 0, 0, 1, 0, {}, {ramp(n, 50, 2000), {}, {}, {}, {}, {}}},
      {"lpf lane, hpf sweeps", 100, 6000, 0, 0, 0, 1, 0, {D::kOpening, T::kBoth, S::kLin},
       {{}, {}, ramp(n, 9000, 300), {}, {}, {}}},
      {"resonance lanes alone", 400, 2500, 0, 0, 0, 0, 0, {}, {{}, ramp(n, 0, 1), {}, ramp(n, 1, 0), {}, {}}},
      {"spread lane, sweep on the hpf", 400, 2500, 0.4, 0.4, 0.2, 1, 0, {D::kClosing, T::kHpf, S::kQuad},
       {{}, {}, {}, {}, ramp(n, 0, 1), {}}},
      {"every lane", 400, 2500, 0, 0, 0, 0, 2, {D::kOpening, T::kBoth, S::kLog},
       {ramp(n, 20, 900), ramp(n, 1, 0), ramp(n, 20000, 1500), ramp(n, 0, 1), ramp(n, 1, 0), ramp(n, 0, 1)}},
  };
  for (const Case& c : cases) {
    FiltersParams p = params(sr, c.hpf, c.lpf);
    p.hpf_res = c.hpf_res;
    p.lpf_res = c.lpf_res;
    p.spread = c.spread;
    p.sweep = c.sweep;
    p.osc_hz = c.osc_hz;
    const auto got = run(in, p, c.lanes, c.sw);
    const auto want = reference(in, p, c.lanes, c.sw);
    for (std::size_t i = 0; i < n; i++) {
      ASSERT_NEAR(got.l[i], want.l[i], 1e-5) << c.name << ", left at " << i;
      ASSERT_NEAR(got.r[i], want.r[i], 1e-5) << c.name << ", right at " << i;
    }
  }
}

// Spread 100 % multiplies and divides by 4: the right low-pass at 16 kHz would be 64 kHz and is held
// to 0.499 x 44.1 kHz = 22005.9 Hz, the left high-pass at 20 Hz would be 5 Hz and is held to 20 Hz.
TEST(Filters, SpreadIsHeldToTheCutoffRange) {
  const double sr = 44100;
  const std::size_t n = 3000;
  FiltersParams p = params(sr, 20, 16000);
  p.spread = 1.0;
  vlm::test::StereoPair in(n);
  in.l = vlm::test::noise(n, 3);
  in.r = vlm::test::noise(n, 4);
  const auto got = run(in, p);
  const Coeffs left_h = cookbook(true, 20.0, 0.707, sr), left_l = cookbook(false, 4000.0, 0.707, sr);
  const Coeffs right_h = cookbook(true, 80.0, 0.707, sr), right_l = cookbook(false, 22005.9, 0.707, sr);
  Df1 a, b, c, d;
  for (std::size_t i = 0; i < n; i++) {
    ASSERT_NEAR(got.l[i], b.run(left_l, a.run(left_h, in.l[i])), 1e-6) << i;
    ASSERT_NEAR(got.r[i], d.run(right_l, c.run(right_h, in.r[i])), 1e-6) << i;
  }
}

// Closing, Quad, no oscillator, depth 100 %: the wire's last samples (the finished output's start)
// hear the high-pass four octaves above and the low-pass three octaves below the set cutoffs, its
// first samples (the output's end) the set cutoffs. A 4 kHz sine through HPF 500 Hz / LPF 16 kHz is
// compared with static runs at 500 / 16000 Hz and at 8000 / 2000 Hz.
TEST(Filters, OneShotClosingQuadSpansFourOctavesUpAndThreeDown) {
  const double sr = 44100;
  const std::size_t n = 441000;
  const std::size_t window = 441;  // 40 cycles of 4 kHz
  vlm::test::StereoPair in(n);
  in.l = in.r = vlm::test::sine(n, 4000.0, sr, 0.5);
  FiltersParams swept = params(sr, 500, 16000);
  swept.sweep = 1.0;
  const auto out = run(in, swept);
  const auto open = run(in, params(sr, 500, 16000));
  const auto closed = run(in, params(sr, 8000, 2000));
  const double at_end = amplitude(out.l, n - window, window, 4000, sr);
  const double at_start = amplitude(out.l, window, window, 4000, sr);
  const double closed_amp = amplitude(closed.l, n - window, window, 4000, sr);
  const double open_amp = amplitude(open.l, window, window, 4000, sr);
  EXPECT_LT(closed_amp, 0.1 * open_amp);  // the probe tells the two settings apart
  EXPECT_NEAR(at_end, closed_amp, 0.03 * closed_amp);
  EXPECT_NEAR(at_start, open_amp, 0.01 * open_amp);
}
