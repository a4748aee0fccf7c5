// The delay line against a plain history of everything written: integer reads, linear reads
// against hand interpolation, Catmull-Rom reads against the Hermite form and on quadratics
// (which the spline reproduces exactly), over capacities from the smallest up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/core/prng.h"
#include "vlm/stage/delay_line.h"

using namespace vlm::dsp;

namespace {

// The sample written d steps before the last of hist, zero before the first write.
double past(const std::vector<float>& hist, std::size_t d) {
  return d < hist.size() ? hist[hist.size() - 1 - d] : 0.0;
}

}  // namespace

TEST(StageDelayLine, IntegerReadsAreThePastSamples) {
  for (std::size_t cap : {1u, 2u, 3u, 7u, 64u}) {
    DelayLine line;
    ASSERT_TRUE(line.init(cap));
    ASSERT_EQ(line.size(), cap);
    Prng rng(cap);
    std::vector<float> hist;
    for (std::size_t t = 0; t < 3 * cap + 5; t++) {
      hist.push_back(static_cast<float>(rng.bipolar()));
      line.write(hist.back());
      for (std::size_t d = 0; d < cap; d++)
        ASSERT_EQ(line.read(d), past(hist, d)) << "cap " << cap << " t " << t;
      ASSERT_EQ(line.read(cap + 3), line.read(cap - 1)) << "beyond the line reads its oldest";
    }
  }
  DelayLine zero;
  ASSERT_TRUE(zero.init(0));  // counts as one sample
  zero.write(0.25);
  EXPECT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero.read(0), 0.25f);
}

TEST(StageDelayLine, LinearReadsInterpolateNeighbours) {
  for (std::size_t cap : {2u, 3u, 16u, 1000u}) {
    DelayLine line;
    ASSERT_TRUE(line.init(cap));
    Prng rng(100 + cap);
    std::vector<float> hist;
    for (std::size_t t = 0; t < 2 * cap + 10; t++) {
      hist.push_back(static_cast<float>(rng.bipolar()));
      line.write(hist.back());
      const double d = rng.next() * static_cast<double>(cap - 2);
      const std::size_t k = static_cast<std::size_t>(std::floor(d));
      const double f = d - static_cast<double>(k);
      const double want = past(hist, k) + (past(hist, k + 1) - past(hist, k)) * f;
      ASSERT_NEAR(line.read_linear(d), want, 1e-12) << "cap " << cap << " d " << d;
    }
    // Out of range: held to 0 .. cap - 2 (NaN to 0).
    EXPECT_EQ(line.read_linear(-3.5), line.read(0));
    EXPECT_EQ(line.read_linear(NAN), line.read(0));
    EXPECT_EQ(line.read_linear(1e9), line.read(cap - 2));
    EXPECT_EQ(line.read_linear(static_cast<double>(cap - 2)), line.read(cap - 2));
  }
}

TEST(StageDelayLine, CubicReadsFollowCatmullRom) {
  for (std::size_t cap : {4u, 5u, 33u, 512u}) {
    DelayLine line;
    ASSERT_TRUE(line.init(cap));
    Prng rng(200 + cap);
    std::vector<float> hist;
    for (std::size_t t = 0; t < 2 * cap + 10; t++) {
      hist.push_back(static_cast<float>(rng.bipolar()));
      line.write(hist.back());
      const double d = 1.0 + rng.next() * static_cast<double>(cap - 4);
      const std::size_t k = static_cast<std::size_t>(std::floor(d));
      const double u = d - static_cast<double>(k);
      // Cubic Hermite between p0 and p1 with Catmull-Rom tangents.
      const double pm = past(hist, k - 1), p0 = past(hist, k), p1 = past(hist, k + 1), p2 = past(hist, k + 2);
      const double m0 = (p1 - pm) / 2, m1 = (p2 - p0) / 2;
      const double u2 = u * u, u3 = u2 * u;
      const double want =
          (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
      ASSERT_NEAR(line.read_cubic(d), want, 1e-12) << "cap " << cap << " d " << d;
    }
    EXPECT_EQ(line.read_cubic(0.2), line.read(1));
    EXPECT_EQ(line.read_cubic(1e9), line.read(cap - 3));
  }
  // On a quadratic the spline is exact: integer-valued samples are exact in float.
  DelayLine line;
  ASSERT_TRUE(line.init(64));
  auto q = [](double t) { return 3.0 * t * t - 40.0 * t + 7.0; };
  for (int t = 0; t < 100; t++) line.write(q(t));
  for (double d : {1.0, 1.25, 2.5, 17.75, 60.999}) EXPECT_NEAR(line.read_cubic(d), q(99 - d), 1e-9) << d;
}
