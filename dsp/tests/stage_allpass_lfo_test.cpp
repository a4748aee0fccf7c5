// The all-pass section against the textbook difference equation y[t] = -g x[t] + x[t-d] + g y[t-d]
// (its line keeps float, hence the tolerance) and its flat magnitude; the LFO's shapes against
// their closed forms at a constant rate, its phase staying continuous across rate changes, and
// the sample-and-hold following the seeded generator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/stage/all.h"

using namespace vlm::dsp;

TEST(StageAllpass, MatchesTheDifferenceEquation) {
  for (std::size_t d : {1u, 2u, 17u, 300u}) {
    for (double g : {0.0, 0.5, -0.7, 0.75}) {
      Allpass ap;
      ASSERT_TRUE(ap.init(d));
      ap.set_gain(g);
      EXPECT_EQ(ap.length(), d);
      Prng rng(static_cast<uint32_t>(d * 10 + 3));
      const std::size_t n = 4 * d + 200;
      std::vector<double> x(n), y(n), v(n);
      for (std::size_t t = 0; t < n; t++) {
        x[t] = rng.bipolar();
        const double xd = t >= d ? x[t - d] : 0.0, yd = t >= d ? y[t - d] : 0.0;
        y[t] = -g * x[t] + xd + g * yd;
        v[t] = x[t] + g * (t >= d ? v[t - d] : 0.0);
        ASSERT_NEAR(ap.process(x[t]), y[t], 1e-5) << "d " << d << " g " << g << " t " << t;
        if (d >= 2) {
          for (std::size_t k = 1; k < d; k++) {
            const double want = t + 1 >= k ? v[t + 1 - k] : 0.0;
            ASSERT_NEAR(ap.tap(k), want, 1e-5) << "tap " << k;
          }
        }
      }
    }
  }
}

TEST(StageAllpass, ImpulseResponseKeepsItsEnergy) {
  for (double g : {0.3, 0.6, 0.9}) {
    Allpass ap;
    ASSERT_TRUE(ap.init(23));
    ap.set_gain(g);
    double e = 0;
    for (int t = 0; t < 40000; t++) {
      const double y = ap.process(t == 0 ? 1.0 : 0.0);
      e += y * y;
    }
    EXPECT_NEAR(e, 1.0, 1e-5) << g;
  }
  Allpass ap;
  ASSERT_TRUE(ap.init(5));
  ap.set_gain(3.0);  // held below 1: the section still decays
  double last = 1;
  for (int t = 0; t < 200000; t++) last = ap.process(t == 0 ? 1.0 : 0.0);
  EXPECT_LT(std::fabs(last), 0.5);
}

TEST(StageLfo, ShapesFollowTheirClosedForms) {
  const double sr = 48000;
  for (double hz : {0.25, 1.5, 7.0, 440.0}) {
    for (LfoShape shape : {LfoShape::kSine, LfoShape::kTriangle, LfoShape::kSaw, LfoShape::kSquare}) {
      Lfo lfo;
      lfo.init(sr, 1);
      lfo.set_shape(shape);
      lfo.set_rate(hz);
      for (int i = 0; i < 96000; i++) {
        const double p = pos_mod(hz * i / sr, 1.0);
        // Square and saw jump at the cycle ends and the square at half a cycle: skip the samples
        // where accumulated rounding could fall on the other side.
        const double edge = std::fmin(std::fmin(p, 1.0 - p), std::fabs(p - 0.5));
        double want = 0;
        switch (shape) {
          case LfoShape::kSine:
            want = std::sin(kTwoPi * p);
            break;
          case LfoShape::kTriangle:
            want = p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
            break;
          case LfoShape::kSaw:
            want = 2 * p - 1;
            break;
          default:
            want = p < 0.5 ? 1 : -1;
            break;
        }
        const double got = lfo.process();
        if ((shape == LfoShape::kSquare || shape == LfoShape::kSaw) && edge < 1e-6) continue;
        ASSERT_NEAR(got, want, 1e-8) << "hz " << hz << " shape " << static_cast<int>(shape) << " i " << i;
      }
    }
  }
}

TEST(StageLfo, PhaseStaysContinuousWhenTheRateMoves) {
  Lfo lfo;
  lfo.init(44100, 1);
  double want = 0;
  for (int i = 0; i < 44100; i++) {
    const double hz = 0.5 + 1.5 * i / 44100.0;
    ASSERT_NEAR(lfo.phase(), want, 1e-9) << i;
    ASSERT_LE(lfo.phase(), kTwoPi);
    lfo.set_rate(hz);
    lfo.advance();
    want = pos_mod(want + kTwoPi * hz / 44100, kTwoPi);
  }
  // Rates are held to 0 .. sr / 2.
  lfo.set_phase(1.0);
  lfo.set_rate(-5);
  lfo.advance();
  EXPECT_EQ(lfo.phase(), 1.0);
  lfo.set_rate(1e9);
  lfo.advance();
  EXPECT_NEAR(lfo.phase(), 1.0 + kPi, 1e-12);
  // The offset reads a shifted copy: a quarter cycle turns the sine into a cosine.
  EXPECT_NEAR(lfo.value(kPi / 2), std::cos(lfo.phase()), 1e-12);
}

TEST(StageLfo, SampleAndHoldDrawsFromItsSeedOncePerCycle) {
  for (uint32_t seed : {1u, 42u}) {
    Lfo lfo;
    lfo.init(1000, seed);
    lfo.set_shape(LfoShape::kSampleHold);
    lfo.set_rate(10);  // a new value every 100 samples
    Prng ref(seed);
    double held = ref.bipolar();
    int changes = 0;
    double prev = lfo.value();
    for (int i = 0; i < 1000; i++) {
      const double v = lfo.process();
      if (v != prev) {
        changes++;
        held = ref.bipolar();
      }
      ASSERT_EQ(v, held) << "seed " << seed << " i " << i;
      ASSERT_GE(v, -1.0);
      ASSERT_LT(v, 1.0);
      prev = v;
    }
    EXPECT_GE(changes, 9);
    EXPECT_LE(changes, 10);
  }
}
