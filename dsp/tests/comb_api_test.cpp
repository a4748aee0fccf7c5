// The comb-filter layer through the interface the page calls (so also under the sanitizers): the
// record in control units, the read position at the line's wrap, and values the page should never
// send. (Lane offsets are 32-bit, so lanes through the table are tested in the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/records/records.h"
#include "test_signals.h"

extern "C" int vlm_comb_process(float* l, float* r, int n, const double* params, const uint32_t* lanes);

using Wire = vlm::test::StereoPair;

// The record in the controls' units: Feedback -100 %, Resonance 100 %, Mix 100 % at 8 kHz and
// 2000 Hz is the odd-harmonic comb with gain -0.98 every 4 samples.
TEST(CombApi, RecordInControlUnits) {
  static_assert(vlm::dsp::kCombParamCount == 5, "sr, freq, resonance, feedback, mix");
  Wire w = vlm::test::stereo_impulse(64);
  const double rec[] = {8000, 2000, 100, -100, 100};
  ASSERT_EQ(vlm_comb_process(w.l.data(), w.r.data(), 64, rec, nullptr), 0);
  for (std::size_t i = 0; i < 64; i++) {
    const double want = i == 0 ? 0.5 : (i % 4 == 0 ? 0.5 * std::pow(-0.98, double(i / 4 - 1)) : 0.0);
    ASSERT_NEAR(w.l[i], want, 1e-7) << i;
    ASSERT_NEAR(w.r[i], want, 1e-7) << i;
  }
}

// A delay a hair above a whole number of samples puts the read position a hair below the write
// position; wrapped, that rounds up to the line's length itself, which must read as index 0 (the
// impulse written 5 samples before), never one past the line.
TEST(CombApi, ReadPositionRoundingUpToTheLineLengthReadsIndexZero) {
  const double freq = std::nextafter(8820.0, 0.0);  // 44100 / freq is just above 5
  ASSERT_GT(44100.0 / freq, 5.0);
  Wire w = vlm::test::stereo_impulse(12);
  const double rec[] = {44100, freq, 0, 0, 100};
  ASSERT_EQ(vlm_comb_process(w.l.data(), w.r.data(), 12, rec, nullptr), 0);
  EXPECT_NEAR(w.l[5], 0.5, 1e-6);
  EXPECT_NEAR(w.r[5], 0.5, 1e-6);
  EXPECT_NEAR(w.l[6], 0.0, 1e-6);
}

// Values outside what the panel sends still give a finite result and no undefined conversion.
TEST(CombApi, OutOfRangeValuesStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double records[][5] = {
      {44100, nan, 50, 50, 30}, {44100, 0, 50, 50, 30},    {44100, -300, 100, 100, 100},
      {44100, inf, 100, 100, 100}, {0, 200, 100, 100, 100}, {nan, 200, 100, 100, 100},
      {8, 200, 100, 100, 100},  {1e9, 200, 100, 100, 100}, {44100, 200, 1e6, 1e6, 100},
  };
  for (const auto& rec : records) {
    Wire w = vlm::test::stereo_impulse(3000);
    for (std::size_t i = 1; i < w.l.size(); i++) w.l[i] = w.r[i] = static_cast<float>(std::sin(0.01 * double(i)));
    ASSERT_EQ(vlm_comb_process(w.l.data(), w.r.data(), 3000, rec, nullptr), 0);
    for (std::size_t i = 0; i < w.l.size(); i++) {
      ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i])) << "freq " << rec[1] << " sr " << rec[0] << " at " << i;
    }
  }
  Wire empty = vlm::test::stereo_impulse(1);
  const double rec[] = {44100, 200, 50, 50, 30};
  EXPECT_EQ(vlm_comb_process(empty.l.data(), empty.r.data(), 0, rec, nullptr), 0);
  EXPECT_EQ(vlm_comb_process(empty.l.data(), empty.r.data(), -5, rec, nullptr), 0);
  EXPECT_EQ(empty.l[0], 1.0f);
}
