// The reverse delay through the interface the page calls (so also under the sanitizers): the record
// in the controls' own units, the low-pass slider's mapping and its skip bound, and values the page
// should never send.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/core/param_convert.h"
#include "vlm/core/prng.h"
#include "test_signals.h"

extern "C" int vlm_delay_process(float* l, float* r, int n, int clip, const double* params,
                                 const uint32_t* lanes, int reversed_taps, int lrc, int poles);

namespace {

namespace d = vlm::dsp;

// sr, delayTime, feedback, pingPong, delayHpf, delayHpfRes, delayLpf (slider), delayLpfRes, delayMix.
struct Record {
  // The defaults give a wet-only render with both filters idle: 20 Hz high-pass, and slider 1000,
  // which maps to 20000 Hz.
  double v[9] = {44100, 0.1, 40, 0, 20, 0, 1000, 0, 100};
};

using Pair = vlm::test::StereoPair;

// The pair is taken by value and processed in place, so a caller can reuse its input across
// renders.
Pair render(Pair p, int clip, const Record& rec, int reversed = 0, int lrc = 0, int poles = 2) {
  EXPECT_EQ(vlm_delay_process(p.l.data(), p.r.data(), static_cast<int>(p.l.size()), clip, rec.v, nullptr,
                              reversed, lrc, poles),
            0);
  return p;
}

}  // namespace

TEST(DelayApi, StereoImpulseGivesFiveEchoesOnBothChannels) {
  const Pair out = render(vlm::test::stereo_impulse(44100), 100, Record{});
  const std::size_t at[] = {4410, 8820, 13230, 17640, 22050};
  // Echo k + 1 is 0.4^(k + 1) times cos 45° for the centred pan: 0.4 x 0.7071 = 0.2828, then 0.16
  // x 0.7071 = 0.1131.
  const double want[] = {0.282843, 0.113137, 0.045255, 0.018102, 0.007241};
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < out.l.size(); i++) nonzero += (out.l[i] != 0.0f) + (out.r[i] != 0.0f);
  // Five echoes on two channels; a dry impulse leaking through at sample 0 would make it twelve.
  EXPECT_EQ(nonzero, 10u);
  for (int k = 0; k < 5; k++) {
    EXPECT_NEAR(out.l[at[k]], want[k], 1e-6) << k;
    EXPECT_NEAR(out.r[at[k]], want[k], 1e-6) << k;
  }
  // A sixth echo would fit the wire here, but 0.4^6 = 0.0041 is under the 0.01 stop level.
  EXPECT_EQ(out.l[26460], 0.0f);
  EXPECT_EQ(out.r[26460], 0.0f);
}

TEST(DelayApi, LowPassSliderMapsToWholeHertzAndSkipsAbove998) {
  EXPECT_EQ(d::convert_param(d::ParamConvert::kDelayLpfHz, 0), 100.0);
  // The slider is exponential, 100 x 200^(s / 1000), rounded: halfway gives 1414.2, hence 1414.
  EXPECT_EQ(d::convert_param(d::ParamConvert::kDelayLpfHz, 500), 1414.0);
  EXPECT_EQ(d::convert_param(d::ParamConvert::kDelayLpfHz, 998), 19789.0);
  EXPECT_EQ(d::convert_param(d::ParamConvert::kDelayLpfHz, 999), 19894.0);
  EXPECT_EQ(d::convert_param(d::ParamConvert::kDelayLpfHz, 1000), 20000.0);
  const Pair plain = render(vlm::test::stereo_impulse(20000), 1, Record{});
  for (double slider : {999.0, 998.0}) {
    Record rec;
    rec.v[6] = slider;
    const Pair out = render(vlm::test::stereo_impulse(20000), 1, rec);
    // Slider 999 (19894 Hz) must match the unfiltered render bit for bit, while 998 (19789 Hz)
    // falls below the skip bound and must change it.
    EXPECT_EQ(out.l != plain.l, slider == 998.0) << slider;
  }
}

// Whatever arrives in any field, the render stays finite and the call returns.
TEST(DelayApi, ValuesThePageShouldNeverSendRenderFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double hostile[] = {nan, inf, -inf, -1, 0, 1e300, -1e300, 1e-300};
  vlm::dsp::Prng rng(1);
  Pair noise(3000);
  for (std::size_t i = 0; i < 3000; i++) noise.l[i] = noise.r[i] = static_cast<float>(rng.bipolar());
  for (int field = 0; field < 9; field++) {
    for (double v : hostile) {
      Record rec;
      rec.v[1] = 0.01;
      rec.v[2] = 95;
      rec.v[4] = 300;  // filters on
      // Written last so it replaces any setting above; the other eight fields keep ordinary
      // values, which ties a failure to one field.
      rec.v[field] = v;
      // Negative, empty, single-sample, full-length and far-too-long clips against a 3000-sample
      // wire.
      for (int clip : {-5, 0, 1, 3000, 1 << 30}) {
        // Taps are reversed throughout, while the field index varies the left-right-centre switch
        // and runs the pole count through 0 to 4, including counts that have no slope of their
        // own.
        const Pair out = render(noise, clip, rec, 1, field % 2, field % 5);
        for (std::size_t i = 0; i < out.l.size(); i++) {
          ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i]))
              << "field " << field << " = " << v << " clip " << clip << " at " << i;
        }
      }
    }
  }
  // With a zero or negative length, null buffers are accepted and the call still reports success.
  EXPECT_EQ(vlm_delay_process(nullptr, nullptr, 0, 0, Record{}.v, nullptr, 0, 0, 2), 0);
  EXPECT_EQ(vlm_delay_process(nullptr, nullptr, -4, 10, Record{}.v, nullptr, 0, 0, 2), 0);
}
