// The HyperComb layer through the interface the page calls (so also under the sanitizers): the
// record in control units, the shape codes, and values at and beyond the controls' ends. (Lane
// offsets are 32-bit, so lanes through the table are tested in the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vlm/hypercomb/hypercomb.h"
#include "vlm/records/records.h"
#include "test_signals.h"

extern "C" int vlm_hypercomb_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                     int shape, uint32_t seed);
extern "C" double vlm_hypercomb_memory_bytes(double sr);

namespace d = vlm::dsp;
using Wire = vlm::test::StereoPair;

namespace {

// sr, flange, shift delay, shift, dispersion, centre, resonance, feedback, rate, depth A, depth B,
// phase, spread A, spread B, cross, mix: the controls' own units.
struct Rec {
  double v[16] = {44100, 5, 5, 0, 0, 800, 0, 0, 1, 0, 0, 0, 0, 0, 0, 100};
};

}  // namespace

// Impulse at 1000 with the record in control units (mix 100 %): the dry third and each path's copy
// split over 1220 and 1221.
TEST(HypercombApi, RecordInControlUnits) {
  static_assert(d::kHypercombParamCount == 16, "sr, 14 controls and the rate in force");
  static_assert(d::kHypercombLaneCount == 15, "every control's lane");
  Wire w(2000);
  w.l[1000] = w.r[1000] = 1.0f;
  Rec rec;
  ASSERT_EQ(vlm_hypercomb_process(w.l.data(), w.r.data(), 2000, rec.v, nullptr, 0, 1), 0);
  const float third = float(1.0 / 3.0);
  EXPECT_EQ(w.l[1000], third);
  EXPECT_EQ(w.l[1220], third);
  EXPECT_EQ(w.r[1221], third);
  EXPECT_EQ(w.l[1219], 0.0f);

  const d::HypercombParams p = d::hypercomb_params_from_record(Rec{{48000, 7, 9, -20, 6, 1200, 99, 50, 2.5, 3, 4,
                                                                    90, 1, 2, 30, 70}}.v);
  EXPECT_EQ(p.resonance, 0.99);
  EXPECT_EQ(p.feedback, 0.5);
  EXPECT_EQ(p.lfo_phase, 0.25);
  EXPECT_EQ(p.cross_fb, 0.3);
  EXPECT_EQ(p.mix, 0.7);
  EXPECT_EQ(p.lfo_rate, 2.5);
}

// Each shape code reaches the kernel; unknown codes read as sine.
TEST(HypercombApi, ShapeCodes) {
  const std::size_t n = 8000;
  Rec rec;
  rec.v[9] = 6;    // depth A, ms
  rec.v[8] = 13;   // Hz
  auto render = [&](int code) {
    Wire w(n);
    w.l = vlm::test::noise(n, 1);
    w.r = vlm::test::noise(n, 2);
    EXPECT_EQ(vlm_hypercomb_process(w.l.data(), w.r.data(), int(n), rec.v, nullptr, code, 5), 0);
    return w.l;
  };
  std::vector<std::vector<float>> outs;
  for (int code = 0; code <= 5; code++) outs.push_back(render(code));
  for (int a = 0; a < 6; a++) {
    for (int b = a + 1; b < 6; b++) EXPECT_NE(outs[a], outs[b]) << a << " " << b;
  }
  EXPECT_EQ(render(-1), outs[0]);
  EXPECT_EQ(render(6), outs[0]);
}

// Every control at its ends, at low and high rates, and delays, depths, spreads, rates, counts and
// shifts far beyond them (loop gains and the centre at most at their ends, as the sliders hold
// them): finite output, nothing read outside the rings (the sanitizers watch), loops that die away.
TEST(HypercombApi, ExtremesStayFinite) {
  const double lo[16] = {8000, 0.1, 0.1, -500, 0, 100, 0, 0, 0.05, 0, 0, 0, 0, 0, 0, 0};
  const double hi[16] = {192000, 30, 30, 500, 12, 5000, 99, 99, 20, 15, 15, 180, 15, 15, 50, 100};
  const double wild[16] = {22050, 1e6, -1e6, 1e5, 1e9, 5000, 1e3, 99, 1e9, 1e4, -1e4, 1e5, 1e4, -1e4, 1e3, 100};
  for (const double* base : {lo, hi, wild}) {
    for (int shape = 0; shape <= 5; shape++) {
      Rec rec;
      for (int k = 0; k < 16; k++) rec.v[k] = base[k];
      rec.v[15] = 100;
      const std::size_t n = 30000;
      Wire w = vlm::test::stereo_impulse(n);
      ASSERT_EQ(vlm_hypercomb_process(w.l.data(), w.r.data(), int(n), rec.v, nullptr, shape, 3), 0);
      double late = 0.0;
      for (std::size_t i = 0; i < n; i++) {
        ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i])) << base[0] << " " << shape << " " << i;
        if (i > 3 * n / 4) late = std::fmax(late, std::fabs(w.l[i]));
      }
      EXPECT_LT(late, 1.0) << base[0] << " " << shape;
    }
  }
  EXPECT_GT(vlm_hypercomb_memory_bytes(192000), vlm_hypercomb_memory_bytes(44100));
  Rec rec;
  EXPECT_EQ(vlm_hypercomb_process(nullptr, nullptr, 0, rec.v, nullptr, 0, 1), 0);
}
