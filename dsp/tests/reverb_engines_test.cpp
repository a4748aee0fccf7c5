#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vlm/core/prng.h"
#include "vlm/reverb/convolution.h"
#include "vlm/reverb/engines.h"
#include "vlm/reverb/stages.h"
#include "vlm/stage/biquad.h"
#include "test_signals.h"

using namespace vlm::dsp;

namespace {

using Pair = vlm::test::StereoPair;

Pair noise(std::size_t n, uint32_t seed) {
  Pair p(n);
  Prng rng(seed);
  for (std::size_t i = 0; i < n; i++) {
    p.l[i] = static_cast<float>(rng.bipolar() * 0.5);
    p.r[i] = static_cast<float>(rng.bipolar() * 0.5);
  }
  return p;
}

// A small decaying stereo response for the convolution engine.
struct TestIr {
  std::vector<float> l, r;
  IrSource src() const { return IrSource{l.data(), r.data(), l.size(), 44100.0}; }
};
TestIr test_ir(std::size_t m) {
  TestIr ir;
  ir.l.resize(m);
  ir.r.resize(m);
  Prng rng(11);
  for (std::size_t i = 0; i < m; i++) {
    const double env = std::exp(-6.0 * static_cast<double>(i) / m);
    ir.l[i] = static_cast<float>(rng.bipolar() * env);
    ir.r[i] = static_cast<float>(rng.bipolar() * env);
  }
  return ir;
}

const ReverbEngine kEngines[] = {ReverbEngine::kSchroeder, ReverbEngine::kFdn, ReverbEngine::kPlate,
                                 ReverbEngine::kConvolution};
const char* name(ReverbEngine e) {
  switch (e) {
    case ReverbEngine::kFdn: return "fdn";
    case ReverbEngine::kPlate: return "plate";
    case ReverbEngine::kConvolution: return "convolution";
    default: return "schroeder";
  }
}

ReverbStatus run(ReverbEngine e, Pair& x, const ReverbParams& p, const ReverbLanes& lanes = ReverbLanes{}) {
  static const TestIr ir = test_ir(3000);
  if (e == ReverbEngine::kConvolution) return convolution_process(x.l.data(), x.r.data(), x.l.size(), p, lanes, ir.src());
  return reverb_process(e, x.l.data(), x.r.data(), x.l.size(), p, lanes);
}

long first_nonzero(const std::vector<float>& v) {
  for (std::size_t i = 0; i < v.size(); i++) {
    if (v[i] != 0.0f) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

// The tail starts exactly where the pre-delay, the sixteenth-note shift and the engine's shortest
// line put it, and not one sample earlier.
TEST(ReverbFirstArrival, LandsAtPreDelayMinusSwellPlusShortestLine) {
  struct Case {
    ReverbEngine engine;
    double density;
    long expected;
  } cases[] = {{ReverbEngine::kSchroeder, 0.7, 12335}, {ReverbEngine::kFdn, 0.0, 12071}, {ReverbEngine::kFdn, 1.0, 12594}};
  for (const Case& c : cases) {
    ReverbParams p;
    p.sr = 44100;
    p.bpm = 60;
    p.pre_delay_ms = 500;
    p.mod = 0;
    p.mix = 1;
    p.density = c.density;
    Pair x = vlm::test::stereo_impulse(100000);
    ASSERT_EQ(run(c.engine, x, p), ReverbStatus::kOk);
    EXPECT_EQ(first_nonzero(x.l), c.expected) << name(c.engine) << " density " << c.density;
    EXPECT_EQ(first_nonzero(x.r), c.expected) << name(c.engine) << " density " << c.density;
  }
}

TEST(ReverbMix, ZeroMixReturnsInputBitExactForEveryEngine) {
  for (ReverbEngine e : kEngines) {
    ReverbParams p;
    p.mix = 0;
    p.mod = 0.4;
    p.pre_delay_ms = 20;
    Pair x = noise(30000, 3);
    const Pair before = x;
    ASSERT_EQ(run(e, x, p), ReverbStatus::kOk);
    EXPECT_EQ(x.l, before.l) << name(e);
    EXPECT_EQ(x.r, before.r) << name(e);
  }
}

TEST(ReverbMix, FullMixIsSilentWithoutBuildOrWithPreDelayPastTheWire) {
  for (ReverbEngine e : kEngines) {
    for (int variant = 0; variant < 2; variant++) {
      ReverbParams p;
      p.mix = 1;
      if (variant == 0) p.reverse_build = 0;
      else p.pre_delay_ms = 500;  // 22050 samples at 44.1 kHz, the wire is 22050 long
      Pair x = noise(22050, 5);
      ASSERT_EQ(run(e, x, p), ReverbStatus::kOk);
      EXPECT_EQ(first_nonzero(x.l), -1) << name(e) << " variant " << variant;
      EXPECT_EQ(first_nonzero(x.r), -1) << name(e) << " variant " << variant;
    }
  }
}

TEST(ReverbSwellShift, LastSixteenthIsSilentAt120BpmAnd48k) {
  EXPECT_EQ(swell_shift_samples(120, 48000, 100000), 6000);
  EXPECT_EQ(swell_shift_samples(0, 48000, 100000), 6000);      // unreadable tempo counts as 120
  EXPECT_EQ(swell_shift_samples(NAN, 48000, 100000), 6000);
  EXPECT_EQ(swell_shift_samples(60, 44100, 11025), 0);         // a sixteenth as long as the wire: skipped
  for (ReverbEngine e : kEngines) {
    ReverbParams p;
    p.sr = 48000;
    p.bpm = 120;
    p.mix = 1;
    Pair x = noise(48000, 9);
    ASSERT_EQ(run(e, x, p), ReverbStatus::kOk);
    bool zero = true;
    for (std::size_t i = 48000 - 6000; i < 48000; i++) zero = zero && x.l[i] == 0.0f && x.r[i] == 0.0f;
    EXPECT_TRUE(zero) << name(e);
    bool before = false;  // the tail reaches up to the silent stretch
    for (std::size_t i = 48000 - 6100; i < 48000 - 6000; i++) before = before || x.l[i] != 0.0f;
    EXPECT_TRUE(before) << name(e);
  }
}

// Energy decay curve (backward integration) of the wet pair from an impulse. The fall from -5 to
// -35 dB, doubled (T30), is the time the energy takes to fall by 60 dB; it must be the set decay
// time within 25 %. Measuring on the slope keeps the plate's long first round trip (about 0.4 s
// before its tanks are heard) out of the figure.
TEST(ReverbDecay, EnergyFalls60DbAtTheSetDecayTime) {
  using WetFn = ReverbStatus (*)(const float*, const float*, std::size_t, const ReverbParams&, const ReverbLanes&,
                                 float*, float*);
  const struct {
    const char* name;
    WetFn fn;
  } engines[] = {{"schroeder", schroeder_wet}, {"fdn", fdn_wet}, {"plate", plate_wet}};
  for (const auto& eng : engines) {
    for (double decay : {1.0, 3.0, 6.0}) {
      ReverbParams p;
      p.sr = 44100;
      p.decay = decay;
      const std::size_t n = static_cast<std::size_t>((decay * 2.0 + 1.0) * p.sr);
      Pair x = vlm::test::stereo_impulse(n), w(n);
      ASSERT_EQ(eng.fn(x.l.data(), x.r.data(), n, p, ReverbLanes{}, w.l.data(), w.r.data()), ReverbStatus::kOk);
      std::vector<double> edc(n + 1, 0.0);
      for (std::size_t i = n; i-- > 0;) edc[i] = edc[i + 1] + double(w.l[i]) * w.l[i] + double(w.r[i]) * w.r[i];
      auto crossing = [&](double db) {
        for (std::size_t i = 0; i < n; i++) {
          if (edc[i] <= edc[0] * std::pow(10.0, db / 10.0)) return static_cast<double>(i) / p.sr;
        }
        return static_cast<double>(n) / p.sr;
      };
      const double t60 = 2.0 * (crossing(-35) - crossing(-5));
      EXPECT_NEAR(t60, decay, decay * 0.25) << eng.name << " decay " << decay;
    }
  }
}

TEST(ReverbStructure, LineLengthsGainsAndMatrix) {
  EXPECT_EQ(plate_len(4453, 44100, 1.0), 6598);
  EXPECT_EQ(plate_len(672, 44100, 1.0) + 4, 1000);
  EXPECT_NEAR(rt60_gain(0.02971, 0.1), std::pow(10.0, -3 * 0.02971 / 0.1), 1e-15);
  EXPECT_NEAR(rt60_gain(0.02971, 0.1), 0.128, 0.001);
  EXPECT_NEAR(rt60_gain(0.02971, 10), 0.980, 0.001);
  EXPECT_DOUBLE_EQ(lp_alpha(1.0), 0.5);
  EXPECT_DOUBLE_EQ(lp_alpha(0.0), 0.95);
  double v[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  hadamard8(v);
  EXPECT_NEAR(v[0], std::sqrt(8.0), 1e-12);
  for (int i = 1; i < 8; i++) EXPECT_NEAR(v[i], 0.0, 1e-12);
  // Orthogonal: energy is kept.
  double u[8] = {0.3, -1.2, 0.5, 2.0, -0.7, 0.1, 0.9, -0.4}, e0 = 0, e1 = 0;
  for (double a : u) e0 += a * a;
  hadamard8(u);
  for (double a : u) e1 += a * a;
  EXPECT_NEAR(e0, e1, 1e-12);
  EXPECT_EQ(density_runs(0.9, 0.9, 0.2), 1);
  EXPECT_EQ(density_runs(0.9, 1.0, 0.2), 2);
  EXPECT_EQ(density_runs(0.8, 1.2, 0.2), 3);
}

// Lanes that hold the static values everywhere take the automated path and must give the
// static result (density at a whole comb count, where the continuous count equals the rounded one).
TEST(ReverbAutomation, FlatLanesReproduceTheStaticPath) {
  const std::size_t n = 40000;
  ReverbParams p;
  p.density = 0.5;
  p.mod = 0.3;
  p.pre_delay_ms = 30;
  p.diffusion = 0.6;
  p.low_damp = 0.2;
  p.mix = 0.8;
  auto flat = [n](double v) { return std::vector<float>(n, static_cast<float>(v)); };
  const auto decay = flat(p.decay), rb = flat(p.reverse_build), bs = flat(p.build_shape), dens = flat(p.density),
             pd = flat(p.pre_delay_ms), diff = flat(p.diffusion), hd = flat(p.high_damp), ld = flat(p.low_damp);
  ReverbLanes lanes;
  lanes.decay = decay.data();
  lanes.reverse_build = rb.data();
  lanes.build_shape = bs.data();
  lanes.density = dens.data();
  lanes.pre_delay = pd.data();
  lanes.diffusion = diff.data();
  lanes.high_damp = hd.data();
  lanes.low_damp = ld.data();
  for (ReverbEngine e : {ReverbEngine::kSchroeder, ReverbEngine::kFdn, ReverbEngine::kPlate}) {
    Pair a = noise(n, 21), b = a;
    ASSERT_EQ(run(e, a, p), ReverbStatus::kOk);
    ASSERT_EQ(run(e, b, p, lanes), ReverbStatus::kOk);
    double worst = 0;
    for (std::size_t i = 0; i < n; i++) worst = std::fmax(worst, std::fabs(a.l[i] - b.l[i]) + std::fabs(a.r[i] - b.r[i]));
    EXPECT_LT(worst, 1e-5) << name(e);
  }
}

TEST(ReverbAutomation, MixLaneAloneVariesTheMixPerSample) {
  const std::size_t n = 20000;
  std::vector<float> mix(n, 1.0f);
  for (std::size_t i = 0; i < n / 2; i++) mix[i] = 0.0f;
  ReverbLanes lanes;
  lanes.mix = mix.data();
  ReverbParams p;
  p.mix = 1;
  Pair x = noise(n, 4);
  const Pair dry = x;
  ASSERT_EQ(run(ReverbEngine::kSchroeder, x, p, lanes), ReverbStatus::kOk);
  for (std::size_t i = 0; i < n / 2; i++) ASSERT_EQ(x.l[i], dry.l[i]) << i;
  // The second half is wet only: the static engine at mix 1 gives the same samples.
  Pair y = dry;
  ASSERT_EQ(run(ReverbEngine::kSchroeder, y, p), ReverbStatus::kOk);
  for (std::size_t i = n / 2; i < n; i++) ASSERT_EQ(x.l[i], y.l[i]) << i;
}

// A moving density runs complete networks at fixed spreads and crossfades them: the sweep must
// stay continuous (no click larger than the signal's own steps) and finite.
TEST(ReverbAutomation, DensitySweepCrossfadesWithoutJumps) {
  const std::size_t n = 44100;
  std::vector<float> dens(n);
  for (std::size_t i = 0; i < n; i++) dens[i] = static_cast<float>(1.0 * i / (n - 1));
  ReverbLanes lanes;
  lanes.density = dens.data();
  for (ReverbEngine e : {ReverbEngine::kSchroeder, ReverbEngine::kFdn, ReverbEngine::kPlate}) {
    ReverbParams p;
    p.mix = 1;
    p.reverse_build = 1;
    std::vector<float> sine(n);
    for (std::size_t i = 0; i < n; i++) sine[i] = static_cast<float>(0.5 * std::sin(kTwoPi * 220.0 * i / 44100.0));
    std::vector<float> wl(n), wr(n);
    using WetFn = ReverbStatus (*)(const float*, const float*, std::size_t, const ReverbParams&, const ReverbLanes&,
                                   float*, float*);
    WetFn fn = e == ReverbEngine::kFdn ? fdn_wet : e == ReverbEngine::kPlate ? plate_wet : schroeder_wet;
    ASSERT_EQ(fn(sine.data(), sine.data(), n, p, lanes, wl.data(), wr.data()), ReverbStatus::kOk);
    double peak = 0, step = 0;
    for (std::size_t i = 1; i < n; i++) {
      ASSERT_TRUE(std::isfinite(wl[i]) && std::isfinite(wr[i]));
      peak = std::fmax(peak, std::fabs(wl[i]));
      step = std::fmax(step, std::fabs(wl[i] - wl[i - 1]));
    }
    EXPECT_GT(peak, 0.01) << name(e);
    EXPECT_LT(step, peak * 0.5) << name(e);
  }
}

TEST(ReverbStages, AutomatedPreDelayGlidesToTheTarget) {
  const std::size_t n = 20000;
  std::vector<float> l(n, 0.0f), r(n, 0.0f), pd(n, 10.0f);  // 10 ms = 441 samples at 44.1 kHz
  for (std::size_t i = 0; i < n; i++) l[i] = r[i] = static_cast<float>(i);  // a ramp shows the delay
  ASSERT_TRUE(pre_delay(l.data(), r.data(), n, 44100, 0, pd.data()));
  EXPECT_FLOAT_EQ(l[441], 0.0f);
  EXPECT_FLOAT_EQ(l[5000], 5000.0f - 441.0f);
  for (std::size_t i = 0; i < n; i++) pd[i] = i < 10000 ? 0.0f : 10.0f;
  for (std::size_t i = 0; i < n; i++) l[i] = r[i] = static_cast<float>(i);
  ASSERT_TRUE(pre_delay(l.data(), r.data(), n, 44100, 0, pd.data()));
  EXPECT_FLOAT_EQ(l[9999], 9999.0f);
  // 30 ms one-pole: after one time constant (1323 samples) about 63 % of the step is done.
  const double done = (10000 + 1323) - l[10000 + 1323];
  EXPECT_NEAR(done / 441.0, 1.0 - std::exp(-1.0), 0.02);
  EXPECT_NEAR(l[19999], 19999.0f - 441.0f, 1.0);
}

TEST(ReverbStages, BuildEnvelopeRunsFromReverseBuildToZero) {
  const std::size_t n = 101;
  std::vector<float> wet(n, 1.0f), dry(n, 0.0f), l(n), r(n);
  envelope_shift_mix(dry.data(), dry.data(), wet.data(), wet.data(), l.data(), r.data(), n, 1.5, 0.5, nullptr, nullptr,
                     0, 1.0, nullptr);
  EXPECT_FLOAT_EQ(l[0], 1.5f);
  EXPECT_FLOAT_EQ(l[100], 0.0f);
  EXPECT_NEAR(l[50], 1.5 * std::pow(0.5, 0.3 + 0.5 * 2.5), 1e-6);
}

TEST(ReverbStages, ShelvesAreIdentityAtZeroAndCutAtTheirEnd) {
  auto response = [](const BiquadCoeffs& c, double f, double sr) {
    const double w = kTwoPi * f / sr;
    const double cr = std::cos(w), ci = -std::sin(w), c2r = std::cos(2 * w), c2i = -std::sin(2 * w);
    const double nr = c.b0 + c.b1 * cr + c.b2 * c2r, ni = c.b1 * ci + c.b2 * c2i;
    const double dr = 1 + c.a1 * cr + c.a2 * c2r, di = c.a1 * ci + c.a2 * c2i;
    return 20 * std::log10(std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di)));
  };
  const BiquadCoeffs id = shelf_coeffs(44100, true, 6000, 0);
  EXPECT_NEAR(id.b0, 1, 1e-12);
  EXPECT_NEAR(id.b1, id.a1, 1e-12);
  EXPECT_NEAR(id.b2, id.a2, 1e-12);
  const BiquadCoeffs hi = shelf_coeffs(44100, true, 6000, -18);
  EXPECT_NEAR(response(hi, 20000, 44100), -18, 0.5);
  EXPECT_NEAR(response(hi, 100, 44100), 0, 0.1);
  const BiquadCoeffs lo = shelf_coeffs(44100, false, 200, -18);
  EXPECT_NEAR(response(lo, 10, 44100), -18, 0.5);
  EXPECT_NEAR(response(lo, 10000, 44100), 0, 0.1);
}

// A pre-delay lane that steps from 0 to 100 ms at wire index m. The pre-delay reads its lane where
// it writes, and the swell shift then moves the whole wet s16 samples earlier, so the step is heard
// at m - s16: before it the result is the static 0 ms render sample for sample, at it the 30 ms
// glide has begun, and once the glide has settled it is the static 100 ms render.
TEST(ReverbAutomation, PreDelayStepIsHeardWhereTheSwellShiftPutsIt) {
  const std::size_t n = 48000;
  const long m = 12000;
  const long s16 = 6000;        // round(60 / 120 / 4 * 48000)
  const long settled = 28800;   // twenty glide time constants (30 ms = 1440 samples)
  ReverbParams p;
  p.sr = 48000;
  p.bpm = 120;
  p.mix = 1;
  p.mod = 0;
  ASSERT_EQ(swell_shift_samples(p.bpm, p.sr, n), s16);
  std::vector<float> pd(n, 0.0f);
  for (std::size_t i = m; i < n; i++) pd[i] = 100.0f;
  ReverbLanes lanes;
  lanes.pre_delay = pd.data();
  Pair x = noise(n, 5), at0 = x, at100 = x;
  ASSERT_EQ(run(ReverbEngine::kSchroeder, x, p, lanes), ReverbStatus::kOk);
  ASSERT_EQ(run(ReverbEngine::kSchroeder, at0, p), ReverbStatus::kOk);
  p.pre_delay_ms = 100;
  ASSERT_EQ(run(ReverbEngine::kSchroeder, at100, p), ReverbStatus::kOk);
  for (long j = 0; j < m - s16; j++) {
    ASSERT_EQ(x.l[j], at0.l[j]) << j;
    ASSERT_EQ(x.r[j], at0.r[j]) << j;
  }
  EXPECT_NE(x.l[m - s16], at0.l[m - s16]);
  EXPECT_NE(x.r[m - s16], at0.r[m - s16]);
  double worst = 0;
  for (long j = m - s16 + settled; j < static_cast<long>(n) - s16; j++) {
    worst = std::fmax(worst, std::fabs(x.l[j] - at100.l[j]) + std::fabs(x.r[j] - at100.r[j]));
  }
  EXPECT_LT(worst, 1e-4);
}

// Decay and high-damping lanes that change at wire index m are read at the landing index, where
// the shaped sample is heard (compute index + pre-delay - s16). So everything heard before m is the
// static render with the first value, sample for sample, and the change is first heard one loop of
// the shortest comb (1426 samples at 48 kHz) after m: the comb writes with the new value at the
// compute index that lands on m and reads that write back one line length later. The decay is
// taken every 32 samples; m is chosen so that the compute index landing on it is one of them.
// Read at any other index, the change would be heard before m or later than m + 1426. The values
// are exact in float, so the lane's first value is the control's value to the last bit.
TEST(ReverbAutomation, DecayAndHighDampLanesAreReadWhereTheSampleIsHeard) {
  const std::size_t n = 48000;
  const long m = 24016;
  const long shortest_comb = 1426;  // round(0.02971 * 48000)
  enum class Lane { kDecay, kHighDamp };
  enum class Pre { kNone, kStatic, kLane };  // pre-delay 0, 50 ms as a control, 50 ms as a flat lane
  const struct {
    Lane lane;
    double first, second;
    Pre pre;
  } cases[] = {
      {Lane::kDecay, 3.0, 0.5, Pre::kNone},      {Lane::kDecay, 3.0, 0.5, Pre::kStatic},
      {Lane::kDecay, 3.0, 0.5, Pre::kLane},      {Lane::kHighDamp, 0.25, 0.75, Pre::kNone},
      {Lane::kHighDamp, 0.25, 0.75, Pre::kStatic}, {Lane::kHighDamp, 0.25, 0.75, Pre::kLane},
  };
  for (const auto& c : cases) {
    ReverbParams p;
    p.sr = 48000;
    p.bpm = 120;
    p.mix = 1;
    p.mod = 0;
    p.decay = c.lane == Lane::kDecay ? c.first : p.decay;
    p.high_damp = c.lane == Lane::kHighDamp ? c.first : p.high_damp;
    std::vector<float> moving(n, static_cast<float>(c.first)), pd(n, 50.0f);
    for (std::size_t i = m; i < n; i++) moving[i] = static_cast<float>(c.second);
    ReverbLanes lanes;
    (c.lane == Lane::kDecay ? lanes.decay : lanes.high_damp) = moving.data();
    if (c.pre == Pre::kLane) lanes.pre_delay = pd.data();
    ReverbParams fixed = p;
    if (c.pre != Pre::kNone) fixed.pre_delay_ms = 50;
    if (c.pre == Pre::kStatic) p.pre_delay_ms = 50;
    Pair x = noise(n, 8), ref = x;
    ASSERT_EQ(run(ReverbEngine::kSchroeder, x, p, lanes), ReverbStatus::kOk);
    ASSERT_EQ(run(ReverbEngine::kSchroeder, ref, fixed), ReverbStatus::kOk);
    long first_diff = -1;
    for (std::size_t j = 0; j < n && first_diff < 0; j++) {
      if (x.l[j] != ref.l[j] || x.r[j] != ref.r[j]) first_diff = static_cast<long>(j);
    }
    EXPECT_EQ(first_diff, m + shortest_comb)
        << (c.lane == Lane::kDecay ? "decay" : "high damping") << ", pre-delay case " << static_cast<int>(c.pre);
  }
}
