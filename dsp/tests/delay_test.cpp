// The reverse-delay kernel: tap placement, gains and the stop rule, routing, reversed taps and their
// edge fade, automated feedback read where each echo is heard, the echo filters' responses and
// their skip rule, and the mix.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/core/prng.h"
#include "vlm/delay/echo_filter.h"
#include "vlm/delay/reverse_delay.h"
#include "test_signals.h"

using namespace vlm::dsp;

namespace {

constexpr double kSr = 44100.0;
constexpr double kCos45 = 0.70710678118654752;

using Pair = vlm::test::StereoPair;

// A wet-only render at 44.1 kHz with the filters left out, 100 ms taps.
DelayParams wet_params(double feedback) {
  DelayParams p;
  p.sr = kSr;
  p.time = 0.1;
  p.feedback = feedback;
  p.ping_pong = 0.0;
  p.hpf = 20.0;
  p.lpf = 20000.0;
  p.mix = 1.0;
  return p;
}

Pair run(Pair in, std::size_t clip, const DelayParams& p, const DelayLanes& lanes = {},
         const DelaySwitches& sw = {}) {
  EXPECT_EQ(reverse_delay_process(in.l.data(), in.r.data(), in.l.size(), clip, p, lanes, sw),
            DelayStatus::kOk);
  return in;
}

// The indices of non-zero samples.
std::vector<std::size_t> nonzero(const std::vector<float>& v) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < v.size(); i++) {
    if (v[i] != 0.0f) out.push_back(i);
  }
  return out;
}

}  // namespace

TEST(ReverseDelay, FortyPercentGivesFiveEchoesAtWholeMultiplesOfTheTime) {
  const Pair out = run(vlm::test::stereo_impulse(44100), 100, wet_params(0.4));
  const std::vector<std::size_t> at = {4410, 8820, 13230, 17640, 22050};
  const double want[] = {0.282843, 0.113137, 0.045255, 0.018102, 0.007241};
  EXPECT_EQ(nonzero(out.l), at);
  EXPECT_EQ(nonzero(out.r), at);
  for (int k = 0; k < 5; k++) {
    EXPECT_NEAR(out.l[at[k]], want[k], 1e-6) << k;
    EXPECT_NEAR(out.r[at[k]], want[k], 1e-6) << k;
  }
  EXPECT_EQ(out.l[26460], 0.0f);
}

TEST(ReverseDelay, TapCountFollowsTheStopRules) {
  struct Case {
    double time, fb;
    std::size_t n;
    int taps;
  };
  const Case cases[] = {
      {0.1, 0.4, 44100, 5},            // 0.4^6 = 0.004 < 0.01
      {0.1, 0.99, 24 * 4410 + 1, 24},  // 0.99^24 ~ 0.79: every tap that fits
      {0.1, 0.99, 24 * 4410, 23},      // the 24th lands on n
      {0.1, 0.0, 44100, 0},            // no feedback, no echo
      {2.0, 0.9, 44100, 0},            // longer than the wire
      {1e-5, 0.9, 44100, 0},           // rounds to no delay
      {0.1, 0.1, 44100, 2},            // 0.1^2 = 0.01 still sounds, 0.001 does not
  };
  for (const Case& c : cases) {
    std::size_t off[kDelayMaxTaps];
    EXPECT_EQ(delay_tap_offsets(c.time, kSr, c.fb, c.n, off), c.taps) << c.time << " " << c.fb << " " << c.n;
  }
  // Offsets from the exact time for every tap: 0.0123 s * 44100 = 542.43 per tap, never 542 * k.
  std::size_t off[kDelayMaxTaps];
  ASSERT_EQ(delay_tap_offsets(0.0123, kSr, 0.99, 1000000, off), 24);
  for (int k = 0; k < 24; k++)
    EXPECT_EQ(off[k], static_cast<std::size_t>(std::floor((k + 1) * 0.0123 * kSr + 0.5)));
  EXPECT_EQ(off[23], 13018u);
}

