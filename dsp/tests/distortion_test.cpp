// The distortion kernel: the shapers at values worked out by hand, the bypass rule, DC responses
// through the tone filter, the two rate-reduction paths, and a reference written from the layer's
// definition (two passes, the rate reduction first) under swept lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_signals.h"
#include "vlm/distortion/distortion.h"

using namespace vlm::dsp;
using vlm::test::StereoPair;

namespace {

constexpr int kSoft = 0, kHard = 1, kFold = 2, kCrush = 3;

// The record in the controls' units: drive %, tone %, hold, gain dB, wet level %, mix %.
DistortionParams params(double drive, double tone, double hold, double gain_db, double wet, double mix) {
  const double rec[kDistortionParamCount] = {drive, tone, hold, gain_db, wet, mix};
  return distortion_params_from_record(rec);
}

StereoPair dc(std::size_t n, float v) {
  StereoPair w(n);
  std::fill(w.l.begin(), w.l.end(), v);
  std::fill(w.r.begin(), w.r.end(), v);
  return w;
}

StereoPair noise_pair(std::size_t n) {
  StereoPair w(n);
  w.l = vlm::test::noise(n, 7, 1.0);
  w.r = vlm::test::noise(n, 8, 1.0);
  return w;
}

// The layer from its definition: the static path reduces the rate over the whole wire first, then
// shapes, filters and blends; the automated path holds by the phase. Lanes may be empty.
struct RefLanes {
  std::vector<float> drive, tone, rate, gain, mix;
};

std::vector<float> reference(std::vector<float> x, const DistortionParams& p, const RefLanes& ln, int type) {
  const std::size_t n = x.size();
  const auto at = [](const std::vector<float>& v, std::size_t i, double fallback) {
    return v.empty() ? fallback : static_cast<double>(v[i]);
  };
  const long hold = p.hold >= 1 ? static_cast<long>(p.hold) : 1;
  const bool automated = !ln.drive.empty() || !ln.tone.empty() || !ln.rate.empty() || !ln.gain.empty() ||
                         !ln.mix.empty();
  std::vector<double> held(n);
  if (!automated) {
    if (p.drive < 0.01 && hold <= 1) return x;
    for (std::size_t i = 0; i < n; i++) held[i] = x[i - i % static_cast<std::size_t>(hold)];
  } else {
    double phase = 1.0, h = x[0];
    for (std::size_t i = 0; i < n; i++) {
      phase += 1.0 / std::fmax(1.0, at(ln.rate, i, static_cast<double>(hold)));
      if (phase >= 1.0) {
        h = x[i];
        phase -= 1.0;
      }
      held[i] = h;
    }
  }
  double lp = 0.0;
  for (std::size_t i = 0; i < n; i++) {
    const double k = 0.9 * at(ln.tone, i, p.tone) + 0.05;
    const double mix = at(ln.mix, i, p.mix);
    lp += k * (distortion_shape(type, held[i], at(ln.drive, i, p.drive)) - lp);
    x[i] = static_cast<float>((held[i] * (1.0 - mix) + lp * p.wet * mix) * at(ln.gain, i, p.gain));
  }
  return x;
}

}  // namespace

