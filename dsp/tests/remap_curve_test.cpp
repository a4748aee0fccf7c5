/*
 * Checks curve_remap, which rewrites a stereo region by reading each output sample from a source
 * position given by a PositionCurve. The random test builds the same curve twice, once as the
 * kernel's nodes and once as a remap_ref::Curve, runs both over seeded noise and compares sample
 * by sample. The other two tests need no reference: one feeds a ramp so that the output shows the
 * position read, the other feeds extreme node values and loop counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "remap_reference.h"
#include "vlm/core/prng.h"
#include "vlm/remap/curve_remap.h"

using namespace vlm::dsp;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using remap_ref::noise;

}  // namespace

// Curve mode against the per-sample evaluation over seeded random curves of both styles and a table of
// region lengths, including the 2-sample minimum and lengths that are not multiples of anything.
TEST(RemapCurve, MatchesDirectEvaluation) {
  const std::size_t sizes[] = {2, 3, 17, 1000, 4801, 48000};
  Prng rng(5);
  int trial = 0;
  for (std::size_t m : sizes) {
    for (int rep = 0; rep < 6; ++rep, ++trial) {
      remap_ref::Curve ref;
      // The six repeats mix the settings: repeats 2 and 5 use attractor nodes, odd ones loop twice
      // per region, and 3 to 5 ask for palindrome. Repeat 5, for example, is an attractor curve
      // with per_loop 2, fx 2 and palindrome.
      ref.attractor = rep % 3 == 2;
      ref.per_loop = rep % 2 ? 2 : 1;
      ref.fx = 1 + rep % 4;
      ref.palindrome = rep >= 3;
      std::vector<EnvPoint> pts;
      std::vector<AttrNode> nodes;
      const int count = 1 + static_cast<int>(rng.next() * 7);
      for (int k = 0; k < count; ++k) {
        // Each value is drawn once and stored on both sides; drawing again for the reference would
        // give it another curve.
        const double x = rng.next(), y = rng.next();
        if (ref.attractor) {
          const double sigma = 0.02 + 0.2 * rng.next(), strength = 3 * rng.bipolar();
          nodes.push_back({x, y, sigma, strength});
          ref.nodes.push_back({x, y, sigma, strength});
        } else {
          const double curve = k % 2 ? kNaN : rng.bipolar();
          EnvPoint p;
          p.x = x;
          p.y = y;
          // The reference marks a missing tension by NaN, EnvPoint by has_curve, so the one is
          // translated into the other.
          p.has_curve = !std::isnan(curve);
          p.curve = p.has_curve ? curve : 0;
          pts.push_back(p);
          ref.points.push_back({x, y, curve});
        }
      }
      CurveLoops loops;
      loops.per_loop_count = static_cast<long>(ref.per_loop);
      loops.fx_count = static_cast<long>(ref.fx);
      loops.fx_palindrome = ref.palindrome;
      PositionCurve pc;
      if (ref.attractor)
        pc.setup_attractor(nodes.data(), nodes.size(), loops);
      else
        pc.setup_points(pts.data(), pts.size(), loops);
      // Trial stays below 36, so the two seed ranges never meet and left and right differ; swapped
      // channels would fail.
      const auto l = noise(m, 100 + trial), r = noise(m, 200 + trial);
      std::vector<float> want_l, want_r, got_l(m), got_r(m);
      remap_ref::curve_mode(ref, l, r, want_l, want_r);
      curve_remap(l.data(), r.data(), got_l.data(), got_r.data(), m, pc);
      for (std::size_t i = 0; i < m; ++i) {
        ASSERT_NEAR(got_l[i], want_l[i], 1e-6) << "m " << m << " trial " << trial << " i " << i;
        ASSERT_NEAR(got_r[i], want_r[i], 1e-6) << "m " << m << " trial " << trial << " i " << i;
      }
    }
  }
}

TEST(RemapCurve, DiagonalCopiesAndReverseMirrors) {
  const std::size_t m = 1001;
  std::vector<float> ramp(m), out_l(m), out_r(m);
  for (std::size_t i = 0; i < m; ++i) ramp[i] = static_cast<float>(i);
  std::vector<EnvPoint> pts(2);
  pts[1].x = pts[1].y = 1;
  PositionCurve pc;
  pc.setup_points(pts.data(), pts.size(), {});
  curve_remap(ramp.data(), ramp.data(), out_l.data(), out_r.data(), m, pc);
  EXPECT_EQ(out_l, ramp);
  // The same PositionCurve is set up again, so the second setup must fully replace the diagonal.
  // Position is now 1 - t: sample 250 has t = 0.25 and reads 750.
  pts[0].y = 1;
  pts[1].y = 0;
  pc.setup_points(pts.data(), pts.size(), {});
  curve_remap(ramp.data(), ramp.data(), out_l.data(), out_r.data(), m, pc);
  for (std::size_t i = 0; i < m; ++i) ASSERT_NEAR(out_r[i], 1000.0 - i, 1e-9) << i;
}

// Nodes outside 0..1 or NaN, and absurd loop counts, read inside the region and write finite samples.
TEST(RemapCurve, HostileCurveStaysInsideTheRegion) {
  const std::size_t m = 64;
  const auto l = noise(m, 1), r = noise(m, 2);
  std::vector<float> out_l(m), out_r(m);
  std::vector<EnvPoint> pts(4);
  const double xs[] = {kNaN, 0.2, 0.4, std::numeric_limits<double>::infinity()};
  const double ys[] = {99, kNaN, -5, 1e300};
  for (int k = 0; k < 4; ++k) {
    pts[k].x = xs[k];
    pts[k].y = ys[k];
    pts[k].has_curve = true;
    pts[k].curve = k == 2 ? 1e300 : kNaN;
  }
  CurveLoops loops;
  loops.per_loop_count = 1L << 30;
  loops.fx_count = 1000000000;
  loops.fx_palindrome = true;
  PositionCurve pc;
  pc.setup_points(pts.data(), pts.size(), loops);
  curve_remap(l.data(), r.data(), out_l.data(), out_r.data(), m, pc);
  // Worked plainly, node 0 gives exp(-infinity) = 0 times an infinite strength, which is NaN, and
  // that must not become a sample index.
  const AttrNode nodes[] = {{0.5, 1e300, 1e-300, std::numeric_limits<double>::infinity()}, {kNaN, 0.5, -1, kNaN}};
  PositionCurve pa;
  pa.setup_attractor(nodes, 2, loops);
  curve_remap(l.data(), r.data(), out_l.data(), out_r.data(), m, pa);
  for (std::size_t i = 0; i < m; ++i) ASSERT_TRUE(std::isfinite(out_l[i]) && std::isfinite(out_r[i])) << i;
}
