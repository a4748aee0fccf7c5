// The ring-modulator layer through the interface the page calls (so also under the sanitizers): the
// record in control units, the LFO rate the call passes in place of the slider, the shape codes,
// every control at its ends, and values the page should never send. (Lane offsets are 32-bit, so
// lanes through the table are tested in the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/records/records.h"
#include "vlm/ringmod/ringmod.h"
#include "test_signals.h"

extern "C" void vlm_ringmod_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                    int shape, double lfo_rate);

using Wire = vlm::test::StereoPair;

namespace {

using vlm::test::noise_wire;
using vlm::test::peak;

}  // namespace

// Record order sr, freq Hz, LFO rate Hz (the slider), depth %, stereo %, mix %: the same layer as the
// kernel with those values in its own units; the slider's rate is not what runs, the call's is.
TEST(RingmodApi, RecordInControlUnitsAndTheCallsLfoRate) {
  static_assert(vlm::dsp::kRingmodParamCount == 6, "sr, freq, lfo_rate, lfo_depth, stereo, mix");
  const std::size_t n = 6000;
  Wire got = noise_wire(n), want = got, slider_only = got;
  const double rec[] = {48000, 440, 0.01, 100, 50, 75};
  vlm_ringmod_process(got.l.data(), got.r.data(), int(n), rec, nullptr, 3, 7.5);
  vlm::dsp::RingmodParams p;
  p.sr = 48000, p.freq = 440, p.lfo_rate = 7.5, p.lfo_depth = 1.0, p.stereo = 0.5, p.mix = 0.75;
  vlm::dsp::ringmod_process(want.l.data(), want.r.data(), n, p, vlm::dsp::RingmodLanes{},
                            vlm::dsp::RingShape::kTriangle);
  EXPECT_EQ(got.l, want.l);
  EXPECT_EQ(got.r, want.r);
  const double slider_rec[] = {48000, 440, 7.5, 100, 50, 75};
  vlm_ringmod_process(slider_only.l.data(), slider_only.r.data(), int(n), slider_rec, nullptr, 3, 0.0);
  EXPECT_NE(slider_only.l, want.l);
}

// Codes 0..3 are sine, square, saw, triangle; anything else is the sine.
TEST(RingmodApi, ShapeCodes) {
  const std::size_t n = 3000;
  const double rec[] = {44100, 200, 0.5, 0, 100, 100};
  std::vector<std::vector<float>> outs;
  for (int code : {0, 1, 2, 3, -1, 4, 1000}) {
    Wire w = noise_wire(n);
    vlm_ringmod_process(w.l.data(), w.r.data(), int(n), rec, nullptr, code, 0.0);
    outs.push_back(w.l);
  }
  for (int a = 0; a < 4; a++) {
    for (int b = a + 1; b < 4; b++) EXPECT_NE(outs[a], outs[b]) << a << " " << b;
  }
  for (int k = 4; k < 7; k++) EXPECT_EQ(outs[k], outs[0]) << k;
}

// Each control alone at its minimum and at its maximum (the others at their defaults), every shape,
// with the LFO at its fastest and deepest: finite, and within what a unit carrier and the blocker can
// give (the blocker's gain stays below 2), on noise and on an impulse.
TEST(RingmodApi, EveryControlAtItsEndsStaysFiniteAndBounded) {
  const double defaults[] = {48000, 200, 0.5, 0, 100, 100};
  const double ends[][2] = {{0, 0}, {0.1, 2000}, {0.01, 10}, {0, 100}, {0, 100}, {0, 100}};
  const std::size_t n = 48000;
  for (int field = 1; field < 6; field++) {
    for (int side = 0; side < 2; side++) {
      double rec[6];
      for (int k = 0; k < 6; k++) rec[k] = defaults[k];
      rec[field] = ends[field][side];
      for (int shape = 0; shape < 4; shape++) {
        for (double rate : {0.0, 10.0}) {
          for (bool impulse : {false, true}) {
            Wire w = impulse ? vlm::test::stereo_impulse(n) : noise_wire(n);
            const double in = std::fmax(peak(w.l), peak(w.r));
            vlm_ringmod_process(w.l.data(), w.r.data(), int(n), rec, nullptr, shape, rate);
            for (std::size_t i = 0; i < n; i++) {
              ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i])) << field << " " << side << " at " << i;
            }
            EXPECT_LE(std::fmax(peak(w.l), peak(w.r)), 2.0 * in) << field << " " << side << " shape " << shape;
          }
        }
      }
    }
  }
}

// Values outside what the panel sends still give a finite result and no undefined conversion.
TEST(RingmodApi, OutOfRangeValuesStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double records[][6] = {
      {44100, nan, 0.5, 100, 100, 100}, {44100, -50, 0.5, 100, 100, 100}, {44100, inf, 0.5, 100, 100, 100},
      {44100, 1e9, 0.5, 100, 100, 100}, {0, 200, 0.5, 100, 100, 100},     {nan, 200, 0.5, 100, 100, 100},
      {8, 200, 0.5, 100, 100, 100},     {1e9, 200, 0.5, 100, 100, 100},   {44100, 200, 0.5, nan, nan, nan},
      {44100, 200, 0.5, 1e6, 1e6, 1e6}, {44100, 200, 0.5, -1e6, -1e6, -1e6}, {-inf, inf, nan, inf, -inf, inf},
  };
  for (const auto& rec : records) {
    for (double rate : {nan, -3.0, inf, 1e12}) {
      for (int shape = 0; shape < 4; shape++) {
        Wire w = noise_wire(3000);
        vlm_ringmod_process(w.l.data(), w.r.data(), 3000, rec, nullptr, shape, rate);
        for (std::size_t i = 0; i < w.l.size(); i++) {
          ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i]))
              << "sr " << rec[0] << " freq " << rec[1] << " rate " << rate << " shape " << shape << " at " << i;
        }
      }
    }
  }
  Wire empty = vlm::test::stereo_impulse(1);
  const double rec[] = {44100, 200, 0.5, 0, 100, 100};
  vlm_ringmod_process(empty.l.data(), empty.r.data(), 0, rec, nullptr, 0, 0.0);
  vlm_ringmod_process(empty.l.data(), empty.r.data(), -5, rec, nullptr, 0, 0.0);
  EXPECT_EQ(empty.l[0], 1.0f);
}
