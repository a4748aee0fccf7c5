// The spectral freeze layer through the interface the page calls (so also under the sanitizers): the
// record in control units, the shape codes, and values the page should never send. (Lane offsets
// are 32-bit, so lanes through the table are tested in the page.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/spectralfreeze/spectral_freeze.h"
#include "test_signals.h"

extern "C" int vlm_spectralfreeze_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                          int shape);

using namespace vlm::dsp;
using Wire = vlm::test::StereoPair;

namespace {

Wire noisy(std::size_t n) {
  Wire w(n);
  w.l = vlm::test::noise(n, 21, 0.8);
  w.r = vlm::test::noise(n, 22, 0.8);
  return w;
}

}  // namespace

// The record holds the controls' values (percent, Hz, semitones) in declared order; Evolve to Live
// 50 % is a bleed of 0.04 per hop. Shape codes 0..3 are sine, triangle, square and saw; any other
// code reads as sine.
TEST(SpectralFreezeApi, RecordInControlUnitsAndShapeCodes) {
  static_assert(kSpectralfreezeParamCount == 13, "sr, four bands, rate, depth, drift, bleed, gate, feedback, shift, mix");
  const std::size_t n = 12000;
  const double rec[] = {48000, 10, 90, 60, 30, 4.5, 70, 25, 50, 100, 40, -7, 90};
  SpectralfreezeParams p;
  p.sr = 48000;
  p.band1 = 0.1;
  p.band2 = 0.9;
  p.band3 = 0.6;
  p.band4 = 0.3;
  p.lfo_rate = 4.5;
  p.lfo_depth = 0.7;
  p.drift = 0.25;
  p.bleed = 0.04;
  p.threshold = 1.0;  // the noise's RMS of 0.46 opens it half way
  p.feedback = 0.4;
  p.shift = -7;
  p.mix = 0.9;
  struct Case {
    int code;
    SfLfoShape shape;
  };
  for (const Case& c : {Case{0, SfLfoShape::kSine}, Case{1, SfLfoShape::kTriangle}, Case{2, SfLfoShape::kSquare},
                        Case{3, SfLfoShape::kSaw}, Case{4, SfLfoShape::kSine}, Case{-1, SfLfoShape::kSine}}) {
    Wire a = noisy(n), b = noisy(n);
    ASSERT_EQ(vlm_spectralfreeze_process(a.l.data(), a.r.data(), int(n), rec, nullptr, c.code), 0);
    ASSERT_EQ(spectral_freeze_process(b.l.data(), b.r.data(), n, p, SpectralfreezeLanes{}, c.shape), SfStatus::kOk);
    EXPECT_EQ(a.l, b.l) << c.code;
    EXPECT_EQ(a.r, b.r) << c.code;
  }
  Wire sine = noisy(n), square = noisy(n);
  vlm_spectralfreeze_process(sine.l.data(), sine.r.data(), int(n), rec, nullptr, 0);
  vlm_spectralfreeze_process(square.l.data(), square.r.data(), int(n), rec, nullptr, 2);
  EXPECT_NE(sine.l, square.l);
}

// Values outside what the panel sends (NaN, infinities, far beyond the sliders, no sample rate) still
// give a finite result, and empty or negative lengths do nothing.
TEST(SpectralFreezeApi, OutOfRangeValuesStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double base[] = {44100, 0, 80, 80, 40, 0.2, 0, 50, 0, 0, 0, 2, 100};
  std::vector<std::vector<double>> records;
  for (std::size_t f = 0; f < 13; f++) {
    for (const double v : {nan, inf, -inf, 1e9, -1e9, 0.0}) {
      std::vector<double> r(base, base + 13);
      r[f] = v;
      records.push_back(r);
    }
  }
  records.push_back({44100, 100, 100, 100, 100, 10, 100, 100, 100, 100, 85, 12, 100});
  records.push_back({44100, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6});
  for (const auto& rec : records) {
    Wire w = noisy(6000);
    ASSERT_EQ(vlm_spectralfreeze_process(w.l.data(), w.r.data(), 6000, rec.data(), nullptr, 1), 0);
    for (std::size_t i = 0; i < w.l.size(); i++) {
      ASSERT_TRUE(std::isfinite(w.l[i]) && std::isfinite(w.r[i])) << "record " << &rec - records.data() << " at " << i;
      ASSERT_LT(std::fabs(w.l[i]), 1e4f) << "record " << &rec - records.data() << " at " << i;
    }
  }
  float x = 0.25f;
  EXPECT_EQ(vlm_spectralfreeze_process(&x, &x, 0, base, nullptr, 0), 0);
  EXPECT_EQ(vlm_spectralfreeze_process(&x, &x, -5, base, nullptr, 0), 0);
  EXPECT_EQ(x, 0.25f);
}
