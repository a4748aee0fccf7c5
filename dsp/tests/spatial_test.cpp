// The spatial stage: the modulation, the pan law and the width at hand-computed points, the whole
// stage against a reference that builds the auto-pan's table over the wire (every wave, several
// rates, offsets and sizes), the sample-and-hold's seed, the steps that leave the signal alone, and
// the lanes (a movement lane over a static 0, a modulation phase that runs through depth 0, a rate
// lane).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/spatial/spatial.h"
#include "test_signals.h"

using namespace vlm::dsp;

using Wire = vlm::test::StereoPair;

namespace {

SpatialParams params(double sr) {
  SpatialParams p;
  p.sr = sr;
  return p;
}

Wire constant(std::size_t n, float left, float right) {
  Wire w(n);
  for (std::size_t i = 0; i < n; i++) {
    w.l[i] = left;
    w.r[i] = right;
  }
  return w;
}

Wire noise_pair(std::size_t n, uint32_t seed) {
  Wire w;
  w.l = vlm::test::noise(n, seed);
  w.r = vlm::test::noise(n, seed + 1);
  return w;
}

void run(Wire& w, const SpatialParams& p, const SpatialLanes& lanes = {}, PanWave wave = PanWave::kSine,
         uint32_t seed = 1) {
  spatial_process(w.l.data(), w.r.data(), w.l.size(), p, lanes, wave, seed);
}

// The stage as described, with the auto-pan's values in a table over the whole wire: periodic
// shapes from p = (f i / sr + o) mod 1, the sample-and-hold from M = ceil((N + k) / S) + 1 draws.
Wire reference(const Wire& in, const SpatialParams& p, PanWave wave, uint32_t seed) {
  const std::size_t n = in.l.size();
  const double f = std::max(0.001, p.pan_rate), o = p.pan_phase / 360.0;
  std::vector<double> lfo(n);
  if (wave == PanWave::kSampleHold) {
    const long S = std::max(1L, static_cast<long>(js_round(p.sr / f)));
    const long k = static_cast<long>(js_round(o * S));
    const long M = static_cast<long>(std::ceil(double(n + k) / double(S))) + 1;
    Prng rng(seed);
    std::vector<double> values(M);
    for (double& v : values) v = rng.bipolar();
    for (std::size_t i = 0; i < n; i++) lfo[i] = values[((long(i) + k) / S) % M];
  } else {
    for (std::size_t i = 0; i < n; i++) {
      const double ph = pos_mod(f * double(i) / p.sr + o, 1.0);
      switch (wave) {
        case PanWave::kSine: lfo[i] = std::sin(kTwoPi * ph); break;
        case PanWave::kTriangle: lfo[i] = ph < 0.5 ? 4 * ph - 1 : 3 - 4 * ph; break;
        case PanWave::kSawUp: lfo[i] = 2 * ph - 1; break;
        case PanWave::kSawDown: lfo[i] = 1 - 2 * ph; break;
        default: lfo[i] = ph < 0.5 ? -1 : 1; break;
      }
    }
  }
  Wire out(n);
  for (std::size_t i = 0; i < n; i++) {
    double L = in.l[i], R = in.r[i];
    const double mid = (L + R) / 2, side = (L - R) / 2;
    L = mid + side * p.width;
    R = mid - side * p.width;
    if (p.move > 0) {
      const double pan = lfo[i] * p.move;
      const double gl = std::cos((pan + 1) * kPi / 4), gr = std::sin((pan + 1) * kPi / 4);
      const double nl = L * gl + R * (1 - gl), nr = R * gr + L * (1 - gr);
      L = nl;
      R = nr;
    }
    const double m = std::sin(kTwoPi * p.mod_rate * double(i) / p.sr) * p.depth * 0.1;
    out.l[i] = static_cast<float>(L * (1 + m));
    out.r[i] = static_cast<float>(R * (1 - m));
  }
  return out;
}

}  // namespace

// A quarter of a 1 Hz cycle at 48 kHz is sample 12000, where sin(phi) = 1: +-10 %.
TEST(Spatial, FullDepthAtOneHertzSwingsTheChannelsTenPercentApart) {
  Wire w = constant(48000, 1.0f, 1.0f);
  SpatialParams p = params(48000);
  p.depth = 1.0;
  p.mod_rate = 1.0;
  run(w, p);
  EXPECT_NEAR(w.l[12000], 1.1, 1e-6);
  EXPECT_NEAR(w.r[12000], 0.9, 1e-6);
  EXPECT_EQ(w.l[0], 1.0f);
  EXPECT_NEAR(w.l[36000], 0.9, 1e-6);
  EXPECT_NEAR(w.r[36000], 1.1, 1e-6);
}

// Pan 0 (sine at phase 0, sample 0): each output is cos(pi/4) of its own channel plus 1 - cos(pi/4)
// of the other.
TEST(Spatial, PanZeroIsTheEqualPowerCentre) {
  Wire w = constant(4, 1.0f, 0.0f);
  SpatialParams p = params(48000);
  p.move = 1.0;
  run(w, p);
  EXPECT_NEAR(w.l[0], 0.70711, 1e-5);
  EXPECT_NEAR(w.r[0], 0.29289, 1e-5);
}

