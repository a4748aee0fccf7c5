// The ring-modulator kernel: the band-limited carriers against a brute-force smoothing of the naive
// waves and within -1..1, the triangle's corners, the stereo offset, the LFO's sweep and floor, the
// dry copy at mix 0, and the whole layer against a reference written straight from its definition
// under swept lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "vlm/ringmod/ringmod.h"
#include "test_signals.h"

using namespace vlm::dsp;

namespace {

constexpr RingShape kShapes[] = {RingShape::kSine, RingShape::kSquare, RingShape::kSaw, RingShape::kTriangle};

RingmodParams params(double sr, double freq, double mix = 1.0) {
  RingmodParams p;
  p.sr = sr;
  p.freq = freq;
  p.lfo_rate = 0.0;
  p.lfo_depth = 0.0;
  p.stereo = 1.0;
  p.mix = mix;
  return p;
}

vlm::test::StereoPair dc(std::size_t n, float level = 1.0f) {
  vlm::test::StereoPair w(n);
  std::fill(w.l.begin(), w.l.end(), level);
  std::fill(w.r.begin(), w.r.end(), level);
  return w;
}

vlm::test::StereoPair noise_pair(std::size_t n) {
  vlm::test::StereoPair w(n);
  w.l = vlm::test::noise(n, 11);
  w.r = vlm::test::noise(n, 12);
  return w;
}

// The naive wave at phase t (cycles, any real number), its jumps and corners unsmoothed.
double naive_wave(RingShape shape, double t) {
  t -= std::floor(t);
  switch (shape) {
    case RingShape::kSquare: return t < 0.5 ? 1.0 : -1.0;
    case RingShape::kSaw: return 2.0 * t - 1.0;
    case RingShape::kTriangle: return t < 0.5 ? -1.0 + 4.0 * t : 3.0 - 4.0 * t;
    default: return std::sin(2.0 * kPi * t);
  }
}

// The naive wave smoothed by a unit-area triangle one sample wide on each side (dt in cycles): what
// the two-sample polyBLEP and polyBLAMP corrections stand for, here by brute-force midpoint
// integration.
double smoothed_wave(RingShape shape, double t, double dt) {
  constexpr int kSteps = 40000;
  const double h = 2.0 * dt / kSteps;
  double sum = 0.0;
  for (int k = 0; k < kSteps; k++) {
    const double s = -dt + (k + 0.5) * h;
    sum += naive_wave(shape, t - s) * (1.0 - std::fabs(s) / dt) / dt * h;
  }
  return sum;
}

}  // namespace

// The corrected square, saw and triangle are the naive waves smoothed over one sample on each side of
// every jump and corner, at any phase, for a slow and a fast carrier.
TEST(RingCarrier, MatchesTheNaiveWaveSmoothedByBruteForce) {
  for (RingShape shape : {RingShape::kSquare, RingShape::kSaw, RingShape::kTriangle}) {
    for (double dt : {200.0 / 44100.0, 3000.0 / 44100.0, 0.3}) {
      for (double t : {0.0, 0.25 * dt, 0.5 * dt, 0.999 * dt, 0.2, 0.5 - 0.6 * dt, 0.5, 0.5 + 0.3 * dt, 0.8,
                       1.0 - 0.7 * dt, 1.0 - 0.01 * dt}) {
        const double got = ring_carrier(shape, 2.0 * kPi * t, dt);
        EXPECT_NEAR(got, smoothed_wave(shape, t, dt), 2e-4)
            << "shape " << static_cast<int>(shape) << " dt " << dt << " t " << t;
      }
    }
  }
}

// The triangle at 200 Hz and 44.1 kHz: the trough sample (phase 0) is -1 + 8 dt / 6 and the sample
// nearest the peak (110, a quarter sample before it) 1 - 4 (dt / 4) - 8 dt (3/4)^3 / 6. The jump
// corrections it once took instead put these at 0 and 1.558, a spike every cycle.
TEST(RingCarrier, TriangleCornersAreRoundedWithoutSpikes) {
  const double dt = 200.0 / 44100.0;
  EXPECT_NEAR(ring_carrier(RingShape::kTriangle, 0.0, dt), -1.0 + 8.0 * dt / 6.0, 1e-12);
  EXPECT_NEAR(ring_carrier(RingShape::kTriangle, 2.0 * kPi * 110.0 * dt, dt),
              1.0 - dt - 8.0 * dt * 0.421875 / 6.0, 1e-12);
  EXPECT_NEAR(ring_carrier(RingShape::kTriangle, 2.0 * kPi * 110.0 * dt, dt), 0.992914, 1e-6);
  EXPECT_NEAR(ring_carrier(RingShape::kTriangle, 0.0, dt), -0.993953, 1e-6);
}

