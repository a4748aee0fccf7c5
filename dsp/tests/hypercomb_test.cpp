// The HyperComb kernel: the layer's own values (the impulse through the three paths, the shift's
// line and image, the loop gain's limit, the all-pass chain crossfade, the sample-and-hold draws),
// and the streamed kernel against a whole-wire reference written straight from the algorithm
// (every input copied, the LFO and both paths as whole arrays, the analytic signal block by block)
// over several blocks of the analytic filter with every feature on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/hypercomb/hypercomb.h"
#include "vlm/stage/fft.h"
#include "test_signals.h"

namespace d = vlm::dsp;
using Wire = vlm::test::StereoPair;

namespace {

constexpr double kSr = 44100.0;

// Quiet settings: 5 ms delays, no dispersion, no shift, no feedback, no LFO, no spread, mix 100 %.
d::HypercombParams plain() {
  d::HypercombParams p;
  p.sr = kSr;
  p.flange_ms = 5;
  p.shift_delay_ms = 5;
  p.shift_hz = 0;
  p.dispersion = 0;
  p.disp_freq = 800;
  p.resonance = 0;
  p.feedback = 0;
  p.lfo_rate = 1;
  p.depth_a = p.depth_b = 0;
  p.lfo_phase = 0;
  p.spread_a = p.spread_b = 0;
  p.cross_fb = 0;
  p.mix = 1;
  return p;
}

Wire run(Wire w, const d::HypercombParams& p, const d::HypercombLanes& lanes = {},
         d::HypercombShape shape = d::HypercombShape::kSine, uint32_t seed = 1) {
  EXPECT_EQ(d::hypercomb_process(w.l.data(), w.r.data(), w.l.size(), p, lanes, shape, seed), d::HypercombStatus::kOk);
  return w;
}

double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); i++) m = std::fmax(m, std::fabs(double(a[i]) - double(b[i])));
  return m;
}

// The amplitude of the hz component of x over [from, to) (a whole number of its cycles apart).
double amplitude(const std::vector<float>& x, double hz, std::size_t from, std::size_t to) {
  double c = 0.0, s = 0.0;
  for (std::size_t i = from; i < to; i++) {
    c += x[i] * std::cos(d::kTwoPi * hz * double(i) / kSr);
    s += x[i] * std::sin(d::kTwoPi * hz * double(i) / kSr);
  }
  return 2.0 * std::hypot(c, s) / double(to - from);
}

// ---- The reference: the algorithm over whole arrays -------------------------------------------

struct RefLanes {
  std::vector<float> flange, shift_delay, shift, disp, disp_freq, res, fb, rate, amt_a, amt_b, phase, spread_a,
      spread_b, cross, mix;
};

double at(const std::vector<float>& lane, std::size_t i, double fallback) { return lane.empty() ? fallback : lane[i]; }

double read0(const std::vector<double>& a, long i) { return i < 0 ? 0.0 : a[std::size_t(i)]; }

void analytic(const std::vector<double>& x, double sr, double lo, double hi, std::vector<double>& re_out,
              std::vector<double>& im_out) {
  const std::size_t L = 8191, K = 4095, M = 32768, B = M - L + 1;
  d::Fft fft;
  ASSERT_TRUE(fft.init(M));
  std::vector<double> re(M, 0.0), im(M, 0.0);
  for (std::size_t k = 0; k <= M / 2; k++) {
    const double f = double(k) * sr / double(M);
    if (f >= lo && f <= hi) re[k] = (k == 0 || k == M / 2) ? 1.0 : 2.0;
  }
  if (hi < sr / 2) re[M / 2] = 0.0;
  fft.inverse(re.data(), im.data());
  std::vector<double> hr(M, 0.0), hi_(M, 0.0);
  for (long m = -long(K); m <= long(K); m++) {
    const double w = 0.42 + 0.5 * std::cos(d::kPi * m / K) + 0.08 * std::cos(2 * d::kPi * m / K);
    const std::size_t idx = std::size_t((m + long(M)) % long(M));
    hr[std::size_t(m + long(K))] = re[idx] / M * w;
    hi_[std::size_t(m + long(K))] = im[idx] / M * w;
  }
  fft.forward(hr.data(), hi_.data());
  const std::size_t n = x.size();
  re_out.assign(n, 0.0);
  im_out.assign(n, 0.0);
  for (std::size_t o = 0; o < n; o += B) {
    std::vector<double> br(M, 0.0), bi(M, 0.0);
    for (std::size_t t = 0; t < M; t++) {
      const long pos = long(o) - long(K) + long(t);
      if (pos >= 0 && pos < long(n)) br[t] = x[std::size_t(pos)];
    }
    fft.forward(br.data(), bi.data());
    for (std::size_t k = 0; k < M; k++) {
      const double a = br[k] * hr[k] - bi[k] * hi_[k], b = br[k] * hi_[k] + bi[k] * hr[k];
      br[k] = a;
      bi[k] = b;
    }
    fft.inverse(br.data(), bi.data());
    for (std::size_t j = 0; j < B && o + j < n; j++) {
      re_out[o + j] = br[L - 1 + j] / M;
      im_out[o + j] = bi[L - 1 + j] / M;
    }
  }
}