// Each shaper at points worked out by hand from its formula.
TEST(DistortionShaper, ValuesByHand) {
  const double s1 = std::tanh(2.5) / (0.5 * (std::tanh(5.0) + 5.0));  // 0.328876
  const struct {
    int type;
    double drive, x, want;
  } cases[] = {
      {kSoft, 0.0, 0.7, 0.7},     {kSoft, 0.0001, -0.3, -0.3}, {kSoft, 1.0, 0.5, s1},
      {kSoft, 1.0, -0.5, -s1},    {kSoft, 2.0, 1.0, std::tanh(10.0) / (0.5 * (std::tanh(10.0) + 10.0))},
      {kHard, 0.0, 0.2, 0.52},    {kHard, 0.0, 0.5, 1.0},      {kHard, 0.0, -0.5, -1.0},
      {kHard, 2.0, 0.02, 0.692},  {kHard, 2.0, -0.03, -1.0},   {kFold, 0.0, 1.0, 1.0},
      {kFold, 0.0, 0.5, std::sqrt(0.5)}, {kFold, 0.0, -1.0 / 3.0, -0.5}, {kFold, 1.0, 1.0 / 7.0, 1.0},
      // 150 %: g = 10, h = 0.5; sin(pi / 6) = 0.5, then 0.5 * 0.5 + sin(1.25 pi) * 0.5.
      {kFold, 1.5, 1.0 / 30.0, 0.25 - std::sqrt(0.5) / 2.0},
      {kCrush, 0.0, 1.5 / 32768.0, 2.0 / 32768.0},  // halves up
      {kCrush, 0.0, -1.5 / 32768.0, -1.0 / 32768.0},
      {kCrush, 1.0, 0.3, 0.25},   {kCrush, 1.0, 0.0625, 0.125},  // 4 bits: steps of 1/8, halves up
      {kCrush, 1.5, 0.3, 0.65},   {kCrush, 1.5, 0.2, 0.0},       {kCrush, 1.5, -0.3, -0.65},
      {kCrush, 2.0, 0.49, 0.0},   {kCrush, 2.0, 0.5, 1.0},       {kCrush, 2.0, -0.5, 0.0},
      {kCrush, 2.0, -0.51, -1.0}, {kCrush, 2.0, 0.9, 1.0},
      {7, 1.0, 0.4, 0.4},         {-1, 2.0, -0.9, -0.9},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(distortion_shape(c.type, c.x, c.drive), c.want, 1e-12)
        << "type " << c.type << " drive " << c.drive << " x " << c.x;
  }
  EXPECT_NEAR(s1, 0.328876, 5e-7);
}

// The bit depth glides with the drive: 16 2^(-2 d) bits, 2^(bits - 1) steps, never below one bit.
TEST(DistortionShaper, CrushStepsFollowTheDriveContinuously) {
  const struct {
    double drive, steps;
  } cases[] = {{0.0, 32768}, {0.5, 128}, {1.0, 8}, {1.5, 2}, {2.0, 1}, {0.25, std::pow(2.0, 16.0 / std::sqrt(2.0) - 1)}};
  for (const auto& c : cases) {
    // The first step above zero is reached at half a step.
    const double push = c.drive > 1 ? 0.3 * (c.drive - 1) : 0.0;
    EXPECT_NEAR(distortion_shape(kCrush, 0.5001 / c.steps, c.drive), std::fmin(1.0, 1.0 / c.steps + push), 1e-12)
        << c.drive;
    EXPECT_EQ(distortion_shape(kCrush, 0.4999 / c.steps, c.drive), 0.0) << c.drive;
  }
}

// Drive below 1 %, no rate reduction, no lane: the wire is left exactly as it was, whatever the
// type, tone, gain, wet level and mix; at 1 % drive or with ÷2 the stage runs.
TEST(Distortion, BypassLeavesTheWireBitExact) {
  const struct {
    int type;
    double drive, tone, hold, gain_db, wet, mix;
    bool untouched;
  } cases[] = {
      {kSoft, 0, 0, 1, 18, 100, 50, true},  {kFold, 0.9, 100, 1, -18, 200, 100, true},
      {kCrush, 0, 30, 1, 0, 0, 0, true},    {kFold, 1, 100, 1, 0, 100, 100, false},
      {kSoft, 0, 100, 2, 0, 100, 100, false},
  };
  const StereoPair x = noise_pair(3000);
  for (const auto& c : cases) {
    StereoPair w = x;
    distortion_process(w.l.data(), w.r.data(), 3000, params(c.drive, c.tone, c.hold, c.gain_db, c.wet, c.mix),
                       DistortionLanes{}, c.type);
    EXPECT_EQ(w.l == x.l && w.r == x.r, c.untouched) << "type " << c.type << " drive " << c.drive;
  }
}

