// The chorus kernel: impulse values worked out by hand, the pan gains, a reference that runs each
// voice over the whole wire in turn into a wet pair (the order the voices are independent of), the
// phase modes seen through a ramp, the feedback bound, the seeds, and the random timers that start
// beyond, or find themselves beyond, their period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "vlm/chorus/chorus.h"
#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "test_signals.h"

using namespace vlm::dsp;
using vlm::test::StereoPair;

namespace {

// Lanes in the kernel's units, empty when not automated.
struct LaneSet {
  std::vector<float> rate, depth, feedback, tone, width, mix;
};

struct Config {
  ChorusParams p;
  ChorusSwitches sw;
  LaneSet lanes;
};

ChorusParams params(double sr, int voices, double depth, double width, double pre_ms, double tone, double feedback,
                    double mix, double rate = 0.5) {
  ChorusParams p;
  p.sr = sr;
  p.rate = rate;
  p.depth = depth;
  p.voices = voices;
  p.width = width;
  p.pre_delay_ms = pre_ms;
  p.feedback = feedback;
  p.tone = tone;
  p.mix = mix;
  return p;
}

const float* lane_ptr(const std::vector<float>& v) { return v.empty() ? nullptr : v.data(); }

StereoPair render(StereoPair w, const Config& s) {
  ChorusLanes ln;
  ln.rate = lane_ptr(s.lanes.rate);
  ln.depth = lane_ptr(s.lanes.depth);
  ln.feedback = lane_ptr(s.lanes.feedback);
  ln.tone = lane_ptr(s.lanes.tone);
  ln.width = lane_ptr(s.lanes.width);
  ln.mix = lane_ptr(s.lanes.mix);
  EXPECT_EQ(chorus_process(w.l.data(), w.r.data(), w.l.size(), s.p, ln, s.sw), ChorusStatus::kOk);
  return w;
}

double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b, std::size_t from = 0,
                    std::size_t to = ~std::size_t{0}) {
  double m = 0.0;
  for (std::size_t i = from; i < std::min({a.size(), b.size(), to}); i++) m = std::max(m, std::fabs(double(a[i]) - b[i]));
  return m;
}

double peak(const std::vector<float>& a, std::size_t from, std::size_t to) {
  double m = 0.0;
  for (std::size_t i = from; i < to; i++) m = std::max(m, std::fabs(double(a[i])));
  return m;
}