double shape_of(d::HypercombShape s, double p) {
  switch (s) {
    case d::HypercombShape::kTriangle: return 1 - 4 * std::fabs(p - std::floor(p + 0.5));
    case d::HypercombShape::kSaw: return 2 * p - 1;
    case d::HypercombShape::kSawDown: return 1 - 2 * p;
    case d::HypercombShape::kSquare: return p < 0.5 ? 1 : -1;
    default: return std::sin(2 * d::kPi * p);
  }
}

Wire reference(const Wire& in, const d::HypercombParams& p, const RefLanes& ln, d::HypercombShape shape,
               uint32_t seed) {
  const std::size_t n = in.l.size();
  const double sr = p.sr;
  const std::vector<float>* src[2] = {&in.l, &in.r};
  // LFO streams.
  std::vector<double> lfo_a[2] = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  std::vector<double> lfo_b[2] = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  if (p.depth_a > 0 || p.depth_b > 0 || !ln.amt_a.empty() || !ln.amt_b.empty()) {
    d::Prng rng(seed);
    double hold[2] = {rng.bipolar(), rng.bipolar()};
    double prev[2] = {0, 0};
    double ph = 0;
    for (std::size_t i = 0; i < n; i++) {
      ph += std::max(0.0, at(ln.rate, i, p.lfo_rate)) / sr;
      const double phases[2] = {ph, ph + at(ln.phase, i, p.lfo_phase)};
      for (int c = 0; c < 2; c++) {
        const double pc = d::pos_mod(phases[c], 1.0);
        double v;
        if (shape == d::HypercombShape::kRandom) {
          if (pc < prev[c]) hold[c] = rng.bipolar();
          v = hold[c];
        } else {
          v = shape_of(shape, pc);
        }
        prev[c] = pc;
        lfo_a[c][i] = v * at(ln.amt_a, i, p.depth_a);
        lfo_b[c][i] = v * at(ln.amt_b, i, p.depth_b);
      }
    }
  }
  // Comb paths.
  auto comb = [&](const std::vector<float>& base_lane, double base_static, const std::vector<float>& spread_lane,
                  double spread_static, const std::vector<float>& gain_lane, double gain_static,
                  std::vector<double>* lfo, std::vector<double>* out) {
    out[0].assign(n, 0.0);
    out[1].assign(n, 0.0);
    for (std::size_t i = 0; i < n; i++) {
      const double g = std::min(0.98, at(gain_lane, i, gain_static));
      const double base = at(base_lane, i, base_static), sp = at(spread_lane, i, spread_static);
      const double ms[2] = {std::max(0.1, base - sp / 2 + lfo[0][i]), std::max(0.1, base + sp / 2 + lfo[1][i])};
      double s[2], f[2];
      for (int c = 0; c < 2; c++) {
        const double D = std::min(double(std::max<long>(long(i), 1)), std::max(1.0, ms[c] * sr / 1000));
        const long d0 = long(std::floor(D));
        const double fr = D - d0;
        const long a = long(i) - d0, b = a - 1;
        s[c] = (a < 0 ? 0.0 : (*src[c])[a]) * (1 - fr) + (b < 0 ? 0.0 : (*src[c])[b]) * fr;
        f[c] = read0(out[c], a) * (1 - fr) + read0(out[c], b) * fr;
      }
      const double x = std::min(0.5, at(ln.cross, i, p.cross_fb));
      out[0][i] = s[0] + g * (f[0] * (1 - x) + f[1] * x);
      out[1][i] = s[1] + g * (f[1] * (1 - x) + f[0] * x);
    }
  };
  std::vector<double> A[2], Bp[2];
  comb(ln.flange, p.flange_ms, ln.spread_a, p.spread_a, ln.res, p.resonance, lfo_a, A);
  comb(ln.shift_delay, p.shift_delay_ms, ln.spread_b, p.spread_b, ln.fb, p.feedback, lfo_b, Bp);
  // Dispersion.
  auto coeff = [&](double centre, int s, int len) {
    const double t = len > 1 ? double(s) / (len - 1) : 0.5;
    const double fc = std::min(centre * std::pow(4.0, t - 0.5), 0.49 * sr);
    const double w = std::tan(d::kPi * fc / sr);
    return (w - 1) / (w + 1);
  };
  for (int c = 0; c < 2; c++) {
    std::vector<double>& x = Bp[c];
    if (ln.disp.empty() && ln.disp_freq.empty()) {
      const int len = int(p.dispersion);
      for (int s = 0; s < len; s++) {
        const double a = coeff(p.disp_freq, s, len);
        double x1 = 0, y1 = 0;
        for (std::size_t i = 0; i < n; i++) {
          const double y = a * x[i] + x1 - a * y1;
          x1 = x[i];
          y1 = y;
          x[i] = y;
        }
      }
    } else {
      double mn = p.dispersion, mx = p.dispersion;
      if (!ln.disp.empty()) {
        mn = mx = ln.disp[0];
        for (float v : ln.disp) mn = std::min(mn, double(v)), mx = std::max(mx, double(v));
      }
      const int lo_len = std::max(0, int(std::floor(mn))), hi_len = std::min(12, int(std::ceil(mx)));
      std::vector<std::vector<double>> taps(13, std::vector<double>(n, 0.0));
      for (int len = lo_len; len <= hi_len; len++) {
        std::vector<double> a(len), x1(len, 0.0), y1(len, 0.0);
        for (std::size_t i = 0; i < n; i++) {
          if (i % 32 == 0) {
            for (int s = 0; s < len; s++) a[s] = coeff(at(ln.disp_freq, i, p.disp_freq), s, len);
          }
          double v = x[i];
          for (int s = 0; s < len; s++) {
            const double y = a[s] * v + x1[s] - a[s] * y1[s];
            x1[s] = v;
            y1[s] = y;
            v = y;
          }
          taps[len][i] = v;
        }
      }
      for (std::size_t i = 0; i < n; i++) {
        const double si = at(ln.disp, i, p.dispersion);
        const int lo = std::min(std::max(int(std::floor(si)), lo_len), hi_len);
        const int hi = std::min(lo + 1, hi_len);
        const double fr = si - lo;
        x[i] = (hi == lo || fr <= 0) ? taps[lo][i] : taps[lo][i] * (1 - fr) + taps[hi][i] * fr;
      }
    }
  }
  // Frequency shift.
  const bool automated = !ln.shift.empty();
  if (automated || std::fabs(p.shift_hz) >= 0.5) {
    const double nyq = sr / 2;
    for (int c = 0; c < 2; c++) {
      std::vector<double> re, im;
      if (automated) {
        analytic(Bp[c], sr, 0, nyq, re, im);
      } else {
        analytic(Bp[c], sr, std::max(0.0, -p.shift_hz), std::min(nyq, nyq - p.shift_hz), re, im);
      }
      double ph = 0;
      for (std::size_t i = 0; i < n; i++) {
        if (automated) {
          Bp[c][i] = re[i] * std::cos(ph) - im[i] * std::sin(ph);
          ph += 2 * d::kPi * ln.shift[i] / sr;
          while (ph > d::kPi) ph -= 2 * d::kPi;
          while (ph < -d::kPi) ph += 2 * d::kPi;
        } else {
          const double w = 2 * d::kPi * p.shift_hz / sr;
          Bp[c][i] = re[i] * std::cos(w * i) - im[i] * std::sin(w * i);
        }
      }
    }
  }
  Wire out(n);
  std::vector<float>* dst[2] = {&out.l, &out.r};
  for (int c = 0; c < 2; c++) {
    for (std::size_t i = 0; i < n; i++) {
      const double mix = at(ln.mix, i, p.mix), x = (*src[c])[i];
      (*dst[c])[i] = float((x + A[c][i] + Bp[c][i]) / 3 * mix + x * (1 - mix));
    }
  }
  return out;
}