// DC through the shaper and the one-pole (k = 0.95 at tone 100 %): soft at 100 % settles at
// tanh(2.5) / (0.5 (tanh 5 + 5)); hard at drive 0 and ÷2 multiplies by 2.6: 0.494, 0.5187, ... 0.52;
// fold at drive 0 (running because of the ÷2) maps 0.5 to sin(pi / 4).
TEST(Distortion, DcResponsesThroughTheTone) {
  const struct {
    int type;
    double drive, hold, x, first, second, settled;
  } cases[] = {
      {kSoft, 100, 1, 0.5, 0.95 * 0.328876, 0.9975 * 0.328876, 0.328876},
      {kHard, 0, 2, 0.2, 0.494, 0.5187, 0.52},
      {kFold, 0, 2, 0.5, 0.95 * 0.707107, 0.9975 * 0.707107, 0.707107},
  };
  for (const auto& c : cases) {
    StereoPair w = dc(64, static_cast<float>(c.x));
    distortion_process(w.l.data(), w.r.data(), 64, params(c.drive, 100, c.hold, 0, 100, 100), DistortionLanes{},
                       c.type);
    for (const auto* ch : {&w.l, &w.r}) {
      EXPECT_NEAR((*ch)[0], c.first, 1e-6) << c.type;
      EXPECT_NEAR((*ch)[1], c.second, 1e-6) << c.type;
      EXPECT_NEAR((*ch)[63], c.settled, 1e-6) << c.type;
    }
  }
}

// Mix 0 with ÷8 is the decimated dry signal times the output gain, exactly.
TEST(Distortion, MixZeroIsTheDecimatedDryTimesTheGain) {
  const StereoPair x = noise_pair(1000);
  StereoPair w = x;
  const DistortionParams p = params(150, 40, 8, 6, 100, 0);
  distortion_process(w.l.data(), w.r.data(), 1000, p, DistortionLanes{}, kFold);
  for (std::size_t i = 0; i < 1000; i++) {
    ASSERT_EQ(w.l[i], static_cast<float>(x.l[i - i % 8] * p.gain)) << i;
    ASSERT_EQ(w.r[i], static_cast<float>(x.r[i - i % 8] * p.gain)) << i;
  }
}

