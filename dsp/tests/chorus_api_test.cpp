// The chorus layer through the interface the page calls (so also under the sanitizers): the record
// in control units with the choices as codes, the synced rate, and values the page should never
// send. (Lane offsets are 32-bit, so lanes through the table are tested in the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/chorus/chorus.h"
#include "vlm/records/records.h"
#include "test_signals.h"

extern "C" int vlm_chorus_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                  uint32_t seed, int shape, int phase, double synced_rate);

using Wire = vlm::test::StereoPair;
namespace d = vlm::dsp;

namespace {

Wire noise_wire(std::size_t n) {
  Wire w;
  w.l = vlm::test::noise(n, 21);
  w.r = vlm::test::noise(n, 22);
  return w;
}

double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); i++) m = std::fmax(m, std::fabs(double(a[i]) - b[i]));
  return m;
}

// The kernel called directly with the given switches and the record converted by hand.
Wire direct(Wire w, const d::ChorusParams& p, const d::ChorusSwitches& sw) {
  EXPECT_EQ(d::chorus_process(w.l.data(), w.r.data(), w.l.size(), p, d::ChorusLanes{}, sw), d::ChorusStatus::kOk);
  return w;
}

}  // namespace

// Depth 0 %, width 100 %, pre-delay 10 ms, tone 20 kHz, mix 100 % at 44.1 kHz: the impulse's first
// echo, (1 - exp(-2 pi 20000 / 44100)) / 2 at 441.
TEST(ChorusApi, RecordInControlUnits) {
  static_assert(d::kChorusParamCount == 9, "sr, rate, depth, voices, width, pre-delay, feedback, tone, mix");
  static_assert(d::kChorusLaneCount == 6, "rate, depth, width, feedback, tone, mix");
  Wire w = vlm::test::stereo_impulse(600);
  const double rec[] = {44100, 0.5, 0, 2, 100, 10, 0, 20000, 100};
  ASSERT_EQ(vlm_chorus_process(w.l.data(), w.r.data(), 600, rec, nullptr, 1, 0, 0, 0), 0);
  EXPECT_EQ(w.l[440], 0.0f);
  EXPECT_NEAR(w.l[441], 0.471064, 1e-6);
  EXPECT_NEAR(w.r[441], 0.471064, 1e-6);
}

// Shape and phase codes reach the kernel (unknown codes read as sine and normal), and a synced
// rate replaces the slider's.
TEST(ChorusApi, ChoicesAndSyncedRate) {
  const double rec[] = {44100, 0.5, 60, 4, 80, 10, 30, 12000, 70};
  const d::ChorusParams p = d::chorus_params_from_record(rec);
  const struct {
    int shape, phase;
    double synced;
    d::ChorusShape want_shape;
    d::ChorusPhaseMode want_phase;
    double want_rate;
  } cases[] = {
      {0, 0, 0, d::ChorusShape::kSine, d::ChorusPhaseMode::kNormal, 0.5},
      {1, 1, 0, d::ChorusShape::kTriangle, d::ChorusPhaseMode::kInverted, 0.5},
      {2, 2, 0, d::ChorusShape::kRandom, d::ChorusPhaseMode::kQuadrature, 0.5},
      {7, -1, 0, d::ChorusShape::kSine, d::ChorusPhaseMode::kNormal, 0.5},
      {1, 2, 2.0, d::ChorusShape::kTriangle, d::ChorusPhaseMode::kQuadrature, 2.0},
  };
  for (const auto& c : cases) {
    Wire w = noise_wire(5000);
    d::ChorusParams want_p = p;
    want_p.rate = c.want_rate;
    d::ChorusSwitches sw;
    sw.shape = c.want_shape;
    sw.phase = c.want_phase;
    sw.seed = 77;
    const Wire want = direct(w, want_p, sw);
    ASSERT_EQ(vlm_chorus_process(w.l.data(), w.r.data(), 5000, rec, nullptr, 77, c.shape, c.phase, c.synced), 0);
    EXPECT_EQ(max_abs_diff(w.l, want.l), 0.0) << c.shape << " " << c.phase;
    EXPECT_EQ(max_abs_diff(w.r, want.r), 0.0) << c.shape << " " << c.phase;
  }
}