// A lane gliding from `from` to `to` and back over the wire.
std::vector<float> swing(std::size_t n, double from, double to, double cycles) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) {
    v[i] = float(from + (to - from) * (0.5 - 0.5 * std::cos(d::kTwoPi * cycles * double(i) / double(n))));
  }
  return v;
}

d::HypercombLanes kernel_lanes(const RefLanes& r) {
  auto ptr = [](const std::vector<float>& v) { return v.empty() ? nullptr : v.data(); };
  d::HypercombLanes l;
  l.flange_ms = ptr(r.flange);
  l.shift_delay_ms = ptr(r.shift_delay);
  l.shift_hz = ptr(r.shift);
  l.dispersion = ptr(r.disp);
  l.disp_freq = ptr(r.disp_freq);
  l.resonance = ptr(r.res);
  l.feedback = ptr(r.fb);
  l.lfo_rate = ptr(r.rate);
  l.depth_a = ptr(r.amt_a);
  l.depth_b = ptr(r.amt_b);
  l.lfo_phase = ptr(r.phase);
  l.spread_a = ptr(r.spread_a);
  l.spread_b = ptr(r.spread_b);
  l.cross_fb = ptr(r.cross);
  l.mix = ptr(r.mix);
  return l;
}

d::HypercombParams busy() {
  d::HypercombParams p = plain();
  p.flange_ms = 7.3;
  p.shift_delay_ms = 11.1;
  p.shift_hz = 137;
  p.dispersion = 6;
  p.disp_freq = 1500;
  p.resonance = 0.9;
  p.feedback = 0.85;
  p.lfo_rate = 3.7;
  p.depth_a = 4;
  p.depth_b = 6.5;
  p.lfo_phase = 0.25;
  p.spread_a = 3;
  p.spread_b = 9;
  p.cross_fb = 0.3;
  p.mix = 0.8;
  return p;
}

}  // namespace

