/*
 * Checks the automation curve maths from single segments up to whole lanes. Segment blends,
 * Hermite slopes, attractor bells and loop timing are compared with hand-worked numbers. The
 * envelope cursor is then run against first_match, a slow search that sorts its own copy and
 * shares only eval_segment with the test's expectations. The last tests send points through
 * fill_lane and read back control units.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vlm/autom/envelope.h"
#include "vlm/autom/lane.h"
#include "vlm/core/prng.h"

using namespace vlm::dsp;

namespace {

EnvPoint pt(double x, double y) {
  EnvPoint p;
  p.x = x;
  p.y = y;
  return p;
}
EnvPoint pt(double x, double y, double curve) {
  EnvPoint p = pt(x, y);
  p.curve = curve;
  p.has_curve = true;
  return p;
}

// Brute force: a stable-sorted copy, then the first segment whose ends enclose t.
double first_match(std::vector<EnvPoint> p, double t, double default_y) {
  if (p.empty()) return default_y;
  if (p.size() == 1) return p[0].y;
  // Stability matters: points sharing an x keep their list order, which decides the value before
  // and after a jump.
  std::stable_sort(p.begin(), p.end(), [](const EnvPoint& a, const EnvPoint& b) { return a.x < b.x; });
  if (t <= p.front().x) return p.front().y;
  // A jump at the very last x therefore yields the last point, unlike an inner jump, where the
  // first point wins.
  if (t >= p.back().x) return p.back().y;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    // Both ends are closed, so t on a shared inner x stops at the segment ending there, with alpha
    // 1. The zero-width segment after it, which would divide 0 by 0, is never reached.
    if (p[i].x <= t && t <= p[i + 1].x) {
      const double alpha = (t - p[i].x) / (p[i + 1].x - p[i].x);
      // Steep stored slopes can carry a Hermite segment outside 0..1, so the result is held to the
      // level range.
      return std::clamp(eval_segment(alpha, p[i], p[i + 1], 1.0), 0.0, 1.0);
    }
  }
  return p.back().y;
}

std::vector<EnvPoint> random_envelope(Prng& rng, int n) {
  std::vector<EnvPoint> pts;
  for (int i = 0; i < n; ++i) {
    // Coarse x values make shared x (vertical jumps) and out-of-order lists common.
    EnvPoint p = pt(std::floor(rng.next() * 12) / 11.0, rng.next());
    const double kind = rng.next();
    if (kind < 0.6) {
      p.curve = rng.bipolar();
      p.has_curve = true;
    }
    if (rng.next() < 0.2) {
      p.sl_out = rng.bipolar() * 20;
      p.has_sl_out = true;
    }
    if (rng.next() < 0.2) {
      p.sl_in = rng.bipolar() * 20;
      p.has_sl_in = true;
    }
    pts.push_back(p);
  }
  return pts;
}

}  // namespace

TEST(AutomBlend, PowerCurveBowsTowardsTheTopForPositiveTension) {
  struct Case {
    double alpha, tension, y0, y1, level;
  } cases[] = {{0.5, 0.5, 0, 1, 0.75},   {0.5, -0.5, 0, 1, 0.25},
               {0.5, 0.5, 1, 0, 0.75},   {0.5, 1.0, 0, 1, 1 - std::pow(0.5, 16)},
               {0.5, 0.0009, 0, 1, 0.5}, {0.3, 0.7, 0.4, 0.4, 0.4}};
  for (const auto& c : cases) {
    // The blend is the fraction of the way from y0 to y1, so it must depend on direction: at
    // tension 0.5 the falling case needs 0.25, as 1 + 0.25 * (0 - 1) = 0.75.
    const double level = c.y0 + segment_blend(c.alpha, c.tension, c.y0, c.y1) * (c.y1 - c.y0);
    EXPECT_NEAR(level, c.level, 1e-12) << c.tension;
  }
  EXPECT_EQ(segment_blend(0.5, 0.0009, 0, 1), 0.5);
  EXPECT_GT(segment_blend(0.5, 0.001, 0, 1), 0.5);  // 0.001 already bends
}

TEST(AutomBlend, MissingTensionCountsAsOneInLanes) {
  const EnvPoint a = pt(0, 0), b = pt(1, 1);
  EXPECT_NEAR(eval_segment(0.5, a, b, 1.0), 1 - std::pow(0.5, 16), 1e-12);
  EXPECT_EQ(eval_segment(0.5, a, b, 0.0), 0.5);
}

// A rise of 1 over 0.5 has secant 2: slope 10 passes, while 100 is held to 10.02. A flat segment
// still allows 0.35.
TEST(AutomHermite, SlopesAreCappedBySecant) {
  EXPECT_DOUBLE_EQ(hermite_slopes(0, 1, 0.5, 10, 0).sl0, 10);
  EXPECT_DOUBLE_EQ(hermite_slopes(0, 1, 0.5, 100, 0).sl0, 10.02);
  EXPECT_DOUBLE_EQ(hermite_slopes(0.3, 0.3, 0.5, 5, 0).sl0, 0.35);
  EXPECT_DOUBLE_EQ(hermite_slopes(0, 1, 1e-13, 100, -200).sl1, -200);  // tiny dx: stored slopes
}

TEST(AutomHermite, SUpShapeIsSmoothstep) {
  EnvPoint a = pt(0, 0), b = pt(1, 1);
  // The flags select the Hermite form even with flat slopes; by tension alone the missing curve
  // would count as 1 and give nearly 1 at u = 0.5, not 0.5.
  a.has_sl_out = true;
  b.has_sl_in = true;
  for (double u = 0; u <= 1.0; u += 0.125)
    EXPECT_NEAR(eval_segment(u, a, b, 1.0), 3 * u * u - 2 * u * u * u, 1e-12);
}

TEST(AutomAttractor, BellsAddOntoHalf) {
  AttrNode n{0.5, 1.0, 0.1, 1.0};
  // One sigma from the centre: 0.5 + (1 - 0.5) * exp(-0.5) = 0.803265.
  EXPECT_NEAR(attractor_value(&n, 1, 0.6), 0.803265, 1e-6);
  EXPECT_EQ(attractor_value(nullptr, 0, 0.3), 0.5);
  AttrNode zero_sigma{0.5, 1.0, 0.0, 1.0}, wide{0.5, 1.0, 0.08, 1.0};
  // A sigma of 0 behaves as 0.08.
  EXPECT_EQ(attractor_value(&zero_sigma, 1, 0.55), attractor_value(&wide, 1, 0.55));
  AttrNode flat{0.5, 0.5, 0.1, 3.0};
  EXPECT_EQ(attractor_value(&flat, 1, 0.5), 0.5);
}

TEST(AutomLoopSync, PerLoopThenPhraseLoop) {
  LoopSync per;
  per.per_loop_count = 4;
  EXPECT_NEAR(loop_sync_t(per, 0.3), 0.2, 1e-12);
  LoopSync fx;
  fx.fx_count = 3;
  fx.fx_palindrome = true;
  // 0.4 * 3 = 1.2 lies 0.2 into the second cycle, which runs backwards: 1 - 0.2 = 0.8.
  EXPECT_NEAR(loop_sync_t(fx, 0.4), 0.8, 1e-12);
  EXPECT_NEAR(loop_sync_t(fx, 0.5), 0.5, 1e-12);
  EXPECT_NEAR(loop_sync_t(fx, 1.0), 1.0, 1e-12);  // last cycle (even) ends at 1
}

TEST(AutomEnvelope, SharedXJumpsAfterTheFirstPoint) {
  std::vector<EnvPoint> pts = {pt(0, 0, 0), pt(0.5, 0.2, 0), pt(0.5, 0.8, 0), pt(1, 0.8, 0)};
  EnvelopeCursor c;
  c.setup(pts.data(), pts.size(), 0.5, 1.0);
  EXPECT_DOUBLE_EQ(c.value(0.5), 0.2);
  EXPECT_DOUBLE_EQ(c.value(0.5000001), 0.8);
}

// The cursor must give exactly the first-match values, whatever the order of the list and of the
// queries (monotone sweeps, loop wraps, palindromes, random jumps).
TEST(AutomEnvelope, CursorEqualsFirstMatchOnRandomEnvelopes) {
  Prng rng(1234);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = static_cast<int>(rng.next() * 9);  // 0..8 points
    const std::vector<EnvPoint> pts = random_envelope(rng, n);
    // The cursor works on its own copy, so first_match still sees the points in the order they
    // were drawn.
    std::vector<EnvPoint> work = pts;
    EnvelopeCursor c;
    c.setup(work.data(), work.size(), 0.37, 1.0);
    LoopSync sync;
    sync.fx_count = 1 + trial % 4;
    // Count and direction both follow the trial number: palindromes run with 1 or 3 cycles, plain
    // wraps with 2 or 4.
    sync.fx_palindrome = trial % 2 == 0;
    for (int k = 0; k < 400; ++k) {
      double t = trial % 5 == 0 ? rng.next() * 1.2 - 0.1 : loop_sync_t(sync, k / 400.0);
      if (k % 37 == 0) t = std::floor(rng.next() * 12) / 11.0;  // exactly on a point's x
      ASSERT_EQ(c.value(t), first_match(pts, t, 0.37)) << "trial " << trial << " t " << t;
    }
  }
}

TEST(AutomLane, SliderArrayIsReversedControlUnits) {
  std::vector<EnvPoint> pts = {pt(0, 0, 0), pt(1, 1)};
  LaneSource src;
  src.points = pts.data();
  src.point_count = pts.size();
  LaneRequest req;
  req.output = LaneOutput::kControl;
  req.index = registry_find("hpf");
  req.control_min = 0;
  req.control_max = 1000;
  float out[4];
  // On this ramp entry i matches the level at (3 - i) / 4, so the first is 0.75 * 1000 = 750. The
  // scaling is linear, in slider units, not hpf's curved display scale.
  ASSERT_TRUE(fill_lane(src, req, 4, out));
  EXPECT_FLOAT_EQ(out[0], 750);
  EXPECT_FLOAT_EQ(out[1], 500);
  EXPECT_FLOAT_EQ(out[2], 250);
  EXPECT_FLOAT_EQ(out[3], 0);
  req.index = 100000;
  EXPECT_FALSE(fill_lane(src, req, 4, out));
}

TEST(AutomLane, ControlRangeWithZeroMaxClamps) {
  std::vector<EnvPoint> pts = {pt(0, 1, 0), pt(1, 1)};
  LaneSource src;
  src.points = pts.data();
  src.point_count = pts.size();
  LaneRequest req;
  req.output = LaneOutput::kControl;
  req.index = registry_find("irHiShelf");
  req.control_min = -18;
  // A maximum of 0 is a real bound, not an unset one: full level must land on it.
  req.control_max = 0;
  float out[3];
  ASSERT_TRUE(fill_lane(src, req, 3, out));
  for (float v : out) EXPECT_EQ(v, 0.0f);
}