TEST(ReverseDelay, FeedbackZeroOnlyScalesTheDry) {
  Prng rng(3);
  Pair in(5000);
  for (std::size_t i = 0; i < 5000; i++) {
    in.l[i] = static_cast<float>(rng.bipolar());
    in.r[i] = static_cast<float>(rng.bipolar());
  }
  DelayParams p = wet_params(0.0);
  p.mix = 0.3;
  p.hpf = 500;  // filters on a silent wet signal add nothing
  const Pair out = run(in, 5000, p);
  for (std::size_t i = 0; i < 5000; i++) {
    ASSERT_EQ(out.l[i], static_cast<float>(in.l[i] * (1.0 - 0.3))) << i;
    ASSERT_EQ(out.r[i], static_cast<float>(in.r[i] * (1.0 - 0.3))) << i;
  }
}

// Distinct left and right impulses show which input each echo takes.
TEST(ReverseDelay, LeftRightCentreCycleTakesItsSourceChannelInTurn) {
  DelaySwitches sw;
  sw.lrc = true;
  DelayParams p = wet_params(0.99);
  p.ping_pong = 0.5;  // overridden
  const Pair out = run(vlm::test::stereo_impulse(7 * 4410, 1.0f, 0.5f), 1, p, {}, sw);
  struct Echo {
    double l, r;
  };
  const Echo want[] = {{1, 0}, {0, 0.5}, {0.707, 0.707}, {1, 0}, {0, 0.5}, {0.707 * 0.5, 0.707 * 0.5}};
  for (int k = 0; k < 6; k++) {
    const double g = std::pow(0.99, k + 1);
    const std::size_t at = (k + 1) * 4410;
    EXPECT_NEAR(out.l[at], want[k].l * g, 1e-6) << "echo " << k + 1;
    EXPECT_NEAR(out.r[at], want[k].r * g, 1e-6) << "echo " << k + 1;
  }
}

TEST(ReverseDelay, FullPingPongAlternatesHardLeftAndRight) {
  DelayParams p = wet_params(0.5);
  p.ping_pong = 1.0;
  const Pair out = run(vlm::test::stereo_impulse(44100, 1.0f, 0.5f), 1, p);
  for (int k = 0; k < 6; k++) {
    const double g = std::pow(0.5, k + 1);
    const std::size_t at = (k + 1) * 4410;
    const bool even = k % 2 == 0;
    EXPECT_NEAR(out.l[at], even ? g : 0.0, 1e-7) << k;
    EXPECT_NEAR(out.r[at], even ? 0.0 : 0.5 * g, 1e-7) << k;
  }
}

TEST(ReverseDelay, ReversedTapsPlayBackwardsWithTheirEdgeFade) {
  EXPECT_EQ(delay_fade_length(true, 80, kSr), 10u);  // clip / 8 rather than 8 ms
  EXPECT_EQ(delay_fade_length(true, 100000, kSr), 352u);
  EXPECT_EQ(delay_fade_length(false, 80, kSr), 0u);
  DelaySwitches sw;
  sw.reversed_taps = true;
  DelayParams p = wet_params(0.5);
  p.ping_pong = 1.0;  // the first echo hard left, at gain 0.5
  Pair in(4410 + 80 + 10);
  for (std::size_t i = 0; i < 80; i++) in.l[i] = static_cast<float>(i + 1);
  const Pair out = run(in, 80, p, {}, sw);
  for (std::size_t q = 0; q < 80; q++) {
    double fade = 1.0;
    if (q < 10) fade = 0.5 - 0.5 * std::cos(kPi * q / 10.0);
    if (q > 69) fade = 0.5 - 0.5 * std::cos(kPi * (79 - q) / 10.0);
    EXPECT_NEAR(out.l[4410 + q], 0.5 * (80 - q) * fade, 1e-4) << q;
  }
  EXPECT_EQ(out.l[4410], 0.0f);
  EXPECT_NEAR(out.l[4415], 0.5 * 75 * 0.5, 1e-4);
  EXPECT_EQ(out.l[4489], 0.0f);
  // A reversed tap that runs off the end keeps the part that fits: its last samples.
  Pair cut(4410 + 40);
  for (std::size_t i = 0; i < 80; i++) cut.l[i] = static_cast<float>(i + 1);
  const Pair part = run(cut, 80, p, {}, sw);
  EXPECT_NEAR(part.l[4410 + 20], 0.5 * 60, 1e-4);
  EXPECT_NEAR(part.l[4410 + 39], 0.5 * 41, 1e-4);
}

