// The gain envelopes and input fades: the level scale, the flipped tension, the loop mapping and the
// raised-cosine fades, through the interface the page calls (and so under the sanitizers too).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vlm/autom/gain_envelope.h"

extern "C" int vlm_gain_curve_fill(const double* request, const double* points, int point_count, int n, float* out);

namespace {

namespace d = vlm::dsp;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kZero = 24.0 / 84.0;

double db(double g) { return 20.0 * std::log10(g); }

TEST(GainEnvelope, LevelScale) {
  EXPECT_NEAR(db(d::gain_env_level_gain(0.0)), 24.0, 1e-9);
  EXPECT_DOUBLE_EQ(d::gain_env_level_gain(kZero), std::pow(10.0, (24.0 - 84.0 * kZero) / 20.0));
  EXPECT_NEAR(d::gain_env_level_gain(kZero), 1.0, 1e-12);
  EXPECT_NEAR(db(d::gain_env_level_gain(0.998)), -59.832, 1e-3);
  EXPECT_EQ(d::gain_env_level_gain(0.999), 0.0);
  EXPECT_EQ(d::gain_env_level_gain(1.0), 0.0);
  EXPECT_EQ(d::gain_env_level_gain(kNaN), 0.0);
}

std::vector<float> fill(const std::vector<double>& request, const std::vector<double>& points, int n, int* rc = nullptr) {
  std::vector<float> out(static_cast<std::size_t>(n), -7.0f);
  const int r = vlm_gain_curve_fill(request.data(), points.data(), static_cast<int>(points.size() / 3), n, out.data());
  if (rc) *rc = r;
  return out;
}

TEST(GainEnvelope, NodeOnTheBottomEdgeSilencesThere) {
  // 0 dB at both ends, the bottom edge in the middle: silence exactly at the middle, sound either side.
  const std::vector<double> pts = {0, kZero, 0, 0.5, 1.0, 0, 1, kZero, 0};
  const std::vector<float> g = fill({1, 1, 1, 0, 0, 0, 0, 0}, pts, 101);
  EXPECT_FLOAT_EQ(g[0], 1.0f);
  EXPECT_EQ(g[50], 0.0f);
  EXPECT_GT(g[40], 0.0f);
  EXPECT_FLOAT_EQ(g[100], 1.0f);
}

TEST(GainEnvelope, CurveBowsTheLineUpOnScreen) {
  // From 0 dB down to the bottom with a positive curve: the line bows up on screen (louder in the
  // middle than the straight segment), and a negative curve bows it down.
  const auto mid = [](double curve) {
    const std::vector<double> pts = {0, kZero, curve, 1, 0.9, 0};
    return fill({1, 1, 1, 0, 0, 0, 0, 0}, pts, 3)[1];
  };
  const double straight = d::gain_env_level_gain(kZero + 0.5 * (0.9 - kZero));
  EXPECT_NEAR(mid(0.0), straight, 1e-6);
  EXPECT_GT(mid(0.8), straight * 1.5);
  EXPECT_LT(mid(-0.8), straight / 1.5);
}

TEST(GainEnvelope, PerLoopRepeatsAndPalindromeMirrors) {
  // A ramp from +24 dB to 0 dB, read over 4 per-loop repetitions: four identical ramps.
  const std::vector<double> ramp = {0, 0, 0, 1, kZero, 0};
  const int n = 401;
  const std::vector<float> g = fill({1, 4, 1, 0, 0, 0, 0, 0}, ramp, n);
  const std::vector<float> one = fill({1, 1, 1, 0, 0, 0, 0, 0}, ramp, 101);
  for (int rep = 0; rep < 4; ++rep)
    for (int k = 0; k < 100; k += 10) EXPECT_NEAR(g[rep * 100 + k], one[k], 1e-4) << rep << " " << k;
  // FX phrase loop x2 with the palindrome: forwards then backwards, meeting in the middle.
  const std::vector<float> p = fill({1, 1, 2, 1, 0, 0, 0, 0}, ramp, 201);
  for (int k = 0; k <= 100; k += 5) EXPECT_NEAR(p[k], p[200 - k], 1e-4) << k;
  EXPECT_NEAR(p[0], one[0], 1e-5);
  EXPECT_NEAR(p[100], one[100], 1e-4);
}

TEST(GainEnvelope, InputFadesAreRaisedCosinesCappedAtHalf) {
  // 1 s at 1000 values per second: a 10 ms fade at each end.
  const int n = 1001;
  const std::vector<float> g = fill({0, 1, 1, 0, 1, 1.0, 0.010, 0.010}, {}, n);
  for (int i = 0; i <= 10; ++i) {
    const double s = i / 1000.0;
    const double want = s < 0.010 ? 0.5 * (1 - std::cos(M_PI * s / 0.010)) : 1.0;
    EXPECT_NEAR(g[i], want, 1e-6) << i;
    EXPECT_NEAR(g[n - 1 - i], want, 1e-5) << i;
  }
  EXPECT_FLOAT_EQ(g[500], 1.0f);
  // A fade-in of 2 s over 1 s is shortened to 0.5 s.
  const std::vector<float> h = fill({0, 1, 1, 0, 1, 1.0, 2.0, 0}, {}, n);
  EXPECT_NEAR(h[250], 0.5, 1e-6);
  EXPECT_FLOAT_EQ(h[500], 1.0f);
}

TEST(GainEnvelope, HostileRequestsAreRefusedOrHeld) {
  int rc = 0;
  fill({1, 1, 1, 0, 0, 0, 0, 0}, {0, kNaN, 0, 1, kZero, 0}, 8, &rc);
  EXPECT_EQ(rc, -1);
  fill({0, 1, 1, 0, 1, kNaN, 0.01, 0.01}, {}, 8, &rc);
  EXPECT_EQ(rc, -1);
  const std::vector<float> g = fill({1, kNaN, 1e300, 1, 0, 0, 0, 0}, {0, kZero, 0, 1, kZero, 0}, 8, &rc);
  EXPECT_EQ(rc, 0);
  for (float v : g) EXPECT_TRUE(std::isfinite(v));
  // Envelope off and no fades: all ones, whatever the points say.
  const std::vector<float> ones = fill({0, 1, 1, 0, 0, 0, 0, 0}, {0, kNaN, 0}, 4, &rc);
  EXPECT_EQ(rc, 0);
  for (float v : ones) EXPECT_EQ(v, 1.0f);
}

}  // namespace