// Every shape stays within -1..1 at every sample of a carrier swept from the LFO's floor to twice the
// highest carrier, as the kernel accumulates the phase.
TEST(RingCarrier, EveryShapeStaysWithinUnitOverAFrequencySweep) {
  const double sr = 44100.0;
  for (RingShape shape : kShapes) {
    double theta = 0.0, peak = 0.0;
    const std::size_t n = 4 * 44100;
    for (std::size_t i = 0; i < n; i++) {
      const double f = 0.5 * std::pow(8000.0, double(i) / double(n));
      const double dt = f / sr;
      peak = std::max(peak, std::fabs(ring_carrier(shape, theta, dt)));
      theta += 2.0 * kPi * dt;
      if (theta >= 2.0 * kPi) theta -= 2.0 * kPi;
    }
    EXPECT_LE(peak, 1.0 + 1e-12) << static_cast<int>(shape);
    EXPECT_GT(peak, 0.99) << static_cast<int>(shape);
  }
}

// Stereo 100 % puts the right carrier half a cycle ahead: with a sine on a DC input the right
// channel is the left one negated.
TEST(Ringmod, FullStereoWidthIsAntiphase) {
  auto w = dc(8000);
  ringmod_process(w.l.data(), w.r.data(), w.l.size(), params(44100, 200), RingmodLanes{}, RingShape::kSine);
  double peak = 0.0;
  for (std::size_t i = 0; i < w.l.size(); i++) {
    ASSERT_NEAR(w.r[i], -w.l[i], 1e-6) << i;
    peak = std::max(peak, std::fabs(double(w.l[i])));
  }
  EXPECT_GT(peak, 0.9);
}

// Depth 100 % at 200 Hz swings the carrier over an octave each way: the frequency read from the
// spacing of the output's zero crossings (DC in, sine carrier) spans 100 to 400 Hz and no more.
TEST(Ringmod, FullLfoDepthSweepsOneOctaveEachWay) {
  const double sr = 44100.0;
  auto w = dc(static_cast<std::size_t>(2.2 * sr));
  RingmodParams p = params(sr, 200);
  p.lfo_rate = 0.5;
  p.lfo_depth = 1.0;
  ringmod_process(w.l.data(), w.r.data(), w.l.size(), p, RingmodLanes{}, RingShape::kSine);
  double last = -1.0, lo = 1e9, hi = 0.0;
  for (std::size_t i = static_cast<std::size_t>(0.05 * sr); i + 1 < w.l.size(); i++) {
    if ((w.l[i] < 0.0f) != (w.l[i + 1] < 0.0f)) {
      const double at = double(i) + w.l[i] / (double(w.l[i]) - double(w.l[i + 1]));
      if (last >= 0.0) {
        const double f = sr / (2.0 * (at - last));
        lo = std::min(lo, f);
        hi = std::max(hi, f);
      }
      last = at;
    }
  }
  EXPECT_GE(lo, 98.0);
  EXPECT_LE(lo, 102.0);
  EXPECT_GE(hi, 395.0);
  EXPECT_LE(hi, 404.0);
}

// A 0.1 Hz setting runs at the 0.5 Hz floor, a tremolo that reverses polarity: noise comes out as
// itself around 0.5 s (carrier +1) and negated around 1.5 s (carrier -1).
TEST(Ringmod, SlowCarrierIsHeldAtTheFloorAndReversesPolarity) {
  const double sr = 44100.0;
  auto w = noise_pair(static_cast<std::size_t>(2 * sr));
  const auto dry = w.l;
  RingmodParams p = params(sr, 0.1);
  p.stereo = 0.0;
  ringmod_process(w.l.data(), w.r.data(), w.l.size(), p, RingmodLanes{}, RingShape::kSine);
  const auto ratio = [&](double at) {
    double num = 0.0, den = 0.0;
    for (std::size_t i = static_cast<std::size_t>((at - 0.02) * sr); i < static_cast<std::size_t>((at + 0.02) * sr); i++) {
      num += double(w.l[i]) * dry[i];
      den += double(dry[i]) * dry[i];
    }
    return num / den;
  };
  EXPECT_NEAR(ratio(0.5), 1.0, 0.01);
  EXPECT_NEAR(ratio(1.5), -1.0, 0.01);
  EXPECT_NEAR(ratio(1.0), 0.0, 0.05);
}