// Square at phase 0 is -1, so full movement carries the left input on both sides; at phase 180 it
// is +1 and both carry the right.
TEST(Spatial, PanAtTheEndsCarriesOneInputOnBothSides) {
  for (const auto& [phase, want] : {std::pair{0.0, 0.75f}, std::pair{180.0, -0.25f}}) {
    Wire w = constant(8, 0.75f, -0.25f);
    SpatialParams p = params(48000);
    p.move = 1.0;
    p.pan_phase = phase;
    run(w, p, {}, PanWave::kSquare);
    EXPECT_NEAR(w.l[0], want, 1e-7) << phase;
    EXPECT_NEAR(w.r[0], want, 1e-7) << phase;
  }
}

TEST(Spatial, WidthZeroIsMonoAndTwoDoublesTheSide) {
  Wire mono = noise_pair(1000, 3), wide = noise_pair(1000, 3);
  const Wire in = mono;
  SpatialParams p = params(44100);
  p.width = 0.0;
  run(mono, p);
  p.width = 2.0;
  run(wide, p);
  for (std::size_t i = 0; i < in.l.size(); i++) {
    const double mid = (double(in.l[i]) + in.r[i]) / 2, side = (double(in.l[i]) - in.r[i]) / 2;
    ASSERT_FLOAT_EQ(mono.l[i], static_cast<float>(mid)) << i;
    ASSERT_EQ(mono.r[i], mono.l[i]) << i;
    ASSERT_FLOAT_EQ(wide.l[i], static_cast<float>(mid + 2 * side)) << i;
    ASSERT_FLOAT_EQ(wide.r[i], static_cast<float>(mid - 2 * side)) << i;
  }
}

// Width 1, movement 0 and depth 0 leave every bit as it was, whatever the rates and the wave.
TEST(Spatial, NeutralSettingsAreBitExact) {
  Wire w = noise_pair(5000, 9);
  const Wire in = w;
  SpatialParams p = params(48000);
  p.pan_rate = 7.0;
  p.pan_phase = 90.0;
  p.mod_rate = 9.0;
  run(w, p, {}, PanWave::kSampleHold);
  EXPECT_EQ(w.l, in.l);
  EXPECT_EQ(w.r, in.r);
}

// With L = R each output is a crossfade of two equal inputs, so the auto-pan changes nothing.
TEST(Spatial, AMonoSourceIsUntouchedByTheAutoPan) {
  for (PanWave wave : {PanWave::kSine, PanWave::kTriangle, PanWave::kSawUp, PanWave::kSawDown, PanWave::kSquare,
                       PanWave::kSampleHold}) {
    Wire w;
    w.l = vlm::test::noise(4000, 5);
    w.r = w.l;
    const Wire in = w;
    SpatialParams p = params(48000);
    p.move = 1.0;
    p.pan_rate = 10.0;
    p.pan_phase = 45.0;
    run(w, p, {}, wave);
    for (std::size_t i = 0; i < in.l.size(); i++) {
      ASSERT_NEAR(w.l[i], in.l[i], 1e-7) << static_cast<int>(wave) << " at " << i;
      ASSERT_NEAR(w.r[i], in.l[i], 1e-7) << static_cast<int>(wave) << " at " << i;
    }
  }
}

// The whole stage against the reference, every wave, rates from the slowest to above the step, the
// offset at 0, inside and at a whole cycle, sizes from one sample up.
TEST(Spatial, MatchesTheReference) {
  struct Case {
    std::size_t n;
    double sr, width, move, rate, phase, depth, mod_rate;
  };
  const Case cases[] = {
      {1, 48000, 1.0, 1.0, 0.5, 0, 0, 1},          {777, 44100, 0.3, 0.6, 10, 90, 0.5, 4},
      {20000, 48000, 1.7, 1.0, 3.3, 360, 1, 10},   {20000, 8000, 2.0, 0.25, 0.001, 200, 0.2, 0.1},
      {5000, 48000, 0.0, 1.0, 20, 359, 1, 2},      {3000, 1000, 1.0, 1.0, 700, 30, 0.7, 0.5},
  };
  for (const Case& c : cases) {
    for (PanWave wave : {PanWave::kSine, PanWave::kTriangle, PanWave::kSawUp, PanWave::kSawDown, PanWave::kSquare,
                         PanWave::kSampleHold}) {
      Wire w = noise_pair(c.n, 11);
      SpatialParams p = params(c.sr);
      p.width = c.width;
      p.move = c.move;
      p.pan_rate = c.rate;
      p.pan_phase = c.phase;
      p.depth = c.depth;
      p.mod_rate = c.mod_rate;
      const Wire want = reference(w, p, wave, 77);
      run(w, p, {}, wave, 77);
      for (std::size_t i = 0; i < c.n; i++) {
        ASSERT_NEAR(w.l[i], want.l[i], 2e-5) << "n " << c.n << " wave " << static_cast<int>(wave) << " at " << i;
        ASSERT_NEAR(w.r[i], want.r[i], 2e-5) << "n " << c.n << " wave " << static_cast<int>(wave) << " at " << i;
      }
    }
  }
}

