// The distortion layer through the interface the page calls (so also under the sanitizers): the
// record in control units with the type as its own argument, the shaper over an array, and values
// the page should never send. (Lane offsets are 32-bit, so lanes through the table are tested in the
// page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "test_signals.h"
#include "vlm/records/records.h"

extern "C" void vlm_distortion_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                       int type);
extern "C" void vlm_distortion_shape(int type, double drive, const float* in, float* out, int n);

using Wire = vlm::test::StereoPair;

// Hard clip (type 1) at drive 0 % and ÷2 on DC 0.2: the one-pole at tone 100 % settles on
// 0.2 x 2.6 = 0.52 (0.494, 0.5187, ...), and -6 dB of output gain scales the whole blend.
TEST(DistortionApi, RecordInControlUnits) {
  static_assert(vlm::dsp::kDistortionParamCount == 6, "drive, tone, hold, gain, wet, mix");
  const struct {
    double gain_db, scale;
  } cases[] = {{0, 1.0}, {-6, std::pow(10.0, -6.0 / 20.0)}};
  for (const auto& c : cases) {
    Wire w(32);
    std::fill(w.l.begin(), w.l.end(), 0.2f);
    std::fill(w.r.begin(), w.r.end(), 0.2f);
    const double rec[] = {0, 100, 2, c.gain_db, 100, 100};
    vlm_distortion_process(w.l.data(), w.r.data(), 32, rec, nullptr, 1);
    for (const auto* ch : {&w.l, &w.r}) {
      EXPECT_NEAR((*ch)[0], 0.494 * c.scale, 1e-6);
      EXPECT_NEAR((*ch)[1], 0.5187 * c.scale, 1e-6);
      EXPECT_NEAR((*ch)[31], 0.52 * c.scale, 1e-6);
    }
  }
}

// The drawings' call: crush at 200 % quantises to -1, 0 and +1; an unknown type passes the input;
// a count of 0 or below writes nothing.
TEST(DistortionApi, ShapeOverAnArray) {
  const std::vector<float> in = {-1.0f, -0.6f, -0.5f, -0.2f, 0.0f, 0.3f, 0.5f, 1.0f};
  std::vector<float> out(in.size(), 9.0f);
  vlm_distortion_shape(3, 2.0, in.data(), out.data(), static_cast<int>(in.size()));
  EXPECT_EQ(out, (std::vector<float>{-1, -1, 0, 0, 0, 0, 1, 1}));
  vlm_distortion_shape(-1, 2.0, in.data(), out.data(), static_cast<int>(in.size()));
  EXPECT_EQ(out, in);
  std::vector<float> untouched(in.size(), 9.0f);
  vlm_distortion_shape(0, 1.0, in.data(), untouched.data(), 0);
  vlm_distortion_shape(0, 1.0, in.data(), untouched.data(), -3);
  EXPECT_EQ(untouched, std::vector<float>(in.size(), 9.0f));
}

// Values outside what the panel sends still give a finite result and no undefined conversion: the
// hold length far beyond the wire or unreadable, the drive and tone far out of range.
TEST(DistortionApi, OutOfRangeValuesStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double records[][6] = {
      {100, 100, 1e12, 0, 100, 100}, {100, 100, inf, 0, 100, 100}, {100, 100, nan, 0, 100, 100},
      {100, 100, -7, 0, 100, 100},   {1e6, 100, 4, 18, 200, 100},   {50, 1e6, 1, 0, 100, 100},
      {50, -1e6, 1, 0, 100, 100},    {200, 0, 64, -18, 0, 0},
  };
  for (int type : {0, 1, 2, 3, 42}) {
    for (const auto& rec : records) {
      Wire w = vlm::test::stereo_impulse(2000);
      for (std::size_t i = 1; i < w.l.size(); i++) w.l[i] = w.r[i] = static_cast<float>(std::sin(0.01 * double(i)));
      vlm_distortion_process(w.l.data(), w.r.data(), 2000, rec, nullptr, type);
      for (std::size_t i = 0; i < w.l.size(); i++) {
        ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i]))
            << "type " << type << " drive " << rec[0] << " tone " << rec[1] << " hold " << rec[2] << " at " << i;
      }
    }
  }
  Wire one = vlm::test::stereo_impulse(1, 0.7f, -0.7f);
  const double rec[] = {100, 100, 8, 0, 100, 100};
  vlm_distortion_process(one.l.data(), one.r.data(), 0, rec, nullptr, 1);
  vlm_distortion_process(one.l.data(), one.r.data(), -5, rec, nullptr, 1);
  EXPECT_EQ(one.l[0], 0.7f);
  vlm_distortion_process(one.l.data(), one.r.data(), 1, rec, nullptr, 1);
  EXPECT_NEAR(one.l[0], 0.95, 1e-6);  // 0.7 x 18.6 clips at 1, then one step of the tone
  EXPECT_NEAR(one.r[0], -0.95, 1e-6);
}
