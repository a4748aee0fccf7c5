// The filters layer through the interface the page calls (so also under the sanitizers): the record
// in control units with the cutoffs in Hz, the sweep's choices as integers, and values the page
// should never send. (Lane offsets are 32-bit, so lanes through the table are tested in the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "test_signals.h"
#include "vlm/filters/filters.h"

extern "C" void vlm_filters_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                    int direction, int target, int shape);

using Wire = vlm::test::StereoPair;
using namespace vlm::dsp;

namespace {

using vlm::test::noise_wire;

}  // namespace

// The record (sr, HPF Hz, HPF resonance %, LPF Hz, LPF resonance %, spread %, depth %, oscillator Hz)
// and each integer choice reach the kernel as the same parameters in its own units.
TEST(FiltersApi, RecordAndChoicesReachTheKernel) {
  static_assert(kFiltersParamCount == 8, "sr, hpf, hpf_res, lpf, lpf_res, spread, sweep, osc_hz");
  constexpr std::size_t n = 4000;
  const double rec[] = {44100, 150, 40, 5000, 70, 30, 80, 0};
  FiltersParams p;
  p.sr = 44100;
  p.hpf = 150;
  p.hpf_res = 0.4;
  p.lpf = 5000;
  p.lpf_res = 0.7;
  p.spread = 0.3;
  p.sweep = 0.8;
  using D = SweepDirection;
  using T = SweepTarget;
  using S = SweepShape;
  const struct {
    int direction, target, shape;
    FiltersSweep want;
  } cases[] = {
      {0, 0, 0, {D::kClosing, T::kBoth, S::kLog}},   {1, 0, 1, {D::kOpening, T::kBoth, S::kLin}},
      {0, 1, 2, {D::kClosing, T::kHpf, S::kQuad}},   {1, 2, 3, {D::kOpening, T::kLpf, S::kCubic}},
      {0, 0, 4, {D::kClosing, T::kBoth, S::kSCurve}}, {7, 9, 9, {D::kClosing, T::kBoth, S::kQuad}},
  };
  for (const auto& c : cases) {
    Wire face = noise_wire(n), kernel = face;
    vlm_filters_process(face.l.data(), face.r.data(), static_cast<int>(n), rec, nullptr, c.direction, c.target,
                        c.shape);
    filters_process(kernel.l.data(), kernel.r.data(), n, p, FiltersLanes{}, c.want);
    EXPECT_EQ(face.l, kernel.l) << c.direction << " " << c.target << " " << c.shape;
    EXPECT_EQ(face.r, kernel.r) << c.direction << " " << c.target << " " << c.shape;
  }
}

// Values outside what the panel sends still give a finite result.
TEST(FiltersApi, OutOfRangeValuesStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double records[][8] = {
      {44100, nan, 0, nan, 0, 0, 0, 0},        {44100, -50, 0, 0, 0, 0, 0, 0},
      {44100, inf, 100, inf, 100, 0, 0, 0},    {0, 20, 0, 20000, 0, 0, 0, 0},
      {nan, 20, 0, 20000, 0, 0, 0, 0},         {8, 20, 100, 20000, 100, 100, 100, 3},
      {1e9, 20, 100, 20000, 100, 100, 100, 3}, {44100, 20, 1e6, 20000, -1e6, 0, 0, 0},
      {44100, 20, nan, 20000, nan, nan, nan, nan}, {44100, 500, 100, 2000, 100, 1e4, 100, 1e9},
      {44100, 500, 100, 2000, 100, -1e4, -100, -3}, {44100, 500, 100, 2000, 100, 50, 1e6, inf},
  };
  for (const auto& rec : records) {
    for (int direction : {0, 1}) {
      Wire w = vlm::test::stereo_impulse(3000);
      for (std::size_t i = 1; i < w.l.size(); i++) w.l[i] = w.r[i] = static_cast<float>(std::sin(0.01 * double(i)));
      vlm_filters_process(w.l.data(), w.r.data(), 3000, rec, nullptr, direction, 0, 2);
      for (std::size_t i = 0; i < w.l.size(); i++) {
        ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i]))
            << "sr " << rec[0] << " hpf " << rec[1] << " lpf " << rec[3] << " at " << i;
      }
    }
  }
  Wire empty = vlm::test::stereo_impulse(1);
  const double rec[] = {44100, 20, 0, 20000, 0, 0, 0, 0};
  vlm_filters_process(empty.l.data(), empty.r.data(), 0, rec, nullptr, 0, 0, 2);
  vlm_filters_process(empty.l.data(), empty.r.data(), -5, rec, nullptr, 0, 0, 2);
  EXPECT_EQ(empty.l[0], 1.0f);
}