// The seed decides the draws: the same seed twice gives the same result, another seed another.
// Each value holds for S = sr / f samples.
TEST(Spatial, TheSampleAndHoldDrawsComeFromTheSeed) {
  auto render = [](uint32_t seed) {
    Wire w = constant(48000, 1.0f, 0.0f);
    SpatialParams p = params(48000);
    p.move = 1.0;
    p.pan_rate = 4.0;
    run(w, p, {}, PanWave::kSampleHold, seed);
    return w;
  };
  const Wire a = render(5), b = render(5), c = render(6);
  EXPECT_EQ(a.l, b.l);
  EXPECT_NE(a.l, c.l);
  for (std::size_t i = 0; i < 48000; i++) ASSERT_EQ(a.l[i], a.l[i / 12000 * 12000]) << i;
  EXPECT_NE(a.l[0], a.l[12000]);
}

// Movement 0 with a lane still pans, exactly where the lane is above 0 and as the static amount
// would.
TEST(Spatial, AMovementLaneOverAStaticZeroPansWhereItIsAboveZero) {
  const std::size_t n = 6000;
  std::vector<float> lane(n, 0.0f);
  for (std::size_t i = 2000; i < 4000; i++) lane[i] = 0.8f;
  Wire w = noise_pair(n, 21), full = w;
  const Wire in = w;
  SpatialParams p = params(48000);
  p.pan_rate = 5.0;
  SpatialLanes lanes;
  lanes.move = lane.data();
  run(w, p, lanes);
  p.move = static_cast<double>(0.8f);  // the lane's value
  run(full, p);
  for (std::size_t i = 0; i < n; i++) {
    const bool panned = i >= 2000 && i < 4000;
    ASSERT_EQ(w.l[i], panned ? full.l[i] : in.l[i]) << i;
    ASSERT_EQ(w.r[i], panned ? full.r[i] : in.r[i]) << i;
  }
}

// The modulation phase runs while the depth is 0: where a depth lane turns on half way through,
// the swing is the one of a phase that started at sample 0.
TEST(Spatial, TheModulationPhaseRunsThroughDepthZero) {
  const std::size_t n = 48000;
  std::vector<float> depth(n, 0.0f);
  for (std::size_t i = n / 2; i < n; i++) depth[i] = 1.0f;
  Wire w = constant(n, 1.0f, 1.0f);
  SpatialParams p = params(48000);
  p.mod_rate = 3.0;
  SpatialLanes lanes;
  lanes.depth = depth.data();
  run(w, p, lanes);
  for (std::size_t i = 0; i < n; i++) {
    const double m = i < n / 2 ? 0.0 : 0.1 * std::sin(kTwoPi * 3.0 * double(i) / 48000.0);
    ASSERT_NEAR(w.l[i], 1 + m, 1e-6) << i;
    ASSERT_NEAR(w.r[i], 1 - m, 1e-6) << i;
  }
}

// A rate lane replaces the static rate: the phase is the running sum of 2 pi rate[i] / sr.
TEST(Spatial, ARateLaneSetsTheModulationRatePerSample) {
  const std::size_t n = 30000;
  std::vector<float> rate(n);
  for (std::size_t i = 0; i < n; i++) rate[i] = static_cast<float>(0.1 + 9.9 * double(i) / n);
  Wire w = constant(n, 1.0f, 1.0f);
  SpatialParams p = params(48000);
  p.depth = 1.0;
  p.mod_rate = 1.0;
  SpatialLanes lanes;
  lanes.mod_rate = rate.data();
  run(w, p, lanes);
  double phi = 0.0;
  for (std::size_t i = 0; i < n; i++) {
    ASSERT_NEAR(w.l[i], 1 + 0.1 * std::sin(phi), 1e-6) << i;
    phi += kTwoPi * rate[i] / 48000.0;
  }
}

// A width lane in its own units (a factor) replaces the static width sample by sample.
TEST(Spatial, AWidthLaneReplacesTheStaticWidth) {
  const std::size_t n = 1000;
  std::vector<float> width(n);
  for (std::size_t i = 0; i < n; i++) width[i] = static_cast<float>(2.0 * double(i) / (n - 1));
  Wire w = noise_pair(n, 31);
  const Wire in = w;
  SpatialParams p = params(48000);
  p.width = 0.0;
  SpatialLanes lanes;
  lanes.width = width.data();
  run(w, p, lanes);
  for (std::size_t i = 0; i < n; i++) {
    const double mid = (double(in.l[i]) + in.r[i]) / 2, side = (double(in.l[i]) - in.r[i]) / 2;
    ASSERT_FLOAT_EQ(w.l[i], static_cast<float>(mid + side * width[i])) << i;
    ASSERT_FLOAT_EQ(w.r[i], static_cast<float>(mid - side * width[i])) << i;
  }
}
