/*
 * Checks the fast exponential, logarithm and power functions against the standard library, at
 * chosen edge values and on seeded random sweeps, so a failure repeats exactly. Powers and
 * exponentials are judged by ratio where results are normal-sized, by absolute difference
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/core/exp_log.h"
#include "vlm/core/prng.h"

using namespace vlm::dsp;

// The polynomial forms against the library over their ranges: bases from 1e-300 up to 1, exponents
// across the power blend's 1..16, and the two ends where a reduction could slip by one binade.
TEST(CoreExpLog, PowerMatchesTheLibrary) {
  std::vector<double> bases = {0.0, 1e-320, 2.2250738585072014e-308, 1e-300, 1e-100, 1e-9, 0.5, 0.70710678118654757,
                               0.70710678118654746, 0.999999999999, 1.0 - 1e-16, 1.0};
  Prng rng(7);
  // Random powers from 1 to 21 crowd the bases towards zero.
  for (int i = 0; i < 4000; ++i) bases.push_back(std::pow(rng.next(), 1 + 20 * rng.next()));
  for (double e : {1.0, 1.0001, 2.3, 7.5, 16.0}) {
    for (double a : bases) {
      const double want = std::pow(a, e);
      const double got = pow_unit(a, e);
      ASSERT_NEAR(got, want, 4e-16) << a << "^" << e;
      // Tiny results skip the ratio: base 0 would give 0/0.
      if (want > 1e-100) ASSERT_NEAR(got / want, 1.0, 1e-13) << a << "^" << e;
    }
  }
  EXPECT_EQ(pow_unit(1.0, 16.0), 1.0);
  EXPECT_EQ(pow_unit(0.0, 1.5), 0.0);
}

TEST(CoreExpLog, ExpAndLogMatchTheLibrary) {
  Prng rng(9);
  for (int i = 0; i < 20000; ++i) {
    // From -708 up to 709, exp stays finite and above the subnormals, so the ratio is meaningful.
    const double x = -708 + 1417 * rng.next();
    ASSERT_NEAR(exp_fast(x) / std::exp(x), 1.0, 4e-16) << x;
    const double y = -1022 + 2045 * rng.next();
    ASSERT_NEAR(exp2_fast(y) / std::exp2(y), 1.0, 4e-16) << y;
    const double a = std::exp2(-1020 + 2040 * rng.next());
    ASSERT_NEAR(log2_fast(a), std::log2(a), 4e-16 * std::fmax(1.0, std::fabs(std::log2(a)))) << a;
  }
  // At -745 and -1e300 the result is subnormal or zero, so the 1e-300 slack replaces a ratio.
  for (double x : {-0.0, 0.0, 1e-300, 0.5 * 0.693147180559945309, -745.0, -1e300})
    EXPECT_NEAR(exp_fast(x), std::exp(x), 1e-300 + 4e-16 * std::exp(x)) << x;
  EXPECT_EQ(log2_fast(1.0), 0.0);
  EXPECT_EQ(log2_fast(0.25), -2.0);
}