// The layer as first written down: each voice over the whole wire in turn, accumulating into a wet
// pair, with a circular line indexed by an explicit write position; the random timers restart on
// reaching or passing their period.
StereoPair reference(const StereoPair& in, const Config& s) {
  const ChorusParams& p = s.p;
  const LaneSet& ln = s.lanes;
  const std::size_t n = in.l.size();
  const double sr = p.sr;
  const int V = static_cast<int>(std::min(8.0, std::max(2.0, js_round(p.voices))));
  const double rate = s.sw.synced_rate > 0 ? s.sw.synced_rate : p.rate;
  const long P = static_cast<long>(js_round(p.pre_delay_ms * sr / 1000.0));
  const double S = js_round(p.depth * 0.012 * sr);
  const double peak_depth = ln.depth.empty() ? p.depth : *std::max_element(ln.depth.begin(), ln.depth.end());
  const long L = P + static_cast<long>(js_round(peak_depth * 0.012 * sr)) + 8;
  const auto tone_a = [&](double hz) { return std::exp(-kTwoPi * std::min(hz, 0.49 * sr) / sr); };
  const auto period = [&](double hz) { return std::max(1.0, js_round(sr / std::max(hz, 0.01))); };
  const auto smooth = [&](double hz) { return std::exp(-kTwoPi * hz * 3.0 / sr); };
  const auto shape = [&](double ph) {
    if (s.sw.shape == ChorusShape::kSine) return std::sin(ph);
    const double t = std::fmod(ph, kTwoPi) / kTwoPi;
    return t < 0.5 ? 4 * t - 1 : 3 - 4 * t;
  };
  const bool random = s.sw.shape == ChorusShape::kRandom;
  std::vector<double> wet_l(n, 0.0), wet_r(n, 0.0);
  for (int v = 0; v < V; v++) {
    double phase = kTwoPi * v / V, inc = kTwoPi * rate / sr;
    double R = period(rate), sm = smooth(rate), a = tone_a(p.tone);
    const double pan = 2.0 * v / (V - 1) - 1.0;
    std::vector<float> line_l(L, 0.0f), line_r(L, 0.0f);
    double y_l = 0, y_r = 0, cur_l = 0, cur_r = 0, tgt_l = 0, tgt_r = 0;
    double t_l = js_round(v * R / V), t_r = js_round(v * R / V + R / 2);
    Prng rng(chorus_voice_seed(s.sw.seed, v));
    long write = 0;
    const auto read = [&](const std::vector<float>& line, double delay) {
      const double pos = static_cast<double>(write) - delay;
      const double base = std::floor(pos);
      const double frac = pos - base;
      const long k0 = pos_mod(static_cast<long>(base), L), k1 = pos_mod(static_cast<long>(base) + 1, L);
      return line[k0] * (1.0 - frac) + line[k1] * frac;
    };
    for (std::size_t i = 0; i < n; i++) {
      if (!ln.rate.empty()) {
        inc = kTwoPi * ln.rate[i] / sr;
        if (i % 64 == 0) {
          R = period(ln.rate[i]);
          sm = smooth(ln.rate[i]);
        }
      }
      if (!ln.tone.empty() && i % 64 == 0) a = tone_a(ln.tone[i]);
      if (random) {
        if (++t_l >= R) t_l = 0, tgt_l = rng.bipolar();
        if (++t_r >= R) t_r = 0, tgt_r = rng.bipolar();
        cur_l = sm * cur_l + (1 - sm) * tgt_l;
        cur_r = sm * cur_r + (1 - sm) * tgt_r;
      }
      const double lv = random ? cur_l : shape(phase);
      double rv = lv;
      if (s.sw.phase == ChorusPhaseMode::kInverted) rv = -lv;
      if (s.sw.phase == ChorusPhaseMode::kQuadrature) rv = random ? cur_r : shape(phase + kPi / 2);
      const double swing = ln.depth.empty() ? S : ln.depth[i] * 0.012 * sr;
      const double d_l = P + swing * (0.5 + 0.5 * lv), d_r = P + swing * (0.5 + 0.5 * rv);
      phase += inc;
      if (phase >= kTwoPi) phase -= kTwoPi;
      y_l = a * y_l + (1 - a) * read(line_l, d_l);
      y_r = a * y_r + (1 - a) * read(line_r, d_r);
      const double f = ln.feedback.empty() ? p.feedback : ln.feedback[i];
      const auto ft = [](double x) { return x * (27 + x * x) / (27 + 9 * x * x); };
      line_l[write] = static_cast<float>(in.l[i] + (f > 0.001 ? ft(y_l * f) : 0.0));
      line_r[write] = static_cast<float>(in.r[i] + (f > 0.001 ? ft(y_r * f) : 0.0));
      const double w = ln.width.empty() ? p.width : ln.width[i];
      wet_l[i] += y_l * (1 - w * std::max(0.0, pan));
      wet_r[i] += y_r * (1 + w * std::min(0.0, pan));
      write = (write + 1) % L;
    }
  }
  StereoPair out(n);
  for (std::size_t i = 0; i < n; i++) {
    const double mix = ln.mix.empty() ? p.mix : ln.mix[i];
    out.l[i] = static_cast<float>(in.l[i] * (1 - mix) + wet_l[i] * (1.0 / V) * mix);
    out.r[i] = static_cast<float>(in.r[i] * (1 - mix) + wet_r[i] * (1.0 / V) * mix);
  }
  return out;
}

StereoPair pair(std::vector<float> l, std::vector<float> r) {
  StereoPair w;
  w.l = std::move(l);
  w.r = std::move(r);
  return w;
}