// Impulse at 1000, delays 5 ms (220.5 samples): the dry 1/3 at 1000, and each path's delayed copy
// split 0.5 + 0.5 over 1220 and 1221, (0 + 0.5 + 0.5) / 3; nothing anywhere else.
TEST(Hypercomb, ImpulseThroughThreePaths) {
  Wire w(3000);
  w.l[1000] = w.r[1000] = 1.0f;
  const Wire out = run(w, plain());
  const float third = float(1.0 / 3.0);
  for (const auto* ch : {&out.l, &out.r}) {
    for (std::size_t i = 0; i < ch->size(); i++) {
      const bool lit = i == 1000 || i == 1220 || i == 1221;
      EXPECT_EQ((*ch)[i], lit ? third : 0.0f) << i;
    }
  }
}

// +100 Hz on a 1 kHz sine: path B alone carries 1100 Hz at a third of the input, the 900 Hz image
// is at least 40 dB lower; the dry and path A keep 1000 Hz at two thirds. -100 Hz mirrors it.
TEST(Hypercomb, ShiftGivesOneSideband) {
  const std::size_t n = 44100;
  for (const double shift : {100.0, -100.0}) {
    Wire w(n);
    w.l = w.r = vlm::test::sine(n, 1000, kSr, 0.5);
    d::HypercombParams p = plain();
    p.shift_hz = shift;
    const Wire out = run(w, p);
    const double line = amplitude(out.l, 1000 + shift, 4410, 4410 + 22050);
    const double image = amplitude(out.l, 1000 - shift, 4410, 4410 + 22050);
    const double dry = amplitude(out.l, 1000, 4410, 4410 + 22050);
    EXPECT_NEAR(line, 0.5 / 3, 2e-3) << shift;
    EXPECT_LT(20 * std::log10(image / line), -40.0) << shift;
    EXPECT_NEAR(dry, 2 * 0.5 / 3, 2e-3) << shift;
    EXPECT_LT(max_abs_diff(out.l, out.r), 1e-6);
  }
}

