// The comb-filter kernel: impulse responses worked out by hand, the loop gain at the extremes, and a
// reference that keeps the whole history instead of a circular line, under swept lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/comb/comb.h"
#include "vlm/core/prng.h"

using namespace vlm::dsp;

namespace {

struct Stereo {
  std::vector<float> l, r;
};

// Static parameters in the kernel's units; a unit impulse at wire index 0 on both channels.
Stereo impulse(double sr, double freq, double resonance, double feedback, double mix, std::size_t n) {
  Stereo run{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  run.l[0] = run.r[0] = 1.0f;
  CombParams p;
  p.sr = sr;
  p.freq = freq;
  p.resonance = resonance;
  p.feedback = feedback;
  p.mix = mix;
  EXPECT_EQ(comb_process(run.l.data(), run.r.data(), n, p, CombLanes{}), CombStatus::kOk);
  return run;
}

// Every sample of ch is zero except the listed (index, value) pairs.
void expect_only(const std::vector<float>& ch, const std::vector<std::pair<std::size_t, double>>& nonzero,
                 const char* what) {
  std::vector<double> want(ch.size(), 0.0);
  for (const auto& [i, v] : nonzero) want[i] = v;
  for (std::size_t i = 0; i < ch.size(); i++) {
    ASSERT_NEAR(ch[i], want[i], 1e-7) << what << " at " << i;
  }
}

std::vector<float> noise(std::size_t n, uint32_t seed, double lo = -1.0, double hi = 1.0) {
  std::vector<float> v(n);
  Prng rng(seed);
  for (auto& s : v) s = static_cast<float>(lo + (hi - lo) * rng.next());
  return v;
}

// The layer straight from its definition, with the line as the whole history (silence before the
// start), so no wrapping is involved; lanes may be empty (the static value is read).
std::vector<float> reference(const std::vector<float>& x, double sr, const CombParams& p,
                             const std::vector<float>& freq, const std::vector<float>& res,
                             const std::vector<float>& fb, const std::vector<float>& mix) {
  const std::size_t n = x.size();
  const double lmax = std::ceil(sr / 20.0) + 2.0;
  std::vector<float> hist(n, 0.0f), out(n);
  const auto at = [&](long j) { return j >= 0 ? static_cast<double>(hist[j]) : 0.0; };
  const auto lane = [](const std::vector<float>& v, std::size_t i, double fallback) {
    return v.empty() ? fallback : static_cast<double>(v[i]);
  };
  for (std::size_t i = 0; i < n; i++) {
    const double f = std::fmin(std::fmax(lane(freq, i, p.freq), 20.0), sr / 4.0);
    const double d = std::fmin(std::fmax(sr / f, 1.0), lmax - 2.0);
    const double pos = static_cast<double>(i) - d;
    const long k = static_cast<long>(std::floor(pos));
    const double frac = pos - std::floor(pos);
    const double delayed = at(k) * (1.0 - frac) + at(k + 1) * frac;
    const double g = std::fmin(std::fmax(lane(fb, i, p.feedback) * lane(res, i, p.resonance), -0.98), 0.98);
    hist[i] = static_cast<float>(x[i] + delayed * g);
    const double m = lane(mix, i, p.mix);
    out[i] = static_cast<float>((x[i] + delayed) * 0.5 * m + x[i] * (1.0 - m));
  }
  return out;
}

}  // namespace

// 200 Hz at 44.1 kHz is a delay of 220.5 samples: the impulse comes back split between 220 and 221.
TEST(Comb, ImpulseWithoutFeedbackIsTheAverageWithOnePeriodBack) {
  const Stereo run = impulse(44100, 200, 0.0, 0.5, 1.0, 4000);
  expect_only(run.l, {{0, 0.5}, {220, 0.25}, {221, 0.25}}, "left");
  expect_only(run.r, {{0, 0.5}, {220, 0.25}, {221, 0.25}}, "right");
}

// The delay's bounds: sr / 4 caps the frequency (a 4-sample delay at 8 kHz), 20 Hz reads
// Lmax - 2 = 2205 samples back at 44.1 kHz, and frequencies outside 20..sr/4 read as the bound.
TEST(Comb, DelayBoundsAtTheFrequencyLimits) {
  EXPECT_EQ(comb_line_length(44100), 2207);
  EXPECT_EQ(comb_line_length(48000), 2402);
  const struct {
    double sr, freq;
    std::size_t delay;
  } cases[] = {{8000, 2000, 4}, {8000, 3000, 4}, {44100, 20, 2205}, {44100, 5, 2205}, {48000, 20, 2400},
               {44100, 11025, 4}};
  for (const auto& c : cases) {
    const Stereo run = impulse(c.sr, c.freq, 0.0, 0.0, 1.0, 6000);
    expect_only(run.l, {{0, 0.5}, {c.delay, 0.5}}, "left");
    expect_only(run.r, {{0, 0.5}, {c.delay, 0.5}}, "right");
  }
}

// Feedback x resonance is the loop gain, clamped to +-0.98: with a 4-sample delay the k-th echo at
// 4k carries 0.5 g^(k-1).
TEST(Comb, LoopGainIsFeedbackTimesResonanceWithinPlusMinus098) {
  const struct {
    double feedback, resonance, gain;
  } cases[] = {{1.0, 1.0, 0.98}, {-1.0, 1.0, -0.98}, {0.5, 0.5, 0.25}, {-0.6, 0.5, -0.3}, {1.0, 0.0, 0.0}};
  for (const auto& c : cases) {
    const Stereo run = impulse(8000, 2000, c.resonance, c.feedback, 1.0, 400);
    std::vector<std::pair<std::size_t, double>> want = {{0, 0.5}};
    for (std::size_t k = 1; 4 * k < 400; k++) want.push_back({4 * k, 0.5 * std::pow(c.gain, double(k - 1))});
    expect_only(run.l, want, "left");
    expect_only(run.r, want, "right");
  }
}

// The render's lanes are in their own units (resonance and feedback 0..1, mix a fraction, the
// frequency in Hz): the reader leaves them as they are, so full lanes give the loop gain +0.98
// whatever the controls say.
TEST(Comb, RenderLanesAreReadInTheirOwnUnits) {
  constexpr std::size_t n = 64;
  std::vector<float> freq(n, 2000.0f), res(n, 1.0f), fb(n, 1.0f), mix(n, 1.0f);
  float* arrays[kCombLaneCount] = {freq.data(), res.data(), fb.data(), mix.data()};
  const double rec[kCombParamCount] = {8000, 200, 0, -100, 0};
  const CombLanes lanes = comb_lanes_from_arrays(arrays, n);
  Stereo run{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  run.l[0] = run.r[0] = 1.0f;
  ASSERT_EQ(comb_process(run.l.data(), run.r.data(), n, comb_params_from_record(rec), lanes), CombStatus::kOk);
  std::vector<std::pair<std::size_t, double>> want = {{0, 0.5}};
  for (std::size_t k = 1; 4 * k < n; k++) want.push_back({4 * k, 0.5 * std::pow(0.98, double(k - 1))});
  expect_only(run.l, want, "left");
  expect_only(run.r, want, "right");
}

// Mix 0 leaves the wire exactly as it was, whatever the comb does.
TEST(Comb, MixZeroIsABitExactCopy) {
  const auto xl = noise(5000, 1), xr = noise(5000, 2);
  std::vector<float> l = xl, r = xr;
  CombParams p;
  p.sr = 44100;
  p.feedback = 1.0;
  p.resonance = 1.0;
  p.mix = 0.0;
  ASSERT_EQ(comb_process(l.data(), r.data(), l.size(), p, CombLanes{}), CombStatus::kOk);
  EXPECT_EQ(l, xl);
  EXPECT_EQ(r, xr);
}

// Static values and every lane swept (the frequency over the whole range, so the read position
// crosses the line's wrap at every delay), against the history reference, at several rates.
TEST(Comb, MatchesTheHistoryReferenceWithStaticValuesAndSweptLanes) {
  for (double sr : {8000.0, 44100.0, 48000.0, 96000.0}) {
    const std::size_t n = static_cast<std::size_t>(sr * 0.75);
    const auto xl = noise(n, 11), xr = noise(n, 12);
    CombParams p;
    p.sr = sr;
    p.freq = 330;
    p.resonance = 0.7;
    p.feedback = -0.9;
    p.mix = 0.6;
    {
      std::vector<float> l = xl, r = xr;
      ASSERT_EQ(comb_process(l.data(), r.data(), n, p, CombLanes{}), CombStatus::kOk);
      const auto want_l = reference(xl, sr, p, {}, {}, {}, {}), want_r = reference(xr, sr, p, {}, {}, {}, {});
      for (std::size_t i = 0; i < n; i++) {
        ASSERT_NEAR(l[i], want_l[i], 2e-5) << "static, sr " << sr << " at " << i;
        ASSERT_NEAR(r[i], want_r[i], 2e-5) << "static, sr " << sr << " at " << i;
      }
    }
    std::vector<float> freq(n), res = noise(n, 13, 0.0, 1.0), fb = noise(n, 14, 0.0, 1.0), mix = noise(n, 15, 0.0, 1.0);
    for (std::size_t i = 0; i < n; i++) freq[i] = static_cast<float>(10.0 * std::pow(300.0, double(i) / n));
    CombLanes lanes;
    lanes.freq = freq.data();
    lanes.resonance = res.data();
    lanes.feedback = fb.data();
    lanes.mix = mix.data();
    std::vector<float> l = xl, r = xr;
    ASSERT_EQ(comb_process(l.data(), r.data(), n, p, lanes), CombStatus::kOk);
    const auto want_l = reference(xl, sr, p, freq, res, fb, mix), want_r = reference(xr, sr, p, freq, res, fb, mix);
    for (std::size_t i = 0; i < n; i++) {
      ASSERT_NEAR(l[i], want_l[i], 2e-5) << "lanes, sr " << sr << " at " << i;
      ASSERT_NEAR(r[i], want_r[i], 2e-5) << "lanes, sr " << sr << " at " << i;
    }
  }
}