StereoPair stereo_noise(std::size_t n) { return pair(vlm::test::noise(n, 11), vlm::test::noise(n, 12)); }

std::vector<float> ramp_lane(std::size_t n, double from, double to) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<float>(from + (to - from) * double(i) / double(n - 1));
  return v;
}

}  // namespace

// 10 ms at 44.1 kHz is 441 samples; depth 0 leaves each voice a plain delay through the tone
// filter, a = exp(-2 pi 20000 / 44100) = 0.057872. At width 100 % voice 0 reaches only the left and
// voice 1 only the right, each at 1/2: (1 - a) / 2 = 0.471064 at 441, a (1 - a) / 2 = 0.027262 at 442.
TEST(Chorus, TwoVoicesAtDepthZeroAreThePreDelayThroughTheTone) {
  Config s{params(44100, 2, 0.0, 1.0, 10, 20000, 0.0, 1.0), {}, {}};
  const StereoPair out = render(vlm::test::stereo_impulse(1000), s);
  for (const auto* ch : {&out.l, &out.r}) {
    for (std::size_t i = 0; i < 441; i++) ASSERT_EQ((*ch)[i], 0.0f) << i;
    EXPECT_NEAR((*ch)[441], 0.471064, 1e-6);
    EXPECT_NEAR((*ch)[442], 0.027262, 1e-6);
    EXPECT_NEAR((*ch)[443], 0.027262 * 0.057872, 1e-6);
  }
}

// Pan p = 2v/(V-1) - 1, gL = 1 - w max(0, p), gR = 1 + w min(0, p): with equal voices (depth 0) the
// impulse's first echo is (1 - a) times the mean gain. Two voices at width 100 % sit hard left and
// hard right (mean gain 1/2 on each side); at width 0 every voice reaches both sides.
TEST(Chorus, PanGainsFollowTheWidth) {
  const double a = std::exp(-kTwoPi * 20000.0 / 44100.0);
  for (int voices : {2, 3, 5, 8}) {
    for (double width : {0.0, 0.5, 1.0}) {
      double sum_l = 0.0, sum_r = 0.0;
      for (int v = 0; v < voices; v++) {
        const double pan = 2.0 * v / (voices - 1) - 1.0;
        sum_l += 1 - width * std::max(0.0, pan);
        sum_r += 1 + width * std::min(0.0, pan);
      }
      Config s{params(44100, voices, 0.0, width, 10, 20000, 0.0, 1.0), {}, {}};
      const StereoPair out = render(vlm::test::stereo_impulse(600), s);
      EXPECT_NEAR(out.l[441], (1 - a) * sum_l / voices, 1e-6) << voices << " voices, width " << width;
      EXPECT_NEAR(out.r[441], (1 - a) * sum_r / voices, 1e-6) << voices << " voices, width " << width;
    }
  }
  // Only the right input and two voices hard apart: voice 0 carries it to the left at gain 0.
  Config s{params(44100, 2, 0.4, 1.0, 10, 20000, 0.5, 1.0), {}, {}};
  StereoPair in = stereo_noise(3000);
  std::fill(in.l.begin(), in.l.end(), 0.0f);
  const StereoPair out = render(in, s);
  EXPECT_EQ(peak(out.l, 0, 3000), 0.0);
  EXPECT_GT(peak(out.r, 0, 3000), 0.01);
}