TEST(ReverseDelay, TapsCopyOnlyTheSourceClip) {
  Pair in(20000);
  in.l[0] = 1.0f;
  in.l[500] = 1.0f;  // in the tail region past the clip: passes dry, never echoes
  DelayParams p = wet_params(0.4);
  p.mix = 0.5;
  const Pair out = run(in, 100, p);
  EXPECT_FLOAT_EQ(out.l[500], 0.5f);
  EXPECT_EQ(out.l[4910], 0.0f);
  EXPECT_NEAR(out.l[4410], 0.5 * 0.4 * kCos45, 1e-7);
  // A clip longer than the wire is held to it.
  const Pair held = run(vlm::test::stereo_impulse(9000), 1000000, wet_params(0.4));
  EXPECT_EQ(nonzero(held.l), (std::vector<std::size_t>{4410, 8820}));
}

// Tap n's gain at j is fb(j)^(n+1); the run stops by the largest automated value.
TEST(ReverseDelay, AutomatedFeedbackIsReadWhereTheEchoIsHeard) {
  const std::size_t n = 44100;
  std::vector<float> fb(n);
  for (std::size_t j = 0; j < n; j++) fb[j] = j < 10000 ? 0.5f : 0.3f;
  DelayLanes lanes;
  lanes.feedback = fb.data();
  const Pair out = run(vlm::test::stereo_impulse(n), 1, wet_params(0.9), lanes);
  const double want[] = {0.5, 0.25, 0.027, 0.0081, 0.00243, 0.000729};
  EXPECT_EQ(nonzero(out.l).size(), 6u);  // 0.5^7 < 0.01 ends the run
  for (int k = 0; k < 6; k++) EXPECT_NEAR(out.l[(k + 1) * 4410], want[k] * kCos45, 1e-6) << k;
}

TEST(ReverseDelay, AutomatedPingPongIsReadAtTheWritePosition) {
  const std::size_t n = 20000;
  std::vector<float> pp(n, 0.0f);
  for (std::size_t j = 8000; j < n; j++) pp[j] = 1.0f;
  DelayLanes lanes;
  lanes.ping_pong = pp.data();
  const Pair out = run(vlm::test::stereo_impulse(n), 1, wet_params(0.5), lanes);
  EXPECT_NEAR(out.l[4410], 0.5 * kCos45, 1e-7);  // centred
  EXPECT_NEAR(out.r[4410], 0.5 * kCos45, 1e-7);
  EXPECT_EQ(out.l[8820], 0.0f);  // odd tap, hard right
  EXPECT_NEAR(out.r[8820], 0.25, 1e-7);
  EXPECT_NEAR(out.l[13230], 0.125, 1e-7);  // even tap, hard left
  EXPECT_EQ(out.r[13230], 0.0f);
}

TEST(ReverseDelay, MixLaneAtZeroLeavesTheWireBitExact) {
  Prng rng(9);
  Pair in(30000);
  for (std::size_t i = 0; i < 30000; i++) in.l[i] = in.r[i] = static_cast<float>(rng.bipolar());
  std::vector<float> zero(30000, 0.0f);
  DelayLanes lanes;
  lanes.mix = zero.data();
  DelayParams p = wet_params(0.8);
  p.hpf = 300;
  const Pair out = run(in, 20000, p, lanes);
  EXPECT_EQ(out.l, in.l);
  EXPECT_EQ(out.r, in.r);
}