// Values outside what the panel sends still give a finite result and no undefined conversion.
TEST(ChorusApi, OutOfRangeValuesStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double records[][9] = {
      {44100, nan, 40, 4, 80, 10, 0, 20000, 70},   {44100, 0, 40, 4, 80, 10, 90, 20000, 70},
      {44100, -5, 40, 4, 80, 10, 90, 20000, 70},   {44100, inf, 40, 4, 80, 10, 90, 20000, 70},
      {44100, 1e9, 100, 8, 100, 30, 90, 20000, 100}, {44100, 0.5, -50, 4, 80, 10, 0, 20000, 70},
      {44100, 0.5, nan, 4, 80, 10, 0, 20000, 70},  {44100, 0.5, 1e6, 4, 80, 10, 0, 20000, 70},
      {44100, 0.5, 40, nan, 80, 10, 0, 20000, 70}, {44100, 0.5, 40, -3, 80, 10, 0, 20000, 70},
      {44100, 0.5, 40, 1e12, 80, 10, 0, 20000, 70}, {44100, 0.5, 40, 4, 80, -10, 0, 20000, 70},
      {44100, 0.5, 40, 4, 80, nan, 0, 20000, 70},  {44100, 0.5, 40, 4, 80, 1e12, 0, 20000, 70},
      {44100, 0.5, 40, 4, 80, 10, nan, 20000, 70}, {44100, 0.5, 40, 4, 80, 10, 1e6, 20000, 70},
      {44100, 0.5, 40, 4, 80, 10, 0, -100, 70},    {44100, 0.5, 40, 4, 80, 10, 0, nan, 70},
      {44100, 0.5, 40, 4, 80, 10, 0, inf, 70},     {0, 0.5, 40, 4, 80, 10, 90, 20000, 70},
      {nan, 0.5, 40, 4, 80, 10, 90, 20000, 70},    {8, 0.5, 40, 4, 80, 10, 90, 20000, 70},
      {1e9, 0.5, 40, 4, 80, 10, 90, 20000, 70},    {inf, 0.5, 40, 4, 80, 10, 90, 20000, 70},
  };
  for (const auto& rec : records) {
    for (int shape = 0; shape < 3; shape++) {
      Wire w = noise_wire(3000);
      ASSERT_EQ(vlm_chorus_process(w.l.data(), w.r.data(), 3000, rec, nullptr, 5, shape, 2, 0), 0);
      for (std::size_t i = 0; i < w.l.size(); i++) {
        ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i]))
            << "record " << rec[0] << " " << rec[1] << " " << rec[2] << " " << rec[3] << " " << rec[5] << " "
            << rec[6] << " " << rec[7] << " shape " << shape << " at " << i;
      }
    }
  }
  for (double synced : {nan, -1.0, inf, 1e9}) {
    Wire w = noise_wire(3000);
    const double rec[] = {44100, 0.5, 40, 4, 80, 10, 50, 20000, 70};
    ASSERT_EQ(vlm_chorus_process(w.l.data(), w.r.data(), 3000, rec, nullptr, 5, 1, 0, synced), 0);
    for (std::size_t i = 0; i < w.l.size(); i++) ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i])) << synced;
  }
  Wire empty = vlm::test::stereo_impulse(1);
  const double rec[] = {44100, 0.5, 40, 4, 80, 10, 0, 20000, 70};
  EXPECT_EQ(vlm_chorus_process(empty.l.data(), empty.r.data(), 0, rec, nullptr, 1, 0, 0, 0), 0);
  EXPECT_EQ(vlm_chorus_process(empty.l.data(), empty.r.data(), -5, rec, nullptr, 1, 0, 0, 0), 0);
  EXPECT_EQ(empty.l[0], 1.0f);
}
