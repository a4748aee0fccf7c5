/*
 * Pins rounding, modulo and random-generator behaviour with small exact cases.
 */
#include <gtest/gtest.h>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"

using namespace vlm::dsp;

TEST(CoreMath, RoundsHalvesUpLikeJavaScript) {
  // Ties go towards positive infinity, so -2.5 gives -2; 1e15 + 0.5 is exactly representable, so
  // that tie is real.
  struct Case { double in, out; } cases[] = {{2.5, 3}, {-2.5, -2}, {-0.5, 0}, {0.49999, 0}, {1e15 + 0.5, 1e15 + 1}};
  for (auto c : cases) EXPECT_EQ(js_round(c.in), c.out) << c.in;
}

TEST(CoreMath, NegativeModuloWrapsPositive) {
  EXPECT_DOUBLE_EQ(pos_mod(-0.25, 1.0), 0.75);
  EXPECT_EQ(pos_mod(-1L, 5L), 4L);
  EXPECT_EQ(pos_mod(7L, 5L), 2L);
}

TEST(CorePrng, SameSeedSameSequenceInRange) {
  Prng a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    double x = a.next();
    EXPECT_EQ(x, b.next());
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
    // One mismatch in 1000 draws is enough.
    differs |= x != c.next();
  }
  EXPECT_TRUE(differs);
}