// HPF at 22 Hz or below and an LPF at 19800 Hz or above (slider 999 = 19894 Hz) leave the echoes
// exactly as written; one hertz past either bound filters them.
TEST(ReverseDelay, FilterSkipThresholds) {
  const Pair plain = run(vlm::test::stereo_impulse(20000), 1, wet_params(0.4));
  struct Case {
    double hpf, lpf;
    bool filtered;
  };
  const Case cases[] = {{20, 20000, false}, {22, 19894, false}, {23, 20000, true}, {20, 19789, true}};
  for (const Case& c : cases) {
    DelayParams p = wet_params(0.4);
    p.hpf = c.hpf;
    p.lpf = c.lpf;
    EXPECT_EQ(delay_filters_wanted(p, {}), c.filtered) << c.hpf << " " << c.lpf;
    const Pair out = run(vlm::test::stereo_impulse(20000), 1, p);
    EXPECT_EQ(out.l != plain.l, c.filtered) << c.hpf << " " << c.lpf;
  }
  std::vector<float> hz(20000, 20.0f);
  DelayLanes lanes;
  lanes.hpf = hz.data();  // an automated cutoff always runs the filters
  EXPECT_TRUE(delay_filters_wanted(wet_params(0.4), lanes));
}

// Steady-state gain of a sine at the cutoff through one filter: the slopes' responses.
double gain_at_cutoff(bool high, int poles, double fc, double resonance) {
  EchoFilter f(high, poles);
  f.design(kSr, fc, resonance);
  double peak = 0;
  for (int i = 0; i < 200000; i++) {
    const double y = f.process(std::sin(kTwoPi * fc * i / kSr));
    if (i > 150000) peak = std::fmax(peak, std::fabs(y));
  }
  return peak;
}

TEST(EchoFilter, SlopesAndResonanceAtTheCutoff) {
  struct Case {
    bool high;
    int poles;
    double res, gain;
  };
  const Case cases[] = {
      // A bilinear second-order section gives exactly Q at its prewarped cutoff.
      {false, 1, 0, kCos45},         {false, 2, 0, 0.7071}, {false, 4, 0, 0.7071 * 0.7071},
      {true, 1, 1, kCos45},          {true, 2, 0, 0.7071},  {true, 4, 0, 0.7071 * 0.7071},
      {false, 2, 1, 0.7071 * 14.14}, {false, 3, 0, 0.7071},  // 3 poles run as 2
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gain_at_cutoff(c.high, c.poles, 1000, c.res), c.gain, 2e-3 * c.gain)
        << (c.high ? "high" : "low") << c.poles << " r" << c.res;
  }
  EXPECT_DOUBLE_EQ(echo_cutoff(5, kSr), 20.0);
  EXPECT_DOUBLE_EQ(echo_cutoff(30000, kSr), 0.9999 * kSr / 2);
  EXPECT_DOUBLE_EQ(echo_q(0), 0.7071);
  EXPECT_DOUBLE_EQ(echo_q(-1), 0.5);
}

// A lane holding the slider's values must filter as the static path does.
TEST(ReverseDelay, AutomatedFilterMatchesTheStaticFilterAtTheSameValues) {
  const std::size_t n = 20000;
  Prng rng(5);
  Pair in(n);
  for (std::size_t i = 0; i < 4000; i++) in.l[i] = in.r[i] = static_cast<float>(rng.bipolar());
  DelayParams p = wet_params(0.6);
  p.hpf = 400;
  p.hpf_res = 0.5;
  p.lpf = 3000;
  p.lpf_res = 0.25;
  std::vector<float> hpf(n, 400.0f), lpf_res(n, 0.25f);
  DelayLanes lanes;
  lanes.hpf = hpf.data();
  lanes.lpf_res = lpf_res.data();
  for (int poles : {1, 2, 4}) {
    DelaySwitches sw;
    sw.poles = poles;
    const Pair fixed = run(in, 4000, p, {}, sw);
    const Pair moving = run(in, 4000, p, lanes, sw);
    for (std::size_t i = 0; i < n; i++) ASSERT_NEAR(moving.l[i], fixed.l[i], 1e-6) << poles << " " << i;
  }
}
