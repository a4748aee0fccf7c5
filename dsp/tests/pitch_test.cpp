// The pitch-shift and time-stretch kernel: geometry, the bypass copy, the pitch and stretch heard by
// FFT, Step Mode, the per-grain lane reads against the render's lane arrays, the WSOLA search
// against brute force, and finite output at every control's extremes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vlm/autom/lane.h"
#include "vlm/core/math.h"
#include "vlm/stage/grain_window.h"
#include "vlm/pitch/pitch_shift.h"
#include "vlm/stage/fft.h"
#include "test_signals.h"

using vlm::test::noise;
using vlm::test::sine;

namespace {

using namespace vlm::dsp;

PitchParams params(double sr, double shift, double stretch, double mix = 1.0) {
  PitchParams p;
  p.sr = sr;
  p.shift = shift;
  p.stretch = stretch;
  p.mix = mix;
  return p;
}

// Frequency of the strongest FFT bin of x[from .. from + 65536), Hann-windowed.
double peak_hz(const std::vector<float>& x, std::size_t from, double sr) {
  constexpr std::size_t kN = 65536;
  Fft fft;
  EXPECT_TRUE(fft.init(kN));
  std::vector<double> re(kN), im(kN, 0.0);
  for (std::size_t i = 0; i < kN; ++i) re[i] = x[from + i] * grain_window_value(GrainWindow::kHann, i, kN);
  fft.forward(re.data(), im.data());
  std::size_t best = 1;
  for (std::size_t k = 1; k < kN / 2; ++k)
    if (std::hypot(re[k], im[k]) > std::hypot(re[best], im[best])) best = k;
  return best * sr / kN;
}

TEST(PitchShift, GeometryFromTheControls) {
  struct Case {
    double sr, grain_ms, overlap;
    long grain, hop, tolerance;
  };
  const Case cases[] = {
      {44100, 80, 75, 3528, 882, 441},   // tolerance = min(hop, grain / 8)
      {44100, 80, 25, 3528, 2646, 441},
      {44100, 20, 90, 882, 88, 88},      // 88.2 rounds to 88
      {44100, 5, 75, 512, 128, 64},      // below 512 samples the grain is held at 512
      {48000, 500, 90, 24000, 2400, 2400},
      {44100, 80, 100, 3528, 1, 1},      // hop never below 1
  };
  for (const Case& c : cases) {
    PitchParams p;
    p.sr = c.sr;
    p.grain_ms = c.grain_ms;
    p.overlap = c.overlap;
    const PitchGeometry g = pitch_geometry(p);
    EXPECT_EQ(g.grain, c.grain) << c.grain_ms << " ms";
    EXPECT_EQ(g.hop, c.hop) << c.grain_ms << " ms, " << c.overlap << " %";
    EXPECT_EQ(g.tolerance, c.tolerance);
  }
}

TEST(PitchShift, DefaultsWithoutLanesCopyTheInputBitExactly) {
  const auto src_l = noise(20000, 1), src_r = noise(20000, 2);
  auto l = src_l, r = src_r;
  const double flat[] = {0, 0.5, 0.5, 0.5009, 1, 0.4991};  // within 0.001 of 0.5 counts as flat
  PitchEnvelopes env;
  env.old_pitch = PointList{flat, 3};
  env.old_stretch = PointList{flat, 3};
  ASSERT_EQ(pitch_process(l.data(), r.data(), l.size(), PitchParams{}, PitchLanes{}, PitchOptions{}, env),
            PitchStatus::kOk);
  EXPECT_EQ(std::memcmp(l.data(), src_l.data(), l.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(r.data(), src_r.data(), r.size() * sizeof(float)), 0);

  const double bent[] = {0, 0.5, 1, 0.502};
  env.old_pitch = PointList{bent, 2};
  EXPECT_FALSE(pitch_is_bypass(PitchParams{}, env));
}

TEST(PitchShift, TwelveSemitonesUpDoublesTheFrequency) {
  const double sr = 44100;
  const std::size_t n = 3 * 44100;
  auto l = sine(n, 440, sr), r = l;
  ASSERT_EQ(pitch_process(l.data(), r.data(), n, params(sr, 12, 100), PitchLanes{}, PitchOptions{}, PitchEnvelopes{}),
            PitchStatus::kOk);
  EXPECT_EQ(l.size(), n);
  EXPECT_NEAR(peak_hz(l, 20000, sr), 880.0, 2.0);
  EXPECT_NEAR(peak_hz(r, 20000, sr), 880.0, 2.0);
}

TEST(PitchShift, StretchingKeepsThePitch) {
  const double sr = 44100;
  const std::size_t n = 3 * 44100;
  for (double stretch : {200.0, 50.0}) {
    auto l = sine(n, 440, sr), r = l;
    ASSERT_EQ(pitch_process(l.data(), r.data(), n, params(sr, 0, stretch), PitchLanes{}, PitchOptions{},
                            PitchEnvelopes{}),
              PitchStatus::kOk);
    // Below 100 % only the start of the wire is resynthesised; read it there.
    EXPECT_NEAR(peak_hz(l, 5000, sr), 440.0, 2.0) << stretch << " %";
  }
}

TEST(PitchShift, ImpulseInTheWireRespondsOnlyAroundIt) {
  // 12 semitones up on a constant-free wire with a single impulse: the output is silent where no
  // grain could have read the impulse, so nothing wraps in from the far end.
  const std::size_t n = 44100;
  std::vector<float> l(n, 0.0f), r(n, 0.0f);
  l[n - 1] = r[n - 1] = 1.0f;
  ASSERT_EQ(pitch_process(l.data(), r.data(), n, params(44100, -12, 100), PitchLanes{}, PitchOptions{},
                          PitchEnvelopes{}),
            PitchStatus::kOk);
  for (std::size_t i = 0; i < n / 2; ++i) ASSERT_EQ(l[i], 0.0f) << i;
}

// A pitch lane as the page would send it: two points, then the planner's level at each grain against
// the render's level array at the same t (N a power of two so both times are exact).
TEST(PitchShift, PerGrainLaneValuesEqualTheRenderLaneAtTheSameTime) {
  constexpr std::size_t kN = 1 << 16;
  // {x, y, curve, slOut, slIn, has curve, has slOut, has slIn}: a power segment, then a Hermite one.
  const EnvPoint pts[] = {{0.0, 0.1, 0.4, 0, 0, true, false, false}, {0.6, 0.9, 0, 2.0, 0, false, true, false},
                          {1.0, 0.3, 0, 0, 0, false, false, false}};
  const AttrNode nodes[] = {{0.3, 0.9, 0.1, 1.0}, {0.7, 0.2, 0.05, 2.0}};
  for (bool attractor : {false, true}) {
    for (int per_loop : {1, 3}) {
      std::vector<EnvPoint> a(pts, pts + 3), b(pts, pts + 3);
      LaneSource fill_src{a.data(), a.size(), attractor, nodes, 2, LoopSync{per_loop, 2, true}, 0.5};
      LaneSource plan_src{b.data(), b.size(), attractor, nodes, 2, LoopSync{per_loop, 2, true}, 0.5};
      std::vector<float> levels(kN);
      ASSERT_TRUE(fill_lane(fill_src, LaneRequest{}, kN, levels.data()));
      PitchEnvelopes env;
      env.pitch = &plan_src;
      PitchGrainPlanner planner;
      planner.setup(params(44100, 0, 100), PitchOptions{}, env, kN);
      const long grain = planner.geometry().grain;
      int checked = 0;
      for (long pos = 0; pos < static_cast<long>(kN); pos += 777) {
        const PitchGrain g = planner.plan(0, pos);
        const long m = std::min<long>(pos + grain / 2, kN - 1);
        ASSERT_EQ(static_cast<float>(g.lane_y[0]), levels[m - 1]) << "output position " << pos;
        EXPECT_DOUBLE_EQ(g.semitones, (g.lane_y[0] - 0.5) * 48.0);
        ++checked;
      }
      EXPECT_GT(checked, 80);
    }
  }
}

TEST(PitchShift, StepModeRoundsHalvesUp) {
  struct Case {
    double semitones, heard;
  };
  const Case cases[] = {{3.4, 3}, {-2.5, -2}, {2.5, 3}, {-3.6, -4}, {0.49, 0}};
  for (const Case& c : cases) {
    // The lane at the level showing c.semitones, flat over the whole timeline (range 16 semitones so
    // that the halves are exact levels).
    EnvPoint pt;
    pt.y = 0.5 + c.semitones / 32.0;
    LaneSource lane{&pt, 1, false, nullptr, 0, LoopSync{}, 0.5};
    PitchEnvelopes env;
    env.pitch = &lane;
    PitchOptions opt;
    opt.step_mode = true;
    opt.env_range = 16;
    PitchGrainPlanner planner;
    planner.setup(params(44100, 0, 100), opt, env, 44100);
    EXPECT_EQ(planner.plan(0, 1000).semitones, c.heard) << c.semitones;
  }
  // Without a lane the control and the older list are rounded the same way.
  const double list[] = {0, 0.5 + 0.5 / 32.0};
  PitchEnvelopes env;
  env.old_pitch = PointList{list, 1};
  PitchOptions opt;
  opt.step_mode = true;
  opt.env_range = 16;
  PitchGrainPlanner planner;
  planner.setup(params(44100, -3, 100), opt, env, 44100);
  EXPECT_EQ(planner.plan(0, 0).semitones, -2);
}

TEST(PitchShift, CharacterMattersOnlyWithLanesOrBentLists) {
  const std::size_t n = 30000;
  const auto src = noise(n, 7);
  auto run = [&](PitchCharacter ch, PitchEnvelopes env) {
    auto l = src, r = src;
    PitchOptions opt;
    opt.character = ch;
    EXPECT_EQ(pitch_process(l.data(), r.data(), n, params(44100, 7, 150), PitchLanes{}, opt, env), PitchStatus::kOk);
    return l;
  };
  const double flat[] = {0, 0.5, 1, 0.5};
  PitchEnvelopes plain;
  plain.old_pitch = PointList{flat, 2};
  EXPECT_EQ(run(PitchCharacter::kClean, plain), run(PitchCharacter::kFlange, plain));

  const double bent[] = {0, 0.2, 1, 0.8};
  PitchEnvelopes listed;
  listed.old_stretch = PointList{bent, 2};
  EXPECT_NE(run(PitchCharacter::kClean, listed), run(PitchCharacter::kFlange, listed));

  EnvPoint pts[] = {{0.0, 0.2}, {1.0, 0.9}};
  LaneSource lane{pts, 2, false, nullptr, 0, LoopSync{}, 0.5};
  PitchEnvelopes laned;
  laned.stretch = &lane;
  EXPECT_NE(run(PitchCharacter::kClean, laned), run(PitchCharacter::kFlange, laned));
}

TEST(PitchShift, OlderListsInterpolateInsideTheirFirstMatchingSegment) {
  const double pts[] = {0.2, 0.1, 0.6, 0.5, 0.6, 0.9, 0.8, 0.3};
  const PointList list{pts, 4};
  struct Case {
    double t, y;
  };
  // Before the first x no segment holds t: the last level, as the page reads it.
  const Case cases[] = {{-1, 0.1}, {0, 0.1}, {0.1, 0.3}, {0.4, 0.3}, {0.6, 0.5}, {0.7, 0.6}, {0.9, 0.3}, {1, 0.3}};
  for (const Case& c : cases) EXPECT_NEAR(point_list_value(list, c.t), c.y, 1e-12) << c.t;
  EXPECT_EQ(point_list_value(PointList{}, 0.3), 0.5);
}

TEST(PitchShift, WsolaSearchFindsTheBestOffsetOfTheBruteForceSum) {
  const long n = 6000;
  const auto in = noise(n, 3), temp = noise(n, 4);
  std::vector<float> scratch(2000);
  for (double ratio : {1.0, 0.5, 1.4983, 2.0, 4.0}) {
    for (long lo : {0L, 1500L, 5400L}) {
      const long hi = std::min(lo + 441, n - 1);
      const long out_pos = 2000, len = 64;
      auto sum = [&](long o) {
        double c = 0;
        for (long j = 0; j < len; ++j)
          c += static_cast<double>(in[static_cast<long>(std::floor(std::min(o + j * ratio, n - 1.0)))]) *
               temp[out_pos + j];
        return c;
      };
      double best = -1e300;
      for (long o = lo; o <= hi; ++o) best = std::max(best, sum(o));
      const long got = wsola_best_offset(in.data(), n, lo, hi, ratio, temp.data(), out_pos, len, scratch.data());
      ASSERT_GE(got, lo);
      ASSERT_LE(got, hi);
      EXPECT_NEAR(sum(got), best, 1e-4) << "ratio " << ratio << " lo " << lo;
    }
  }
}

TEST(PitchShift, WindowsAndTheirCache) {
  EXPECT_DOUBLE_EQ(grain_window_value(GrainWindow::kHann, 0, 8), 0.0);
  EXPECT_DOUBLE_EQ(grain_window_value(GrainWindow::kHann, 4, 8), 1.0);
  EXPECT_NEAR(grain_window_value(GrainWindow::kHamming, 0, 8), 0.08, 1e-15);
  EXPECT_NEAR(grain_window_value(GrainWindow::kBlackman, 4, 8), 1.0, 1e-15);
  EXPECT_NEAR(grain_window_value(GrainWindow::kBlackman, 0, 8), 0.0, 1e-15);
  EXPECT_EQ(grain_window_value(GrainWindow::kRect, 3, 8), 1.0);
  GrainWindowCache cache;
  ASSERT_TRUE(cache.setup(GrainWindow::kHann, 2, 1000));
  // More sizes than slots, revisited: every answer is the window of the size asked for.
  for (std::size_t size : {600u, 700u, 800u, 600u, 800u, 700u, 600u}) {
    const float* w = cache.get(size);
    for (std::size_t i : {0u, 150u, 299u, 599u})
      ASSERT_FLOAT_EQ(w[i], static_cast<float>(grain_window_value(GrainWindow::kHann, i, size))) << size;
  }
}

// Every control at its minimum and at its maximum, on noise and on an impulse, each window and
// character: finite, and never louder than the input's peak can make it.
TEST(PitchShift, EveryControlAtItsExtremesStaysFinite) {
  struct Control {
    const char* name;
    double PitchParams::*field;
    double lo, hi;
  };
  const Control controls[] = {{"pitchShift", &PitchParams::shift, -24, 24},
                              {"timeStretch", &PitchParams::stretch, 50, 200},
                              {"pitchGrainSize", &PitchParams::grain_ms, 20, 500},
                              {"pitchOverlap", &PitchParams::overlap, 25, 90},
                              {"pitchMix", &PitchParams::mix, 0, 1}};
  const std::size_t n = 24000;
  std::vector<float> impulse(n, 0.0f);
  impulse[0] = 1.0f;
  const std::vector<float> inputs[] = {noise(n, 11), impulse};
  int runs = 0;
  for (const Control& c : controls) {
    for (double v : {c.lo, c.hi}) {
      for (const auto& src : inputs) {
        PitchParams p = params(48000, 7, 130, 1.0);
        p.*c.field = v;
        PitchOptions opt;
        opt.window = static_cast<GrainWindow>(runs % 4);
        opt.character = runs % 2 ? PitchCharacter::kFlange : PitchCharacter::kClean;
        opt.step_mode = runs % 3 == 0;
        auto l = src, r = src;
        ASSERT_EQ(pitch_process(l.data(), r.data(), n, p, PitchLanes{}, opt, PitchEnvelopes{}), PitchStatus::kOk);
        float peak = 0;
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << c.name << " " << v << " at " << i;
          peak = std::max(peak, std::fabs(l[i]));
        }
        EXPECT_LE(peak, 1.5f) << c.name << " = " << v;
        ++runs;
      }
    }
  }
}

}  // namespace
