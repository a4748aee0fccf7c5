// The vowel formant filter layer through the interface the page calls (so also under the
// sanitizers): the record in control units, the topology codes, the formants the panel draws, every
// control at its ends, and values the page should never send. (Lane offsets are 32-bit, so lanes
// through the table are tested in the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/records/records.h"
#include "vlm/vowelfilter/vowelfilter.h"
#include "test_signals.h"

extern "C" void vlm_vowelfilter_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                        int mode);
extern "C" void vlm_vowel_formants(double pos, double shift_st, double spread, double resonance_pct, double* out);

using Wire = vlm::test::StereoPair;

namespace {

using vlm::test::noise_wire;
using vlm::test::peak;

constexpr double kDefaults[] = {44100, 0, 0, 0, 25, 0, 0, 100};

}  // namespace

// Record order sr, position, shift st, spread, resonance %, feedback %, stereo %, mix %: the same
// layer as the kernel with those values in its own units.
TEST(VowelfilterApi, RecordInControlUnits) {
  static_assert(vlm::dsp::kVowelfilterParamCount == 8, "sr, pos, shift, spread, resonance, feedback, stereo, mix");
  static_assert(vlm::dsp::kVowelfilterLaneCount == 7, "every control has a lane");
  const std::size_t n = 5000;
  Wire got = noise_wire(n), want = got;
  const double rec[] = {48000, 2.5, -7, 12, 150, 60, 40, 70};
  vlm_vowelfilter_process(got.l.data(), got.r.data(), int(n), rec, nullptr, 1);
  vlm::dsp::VowelfilterParams p;
  p.sr = 48000, p.pos = 2.5, p.shift = std::pow(2.0, -7.0 / 12), p.spread = 12, p.resonance = 1.5, p.feedback = 0.6,
  p.stereo = 0.4, p.mix = 0.7;
  vlm::dsp::vowelfilter_process(want.l.data(), want.r.data(), n, p, vlm::dsp::VowelfilterLanes{},
                                vlm::dsp::VowelMode::kBandpass);
  EXPECT_EQ(got.l, want.l);
  EXPECT_EQ(got.r, want.r);
}

// 1 is the band-pass topology; every other code is the peaking one.
TEST(VowelfilterApi, ModeCodes) {
  const std::size_t n = 3000;
  std::vector<std::vector<float>> outs;
  for (int code : {0, 1, -1, 2, 1000}) {
    Wire w = noise_wire(n);
    vlm_vowelfilter_process(w.l.data(), w.r.data(), int(n), kDefaults, nullptr, code);
    outs.push_back(w.l);
  }
  EXPECT_NE(outs[0], outs[1]);
  for (int k = 2; k < 5; k++) EXPECT_EQ(outs[k], outs[0]) << k;
}

// The drawings' formants: the table at whole positions, the shift in semitones, the spread control,
// the Q at the resonance in percent.
TEST(VowelfilterApi, FormantsForTheDrawings) {
  double out[12];
  vlm_vowel_formants(4, 0, 0, 25, out);
  const double u[] = {300, 870, 2240, 3300, 12, 7, 5, 2, 2.25, 3.25, 4.25, 5.5};
  for (int k = 0; k < 12; k++) EXPECT_DOUBLE_EQ(out[k], u[k]) << k;
  vlm_vowel_formants(0, 12, 0, 300, out);
  const double a_up[] = {1600, 2400, 5000, 7000, 14, 12, 7, 3, 27, 39, 51, 66};
  for (int k = 0; k < 12; k++) EXPECT_DOUBLE_EQ(out[k], a_up[k]) << k;
  vlm_vowel_formants(1.5, 0, 24, 100, out);
  const vlm::dsp::VowelFormants f = vlm::dsp::vowel_formants(1.5, 1.0, 2.0);
  for (int j = 0; j < 4; j++) EXPECT_DOUBLE_EQ(out[j], f.hz[j]) << j;
  vlm_vowel_formants(0, 0, 0, 25, nullptr);  // no output array: nothing written, no crash
}

// Each control alone at its minimum and at its maximum (the others at their defaults), both
// topologies, and everything at its top together: finite, and within what the chain can give, on
// noise and on an impulse.
TEST(VowelfilterApi, EveryControlAtItsEndsStaysFiniteAndBounded) {
  const double ends[][2] = {{0, 0}, {0, 4}, {-24, 24}, {-24, 24}, {25, 300}, {0, 75}, {0, 100}, {0, 100}};
  const std::size_t n = 44100;
  std::vector<std::vector<double>> records;
  for (int field = 1; field < 8; field++) {
    for (int side = 0; side < 2; side++) {
      std::vector<double> rec(kDefaults, kDefaults + 8);
      rec[field] = ends[field][side];
      records.push_back(rec);
    }
  }
  records.push_back({44100, 4, 24, 24, 300, 75, 100, 100});
  records.push_back({44100, 0, -24, -24, 300, 75, 100, 100});
  records.push_back({8000, 2, 24, 24, 300, 75, 100, 100});
  for (const auto& rec : records) {
    for (int mode = 0; mode < 2; mode++) {
      for (bool impulse : {false, true}) {
        Wire w = impulse ? vlm::test::stereo_impulse(n) : noise_wire(n);
        vlm_vowelfilter_process(w.l.data(), w.r.data(), int(n), rec.data(), nullptr, mode);
        for (std::size_t i = 0; i < n; i++) {
          ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i]))
              << "pos " << rec[1] << " shift " << rec[2] << " mode " << mode << " at " << i;
        }
        // Four sections of at most +14 dB in series, or four band-passes weighted at most 5x, on an
        // input and a fed-back sample each below 1.
        EXPECT_LT(std::fmax(peak(w.l), peak(w.r)), 200.0) << "pos " << rec[1] << " mode " << mode;
      }
    }
  }
}

// Values outside what the panel sends still give a finite result and no undefined conversion.
TEST(VowelfilterApi, OutOfRangeValuesStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double records[][8] = {
      {44100, nan, 0, 0, 25, 0, 0, 100},      {44100, -5, 0, 0, 25, 0, 0, 100},
      {44100, 1e9, 0, 0, 25, 0, 0, 100},      {44100, 2, nan, nan, nan, nan, nan, nan},
      {44100, 2, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6}, {44100, 2, -1e6, -1e6, -1e6, -1e6, -1e6, -1e6},
      {0, 2, 0, 0, 25, 0, 0, 100},            {nan, 2, 0, 0, 25, 50, 50, 100},
      {8, 2, 0, 0, 25, 50, 50, 100},          {1e9, 2, 0, 0, 25, 50, 50, 100},
      {-inf, inf, -inf, inf, -inf, inf, -inf, inf}, {44100, 2, 0, 0, 0, 75, 100, 100},
  };
  for (const auto& rec : records) {
    for (int mode = 0; mode < 2; mode++) {
      Wire w = noise_wire(3000);
      vlm_vowelfilter_process(w.l.data(), w.r.data(), 3000, rec, nullptr, mode);
      for (std::size_t i = 0; i < w.l.size(); i++) {
        ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i]))
            << "sr " << rec[0] << " pos " << rec[1] << " shift " << rec[2] << " mode " << mode << " at " << i;
      }
    }
  }
  Wire w = noise_wire(10);
  vlm_vowelfilter_process(w.l.data(), w.r.data(), -4, kDefaults, nullptr, 0);  // a negative length does nothing
  EXPECT_EQ(w.l, noise_wire(10).l);
}
