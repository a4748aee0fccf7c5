/*
 * Checks the mapping from region time t in 0..1 to source position, without any audio. Small
 * tables pin values worked by hand for node curves and attractor curves, then seeded random curves
 * are compared with remap_ref::position to 1e-12. Single values go through value(), whole sweeps
 * through values(), and the sigma default is checked on attractor_position directly. The random
 * tests fill a PositionCurve and a remap_ref::Curve from the same draws, so both sides must
 * receive nodes in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "remap_reference.h"
#include "vlm/core/prng.h"
#include "vlm/remap/position_curve.h"

using namespace vlm::dsp;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Leaving out curve, or passing NaN, makes a node without tension: has_curve is false and the
// stored curve is 0, so no NaN gets into the EnvPoint.
EnvPoint point(double x, double y, double curve = kNaN) {
  EnvPoint p;
  p.x = x;
  p.y = y;
  p.has_curve = !std::isnan(curve);
  p.curve = p.has_curve ? curve : 0.0;
  return p;
}

// Sets up a new PositionCurve for each value, so a table case can't depend on the t asked for
// before it; the sweep test below covers carried state.
double standard_at(std::vector<EnvPoint> pts, const CurveLoops& loops, double t) {
  PositionCurve c;
  c.setup_points(pts.data(), pts.size(), loops);
  return c.value(t);
}

}  // namespace

TEST(RemapPositionCurve, HandComputedValues) {
  const std::vector<EnvPoint> diagonal{point(0, 0, 0), point(1, 1)};
  CurveLoops fx4;
  fx4.fx_count = 4;
  fx4.fx_palindrome = true;
  CurveLoops per2;
  per2.per_loop_count = 2;
  // The two loops scale differently. Per loop x2 at t = 0.75 gives 1.5, wraps to 0.5 and is used
  // as it is. FX loop 4 at t = 0.8 gives s = 3.2, so cycle 3 runs backwards with u = 0.8 and the
  // result is (3 + 0.8) / 4 = 0.95.
  const struct {
    const char* what;
    std::vector<EnvPoint> pts;
    CurveLoops loops;
    double t, want;
  } cases[] = {
      // Cycle 1 of 4 runs backwards: s = 1.2, u = 1 - 0.2, (1 + 0.8) / 4.
      {"fx loop 4 palindrome, odd cycle", diagonal, fx4, 0.3, 0.45},
      {"fx loop 4 palindrome, last cycle", diagonal, fx4, 0.8, 0.95},
      {"fx loop 4 palindrome, even cycle", diagonal, fx4, 0.6, 0.6},
      {"per loop x2", diagonal, per2, 0.75, 0.5},
      {"per loop x2 is not rescaled", diagonal, per2, 0.2, 0.4},
      {"diagonal without tension", {point(0, 0), point(1, 1)}, {}, 0.5, 0.5},
      {"single node is flat", {point(0.3, 0.7, 0.5)}, {}, 0.9, 0.7},
      {"no nodes is the diagonal", {}, {}, 0.37, 0.37},
      {"before the first node", {point(0.2, 0.4), point(0.8, 0.6)}, {}, 0.1, 0.4},
      {"after the last node", {point(0.2, 0.4), point(0.8, 0.6)}, {}, 0.9, 0.6},
      {"unsorted nodes", {point(1, 1), point(0, 0)}, {}, 0.25, 0.25},
      {"equal x takes the left node", {point(0, 0), point(0.5, 0.3), point(0.5, 0.9), point(1, 1)}, {}, 0.5, 0.3},
      {"equal x pair first", {point(0.5, 0.2), point(0.5, 0.8), point(1, 1)}, {}, 0.5, 0.2},
      // Tension 1 bows upwards on a rising segment: 1 - (1 - a)^16.
      {"power blend", {point(0, 0, 1), point(1, 1)}, {}, 0.5, 1 - std::pow(0.5, 16)},
      {"clamped above 1", {point(0, 0.5), point(1, 1.5)}, {}, 0.9, 1.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(standard_at(c.pts, c.loops, c.t), c.want, 1e-12) << c.what;
}

TEST(RemapPositionCurve, AttractorValues) {
  // Each bell adds exp(-d * d / 2) * (y - x) * strength to t, with d the distance from x in
  // sigmas. In the saturating cases the sum is 0.5 + 0.4 * -3 = -0.7 or 0.5 + 0.4 * 3 = 1.7, and
  // the result stops at 0 or 1.
  const struct {
    const char* what;
    std::vector<AttrNode> nodes;
    double t, want;
  } cases[] = {
      {"node pulls to its y", {{0.5, 0.2, 0.08, 1}}, 0.5, 0.2},
      {"no nodes is the diagonal", {}, 0.3, 0.3},
      // One sigma away: exp(-0.5) of the pull.
      {"one sigma away", {{0.5, 0.2, 0.1, 1}}, 0.6, 0.6 - 0.3 * std::exp(-0.5)},
      {"strength NaN reads 1", {{0.5, 0.2, 0.08, kNaN}}, 0.5, 0.2},
      {"bells add", {{0.3, 0.4, 0.05, 1}, {0.7, 0.6, 0.05, 1}}, 0.3, 0.4 - 0.1 * std::exp(-0.5 * 64)},
      {"saturates at 0", {{0.5, 0.9, 0.08, -3}}, 0.5, 0.0},
      {"saturates at 1", {{0.5, 0.9, 0.08, 3}}, 0.5, 1.0},
  };
  for (const auto& c : cases) {
    PositionCurve pc;
    pc.setup_attractor(c.nodes.data(), c.nodes.size(), {});
    EXPECT_NEAR(pc.value(c.t), c.want, 1e-12) << c.what;
  }
}

// A stored node can carry a sigma of 0 or below, where the bell divides by zero: it reads as 0.08.
TEST(RemapPositionCurve, AttractorSigmaOfZeroOrBelowReadsTheDefault) {
  for (double sigma : {0.0, -0.2, kNaN}) {
    const AttrNode bad{0.4, 0.1, sigma, 1.5};
    const AttrNode good{0.4, 0.1, 0.08, 1.5};
    for (double t = 0; t <= 1.0; t += 0.01) {
      const double v = attractor_position(&bad, 1, t);
      ASSERT_TRUE(std::isfinite(v)) << sigma << " at " << t;
      // Exact equality, since the default has to replace the bad sigma before the bell is worked
      // out; nothing may differ after that.
      EXPECT_EQ(v, attractor_position(&good, 1, t)) << sigma << " at " << t;
    }
  }
}

// The segment cursor gives the values of a fresh search at every t, sweeping forwards, backwards (the
// palindrome cycles) and wrapping (per loop), over seeded random curves.
TEST(RemapPositionCurve, SweepMatchesDirectEvaluation) {
  Prng rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    remap_ref::Curve ref;
    std::vector<EnvPoint> pts;
    // The count can be 0 or 1, so the diagonal and the flat curve are swept as well.
    const int count = static_cast<int>(rng.next() * 12);
    for (int k = 0; k < count; ++k) {
      // Ties make node order matter: the reference sorts stably, so of two nodes with equal x the
      // one added first counts as the left one.
      const double x = trial % 5 == 0 ? std::floor(rng.next() * 4) / 4 : rng.next();  // some equal x
      const double y = rng.next(), curve = k % 3 == 0 ? kNaN : rng.bipolar();
      pts.push_back(point(x, y, curve));
      ref.points.push_back({x, y, curve});
    }
    CurveLoops loops;
    // Every 12 trials in a row go through all pairs of the two loop counts. Trial 5, for example,
    // has per loop 3, FX loop 2 and palindrome.
    loops.per_loop_count = 1 + trial % 3;
    loops.fx_count = 1 + (trial / 3) % 4;
    loops.fx_palindrome = trial % 2 == 1;
    ref.per_loop = static_cast<double>(loops.per_loop_count);
    ref.fx = static_cast<double>(loops.fx_count);
    ref.palindrome = loops.fx_palindrome;
    // One object serves the whole sweep, so whatever it keeps from one t to the next is put to the
    // test; a new one per t would hide a stale segment.
    PositionCurve pc;
    pc.setup_points(pts.data(), pts.size(), loops);
    // Both ends are included. At t = 1 a per loop count of 2 gives fmod(2, 1) = 0, so the last
    // step jumps back to the start of the curve.
    for (int i = 0; i <= 2000; ++i) {
      const double t = i / 2000.0;
      ASSERT_NEAR(pc.value(t), remap_ref::position(ref, t), 1e-12) << "trial " << trial << " t " << t;
    }
  }
}

// A whole sweep at once stays within 1e-12 of the per-sample formula in both styles, with and without
// the loops, over seeded random curves (bowed segments of every tension, bells of every width).
TEST(RemapPositionCurve, BlockSweepMatchesDirectEvaluation) {
  Prng rng(23);
  const std::size_t sizes[] = {1, 2, 255, 257, 48000};
  for (int trial = 0; trial < 60; ++trial) {
    remap_ref::Curve ref;
    ref.attractor = trial % 4 == 3;
    std::vector<EnvPoint> pts;
    std::vector<AttrNode> nodes;
    const int count = static_cast<int>(rng.next() * 10);
    for (int k = 0; k < count; ++k) {
      const double x = trial % 5 == 0 ? std::floor(rng.next() * 4) / 4 : rng.next();
      const double y = rng.next();
      if (ref.attractor) {
        // Strength takes both signs and can exceed 1 in size, so bells push away as well as pull,
        // and their sum can run into the limits at 0 and 1.
        const double sigma = 0.005 + 0.3 * rng.next(), strength = 3 * rng.bipolar();
        nodes.push_back({x, y, sigma, strength});
        ref.nodes.push_back({x, y, sigma, strength});
      } else {
        const double curve = k % 4 == 0 ? kNaN : rng.bipolar();
        pts.push_back(point(x, y, curve));
        ref.points.push_back({x, y, curve});
      }
    }
    CurveLoops loops;
    loops.per_loop_count = trial % 3 == 1 ? 3 : 1;
    loops.fx_count = 1 + (trial / 2) % 3;
    loops.fx_palindrome = trial % 2 == 1;
    ref.per_loop = static_cast<double>(loops.per_loop_count);
    ref.fx = static_cast<double>(loops.fx_count);
    ref.palindrome = loops.fx_palindrome;
    PositionCurve pc;
    if (ref.attractor)
      pc.setup_attractor(nodes.data(), nodes.size(), loops);
    else
      pc.setup_points(pts.data(), pts.size(), loops);
    const std::size_t m = sizes[trial % 5];
    std::vector<double> t(m), got(m);
    // A single sample would give 0 / 0 here, so it is placed at t = 0.
    for (std::size_t i = 0; i < m; ++i) t[i] = m > 1 ? static_cast<double>(i) / static_cast<double>(m - 1) : 0.0;
    pc.values(t.data(), got.data(), m);
    for (std::size_t i = 0; i < m; ++i)
      ASSERT_NEAR(got[i], remap_ref::position(ref, t[i]), 1e-12) << "trial " << trial << " t " << t[i];
  }
}
