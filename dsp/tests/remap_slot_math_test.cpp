#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/remap/slot_math.h"

using namespace vlm::dsp::slot_math;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kUlp = 2.220446049250313e-16;

// Worst relative error of f against the library over n evenly spaced x in lo..hi.
template <typename F, typename G>
double worst_relative(double lo, double hi, int n, F f, G lib) {
  double worst = 0;
  for (int i = 0; i <= n; ++i) {
    const double x = lo + (hi - lo) * i / n;
    const double want = lib(x);
    worst = std::fmax(worst, std::fabs(f(x) - want) / std::fabs(want));
  }
  return worst;
}

}  // namespace

// Every cutoff the slot filters can ask for (10 Hz to 0.48 of a 384 kHz rate): exp within a few
// units in the last place of the library's.
TEST(RemapSlotMath, ExpSeriesFollowsTheLibrary) {
  const double worst = worst_relative(std::log(1.0), std::log(0.48 * 384000.0), 400000, exp_series,
                                      [](double x) { return std::exp(x); });
  EXPECT_LE(worst, 4 * kUlp);
}

// sin and cos over the whole 0..pi, absolute (they are not relative near their zeros). Doubling the
// angle twice after the series carries its rounding along: a few units more than exp.
TEST(RemapSlotMath, SinCosFollowTheLibrary) {
  double worst = 0;
  for (int i = 0; i <= 400000; ++i) {
    const double w = kPi * i / 400000;
    double sn, cs;
    sin_cos(w, sn, cs);
    worst = std::fmax(worst, std::fmax(std::fabs(sn - std::sin(w)), std::fabs(cs - std::cos(w))));
  }
  EXPECT_LE(worst, 8 * kUlp);
}

// The shared-anchor forms, with anchors across the whole range and every distance up to the reach
// they are used within, against the library at each value itself.
TEST(RemapSlotMath, SharedAnchorsFollowTheLibrary) {
  const int n = 65;  // odd, so that a span holds its middle and both ends of the reach
  std::vector<double> x(n), out(n), sn(n), cs(n);
  double worst_exp = 0, worst_trig = 0;
  for (int a = 0; a <= 2000; ++a) {
    const double mid_exp = std::log(10.0) + (std::log(0.48 * 384000.0) - std::log(10.0)) * a / 2000;
    const double mid_w = kNear + (kPi - 2 * kNear) * a / 2000;
    for (int i = 0; i < n; ++i) x[i] = mid_exp + kNear * (2.0 * i / (n - 1) - 1);
    near_exps(x.data(), n, mid_exp, std::exp(mid_exp), 0.0, 1e300, out.data());
    for (int i = 0; i < n; ++i) worst_exp = std::fmax(worst_exp, std::fabs(out[i] / std::exp(x[i]) - 1));
    for (int i = 0; i < n; ++i) x[i] = mid_w + kNear * (2.0 * i / (n - 1) - 1);
    near_sin_cos(x.data(), n, mid_w, std::sin(mid_w), std::cos(mid_w), sn.data(), cs.data());
    for (int i = 0; i < n; ++i)
      worst_trig = std::fmax(worst_trig, std::fmax(std::fabs(sn[i] - std::sin(x[i])), std::fabs(cs[i] - std::cos(x[i]))));
  }
  EXPECT_LE(worst_exp, 4 * kUlp);
  EXPECT_LE(worst_trig, 4 * kUlp);
}

// The middle and reach of a span are its values' own, and a span of values held to a limit stays there.
TEST(RemapSlotMath, SpanAndLimits) {
  const double v[] = {3.0, -1.0, 7.5, 2.0, 7.25};
  double mid, reach;
  span_of(v, 5, mid, reach);
  EXPECT_EQ(mid, 3.25);
  EXPECT_EQ(reach, 4.25);
  const double x[] = {1.0, 1.001, 1.002};
  double out[3];
  near_exps(x, 3, 1.001, std::exp(1.001), 0.0, std::exp(1.0005), out);
  EXPECT_NEAR(out[0], std::exp(1.0), 4 * kUlp * out[0]);
  EXPECT_EQ(out[1], std::exp(1.0005));
  EXPECT_EQ(out[2], std::exp(1.0005));
}
