// The granular kernel: the grain geometry with the values worked out by hand, and the whole stream
// (draw order, clamps, pitch reads, reversal, pan, automated values per grain, the mix) against a
// plain reference written from the algorithm's description, over a table of settings.
#include "vlm/granular/granular.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vlm/core/prng.h"
#include "test_signals.h"

using namespace vlm::dsp;

namespace {

GranularParams quiet(double sr, double size_ms, double density) {
  GranularParams p;
  p.sr = sr;
  p.size_ms = size_ms;
  p.density = density;
  p.random = 0;
  p.reverse = 0;
  p.pitch_scatter = 0;
  p.pan_spread = 0;
  p.spray = 0;
  p.mix = 1;
  return p;
}

// Lanes held as vectors (empty: not automated), already in the kernel's units.
struct LaneSet {
  std::vector<float> size_ms, density, random, reverse, pitch_scatter, pan_spread, spray, mix;
  GranularLanes view() const {
    auto ptr = [](const std::vector<float>& v) { return v.empty() ? nullptr : v.data(); };
    GranularLanes l;
    l.size_ms = ptr(size_ms);
    l.density = ptr(density);
    l.random = ptr(random);
    l.reverse = ptr(reverse);
    l.pitch_scatter = ptr(pitch_scatter);
    l.pan_spread = ptr(pan_spread);
    l.spray = ptr(spray);
    l.mix = ptr(mix);
    return l;
  }
};

double at(const std::vector<float>& lane, long i, double fallback) {
  if (lane.empty()) return fallback;
  return lane[static_cast<std::size_t>(i) < lane.size() ? static_cast<std::size_t>(i) : lane.size() - 1];
}

// The algorithm step by step: both channels in one pass, the window from cos at every sample.
void reference(std::vector<double>& out_l, std::vector<double>& out_r, const std::vector<float>& in_l,
               const std::vector<float>& in_r, const GranularParams& p, const LaneSet& ln, uint32_t seed) {
  const long n = static_cast<long>(in_l.size());
  Prng rng(seed);
  std::vector<double> wl(n, 0.0), wr(n, 0.0);
  const long G = std::max(1L, static_cast<long>(std::floor(p.size_ms / 1000.0 * p.sr)));
  long target = 0, prev = G;
  while (target < n) {
    const long c = std::min(target + prev / 2, n - 1);
    const long g = ln.size_ms.empty()
                       ? G
                       : std::max(1L, static_cast<long>(std::floor(at(ln.size_ms, c, 0) / 1000.0 * p.sr)));
    const double d = at(ln.density, c, p.density);
    if (d < 0.01) {
      target += std::max(1L, g / 2);
      prev = g;
      continue;
    }
    const long spacing = std::max(1L, static_cast<long>(std::floor(std::floor(g * 0.5) / d + 0.5)));
    const double gnorm = std::min(1.0, double(spacing) / g);
    const double r = at(ln.random, c, p.random), rev = at(ln.reverse, c, p.reverse);
    const double scatter = at(ln.pitch_scatter, c, p.pitch_scatter),
                 spread = at(ln.pan_spread, c, p.pan_spread);
    const double spray = at(ln.spray, c, p.spray);
    const long hi = n - g - 1;
    auto clampPos = [&](long v) { return std::max(0L, std::min(hi, v)); };
    long pos = target;
    if (r > 0) pos += static_cast<long>(std::floor((rng.next() - 0.5) * g * r));
    pos = clampPos(pos);
    if (spray > 0)
      pos = clampPos(pos + static_cast<long>(std::floor((2 * rng.next() - 1) * spray * n * 0.5)));
    const double semis = scatter > 0 ? (2 * rng.next() - 1) * scatter : 0;
    const double factor = std::pow(2.0, semis / 12);
    const bool reversed = rng.next() < rev;
    const double pan = spread > 0 ? (2 * rng.next() - 1) * spread : 0;
    const double panL = std::cos((pan + 1) * M_PI / 4), panR = std::sin((pan + 1) * M_PI / 4);
    for (long i = 0; i < g; i++) {
      if (target + i >= n) break;
      const long b = reversed ? g - 1 - i : i;
      const double x = b * factor;
      const long s0 = static_cast<long>(std::floor(x));
      const double frac = x - s0;
      if (pos + s0 < 0 || pos + s0 > n - 1) continue;
      const long k0 = pos + s0, k1 = std::min(pos + s0 + 1, n - 1);
      const double w = 0.5 * (1 - std::cos(2 * M_PI * i / g));
      wl[target + i] += (in_l[k0] * (1 - frac) + in_l[k1] * frac) * w * gnorm * panL;
      wr[target + i] += (in_r[k0] * (1 - frac) + in_r[k1] * frac) * w * gnorm * panR;
    }
    target += spacing;
    prev = g;
  }
  out_l.assign(n, 0.0);
  out_r.assign(n, 0.0);
  for (long i = 0; i < n; i++) {
    const double m = at(ln.mix, i, p.mix);
    out_l[i] = wl[i] * m + in_l[i] * (1 - m);
    out_r[i] = wr[i] * m + in_r[i] * (1 - m);
  }
}

// Largest difference between the kernel's result and the reference.
double kernel_vs_reference(std::size_t n, const GranularParams& p, const LaneSet& ln, uint32_t seed) {
  const auto in_l = vlm::test::noise(n, 11, 0.8), in_r = vlm::test::noise(n, 12, 0.8);
  std::vector<float> l = in_l, r = in_r;
  EXPECT_EQ(granular_process(l.data(), r.data(), n, p, ln.view(), seed), GranularStatus::kOk);
  std::vector<double> ref_l, ref_r;
  reference(ref_l, ref_r, in_l, in_r, p, ln, seed);
  double worst = 0;
  for (std::size_t i = 0; i < n; i++) {
    worst = std::max(worst, std::fabs(l[i] - ref_l[i]));
    worst = std::max(worst, std::fabs(r[i] - ref_r[i]));
  }
  return worst;
}

}  // namespace

