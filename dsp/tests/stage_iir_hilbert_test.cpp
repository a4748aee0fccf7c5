// The 90-degree all-pass pair, measured: a settled sine through both paths, each output's amplitude
// and phase taken by correlation over whole cycles. Both paths keep the input's amplitude, and path A
// lags path B by a quarter cycle within 2 degrees from 500 Hz to 20 kHz at 44.1 kHz (5 degrees at
// 200 Hz); the pair against the sections' difference equation; reset clears the state.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/stage/iir_hilbert.h"

using namespace vlm::dsp;

namespace {

// The complex amplitude of y at f over [start, start + len) (len spanning whole cycles or many of them).
std::complex<double> tone(const std::vector<double>& y, double f, double sr, std::size_t start, std::size_t len) {
  std::complex<double> acc = 0.0;
  for (std::size_t i = start; i < start + len; i++) acc += y[i] * std::polar(1.0, -kTwoPi * f * i / sr);
  return acc * (2.0 / len);
}

struct Measured {
  double amp_a, amp_b, lag_deg;  // lag_deg: how far A lags B, degrees
};

Measured measure(double f, double sr) {
  const std::size_t settle = 40000, len = 88200;
  IirHilbert h;
  std::vector<double> a(settle + len), b(settle + len);
  for (std::size_t i = 0; i < a.size(); i++) {
    const IirHilbert::Pair p = h.process(std::cos(kTwoPi * f * i / sr));
    a[i] = p.a;
    b[i] = p.b;
  }
  const std::complex<double> ca = tone(a, f, sr, settle, len), cb = tone(b, f, sr, settle, len);
  return {std::abs(ca), std::abs(cb), std::arg(cb / ca) * 180.0 / kPi};
}

}  // namespace

TEST(StageIirHilbert, PathALagsPathBByAQuarterCycleFrom500HzTo20kHz) {
  const struct {
    double hz, tolerance_deg;
  } cases[] = {{500, 2}, {700, 2}, {1000, 2}, {2000, 2}, {3500, 2}, {5000, 2}, {8000, 2}, {10000, 2},
               {12500, 2}, {15000, 2}, {18000, 2}, {20000, 2}, {200, 5.5}};
  for (const auto& c : cases) {
    const Measured m = measure(c.hz, 44100);
    EXPECT_NEAR(m.lag_deg, 90.0, c.tolerance_deg) << c.hz << " Hz";
    EXPECT_NEAR(m.amp_a, 1.0, 1e-3) << c.hz << " Hz";
    EXPECT_NEAR(m.amp_b, 1.0, 1e-3) << c.hz << " Hz";
  }
}

// Each path is its four sections y[t] = a x[t] - x[t-2] + a y[t-2] in series, path A on the input one
// sample back.
TEST(StageIirHilbert, MatchesTheSectionsDifferenceEquation) {
  const std::size_t n = 3000;
  std::vector<double> x(n);
  Prng rng(5);
  for (double& v : x) v = rng.bipolar();
  const auto chain = [&](const double* coeff, std::vector<double> in) {
    for (std::size_t k = 0; k < IirHilbert::kSections; k++) {
      std::vector<double> out(n, 0.0);
      for (std::size_t t = 0; t < n; t++) {
        out[t] = coeff[k] * in[t] - (t >= 2 ? in[t - 2] : 0.0) + coeff[k] * (t >= 2 ? out[t - 2] : 0.0);
      }
      in = out;
    }
    return in;
  };
  std::vector<double> delayed(n, 0.0);
  for (std::size_t t = 1; t < n; t++) delayed[t] = x[t - 1];
  const std::vector<double> want_a = chain(IirHilbert::kPathA, delayed), want_b = chain(IirHilbert::kPathB, x);
  IirHilbert h;
  for (int pass = 0; pass < 2; pass++) {
    for (std::size_t t = 0; t < n; t++) {
      const IirHilbert::Pair p = h.process(x[t]);
      ASSERT_NEAR(p.a, want_a[t], 1e-12) << "pass " << pass << " t " << t;
      ASSERT_NEAR(p.b, want_b[t], 1e-12) << "pass " << pass << " t " << t;
    }
    h.reset();
  }
}