// Mix 0 leaves the wire as it was, bit for bit, with everything else on; so does a shift of
// +-0.4 Hz against no shift at all.
TEST(Hypercomb, MixZeroAndTinyShiftsChangeNothing) {
  Wire w(30000);
  w.l = vlm::test::noise(30000, 3);
  w.r = vlm::test::noise(30000, 4);
  d::HypercombParams p = busy();
  p.mix = 0;
  const Wire same = run(w, p, {}, d::HypercombShape::kRandom);
  EXPECT_EQ(same.l, w.l);
  EXPECT_EQ(same.r, w.r);

  d::HypercombParams q = busy();
  q.shift_hz = 0;
  const Wire none = run(w, q);
  for (const double tiny : {0.4, -0.4}) {
    q.shift_hz = tiny;
    const Wire out = run(w, q);
    EXPECT_EQ(out.l, none.l) << tiny;
    EXPECT_EQ(out.r, none.r) << tiny;
  }
}

// Sample 0 of each path is 0: an impulse at 0 gives only the dry third there, whatever the delays.
TEST(Hypercomb, PathsStartSilent) {
  Wire w = vlm::test::stereo_impulse(200);
  d::HypercombParams p = plain();
  p.flange_ms = 0.1;
  p.shift_delay_ms = 0.1;
  p.resonance = p.feedback = 0.9;
  const Wire out = run(w, p);
  EXPECT_EQ(out.l[0], float(1.0 / 3.0));
  EXPECT_EQ(out.r[0], float(1.0 / 3.0));
}

// Resonance or feedback at 99 % loops at 0.98: with a whole-sample delay (10 ms = 441 samples)
// each echo of the impulse is 0.98 of the one before.
TEST(Hypercomb, LoopGainStopsAt098) {
  for (const bool path_a : {true, false}) {
    Wire w = vlm::test::stereo_impulse(441 * 6 + 1);
    d::HypercombParams p = plain();
    p.flange_ms = p.shift_delay_ms = 10;
    (path_a ? p.resonance : p.feedback) = 0.99;
    const Wire out = run(w, p);
    for (int k = 2; k <= 6; k++) {
      // The looping path's echo; the other path contributes only its single copy at 441.
      EXPECT_NEAR(out.l[441 * k] / out.l[441 * (k - 1)], k == 2 ? 0.98 / 2 : 0.98, 1e-6) << path_a << " " << k;
    }
  }
}

// Dispersion automated between 3.0 and 3.5 runs the chains of 3 and 4 stages: the output is the
// 3-stage result blended with up to half of the 4-stage one, each as the static chain gives it.
TEST(Hypercomb, AutomatedDispersionBlendsNeighbouringChains) {
  const std::size_t n = 20000;
  Wire w(n);
  w.l = vlm::test::noise(n, 5);
  w.r = vlm::test::noise(n, 6);
  d::HypercombParams p = plain();
  p.disp_freq = 600;
  p.dispersion = 3;
  const Wire three = run(w, p);
  p.dispersion = 4;
  const Wire four = run(w, p);
  const std::vector<float> lane = swing(n, 3.0, 3.5, 2);
  d::HypercombLanes lanes;
  lanes.dispersion = lane.data();
  const Wire blend = run(w, p, lanes);
  double worst = 0.0;
  for (std::size_t i = 0; i < n; i++) {
    const double fr = double(lane[i]) - 3.0;
    worst = std::fmax(worst, std::fabs(blend.l[i] - (three.l[i] * (1 - fr) + four.l[i] * fr)));
  }
  EXPECT_LT(worst, 1e-6);
  EXPECT_GT(max_abs_diff(three.l, four.l), 1e-3);
}