// 48 kHz, 50 ms, density 1, nothing random: G 2400, spacing 1200, gNorm 0.5; away from the ends two
// Hann windows half a grain apart sum to one, so the wire comes back at 0.5 x 0.707 = 0.353553.
TEST(Granular, DeterministicInteriorIsTheInputAtGainTimesEqualPower) {
  const std::size_t n = 48000;
  const auto in = vlm::test::noise(n, 3, 0.8);
  std::vector<float> l = in, r = in;
  ASSERT_EQ(granular_process(l.data(), r.data(), n, quiet(48000, 50, 1.0), {}, 1), GranularStatus::kOk);
  for (std::size_t i = 1200; i < n - 2400; i++) {
    ASSERT_NEAR(l[i], in[i] * 0.353553, 2e-6) << i;
    ASSERT_NEAR(r[i], in[i] * 0.353553, 2e-6) << i;
  }
}

// 5 ms at 44.1 kHz is 220 samples: one isolated grain of a constant signal shows the window over
// exactly samples 0..219 (density 0.01 spaces grains 11000 apart; gNorm is then 1).
TEST(Granular, FiveMillisecondsAt44100IsA220SampleGrain) {
  const std::size_t n = 20000;
  std::vector<float> l(n, 1.0f), r(n, 1.0f);
  ASSERT_EQ(granular_process(l.data(), r.data(), n, quiet(44100, 5, 0.01), {}, 1), GranularStatus::kOk);
  for (std::size_t i = 1; i < 220; i++) {
    ASSERT_NEAR(l[i], 0.5 * (1 - std::cos(2 * M_PI * i / 220.0)) * M_SQRT1_2, 1e-6) << i;
  }
  EXPECT_EQ(l[0], 0.0f);
  for (std::size_t i = 220; i < 11000; i++) ASSERT_EQ(l[i], 0.0f) << i;
  EXPECT_GT(l[11000 + 110], 0.7f);
}

// Density 0 would space grains infinitely far apart: no grain at all, the dry signal at 1 - mix.
TEST(Granular, StaticDensityZeroLeavesTheDryAtOneMinusMix) {
  const std::size_t n = 5000;
  const auto in = vlm::test::noise(n, 4, 0.8);
  std::vector<float> l = in, r = in;
  GranularParams p = quiet(48000, 50, 0.0);
  p.mix = 0.4;
  p.random = 0.3;
  ASSERT_EQ(granular_process(l.data(), r.data(), n, p, {}, 1), GranularStatus::kOk);
  for (std::size_t i = 0; i < n; i++) ASSERT_EQ(l[i], static_cast<float>(in[i] * (1.0 - 0.4))) << i;
}

// Each render draws afresh: another seed gives another result with randomisation, the same seed the
// same one, and without any randomness the seed does not matter.
TEST(Granular, TheSeedDecidesTheDraws) {
  const std::size_t n = 24000;
  const auto in = vlm::test::noise(n, 5, 0.8);
  auto render = [&](double random, uint32_t seed) {
    std::vector<float> l = in, r = in;
    GranularParams p = quiet(48000, 50, 1.0);
    p.random = random;
    granular_process(l.data(), r.data(), n, p, {}, seed);
    return l;
  };
  EXPECT_NE(render(0.3, 1), render(0.3, 2));
  EXPECT_EQ(render(0.3, 7), render(0.3, 7));
  EXPECT_EQ(render(0.0, 1), render(0.0, 2));
}