// Running all voices per sample gives what running each voice over the whole wire gives, for every
// shape and phase mode, with and without lanes, synced, and with the loop closed.
TEST(Chorus, MatchesTheVoiceByVoiceReference) {
  const std::size_t n = 9000;
  struct Case {
    const char* what;
    ChorusShape shape;
    ChorusPhaseMode phase;
    int voices;
    double sr, rate, synced, depth, feedback, tone, width, mix;
    bool lanes;
  } cases[] = {
      {"sine normal", ChorusShape::kSine, ChorusPhaseMode::kNormal, 4, 44100, 0.5, 0, 0.4, 0, 20000, 0.8, 0.7, false},
      {"sine inverted", ChorusShape::kSine, ChorusPhaseMode::kInverted, 3, 48000, 6, 0, 1, 0.5, 8000, 1, 1, false},
      {"sine quadrature", ChorusShape::kSine, ChorusPhaseMode::kQuadrature, 8, 44100, 8, 0, 0.75, 0.9, 3000, 0.3, 0.9,
       false},
      {"triangle normal", ChorusShape::kTriangle, ChorusPhaseMode::kNormal, 5, 44100, 3, 0, 0.6, 0.2, 12000, 0.85, 0.75,
       false},
      {"triangle quadrature", ChorusShape::kTriangle, ChorusPhaseMode::kQuadrature, 2, 96000, 7.5, 0, 0.3, 0.3, 20000,
       1, 0.65, false},
      {"random normal", ChorusShape::kRandom, ChorusPhaseMode::kNormal, 6, 44100, 8, 0, 0.9, 0.1, 16000, 1, 1, false},
      {"random inverted", ChorusShape::kRandom, ChorusPhaseMode::kInverted, 7, 22050, 5, 0, 0.5, 0, 20000, 0.6, 0.8,
       false},
      {"random quadrature", ChorusShape::kRandom, ChorusPhaseMode::kQuadrature, 8, 48000, 2, 0, 1, 0.9, 9000, 0.85,
       0.75, false},
      {"synced", ChorusShape::kSine, ChorusPhaseMode::kQuadrature, 4, 44100, 0.5, 16.0, 0.5, 0.3, 15000, 0.9, 0.8,
       false},
      {"sine lanes", ChorusShape::kSine, ChorusPhaseMode::kNormal, 4, 44100, 0.5, 0, 0.4, 0, 20000, 0.8, 0.7, true},
      {"triangle lanes", ChorusShape::kTriangle, ChorusPhaseMode::kInverted, 3, 48000, 1, 0, 0.4, 0, 20000, 0.8, 0.7,
       true},
      {"random lanes", ChorusShape::kRandom, ChorusPhaseMode::kQuadrature, 8, 44100, 0.2, 0, 0.1, 0, 20000, 0.8, 0.7,
       true},
  };
  for (const Case& c : cases) {
    Config s{params(c.sr, c.voices, c.depth, c.width, 7.5, c.tone, c.feedback, c.mix, c.rate), {}, {}};
    s.sw.shape = c.shape;
    s.sw.phase = c.phase;
    s.sw.synced_rate = c.synced;
    s.sw.seed = 1234;
    if (c.lanes) {
      s.lanes.rate = ramp_lane(n, 0.1, 8.0);
      s.lanes.depth = ramp_lane(n, 1.0, 0.2);
      s.lanes.feedback = ramp_lane(n, 0.0, 0.9);
      s.lanes.tone = ramp_lane(n, 20000, 2000);
      s.lanes.width = ramp_lane(n, 0.0, 1.0);
      s.lanes.mix = ramp_lane(n, 1.0, 0.3);
    }
    const StereoPair in = stereo_noise(n);
    const StereoPair got = render(in, s), want = reference(in, s);
    EXPECT_LT(max_abs_diff(got.l, want.l), 2e-6) << c.what;
    EXPECT_LT(max_abs_diff(got.r, want.r), 2e-6) << c.what;
    EXPECT_GT(max_abs_diff(got.l, in.l), 0.01) << c.what;
  }
}