// Sample-and-hold draws each channel's own values, so with the stereo phase at 0 a mono input still
// comes out different left and right; the seed fixes the draws.
TEST(Hypercomb, SampleAndHoldPerChannel) {
  const std::size_t n = 20000;
  Wire w(n);
  w.l = w.r = vlm::test::noise(n, 7);
  d::HypercombParams p = plain();
  p.depth_a = 5;
  p.lfo_rate = 20;
  const Wire a = run(w, p, {}, d::HypercombShape::kRandom, 9);
  const Wire b = run(w, p, {}, d::HypercombShape::kRandom, 9);
  const Wire c = run(w, p, {}, d::HypercombShape::kRandom, 10);
  EXPECT_GT(max_abs_diff(a.l, a.r), 1e-3);
  EXPECT_EQ(a.l, b.l);
  EXPECT_GT(max_abs_diff(a.l, c.l), 1e-3);
  // A periodic shape with phase 0 moves both channels alike.
  const Wire sine = run(w, p, {}, d::HypercombShape::kSine, 9);
  EXPECT_EQ(sine.l, sine.r);
}

TEST(Hypercomb, ShapesOverOneCycle) {
  const struct {
    d::HypercombShape s;
    double p, want;
  } cases[] = {
      {d::HypercombShape::kSine, 0.25, 1},    {d::HypercombShape::kTriangle, 0, 1},
      {d::HypercombShape::kTriangle, 0.5, -1}, {d::HypercombShape::kTriangle, 0.25, 0},
      {d::HypercombShape::kSaw, 0, -1},        {d::HypercombShape::kSaw, 0.75, 0.5},
      {d::HypercombShape::kSawDown, 0.75, -0.5}, {d::HypercombShape::kSquare, 0.49, 1},
      {d::HypercombShape::kSquare, 0.5, -1},
  };
  for (const auto& c : cases) EXPECT_NEAR(d::hypercomb_shape_value(c.s, c.p), c.want, 1e-12) << int(c.s) << " " << c.p;
  EXPECT_NEAR(d::hypercomb_stage_hz(800, 0, 4), 400, 1e-9);
  EXPECT_NEAR(d::hypercomb_stage_hz(800, 3, 4), 1600, 1e-9);
  EXPECT_NEAR(d::hypercomb_stage_hz(800, 0, 1), 800, 1e-9);
}

// The streamed kernel against the whole-wire reference over 70000 samples (three blocks of the
// analytic filter, boundaries at 24578 and 49156), every feature on: static, and with every lane
// swinging, for each LFO shape.
TEST(Hypercomb, StreamedMatchesWholeWireReference) {
  const std::size_t n = 70000;
  Wire w(n);
  w.l = vlm::test::noise(n, 11);
  w.r = vlm::test::noise(n, 12);
  RefLanes none;
  RefLanes all;
  all.flange = swing(n, 0.1, 30, 1.5);
  all.shift_delay = swing(n, 30, 0.1, 2.5);
  all.shift = swing(n, -500, 500, 1.3);
  all.disp = swing(n, 1.2, 9.7, 2);
  all.disp_freq = swing(n, 100, 5000, 3);
  all.res = swing(n, 0, 0.98, 1);
  all.fb = swing(n, 0.98, 0.2, 2);
  all.rate = swing(n, 0.1, 10, 2);
  all.amt_a = swing(n, 0, 15, 1);
  all.amt_b = swing(n, 15, 0, 1.5);
  all.phase = swing(n, 0, 0.5, 2);
  all.spread_a = swing(n, 0, 15, 3);
  all.spread_b = swing(n, 15, 0, 2);
  all.cross = swing(n, 0, 0.5, 1);
  all.mix = swing(n, 0.2, 1, 2);
  const d::HypercombShape shapes[] = {d::HypercombShape::kSine, d::HypercombShape::kTriangle,
                                      d::HypercombShape::kSaw, d::HypercombShape::kSawDown,
                                      d::HypercombShape::kSquare, d::HypercombShape::kRandom};
  for (const RefLanes* lanes : {&none, &all}) {
    for (const auto shape : shapes) {
      d::HypercombParams p = busy();
      if (shape == d::HypercombShape::kSquare) p.shift_hz = -260;  // the band limit at the bottom
      const Wire want = reference(w, p, *lanes, shape, 77);
      const Wire got = run(w, p, kernel_lanes(*lanes), shape, 77);
      EXPECT_LT(max_abs_diff(got.l, want.l), 2e-5) << (lanes == &all) << " " << int(shape);
      EXPECT_LT(max_abs_diff(got.r, want.r), 2e-5) << (lanes == &all) << " " << int(shape);
      EXPECT_GT(max_abs_diff(got.l, w.l), 0.01);
    }
  }
}