// Mix 0, static or as a lane of zeros, hands back the wire bit for bit.
TEST(Ringmod, MixZeroIsABitExactCopy) {
  const std::size_t n = 5000;
  std::vector<float> zeros(n, 0.0f);
  for (bool lane : {false, true}) {
    for (RingShape shape : kShapes) {
      auto w = noise_pair(n);
      const auto before = w;
      RingmodLanes lanes;
      if (lane) lanes.mix = zeros.data();
      RingmodParams p = params(48000, 440, lane ? 1.0 : 0.0);
      p.lfo_rate = 3.0;
      p.lfo_depth = 0.7;
      ringmod_process(w.l.data(), w.r.data(), n, p, lanes, shape);
      EXPECT_EQ(std::memcmp(w.l.data(), before.l.data(), n * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(w.r.data(), before.r.data(), n * sizeof(float)), 0);
    }
  }
}

// The rate lane drives the LFO even while the static rate is 0 (sync off), as a static rate of the
// same value would; with depth 0 it changes nothing. A flat stereo lane is the static width.
TEST(Ringmod, LanesStandForTheirStaticValues) {
  const std::size_t n = 20000;
  const auto run = [&](const RingmodParams& p, const RingmodLanes& lanes) {
    auto w = noise_pair(n);
    ringmod_process(w.l.data(), w.r.data(), n, p, lanes, RingShape::kSaw);
    return w;
  };
  std::vector<float> rate(n, 4.0f), width(n, 0.25f);
  RingmodParams deep = params(44100, 300);
  deep.lfo_depth = 1.0;
  RingmodLanes rate_lane;
  rate_lane.lfo_rate = rate.data();
  RingmodParams deep_static = deep;
  deep_static.lfo_rate = 4.0;
  const auto by_lane = run(deep, rate_lane);
  EXPECT_EQ(by_lane.l, run(deep_static, RingmodLanes{}).l);
  EXPECT_NE(by_lane.l, run(deep, RingmodLanes{}).l);
  RingmodParams flat = params(44100, 300);
  EXPECT_EQ(run(flat, rate_lane).l, run(flat, RingmodLanes{}).l);
  RingmodLanes width_lane;
  width_lane.stereo = width.data();
  RingmodParams quarter = flat;
  quarter.stereo = 0.25;
  EXPECT_EQ(run(flat, width_lane).r, run(quarter, RingmodLanes{}).r);
}

namespace {

struct Reference {
  double sr, freq, lfo_rate, depth, stereo, mix;
  RingShape shape;
  std::vector<float> freq_lane, rate_lane, stereo_lane, mix_lane;  // empty: not automated
};

double blamp_ref(double x) {
  const double a = 1.0 - std::fabs(x);
  return a > 0.0 ? a * a * a / 6.0 : 0.0;
}

double blep_ref(double t, double dt) {
  if (t < dt) return 2.0 * (t / dt) - (t / dt) * (t / dt) - 1.0;
  if (t > 1.0 - dt) return ((t - 1.0) / dt) * ((t - 1.0) / dt) + 2.0 * ((t - 1.0) / dt) + 1.0;
  return 0.0;
}

double carrier_ref(RingShape shape, double theta, double dt) {
  const double t = theta / (2.0 * kPi);
  const double t2 = std::fmod(t + 0.5, 1.0);
  switch (shape) {
    case RingShape::kSquare: return (theta < kPi ? 1.0 : -1.0) + blep_ref(t, dt) - blep_ref(t2, dt);
    case RingShape::kSaw: return 2.0 * t - 1.0 - blep_ref(t, dt);
    case RingShape::kTriangle: {
      const double naive = theta < kPi ? -1.0 + 2.0 * theta / kPi : 3.0 - 2.0 * theta / kPi;
      const double near0 = t < 0.5 ? t / dt : (t - 1.0) / dt;  // samples from the trough
      return naive + 8.0 * dt * (blamp_ref(near0) - blamp_ref((t - 0.5) / dt));
    }
    default: return std::sin(theta);
  }
}

// The layer as its definition reads, in double, one channel pair.
void reference(const Reference& c, std::vector<float>& l, std::vector<float>& r) {
  const std::size_t n = l.size();
  const auto at = [](const std::vector<float>& lane, std::size_t i, double v) { return lane.empty() ? v : lane[i]; };
  double smoothed = at(c.freq_lane, 0, c.freq), phi = 0.0, theta = 0.0;
  double xl1 = 0, yl1 = 0, xr1 = 0, yr1 = 0;
  const double big_r = 1.0 - 2.0 * kPi * 18.0 / c.sr;
  for (std::size_t i = 0; i < n; i++) {
    const double corner = std::clamp(0.3 * smoothed, 6.0, 80.0);
    const double a = std::exp(-2.0 * kPi * corner / c.sr);
    smoothed = a * smoothed + (1.0 - a) * at(c.freq_lane, i, c.freq);
    const double f = std::max(0.5, smoothed * std::pow(2.0, std::sin(phi) * c.depth));
    const double dt = f / c.sr;
    double theta_r = theta + at(c.stereo_lane, i, c.stereo) * kPi;
    if (theta_r >= 2.0 * kPi) theta_r -= 2.0 * kPi;
    const double wl = l[i] * carrier_ref(c.shape, theta, dt), wr = r[i] * carrier_ref(c.shape, theta_r, dt);
    const double yl = wl - xl1 + big_r * yl1, yr = wr - xr1 + big_r * yr1;
    xl1 = wl, yl1 = yl, xr1 = wr, yr1 = yr;
    const double m = at(c.mix_lane, i, c.mix);
    l[i] = static_cast<float>(l[i] * (1.0 - m) + yl * m);
    r[i] = static_cast<float>(r[i] * (1.0 - m) + yr * m);
    theta += 2.0 * kPi * f / c.sr;
    if (theta >= 2.0 * kPi) theta -= 2.0 * kPi;
    phi += 2.0 * kPi * at(c.rate_lane, i, c.lfo_rate) / c.sr;
    if (phi >= 2.0 * kPi) phi -= 2.0 * kPi;
  }
}

}  // namespace

// Every shape under swept lanes (a carrier jumping between 0.1 Hz, 2 kHz and 20 Hz so the glide's
// corner moves through its whole range, a rate ramp, a width ramp, a mix ramp) and under static
// values, against the reference.
TEST(Ringmod, MatchesTheReferenceUnderSweptLanes) {
  const double sr = 48000.0;
  const std::size_t n = 48000;
  std::vector<float> freq(n), rate(n), width(n), mix(n);
  for (std::size_t i = 0; i < n; i++) {
    freq[i] = i < n / 4 ? 0.1f : (i < n / 2 ? 2000.0f : (i < 3 * n / 4 ? 20.0f : 700.0f));
    rate[i] = static_cast<float>(10.0 * double(i) / n);
    width[i] = static_cast<float>(double(i) / n);
    mix[i] = static_cast<float>(1.0 - double(i) / n);
  }
  for (bool automated : {false, true}) {
    for (RingShape shape : kShapes) {
      Reference c{sr, 330.0, 2.5, 0.8, 0.6, 0.9, shape, {}, {}, {}, {}};
      RingmodParams p;
      p.sr = c.sr, p.freq = c.freq, p.lfo_rate = c.lfo_rate, p.lfo_depth = c.depth, p.stereo = c.stereo, p.mix = c.mix;
      RingmodLanes lanes;
      if (automated) {
        c.freq_lane = freq, c.rate_lane = rate, c.stereo_lane = width, c.mix_lane = mix;
        lanes.freq = freq.data(), lanes.lfo_rate = rate.data(), lanes.stereo = width.data(), lanes.mix = mix.data();
      }
      auto got = noise_pair(n);
      auto want = got;
      ringmod_process(got.l.data(), got.r.data(), n, p, lanes, shape);
      reference(c, want.l, want.r);
      for (std::size_t i = 0; i < n; i++) {
        ASSERT_NEAR(got.l[i], want.l[i], 2e-5) << "shape " << static_cast<int>(shape) << " lanes " << automated << " at " << i;
        ASSERT_NEAR(got.r[i], want.r[i], 2e-5) << "shape " << static_cast<int>(shape) << " lanes " << automated << " at " << i;
      }
    }
  }
}

// Mix 100 % outputs only the DC-blocked product. DC times the floor-held square (0.5 Hz, +1 for the
// first second) is a step, its first sample on the band-limited edge at 0; the blocker leaves only the
// step's decay R^(k - 1).
TEST(Ringmod, FullMixLeavesOnlyTheDcBlockedProduct) {
  const double sr = 44100.0;
  auto w = dc(static_cast<std::size_t>(sr));
  RingmodParams p = params(sr, 0.1);
  p.stereo = 0.0;
  ringmod_process(w.l.data(), w.r.data(), w.l.size(), p, RingmodLanes{}, RingShape::kSquare);
  const double r = 1.0 - 2.0 * kPi * 18.0 / sr;
  EXPECT_NEAR(w.l[0], 0.0, 1e-6);
  EXPECT_NEAR(w.l[1], 1.0, 1e-6);
  EXPECT_NEAR(w.l[1000], std::pow(r, 999.0), 1e-5);
  EXPECT_LT(std::fabs(w.l[20000]), 1e-6);
  EXPECT_EQ(w.l, w.r);
}
