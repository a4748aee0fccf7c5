// The reverbs' block-at-a-time stages against the per-sample stages they stand for, bit for bit:
// rates whose delays are shorter than a block (so a block wraps a line several times) and lengths
// that end mid-block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"
#include "vlm/reverb/engines.h"
#include "vlm/reverb/stages.h"
#include "vlm/stage/allpass.h"
#include "vlm/stage/one_pole.h"

using namespace vlm::dsp;

namespace {

struct Wire {
  std::vector<float> l, r;
};

Wire noise(std::size_t n, uint32_t seed) {
  Wire w{std::vector<float>(n), std::vector<float>(n)};
  Prng rng(seed);
  for (std::size_t i = 0; i < n; i++) {
    w.l[i] = static_cast<float>(rng.bipolar() * 0.5);
    w.r[i] = static_cast<float>(rng.bipolar() * 0.5);
  }
  return w;
}

// Index of the first sample where the wires differ in any bit, or -1.
long first_difference(const Wire& a, const Wire& b) {
  for (std::size_t i = 0; i < a.l.size(); i++) {
    if (std::memcmp(&a.l[i], &b.l[i], sizeof(float)) != 0 || std::memcmp(&a.r[i], &b.r[i], sizeof(float)) != 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

std::size_t section_len(double ms, double sr) {
  const double d = js_round(ms / 1000.0 * sr);
  return d < 1 ? 1 : static_cast<std::size_t>(d);
}

// Sections in series per channel, per sample, the value between them kept double.
Wire chain(const Wire& in, double sr, std::vector<double> ms, double gain) {
  Wire out = in;
  for (int ch = 0; ch < 2; ch++) {
    std::vector<Allpass> sec(ms.size());
    for (std::size_t s = 0; s < ms.size(); s++) {
      sec[s].init(section_len(ms[s], sr));
      sec[s].set_gain(gain);
    }
    std::vector<float>& v = ch == 0 ? out.l : out.r;
    for (float& x : v) {
      double y = x;
      for (Allpass& a : sec) y = a.process(y);
      x = static_cast<float>(y);
    }
  }
  return out;
}

struct Case {
  double sr;
  std::size_t n;
};
// 8 kHz puts the shortest sections at 41 samples and the combs at 238.
const Case kCases[] = {{8000, 999}, {44100, 5003}, {48000, 256}, {96000, 3001}};

}  // namespace

TEST(ReverbBlockStages, DiffusersMatchTheirSectionsSampleBySample) {
  const std::vector<double> post_ms = {12.61, 10.00, 7.73, 5.10};
  for (const Case& c : kCases) {
    const Wire in = noise(c.n, 3);
    Wire pre = in;
    ASSERT_TRUE(pre_diffuse(in.l.data(), in.r.data(), c.n, c.sr, pre.l.data(), pre.r.data()));
    EXPECT_EQ(first_difference(pre, chain(in, c.sr, {14.97, 12.22}, 0.6)), -1) << "pre at " << c.sr;
    for (double diffusion : {0.0, 0.5, 1.0}) {
      const std::size_t count = 2 + static_cast<std::size_t>(js_round(diffusion * 2.0));
      Wire post = in;
      ASSERT_TRUE(post_diffuse(post.l.data(), post.r.data(), c.n, c.sr, diffusion, nullptr, Landing{}));
      const Wire want = chain(in, c.sr, std::vector<double>(post_ms.begin(), post_ms.begin() + count),
                              0.5 + diffusion * 0.15);
      EXPECT_EQ(first_difference(post, want), -1) << "post at " << c.sr << ", diffusion " << diffusion;
    }
  }
}

TEST(ReverbBlockStages, LowDampMatchesTheOnePole) {
  for (const Case& c : kCases) {
    const Wire in = noise(c.n, 4);
    Wire got = in, want = in;
    low_damp(got.l.data(), got.r.data(), c.n, 0.4, nullptr, Landing{});
    for (std::vector<float>* v : {&want.l, &want.r}) {
      OnePoleHighpass hp;
      hp.set_coeff(hp_coeff(0.4));
      for (float& x : *v) x = static_cast<float>(hp.process(x));
    }
    EXPECT_EQ(first_difference(got, want), -1) << c.sr;
  }
}

// A decay lane that holds the static decay (exact in float) sends the comb bank and the network
// down their automated, sample-by-sample paths; everything else is shared, so the layers agree in
// every bit, for every comb count.
TEST(ReverbBlockStages, FixedBankAndNetworkMatchTheAutomatedPath) {
  for (const Case& c : kCases) {
    for (double density : {0.0, 0.4, 0.7, 1.0}) {
      ReverbParams p;
      p.sr = c.sr;
      p.decay = 3.0;
      p.density = density;
      const std::vector<float> decay(c.n, 3.0f);
      ReverbLanes lanes;
      lanes.decay = decay.data();
      for (ReverbEngine e : {ReverbEngine::kSchroeder, ReverbEngine::kFdn}) {
        Wire fixed = noise(c.n, 5), automated = fixed;
        ASSERT_EQ(reverb_process(e, fixed.l.data(), fixed.r.data(), c.n, p, ReverbLanes{}), ReverbStatus::kOk);
        ASSERT_EQ(reverb_process(e, automated.l.data(), automated.r.data(), c.n, p, lanes), ReverbStatus::kOk);
        EXPECT_EQ(first_difference(fixed, automated), -1)
            << (e == ReverbEngine::kFdn ? "fdn" : "schroeder") << " at " << c.sr << ", density " << density;
      }
    }
  }
}

// The same for the plate's tanks, still and swept, down to a rate where the second delays are
// shorter than a block (so a block is cut to them and every tap wraps its ring within one).
TEST(ReverbBlockStages, FixedPlateMatchesTheAutomatedPath) {
  const Case cases[] = {{1000, 3001}, {8000, 6007}, {44100, 20011}};
  for (const Case& c : cases) {
    for (double mod : {0.0, 0.6}) {
      for (double density : {0.0, 1.0}) {
        ReverbParams p;
        p.sr = c.sr;
        p.decay = 3.0;
        p.density = density;
        p.diffusion = density;
        p.mod = mod;
        const std::vector<float> decay(c.n, 3.0f);
        ReverbLanes lanes;
        lanes.decay = decay.data();
        Wire fixed = noise(c.n, 6), automated = fixed;
        ASSERT_EQ(reverb_process(ReverbEngine::kPlate, fixed.l.data(), fixed.r.data(), c.n, p, ReverbLanes{}),
                  ReverbStatus::kOk);
        ASSERT_EQ(reverb_process(ReverbEngine::kPlate, automated.l.data(), automated.r.data(), c.n, p, lanes),
                  ReverbStatus::kOk);
        EXPECT_EQ(first_difference(fixed, automated), -1)
            << "plate at " << c.sr << ", mod " << mod << ", density " << density;
      }
    }
  }
}

// The closing pass, two samples at a time, against the envelope, shift and mix worked out sample by
// sample, with and without lanes, on lengths and shifts that leave odd stretches either side of
// where the shifted-in silence begins.
TEST(ReverbBlockStages, ClosingPassMatchesTheSampleBySampleMix) {
  for (std::size_t n : {std::size_t{1}, std::size_t{257}, std::size_t{1001}}) {
    for (long s16 : {0L, 3L, 300L}) {
      for (bool with_lanes : {false, true}) {
        const Wire dry = noise(n, 7), wet = noise(n, 8);
        std::vector<float> rb(n), bs(n), mix(n);
        Prng rng(9);
        for (std::size_t i = 0; i < n; i++) {
          rb[i] = static_cast<float>(1.0 + rng.bipolar());
          bs[i] = static_cast<float>(0.5 + 0.5 * rng.bipolar());
          mix[i] = static_cast<float>(0.5 + 0.5 * rng.bipolar());
        }
        const float* rb_lane = with_lanes ? rb.data() : nullptr;
        const float* bs_lane = with_lanes ? bs.data() : nullptr;
        const float* mix_lane = with_lanes ? mix.data() : nullptr;
        Wire got{std::vector<float>(n), std::vector<float>(n)}, want = got;
        envelope_shift_mix(dry.l.data(), dry.r.data(), wet.l.data(), wet.r.data(), got.l.data(), got.r.data(),
                           n, 1.3, 0.4, rb_lane, bs_lane, s16, 0.7, mix_lane);
        const std::size_t shift = static_cast<std::size_t>(s16) < n ? static_cast<std::size_t>(s16) : 0;
        const double denom = std::fmax(1.0, static_cast<double>(n) - 1.0);
        for (std::size_t i = 0; i < n; i++) {
          float wl = 0.0f, wr = 0.0f;
          if (i + shift < n) {
            const double curve = build_curve(with_lanes ? bs[i] : 0.4);
            const double rise = std::pow(1.0 - static_cast<double>(i + shift) / denom, curve);
            const double g = rise * (with_lanes ? rb[i] : 1.3);
            wl = static_cast<float>(wet.l[i + shift] * g);
            wr = static_cast<float>(wet.r[i + shift] * g);
          }
          const double m = with_lanes ? mix[i] : 0.7;
          want.l[i] = static_cast<float>(wl * m + dry.l[i] * (1.0 - m));
          want.r[i] = static_cast<float>(wr * m + dry.r[i] * (1.0 - m));
        }
        EXPECT_EQ(first_difference(got, want), -1)
            << "n " << n << ", shift " << s16 << ", lanes " << with_lanes;
      }
    }
  }
}
