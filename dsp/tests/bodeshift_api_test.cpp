// The Bode shifter through the interface the page calls (so also under the sanitizers): the record
// in control units with the delay and LFO rate in force, the sideband codes, and values the page
// should never send. (Lane offsets are 32-bit, so lanes through the table are tested in the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/bodeshift/bodeshift.h"
#include "vlm/records/records.h"
#include "test_signals.h"

extern "C" int vlm_bodeshift_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                     int sideband);

using Wire = vlm::test::StereoPair;
namespace d = vlm::dsp;

namespace {

Wire noise_wire(std::size_t n) {
  Wire w;
  w.l = vlm::test::noise(n, 51);
  w.r = vlm::test::noise(n, 52);
  return w;
}

}  // namespace

// Shift 0, delay 10 ms, feedback 0 %, mix 100 %: the impulse's echo at 441 samples, the right
// channel's first echo sample the product of path B's coefficients.
TEST(BodeshiftApi, RecordInControlUnits) {
  static_assert(d::kBodeshiftParamCount == 11,
                "sr, shift, delay, feedback, smear, cross, hpf, lpf, lfo rate, lfo depth, mix");
  static_assert(d::kBodeshiftLaneCount == 10, "every parameter but the sample rate");
  Wire w = vlm::test::stereo_impulse(600);
  const double rec[] = {44100, 0, 10, 0, 0, 0, 20, 20000, 0, 0, 100};
  ASSERT_EQ(vlm_bodeshift_process(w.l.data(), w.r.data(), 600, rec, nullptr, 0), 0);
  double prod_b = 1;
  for (double b : d::IirHilbert::kPathB) prod_b *= b;
  EXPECT_EQ(w.r[440], 0.0f);
  EXPECT_NEAR(w.r[441], prod_b, 1e-6);
}

// Percent controls arrive as fractions, the sideband codes as the kernel's choices (unknown codes
// read as up): the interface gives what the kernel gives with the record converted by hand.
TEST(BodeshiftApi, ChoicesAndConversions) {
  const double rec[] = {48000, 40, 25, 70, 30, 60, 150, 5000, 1.5, 20, 65};
  d::BodeshiftParams p;
  p.sr = 48000, p.shift = 40, p.delay_ms = 25, p.feedback = 0.7, p.smear = 0.3, p.cross = 0.6;
  p.hpf = 150, p.lpf = 5000, p.lfo_rate = 1.5, p.lfo_depth = 20, p.mix = 0.65;
  const struct {
    int code;
    d::BodeSideband side;
  } cases[] = {{0, d::BodeSideband::kUp}, {1, d::BodeSideband::kDown}, {2, d::BodeSideband::kBoth},
               {7, d::BodeSideband::kUp}, {-1, d::BodeSideband::kUp}};
  for (const auto& c : cases) {
    Wire got = noise_wire(6000), want = got;
    ASSERT_EQ(vlm_bodeshift_process(got.l.data(), got.r.data(), 6000, rec, nullptr, c.code), 0);
    ASSERT_EQ(d::bodeshift_process(want.l.data(), want.r.data(), 6000, p, d::BodeshiftLanes{}, c.side), d::BodeStatus::kOk);
    EXPECT_EQ(got.l, want.l) << c.code;
    EXPECT_EQ(got.r, want.r) << c.code;
  }
}

// Empty and negative lengths do nothing; values no control can hold (NaN, infinities, a sample rate
// of 0, the slowest and fastest rates) leave a finite wire and no fault for the sanitizers.
TEST(BodeshiftApi, HostileRecordsStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  Wire w = noise_wire(4);
  const double ok[] = {44100, 10, 500, 50, 0, 0, 80, 8000, 0, 0, 80};
  EXPECT_EQ(vlm_bodeshift_process(w.l.data(), w.r.data(), 0, ok, nullptr, 0), 0);
  EXPECT_EQ(vlm_bodeshift_process(w.l.data(), w.r.data(), -5, ok, nullptr, 0), 0);
  EXPECT_EQ(w.l, noise_wire(4).l);
  const std::vector<std::vector<double>> records = {
      {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan},
      {0, inf, inf, inf, inf, inf, inf, inf, inf, inf, 100},
      {-inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf, 100},
      {8000, 200, 2000, 95, 100, 100, 2000, 20000, 10, 100, 100},
      {384000, -200, 1, 95, 100, 100, 20, 400, 10, 100, 100},
      {44100, 1e300, -1e300, 1e300, 1e300, -1e300, 1e300, -1e300, 1e300, 1e300, 100},
  };
  for (const auto& rec : records) {
    Wire v = noise_wire(3000);
    const int st = vlm_bodeshift_process(v.l.data(), v.r.data(), 3000, rec.data(), nullptr, 1);
    EXPECT_TRUE(st == 0 || st == 1);
    for (std::size_t i = 0; i < v.l.size(); i++) {
      ASSERT_TRUE(std::isfinite(v.l[i]) && std::isfinite(v.r[i])) << rec[0] << " at " << i;
    }
  }
}