// A ramp read between samples gives back the ramp at the delay, so with the voices summed on both
// sides (width 0) and the filter linear, out_L + out_R shows the sum of the two delays. "Inverted"
// swings the two delays exactly opposite (their sum P + S/2 twice, as at depth 0 with that
// pre-delay) for every shape; with the random shape, whose voices do not cancel, the two sides
// differ, and "quadrature" breaks the sum. 48 kHz, depth 1/2: S = 288, P = 480 (10 ms),
// P + S/2 = 624 (13 ms).
TEST(Chorus, InvertedSwingsAreExactlyOpposite) {
  const std::size_t n = 20000;
  StereoPair ramp(n);
  for (std::size_t i = 0; i < n; i++) ramp.l[i] = ramp.r[i] = static_cast<float>(1e-4 * double(i));
  Config centre{params(48000, 4, 0.0, 0.0, 13, 20000, 0.0, 1.0), {}, {}};
  const StereoPair still = render(ramp, centre);
  // The largest |out_L + out_R - 2 still| and |out_L - out_R| once the lines hold the ramp.
  const auto measure = [&](const StereoPair& out) {
    double sum_err = 0.0, spread = 0.0;
    for (std::size_t i = 1000; i < n; i++) {
      sum_err = std::max(sum_err, std::fabs(double(out.l[i]) + out.r[i] - 2.0 * still.l[i]));
      spread = std::max(spread, std::fabs(double(out.l[i]) - out.r[i]));
    }
    return std::make_pair(sum_err, spread);
  };
  for (ChorusShape shape : {ChorusShape::kSine, ChorusShape::kTriangle, ChorusShape::kRandom}) {
    Config s{params(48000, 4, 0.5, 0.0, 10, 20000, 0.0, 1.0, 8.0), {}, {}};
    s.sw.shape = shape;
    s.sw.seed = 99;
    s.sw.phase = ChorusPhaseMode::kInverted;
    const auto [sum_err, spread] = measure(render(ramp, s));
    EXPECT_LT(sum_err, 2e-6) << int(shape);
    if (shape != ChorusShape::kRandom) continue;
    EXPECT_GT(spread, 1e-3);
    s.sw.phase = ChorusPhaseMode::kQuadrature;
    EXPECT_GT(measure(render(ramp, s)).first, 1e-3);
  }
}

// fast_tanh never exceeds its argument, so at 90 % the loop gain stays below 0.9: a line holds at
// most max|x| / (1 - 0.9), and an impulse rings down.
TEST(Chorus, FeedbackAtNinetyPercentStaysBounded) {
  for (double x : {0.0, 0.5, 1.0, 3.0, 10.0, -4.0, 1e6}) EXPECT_LE(std::fabs(chorus_fast_tanh(x)), std::fabs(x));
  EXPECT_DOUBLE_EQ(chorus_fast_tanh(3.0), 1.0);
  for (ChorusShape shape : {ChorusShape::kSine, ChorusShape::kRandom}) {
    Config s{params(48000, 8, 1.0, 1.0, 2, 20000, 0.9, 1.0, 8.0), {}, {}};
    s.sw.shape = shape;
    const std::size_t n = 96000;
    const StereoPair in = pair(vlm::test::noise(n, 3, 1.0), vlm::test::noise(n, 4, 1.0));
    const StereoPair out = render(in, s);
    EXPECT_LE(peak(out.l, 0, n), 10.0);
    EXPECT_LE(peak(out.r, 0, n), 10.0);
    const StereoPair imp = render(vlm::test::stereo_impulse(n), s);
    EXPECT_LT(peak(imp.l, 3 * n / 4, n), 1e-3 * peak(imp.l, 0, n / 4));
    EXPECT_LT(peak(imp.r, 3 * n / 4, n), 1e-3 * peak(imp.r, 0, n / 4));
  }
}

// The random shape follows the seed: the same seed repeats, another seed differs; the voices' own
// streams do not depend on how many voices run before them.
TEST(Chorus, RandomShapeFollowsTheSeed) {
  Config s{params(44100, 4, 0.8, 0.8, 10, 20000, 0.0, 1.0, 4.0), {}, {}};
  s.sw.shape = ChorusShape::kRandom;
  s.sw.seed = 7;
  const StereoPair in = stereo_noise(20000);
  const StereoPair a = render(in, s), b = render(in, s);
  s.sw.seed = 8;
  const StereoPair c = render(in, s);
  EXPECT_EQ(max_abs_diff(a.l, b.l), 0.0);
  EXPECT_EQ(max_abs_diff(a.r, b.r), 0.0);
  EXPECT_GT(max_abs_diff(a.l, c.l), 0.01);
  EXPECT_NE(chorus_voice_seed(7, 0), chorus_voice_seed(7, 1));
  EXPECT_NE(chorus_voice_seed(7, 1), chorus_voice_seed(8, 1));
}

