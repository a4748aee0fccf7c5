/*
 * Checks the convolution reverb bottom up: the stereo FFT convolver, then the level, trimming,
 * resampling and envelope of the impulse response, then the engine that joins them with static
 * controls or per-sample lanes. Seeded noise stands in for both signals and responses, so each run
 * sees the same data. Where an independent answer exists, the result is held against a plain
 * time-domain sum or a value worked out by hand; otherwise two routes to the same sound are
 * compared. Processing can write over its input, so tests that need the dry signal or a second run
 * copy it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/reverb/convolution.h"
#include "vlm/reverb/convolver.h"
#include "vlm/reverb/ir_shape.h"

using namespace vlm::dsp;

namespace {

// The envelope spans the whole vector instead of running at a fixed rate per sample: with decay 4
// the last value is scaled by about exp(-4) = 0.018 whatever n is. A decay of 0 gives plain noise.
std::vector<float> random_vec(std::size_t n, uint32_t seed, double decay = 0) {
  std::vector<float> v(n);
  Prng rng(seed);
  for (std::size_t i = 0; i < n; i++) {
    // The product starts with the double decay, so i / n is not cut to zero by integer division.
    v[i] = static_cast<float>(rng.bipolar() * (decay > 0 ? std::exp(-decay * i / n) : 1.0));
  }
  return v;
}

// Returns only the first n outputs of the convolution, without the tail. x must hold at least n
// samples; h may be longer or shorter than that.
std::vector<double> direct(const std::vector<float>& x, const std::vector<float>& h, std::size_t n) {
  std::vector<double> y(n, 0.0);
  for (std::size_t j = 0; j < n; j++) {
    double acc = 0;
    // k <= j keeps j - k from wrapping below zero, which treats the input before sample 0 as
    // silence. Output 2 with three taps is h[0]x[2] + h[1]x[1] + h[2]x[0].
    for (std::size_t k = 0; k < h.size() && k <= j; k++) acc += double(h[k]) * x[j - k];
    y[j] = acc;
  }
  return y;
}

}  // namespace

// The partitioned FFT convolution against the plain sum over several response and wire sizes,
// including responses longer than the wire and wires that are not whole blocks.
TEST(ReverbConvolver, MatchesDirectConvolution) {
  const struct {
    std::size_t m, n;
  } sizes[] = {{1, 100}, {7, 1000}, {300, 257}, {5000, 12345}, {20000, 9000}, {40000, 50000}};
  for (const auto& s : sizes) {
    // Four different seeds keep the channels and responses unrelated, so swapped sides or crossed
    // responses would show as large errors.
    const auto hl = random_vec(s.m, 1, 4), hr = random_vec(s.m, 2, 4);
    const auto xl = random_vec(s.n, 3), xr = random_vec(s.n, 4);
    std::vector<float> yl(s.n), yr(s.n);
    StereoConvolver conv;
    ASSERT_TRUE(conv.init(hl.data(), hr.data(), s.m, s.n));
    ASSERT_TRUE(conv.process(xl.data(), xr.data(), s.n, yl.data(), yr.data(), 1.0));
    // Direct sums are slow; check a spread of output positions.
    const std::size_t check_n = std::min<std::size_t>(s.n, 3000);
    // Output j depends only on inputs 0 to j, so the first check_n sums equal the start of the
    // full convolution. For the 50000-frame case that is outputs 0 to 2999.
    const auto dl = direct(xl, hl, check_n), dr = direct(xr, hr, check_n);
    // The tiny starting scale keeps the later division defined even if the reference were all
    // zeros.
    double worst = 0, scale = 1e-9;
    for (std::size_t j = 0; j < check_n; j++) {
      worst = std::fmax(worst, std::fmax(std::fabs(dl[j] - yl[j]), std::fabs(dr[j] - yr[j])));
      scale = std::fmax(scale, std::fabs(dl[j]));
    }
    EXPECT_LT(worst / scale, 1e-5) << "m " << s.m << " n " << s.n;
  }
}

TEST(ReverbConvolver, InPlaceGivesTheSameResult) {
  const auto hl = random_vec(3000, 5, 3), hr = random_vec(3000, 6, 3);
  auto xl = random_vec(20000, 7), xr = random_vec(20000, 8);
  std::vector<float> yl(20000), yr(20000);
  StereoConvolver a, b;
  ASSERT_TRUE(a.init(hl.data(), hr.data(), 3000, 20000));
  ASSERT_TRUE(a.process(xl.data(), xr.data(), 20000, yl.data(), yr.data(), 0.5));
  ASSERT_TRUE(b.init(hl.data(), hr.data(), 3000, 20000));
  // The outputs are the input buffers themselves, so this run has to come after the one that still
  // needs the untouched input. The comparison below is exact, with no tolerance.
  ASSERT_TRUE(b.process(xl.data(), xr.data(), 20000, xl.data(), xr.data(), 0.5));
  EXPECT_EQ(xl, yl);
  EXPECT_EQ(xr, yr);
}

TEST(ReverbConvolver, NormalizeScaleFollowsTheResponsePower) {
  // Two taps of 0.5 per channel over 4 frames: rms = sqrt(4 * 0.25 / 8) = sqrt(0.125).
  const double cal = std::pow(10.0, -58.0 / 20.0);
  const float l[4] = {0.5f, 0, 0.5f, 0}, r[4] = {0, 0.5f, 0, 0.5f};
  EXPECT_NEAR(convolver_normalize_scale(l, r, 4, 44100), cal / std::sqrt(0.125), 1e-12);
  // The scale shrinks as the rate rises: 44100 / 48000 = 0.91875 takes it from about 0.003561 to
  // 0.003271.
  EXPECT_NEAR(convolver_normalize_scale(l, r, 4, 48000), cal / std::sqrt(0.125) * 44100 / 48000, 1e-12);
  const float z[4] = {0, 0, 0, 0};
  // With zero power the divisor becomes 0.000125 instead of 0, so the scale is finite, about
  // 10.07.
  EXPECT_NEAR(convolver_normalize_scale(z, z, 4, 44100), cal / 0.000125, 1e-9);  // silent: floor
}

TEST(ReverbIrShape, TrimResampleAndFadeLengths) {
  // 350343 * 0.05 is 17517.15, which becomes 17517 whole frames; a fraction of 0 still keeps one
  // frame, so a response is not trimmed to nothing.
  EXPECT_EQ(ir_trim_len(350343, 0.05), 17517u);
  EXPECT_EQ(ir_trim_len(350343, 1.0), 350343u);
  EXPECT_EQ(ir_trim_len(10, 0.0), 1u);
  const auto ir = random_vec(17517, 9, 3);
  // A null right pointer marks a mono response.
  IrSource src{ir.data(), nullptr, ir.size(), 44100};
  Buf<float> l, r;
  ASSERT_TRUE(ir_prepare(src, 48000, IrShape{}, l, r));
  // The default shape keeps all 17517 frames, so only the rate changes the length: 17517 * 48000 /
  // 44100 = 19066.1, rounded to 19066.
  EXPECT_EQ(l.size(), static_cast<std::size_t>(js_round(17517.0 * 48000 / 44100)));
  EXPECT_EQ(r.size(), l.size());
  for (std::size_t i = 0; i < l.size(); i++) ASSERT_EQ(l[i], r[i]);  // mono feeds both sides

  // Fade-in over the whole length; fade-out from the first frame.
  std::vector<float> a(100, 1.0f), b(100, 1.0f);
  ir_envelope(a.data(), b.data(), 100, 1.0, 1.0);
  EXPECT_FLOAT_EQ(a[0], 0.0f);
  EXPECT_FLOAT_EQ(a[50], 0.5f);
  // The envelope multiplies in place, so a must be reset to ones before the second shape; b is not
  // read again.
  std::fill(a.begin(), a.end(), 1.0f);
  ir_envelope(a.data(), b.data(), 100, 0.0, 0.0);
  EXPECT_FLOAT_EQ(a[0], 1.0f);
  // Both checked points lie on the square of the remaining length: (1 - 50 / 100)^2 = 0.25 and (1
  // - 99 / 100)^2 = 0.0001.
  EXPECT_FLOAT_EQ(a[50], 0.25f);
  EXPECT_NEAR(a[99], 0.0001f, 1e-6);
}

TEST(ReverbIrShape, ResamplerKeepsASineInTune) {
  const std::size_t n = 44100;
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; i++) s[i] = static_cast<float>(std::sin(kTwoPi * 1000.0 * i / 44100.0));
  for (double to : {48000.0, 22050.0}) {
    Buf<float> out;
    ASSERT_TRUE(ir_resample(s.data(), n, 44100, to, out));
    double worst = 0;
    // Only the middle half is compared, which keeps the ends of the finite sine out of the figure.
    for (std::size_t j = out.size() / 4; j < out.size() * 3 / 4; j++) {
      // Output j is compared at time j / to, so a constant delay fails as well as a wrong pitch.
      // Near a zero crossing an error of 1e-3 is under a hundredth of a sample at 48 kHz.
      worst = std::fmax(worst, std::fabs(out[j] - std::sin(kTwoPi * 1000.0 * j / to)));
    }
    EXPECT_LT(worst, 1e-3) << to;
  }
}

TEST(ReverbConvolutionEngine, WithoutResponseIsDryTimesOneMinusMix) {
  std::vector<float> l = random_vec(1000, 1), r = random_vec(1000, 2);
  const auto l0 = l;
  ReverbParams p;
  p.mix = 0.25;
  // An empty source is not an error: the wet part is silent and the dry part is still scaled by 1
  // - 0.25.
  ASSERT_EQ(convolution_process(l.data(), r.data(), 1000, p, ReverbLanes{}, IrSource{}), ReverbStatus::kOk);
  for (std::size_t i = 0; i < 1000; i++) ASSERT_FLOAT_EQ(l[i], static_cast<float>(l0[i] * 0.75));
}

TEST(ReverbConvolutionEngine, StaticWetIsTheNormalisedConvolutionOfThePreDelayedInput) {
  const auto hl = random_vec(2000, 3, 5), hr = random_vec(2000, 4, 5);
  const auto xl = random_vec(6000, 5), xr = random_vec(6000, 6);
  ReverbParams p;
  p.pre_delay_ms = 10;  // 441 samples
  std::vector<float> wl(6000), wr(6000);
  IrSource src{hl.data(), hr.data(), 2000, 44100};
  ASSERT_EQ(convolution_wet(xl.data(), xr.data(), 6000, p, ReverbLanes{}, src, wl.data(), wr.data()),
            ReverbStatus::kOk);
  const double g = convolver_normalize_scale(hl.data(), hr.data(), 2000, 44100);
  // The delay pushes the last 441 outputs past the end of the wire, so only 5559 reference sums
  // are needed; wl[441] is matched with dl[0].
  const auto dl = direct(xl, hl, 6000 - 441);
  for (std::size_t j = 0; j < 441; j++) ASSERT_EQ(wl[j], 0.0f);
  for (std::size_t j = 441; j < 6000; j += 7) EXPECT_NEAR(wl[j], dl[j - 441] * g, 1e-5) << j;
}

TEST(ReverbConvolutionEngine, AnchorsFollowHowFarTheWindowMoves) {
  const std::size_t n = 10000;
  ReverbParams p;
  ReverbLanes lanes;
  std::vector<float> flat(n, 0.6f), sweep(n), half(n);
  for (std::size_t i = 0; i < n; i++) {
    // Computed in percent and divided last: the lane runs from 0.05 to 0.90.
    sweep[i] = static_cast<float>((5.0 + 85.0 * i / (n - 1)) / 100.0);
    half[i] = static_cast<float>((50.0 + 28.0 * i / (n - 1)) / 100.0);
  }
  // A count of one means that a single response serves the whole wire, both without lanes and with
  // a lane that holds still. Otherwise the count is the number of segments plus one.
  EXPECT_EQ(convolution_anchor_count(p, lanes, n), 1);
  lanes.ir_length = flat.data();
  EXPECT_EQ(convolution_anchor_count(p, lanes, n), 1);
  lanes.ir_length = sweep.data();  // 85 points: nine segments of 9.4 pass, eight of 10.6 do not
  EXPECT_EQ(convolution_anchor_count(p, lanes, n), 10);
  // Cleared so that the decay lane is counted on its own.
  lanes.ir_length = nullptr;
  lanes.ir_decay = half.data();  // 28 points: three segments of 9.3
  EXPECT_EQ(convolution_anchor_count(p, lanes, n), 4);
}

// A step of exactly a tenth of the travel fits one segment: the float32 rounding of lanes converted
// from percent (0.6f - 0.5f is a little over 0.1) must not add anchors.
TEST(ReverbConvolutionEngine, StepOfATenthFitsAfterThePercentConversion) {
  const std::size_t n = 20000;  // the step lands at n / 4, before the sixteenth-note shift
  const ReverbParams p;
  for (auto [lo, hi] : {std::pair{50.0f, 60.0f}, std::pair{20.0f, 30.0f}, std::pair{0.0f, 10.0f}}) {
    std::vector<float> attack(n), decay(n);
    for (std::size_t i = 0; i < n; i++) attack[i] = decay[i] = i < n / 4 ? lo : hi;
    ReverbLanes lanes;
    // convert_lane changes the buffer in place and returns the pointer used as the lane, so attack
    // must outlive the count.
    lanes.ir_attack = convert_lane(ParamConvert::kPercent, attack.data(), n);
    EXPECT_EQ(convolution_anchor_count(p, lanes, n), 2) << lo << " to " << hi;
    lanes.ir_attack = nullptr;
    lanes.ir_decay = convert_lane(ParamConvert::kPercent, decay.data(), n);
    EXPECT_EQ(convolution_anchor_count(p, lanes, n), 2) << lo << " to " << hi;
  }
}

TEST(ReverbConvolutionEngine, FlatLengthLaneGivesTheStaticResultAtItsValue) {
  const auto hl = random_vec(4000, 13, 4), hr = random_vec(4000, 14, 4);
  IrSource src{hl.data(), hr.data(), 4000, 44100};
  const std::size_t n = 8000;
  std::vector<float> lane(n, 0.4f);
  ReverbLanes lanes;
  lanes.ir_length = lane.data();
  ReverbParams a;
  a.ir_length = 1.0;  // the slider is ignored where the lane speaks
  ReverbParams b;
  b.ir_length = 0.4;
  auto x1l = random_vec(n, 15), x1r = random_vec(n, 16);
  auto x2l = x1l, x2r = x1r;
  ASSERT_EQ(convolution_process(x1l.data(), x1r.data(), n, a, lanes, src), ReverbStatus::kOk);
  ASSERT_EQ(convolution_process(x2l.data(), x2r.data(), n, b, ReverbLanes{}, src), ReverbStatus::kOk);
  // Exact equality: 0.4f is not quite the double 0.4, yet both must select the same 1600 of 4000
  // frames.
  EXPECT_EQ(x1l, x2l);
  EXPECT_EQ(x1r, x2r);
}

// An automated shelf holding the static value must land on the static level: the compensation
// grid makes up what the per-sample shelf removes after the unshelved normalisation.
TEST(ReverbConvolutionEngine, AutomatedShelfMatchesTheStaticShelfLevel) {
  const auto hl = random_vec(6000, 17, 3), hr = random_vec(6000, 18, 3);
  IrSource src{hl.data(), hr.data(), 6000, 44100};
  const std::size_t n = 30000;
  std::vector<float> hi(n, -9.0f);
  ReverbLanes lanes;
  lanes.ir_hi = hi.data();
  ReverbParams p;
  // Both renders get the same static value, so the lane is the only difference between them.
  p.ir_hi_db = -9;
  auto xl = random_vec(n, 19), xr = random_vec(n, 20);
  std::vector<float> sl(n), sr(n), al(n), ar(n);
  ASSERT_EQ(convolution_wet(xl.data(), xr.data(), n, p, ReverbLanes{}, src, sl.data(), sr.data()), ReverbStatus::kOk);
  ASSERT_EQ(convolution_wet(xl.data(), xr.data(), n, p, lanes, src, al.data(), ar.data()), ReverbStatus::kOk);
  double es = 0, ea = 0, diff = 0;
  for (std::size_t i = 0; i < n; i++) {
    es += double(sl[i]) * sl[i];
    ea += double(al[i]) * al[i];
    diff += (double(sl[i]) - al[i]) * (double(sl[i]) - al[i]);
  }
  // 0.05 dB allows about 1.2 % difference in energy.
  EXPECT_NEAR(10 * std::log10(ea / es), 0.0, 0.05);
  // Energy alone would also match for a different filter of equal level; the difference signal,
  // held 60 dB below the static one, catches that.
  EXPECT_LT(diff / es, 1e-6);  // same filter, same level: the same signal
}
