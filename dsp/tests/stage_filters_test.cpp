// One-poles against their closed-form step responses; the Cookbook biquads against the magnitude
// of the analogue prototypes they are the bilinear transform of (prewarped at the design
// frequency), and the direct form I against the difference equation written out.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/reverb/ir_shape.h"
#include "vlm/stage/biquad.h"
#include "vlm/stage/one_pole.h"

using namespace vlm::dsp;

namespace {

using Cx = std::complex<double>;

double response_db(const BiquadCoeffs& c, double f, double sr) {
  const Cx z1 = std::polar(1.0, -kTwoPi * f / sr), z2 = z1 * z1;
  const Cx h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
  return 20 * std::log10(std::abs(h));
}

enum class Design { kLowpass, kHighpass, kBandpass, kPeaking, kLowShelf, kHighShelf };

struct Case {
  Design design;
  double sr, f0, q, gain_db, slope;
};

BiquadCoeffs design(const Case& c) {
  switch (c.design) {
    case Design::kLowpass:
      return lowpass_coeffs(c.sr, c.f0, c.q);
    case Design::kHighpass:
      return highpass_coeffs(c.sr, c.f0, c.q);
    case Design::kBandpass:
      return bandpass_coeffs(c.sr, c.f0, c.q);
    case Design::kPeaking:
      return peaking_coeffs(c.sr, c.f0, c.q, c.gain_db);
    case Design::kLowShelf:
      return shelf_coeffs(c.sr, false, c.f0, c.gain_db, c.slope);
    default:
      return shelf_coeffs(c.sr, true, c.f0, c.gain_db, c.slope);
  }
}

// The analogue prototype H(s) at s = j W, W = tan(pi f / sr) / tan(pi f0 / sr).
double prototype_db(const Case& c, double f) {
  const Cx s(0.0, std::tan(kPi * f / c.sr) / std::tan(kPi * c.f0 / c.sr));
  const double a = std::pow(10.0, c.gain_db / 40.0);
  const double inv_q = c.design == Design::kLowShelf || c.design == Design::kHighShelf
                           ? std::sqrt((a + 1 / a) * (1 / c.slope - 1) + 2)
                           : 1 / c.q;
  const Cx one(1.0, 0.0);
  Cx h;
  switch (c.design) {
    case Design::kLowpass:
      h = one / (s * s + s * inv_q + one);
      break;
    case Design::kHighpass:
      h = s * s / (s * s + s * inv_q + one);
      break;
    case Design::kBandpass:
      h = s * inv_q / (s * s + s * inv_q + one);
      break;
    case Design::kPeaking:
      h = (s * s + s * (a * inv_q) + one) / (s * s + s * (inv_q / a) + one);
      break;
    case Design::kLowShelf:
      h = a * (s * s + std::sqrt(a) * inv_q * s + a) / (a * s * s + std::sqrt(a) * inv_q * s + one);
      break;
    case Design::kHighShelf:
      h = a * (a * s * s + std::sqrt(a) * inv_q * s + one) / (s * s + std::sqrt(a) * inv_q * s + a);
      break;
  }
  return 20 * std::log10(std::abs(h));
}

const Case kCases[] = {
    {Design::kLowpass, 44100, 1000, 0.7071, 0, 1}, {Design::kLowpass, 48000, 12000, 4.0, 0, 1},
    {Design::kHighpass, 44100, 80, 0.5, 0, 1},     {Design::kHighpass, 96000, 5000, 2.0, 0, 1},
    {Design::kBandpass, 44100, 700, 8.0, 0, 1},    {Design::kBandpass, 48000, 3000, 0.3, 0, 1},
    {Design::kPeaking, 44100, 2500, 1.4, 9, 1},    {Design::kPeaking, 48000, 200, 0.5, -15, 1},
    {Design::kLowShelf, 44100, 200, 0, -18, 1},    {Design::kLowShelf, 48000, 500, 0, 6, 0.5},
    {Design::kHighShelf, 44100, 6000, 0, -9, 1},   {Design::kHighShelf, 22050, 4000, 0, 12, 0.3},
};

}  // namespace

TEST(StageOnePole, LowpassStepResponseIsOneMinusAPower) {
  for (double a : {0.0, 0.01, 0.3, 0.95, 1.0}) {
    OnePoleLowpass lp;
    lp.set_coeff(a);
    for (int n = 0; n < 500; n++)
      ASSERT_NEAR(lp.process(1.0), 1.0 - std::pow(1.0 - a, n + 1), 1e-12) << a << " " << n;
  }
  OnePoleLowpass lp;
  lp.set_coeff(1.7);  // held to 1: passes the input
  EXPECT_EQ(lp.coeff(), 1.0);
  lp.set_cutoff(1000, 48000);
  EXPECT_NEAR(lp.coeff(), 1.0 - std::exp(-kTwoPi * 1000 / 48000), 1e-15);
  // A time constant of tau: 1 - 1/e of a step after tau * sr samples.
  lp.set_time_constant(0.030, 44100);
  lp.reset();
  double y = 0;
  for (int n = 0; n < 1323; n++) y = lp.process(1.0);
  EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 1e-12);
  lp.reset(0.5);
  EXPECT_EQ(lp.value(), 0.5);
}

