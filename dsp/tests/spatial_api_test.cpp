// The spatial stage through the interface the page calls (so also under the sanitizers): the record
// in control units, the wave number, and values the page should never send. (Lane offsets are
// 32-bit, so lanes through the table are tested in the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/records/records.h"
#include "test_signals.h"

extern "C" void vlm_spatial_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, int wave,
                                    uint32_t seed);

using Wire = vlm::test::StereoPair;

namespace {

Wire constant(std::size_t n, float left, float right) {
  Wire w(n);
  for (std::size_t i = 0; i < n; i++) {
    w.l[i] = left;
    w.r[i] = right;
  }
  return w;
}

}  // namespace

// Width 50 %, movement 100 %, 1 Hz, phase 90 degrees, depth 100 % at 4 Hz, at 48 kHz: sample 0 of
// (1, 0) narrows to (0.75, 0.25), the sine starts at +1 so both outputs carry the right input, and
// the modulation starts at sin(0) = 0.
TEST(SpatialApi, RecordInControlUnits) {
  static_assert(vlm::dsp::kSpatialParamCount == 7, "sr, width, move, pan rate, phase, depth, mod rate");
  static_assert(vlm::dsp::kSpatialLaneCount == 4, "width, move, depth, mod rate");
  Wire w = constant(4, 1.0f, 0.0f);
  const double rec[] = {48000, 50, 100, 1, 90, 100, 4};
  vlm_spatial_process(w.l.data(), w.r.data(), 4, rec, nullptr, 0, 1);
  EXPECT_NEAR(w.l[0], 0.25, 1e-6);
  EXPECT_NEAR(w.r[0], 0.25, 1e-6);
  // Sample 1: the modulation has advanced 2 pi 4 / 48000.
  const double m = std::sin(vlm::dsp::kTwoPi * 4.0 / 48000.0) * 0.1;
  EXPECT_NEAR(w.l[1] / w.r[1], (1 + m) / (1 - m), 1e-6);
}

// The wave number picks the shape (square at phase 0 is -1: both sides carry the left input);
// numbers outside the list read as sine (0 at phase 0: the equal-power centre).
TEST(SpatialApi, WaveNumbers) {
  const double rec[] = {48000, 100, 100, 1, 0, 0, 1};
  struct Case {
    int wave;
    double left, right;
  };
  for (const Case& c : {Case{4, 1.0, 1.0}, Case{0, 0.70711, 0.29289}, Case{-1, 0.70711, 0.29289},
                        Case{6, 0.70711, 0.29289}, Case{1, 1.0, 1.0}, Case{2, 1.0, 1.0}, Case{3, 0.0, 0.0}}) {
    Wire w = constant(2, 1.0f, 0.0f);
    vlm_spatial_process(w.l.data(), w.r.data(), 2, rec, nullptr, c.wave, 1);
    EXPECT_NEAR(w.l[0], c.left, 1e-5) << c.wave;
    EXPECT_NEAR(w.r[0], c.right, 1e-5) << c.wave;
  }
}

// Values outside what the panel sends still give a finite result and no undefined conversion.
TEST(SpatialApi, OutOfRangeValuesStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double records[][7] = {
      {48000, nan, nan, nan, nan, nan, nan},  {48000, inf, inf, inf, inf, inf, inf},
      {48000, -inf, -inf, -inf, -inf, -inf, -inf}, {0, 200, 100, 10, 360, 100, 10},
      {nan, 200, 100, 10, 360, 100, 10},      {inf, 200, 100, 10, 360, 100, 10},
      {1, 1e9, 1e9, 1e-300, 1e9, 1e9, 1e300}, {48000, 100, 100, 1e300, -1e9, 100, -1e300},
  };
  for (const auto& rec : records) {
    for (int wave = 0; wave <= 5; wave++) {
      Wire w = vlm::test::stereo_impulse(3000);
      for (std::size_t i = 1; i < w.l.size(); i++) {
        w.l[i] = static_cast<float>(std::sin(0.01 * double(i)));
        w.r[i] = static_cast<float>(std::cos(0.013 * double(i)));
      }
      vlm_spatial_process(w.l.data(), w.r.data(), 3000, rec, nullptr, wave, 7);
      for (std::size_t i = 0; i < w.l.size(); i++) {
        ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i])) << "wave " << wave << " sr " << rec[0] << " at " << i;
        ASSERT_LE(std::fabs(w.l[i]), 4.5f) << i;
        ASSERT_LE(std::fabs(w.r[i]), 4.5f) << i;
      }
    }
  }
  Wire empty = vlm::test::stereo_impulse(1);
  const double rec[] = {48000, 0, 100, 1, 0, 100, 1};
  vlm_spatial_process(empty.l.data(), empty.r.data(), 0, rec, nullptr, 0, 1);
  vlm_spatial_process(empty.l.data(), empty.r.data(), -5, rec, nullptr, 0, 1);
  EXPECT_EQ(empty.l[0], 1.0f);
}