// The whole stream against the reference: every random control alone and all together, automated
// values read per grain (a size and density envelope, a density gap), and the mix per sample.
TEST(Granular, MatchesTheReference) {
  const std::size_t n = 30000;
  auto ramp = [&](double a, double b) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; i++) v[i] = static_cast<float>(a + (b - a) * i / (n - 1));
    return v;
  };
  std::vector<float> gap = ramp(1, 1);
  for (std::size_t i = 9000; i < 15000; i++) gap[i] = 0;
  struct Case {
    const char* name;
    double size_ms, density, random, reverse, scatter, spread, spray, mix;
    LaneSet lanes;
  };
  const std::vector<Case> cases = {
      {"deterministic", 50, 1, 0, 0, 0, 0, 0, 1, {}},
      {"randomisation", 50, 0.5, 0.7, 0, 0, 0, 0, 1, {}},
      {"spray", 20, 0.8, 0, 0, 0, 0, 0.6, 1, {}},
      {"pitch scatter", 30, 1, 0, 0, 24, 0, 0, 1, {}},
      {"reverse", 40, 0.7, 0, 1, 0, 0, 0, 1, {}},
      {"half reverse", 40, 0.7, 0, 0.5, 0, 0, 0, 1, {}},
      {"pan spread", 25, 1, 0, 0, 0, 1, 0, 1, {}},
      {"everything", 35, 0.9, 0.3, 0.5, 7, 0.8, 0.2, 0.6, {}},
      {"grains longer than the wire", 1000, 1, 0.5, 0.5, 12, 0.5, 0.5, 1, {}},
      {"size and density lanes", 50, 1, 0.2, 0, 3, 0, 0, 1, {ramp(5, 200), ramp(0.05, 1)}},
      {"a density gap", 20, 1, 0, 0, 0, 0, 0, 1, {{}, gap}},
      {"random lanes",
       30,
       1,
       0,
       0,
       0,
       0,
       0,
       1,
       {{}, {}, ramp(0, 1), ramp(1, 0), ramp(0, 12), ramp(0, 1), ramp(0, 0.3)}},
      {"mix lane", 30, 1, 0.3, 0, 0, 0, 0, 0.5, {{}, {}, {}, {}, {}, {}, {}, ramp(0, 1)}},
  };
  for (const Case& c : cases) {
    GranularParams p = quiet(48000, c.size_ms, c.density);
    p.random = c.random;
    p.reverse = c.reverse;
    p.pitch_scatter = c.scatter;
    p.pan_spread = c.spread;
    p.spray = c.spray;
    p.mix = c.mix;
    for (uint32_t seed : {1u, 99u})
      EXPECT_LT(kernel_vs_reference(n, p, c.lanes, seed), 2e-5) << c.name << " seed " << seed;
  }
}

// A density envelope dipping to zero leaves a gap and the stream goes on after it.
TEST(Granular, ADensityGapIsSilentAndTheStreamResumes) {
  const std::size_t n = 30000;
  const auto in = vlm::test::noise(n, 6, 0.8);
  LaneSet ln;
  ln.density.assign(n, 1.0f);
  for (std::size_t i = 9000; i < 15000; i++) ln.density[i] = 0.0f;
  std::vector<float> l = in, r = in;
  ASSERT_EQ(granular_process(l.data(), r.data(), n, quiet(48000, 20, 1), ln.view(), 1), GranularStatus::kOk);
  for (std::size_t i = 10000; i < 14000; i++) ASSERT_EQ(l[i], 0.0f) << i;
  for (std::size_t i = 17000; i < 25000; i++) ASSERT_NEAR(l[i], in[i] * 0.353553, 2e-6) << i;
}

// One channel (r null, or the same array twice) is processed once, at the left pan gain.
TEST(Granular, OneChannelIsProcessedOnce) {
  const std::size_t n = 10000;
  const auto in = vlm::test::noise(n, 7, 0.8);
  std::vector<float> mono = in, twice = in, l = in, r = in;
  GranularParams p = quiet(48000, 30, 0.8);
  p.random = 0.4;
  p.pan_spread = 0.5;
  granular_process(l.data(), r.data(), n, p, {}, 3);
  granular_process(mono.data(), nullptr, n, p, {}, 3);
  granular_process(twice.data(), twice.data(), n, p, {}, 3);
  EXPECT_EQ(mono, l);
  EXPECT_EQ(twice, l);
}