// The timer restarts on reaching or passing its period: one that starts beyond it, or finds the
// period shortened below its count, draws on its next step instead of counting on for ever.
TEST(Chorus, RandomWalkFiresOnReachingOrPassingItsPeriod) {
  const struct {
    long start, period;
    bool fires;
  } cases[] = {{0, 5, false}, {3, 5, false}, {4, 5, true}, {5, 5, true}, {9, 5, true}, {240000, 6000, true}};
  for (const auto& c : cases) {
    ChorusRandomWalk w;
    w.timer = c.start;
    Prng rng(5);
    w.step(c.period, 0.5, rng);
    EXPECT_EQ(w.timer == 0, c.fires) << c.start << " of " << c.period;
    EXPECT_EQ(w.target != 0.0, c.fires) << c.start << " of " << c.period;
  }
}

// Regression: the random timers started at round(v R / V + R / 2) for the right channel, which is R
// or more for the last voice, and restarted only on equalling R, so that voice's random LFO never
// moved. Two voices hard apart at 48 kHz, depth 1/2 (S = 288), pre-delay 10 ms: voice 1 alone makes
// the right side, and a stuck LFO would leave it the plain delay P + S/2 = 624 samples (13 ms at
// depth 0). Quadrature reads its right timer (which starts at R); "normal" reads its left timer,
// which starts at R/2 = 240000 for the 0.1 Hz static rate and then finds the rate lane at 8 Hz
// (R = 6000) from sample 64.
TEST(Chorus, RegressionRandomTimersBeyondTheirPeriodStillFire) {
  const std::size_t n = 12000;
  const StereoPair in = pair(vlm::test::sine(n, 440, 48000), vlm::test::sine(n, 440, 48000));
  Config stuck{params(48000, 2, 0.0, 1.0, 13, 20000, 0.0, 1.0), {}, {}};
  const StereoPair plain = render(in, stuck);
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    Config quad{params(48000, 2, 0.5, 1.0, 10, 20000, 0.0, 1.0, 8.0), {}, {}};
    quad.sw.shape = ChorusShape::kRandom;
    quad.sw.phase = ChorusPhaseMode::kQuadrature;
    quad.sw.seed = seed;
    EXPECT_GT(max_abs_diff(render(in, quad).r, plain.r, 2000), 0.01) << "quadrature, seed " << seed;

    Config shrink{params(48000, 2, 0.5, 1.0, 10, 20000, 0.0, 1.0, 0.1), {}, {}};
    shrink.sw.shape = ChorusShape::kRandom;
    shrink.sw.seed = seed;
    shrink.lanes.rate.assign(n, 8.0f);
    std::fill(shrink.lanes.rate.begin(), shrink.lanes.rate.begin() + 64, 0.1f);
    EXPECT_GT(max_abs_diff(render(in, shrink).r, plain.r, 2000), 0.01) << "shrinking period, seed " << seed;
  }
}

// The line holds the pre-delay and the largest swing (the depth lane's peak when automated).
TEST(Chorus, LineLengthAndVoiceCount) {
  EXPECT_EQ(chorus_line_length(44100, 10, 0.0), 441 + 8);
  EXPECT_EQ(chorus_line_length(44100, 10, 1.0), 441 + 529 + 8);
  EXPECT_EQ(chorus_line_length(48000, 30, 1.0), 1440 + 576 + 8);
  const struct {
    double in;
    int out;
  } counts[] = {{2, 2}, {4.4, 4}, {4.5, 5}, {8, 8}, {1, 2}, {12, 8}, {std::nan(""), 2}};
  for (const auto& c : counts) EXPECT_EQ(chorus_voice_count(c.in), c.out) << c.in;
}