// The hold phase of the automated path: it starts full, so sample 0 is taken, and then each
// sample where it reaches 1 again. A rate of 4 takes 0, 3, 7, 11, ...; a rate lane at 1 takes every
// sample even with the slider at ÷8; a fractional rate takes one sample in every rate on average.
TEST(Distortion, AutomatedHoldPhase) {
  const struct {
    float rate;
    double slider;
    std::vector<std::size_t> source;  // which input sample each output holds
  } cases[] = {
      {4.0f, 1, {0, 0, 0, 3, 3, 3, 3, 7, 7, 7, 7, 11}},
      {1.0f, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {0.25f, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // below 1 reads as 1
  };
  for (const auto& c : cases) {
    const std::size_t n = c.source.size();
    StereoPair x(n);
    for (std::size_t i = 0; i < n; i++) x.l[i] = static_cast<float>(i + 1), x.r[i] = -static_cast<float>(i + 1);
    StereoPair w = x;
    std::vector<float> rate(n, c.rate);
    DistortionLanes lanes;
    lanes.hold = rate.data();
    distortion_process(w.l.data(), w.r.data(), n, params(100, 100, c.slider, 0, 100, 0), lanes, kHard);
    for (std::size_t i = 0; i < n; i++) {
      EXPECT_EQ(w.l[i], x.l[c.source[i]]) << "rate " << c.rate << " at " << i;
      EXPECT_EQ(w.r[i], x.r[c.source[i]]) << "rate " << c.rate << " at " << i;
    }
  }
  for (const float rate : {2.5f, 1.6f, 63.3f}) {
    constexpr std::size_t n = 10000;
    StereoPair w(n);
    for (std::size_t i = 0; i < n; i++) w.l[i] = w.r[i] = static_cast<float>(i);
    std::vector<float> lane(n, rate);
    DistortionLanes lanes;
    lanes.hold = lane.data();
    distortion_process(w.l.data(), w.r.data(), n, params(0, 100, 1, 0, 100, 0), lanes, kSoft);
    std::size_t takes = 1;
    for (std::size_t i = 1; i < n; i++) takes += w.l[i] != w.l[i - 1];
    EXPECT_NEAR(double(takes), 1.0 + n / rate, 1.0) << rate;
  }
}

// The render's lanes arrive in their own units (drive 0..2, tone 0..1, a hold length, a linear gain,
// a fraction): flat lanes at the static values render what the static values render through the
// automated path's reference.
TEST(Distortion, RenderLanesAreReadInTheirOwnUnits) {
  constexpr std::size_t n = 256;
  std::vector<float> drive(n, 1.5f), tone(n, 0.25f), rate(n, 2.0f), gain(n, 0.5f), mix(n, 0.75f);
  float* arrays[kDistortionLaneCount] = {drive.data(), tone.data(), rate.data(), gain.data(), mix.data()};
  const DistortionLanes lanes = distortion_lanes_from_arrays(arrays, n);
  const StereoPair x = noise_pair(n);
  StereoPair w = x;
  const DistortionParams p = params(0, 100, 1, 0, 120, 100);
  distortion_process(w.l.data(), w.r.data(), n, p, lanes, kSoft);
  RefLanes ref{drive, tone, rate, gain, mix};
  const auto want = reference(x.l, p, ref, kSoft);
  for (std::size_t i = 0; i < n; i++) ASSERT_NEAR(w.l[i], want[i], 1e-6) << i;
}

// Against the reference for every type, static (several hold lengths, the wet level above 1) and
// with every lane swept (fractional rates, the drive across 100 %).
TEST(Distortion, MatchesTheReferenceStaticAndWithSweptLanes) {
  constexpr std::size_t n = 20000;
  const StereoPair x = noise_pair(n);
  const auto tol = [](float want) { return 1e-6 * std::fmax(1.0, std::fabs(want)); };
  RefLanes swept;
  swept.drive.resize(n);
  swept.tone = vlm::test::noise(n, 21, 0.5);
  swept.rate.resize(n);
  swept.gain.resize(n);
  swept.mix.resize(n);
  for (std::size_t i = 0; i < n; i++) {
    const double t = double(i) / n;
    swept.drive[i] = static_cast<float>(2.0 * t);
    swept.tone[i] += 0.5f;
    swept.rate[i] = static_cast<float>(1.0 + 63.0 * std::fabs(std::sin(7.0 * t)));
    swept.gain[i] = static_cast<float>(std::pow(10.0, (36.0 * t - 18.0) / 20.0));
    swept.mix[i] = static_cast<float>(1.0 - t);
  }
  for (int type : {kSoft, kHard, kFold, kCrush, 9}) {
    for (double hold : {1.0, 3.0, 64.0}) {
      const DistortionParams p = params(130, 60, hold, -4.5, 150, 80);
      StereoPair w = x;
      distortion_process(w.l.data(), w.r.data(), n, p, DistortionLanes{}, type);
      const auto want_l = reference(x.l, p, RefLanes{}, type), want_r = reference(x.r, p, RefLanes{}, type);
      for (std::size_t i = 0; i < n; i++) {
        ASSERT_NEAR(w.l[i], want_l[i], tol(want_l[i])) << "static, type " << type << " hold " << hold << " at " << i;
        ASSERT_NEAR(w.r[i], want_r[i], tol(want_r[i])) << "static, type " << type << " hold " << hold << " at " << i;
      }
    }
    const DistortionParams p = params(30, 60, 8, 0, 100, 50);
    StereoPair w = x;
    DistortionLanes lanes;
    lanes.drive = swept.drive.data();
    lanes.tone = swept.tone.data();
    lanes.hold = swept.rate.data();
    lanes.gain = swept.gain.data();
    lanes.mix = swept.mix.data();
    distortion_process(w.l.data(), w.r.data(), n, p, lanes, type);
    const auto want_l = reference(x.l, p, swept, type), want_r = reference(x.r, p, swept, type);
    for (std::size_t i = 0; i < n; i++) {
      ASSERT_NEAR(w.l[i], want_l[i], tol(want_l[i])) << "lanes, type " << type << " at " << i;
      ASSERT_NEAR(w.r[i], want_r[i], tol(want_r[i])) << "lanes, type " << type << " at " << i;
    }
  }
}