TEST(StageOnePole, HighpassStepResponseDecaysAsAPower) {
  for (double c : {0.0, 0.5, 0.85, 0.999, 1.0}) {
    OnePoleHighpass hp;
    hp.set_coeff(c);
    for (int n = 0; n < 500; n++) ASSERT_NEAR(hp.process(1.0), std::pow(c, n + 1), 1e-12) << c << " " << n;
  }
  OnePoleHighpass hp;
  hp.set_cutoff(20, 44100);
  EXPECT_NEAR(hp.coeff(), std::exp(-kTwoPi * 20 / 44100), 1e-15);
  hp.set_coeff(-2);
  EXPECT_EQ(hp.coeff(), 0.0);
}

TEST(StageBiquad, MagnitudeMatchesTheAnaloguePrototype) {
  for (const Case& c : kCases) {
    const BiquadCoeffs k = design(c);
    for (double share : {0.001, 0.01, 0.05, 0.1, 0.2, 0.3, 0.45}) {
      const double f = share * c.sr;
      EXPECT_NEAR(response_db(k, f, c.sr), prototype_db(c, f), 1e-6)
          << static_cast<int>(c.design) << " f0 " << c.f0 << " f " << f;
    }
    EXPECT_NEAR(response_db(k, c.f0, c.sr), prototype_db(c, c.f0), 1e-6) << static_cast<int>(c.design);
  }
  // Landmarks: -3 dB at the corner of a Butterworth low-pass, 0 dB at the band-pass centre, the
  // full gain at the peak.
  EXPECT_NEAR(response_db(lowpass_coeffs(44100, 1000, std::sqrt(0.5)), 1000, 44100), -3.0103, 1e-3);
  EXPECT_NEAR(response_db(bandpass_coeffs(44100, 700, 8), 700, 44100), 0.0, 1e-9);
  EXPECT_NEAR(response_db(peaking_coeffs(44100, 2500, 1.4, 9), 2500, 44100), 9.0, 1e-9);
}

TEST(StageBiquad, DirectFormOneIsTheDifferenceEquation) {
  for (const Case& c : kCases) {
    const BiquadCoeffs k = design(c);
    Prng rng(static_cast<uint32_t>(c.f0));
    std::vector<float> x(3000);
    for (float& v : x) v = static_cast<float>(rng.bipolar());
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); n++) {
      auto xa = [&](std::size_t d) { return n >= d ? static_cast<double>(x[n - d]) : 0.0; };
      auto ya = [&](std::size_t d) { return n >= d ? y[n - d] : 0.0; };
      y[n] = k.b0 * xa(0) + k.b1 * xa(1) + k.b2 * xa(2) - k.a1 * ya(1) - k.a2 * ya(2);
    }
    Biquad f;
    f.set(k);
    for (std::size_t n = 0; n < 1000; n++) ASSERT_NEAR(f.process(x[n]), y[n], 1e-12) << n;
    // The block form carries the same state on.
    std::vector<float> rest(x.begin() + 1000, x.end());
    f.process(rest.data(), rest.size());
    for (std::size_t n = 1000; n < x.size(); n++) ASSERT_EQ(rest[n - 1000], static_cast<float>(y[n])) << n;
    f.reset();
    EXPECT_NEAR(f.process(x[0]), y[0], 1e-15);
  }
}

// A 6 kHz high shelf at a rate below 12 kHz put its poles outside the unit circle: the shaped
// response grew without bound. The design frequency is now held below Nyquist.
TEST(StageBiquad, ShelfAboveNyquistStaysStable) {
  for (double sr : {8000.0, 11025.0}) {
    for (bool high : {true, false}) {
      const BiquadCoeffs c = shelf_coeffs(sr, high, high ? kIrHighShelfHz : 9000.0, -9);
      // Both poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
      EXPECT_LT(std::fabs(c.a2), 1.0) << sr;
      EXPECT_LT(std::fabs(c.a1), 1.0 + c.a2) << sr;
    }
    std::vector<float> l(20000), r(20000);
    Prng rng(static_cast<uint32_t>(sr));
    for (std::size_t i = 0; i < l.size(); i++)
      l[i] = r[i] = static_cast<float>(rng.bipolar() * std::exp(-1e-3 * i));
    ir_shelves(l.data(), r.data(), l.size(), sr, -9, 0);
    float peak = 0;
    for (float v : l) peak = std::fmax(peak, std::fabs(v));
    EXPECT_LT(peak, 4.0f) << sr;
  }
}
