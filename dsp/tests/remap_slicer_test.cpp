#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "remap_reference.h"
#include "vlm/core/prng.h"
#include "vlm/remap/slicer_remap.h"

using namespace vlm::dsp;

namespace {

using remap_ref::noise;

std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t j = 0; j < n; ++j) v[j] = static_cast<float>(j);
  return v;
}

std::vector<SlicerSlot> identity(std::size_t n) {
  std::vector<SlicerSlot> s(n);
  for (std::size_t k = 0; k < n; ++k) s[k].map = static_cast<double>(k);
  return s;
}

struct Out {
  std::vector<float> l, r;
};
Out run(const std::vector<float>& l, const std::vector<float>& r, const SlicerSettings& st,
        const std::vector<SlicerSlot>& slots) {
  Out o{std::vector<float>(l.size()), std::vector<float>(l.size())};
  slicer_remap(l.data(), r.data(), o.l.data(), o.r.data(), l.size(), st, slots.data(), slots.size());
  return o;
}

SlicerSettings at_rate(double sr) {
  SlicerSettings st;
  st.sample_rate = sr;
  return st;
}

}  // namespace

// sr = M = 48000, 4 slots: 3 ms is 144 samples, 0.012 of a slot; slot 0 at x2 plays two repeats of
// half a slot, each faded in and out over 0.012 of a slot.
TEST(RemapSlicer, RepeatsFadeAtEveryRepeatEdge) {
  const std::size_t m = 48000;
  const std::vector<float> dc(m, 1.0f);
  auto slots = identity(4);
  slots[0].mult = 2;
  const Out o = run(dc, dc, at_rate(48000), slots);
  EXPECT_EQ(o.l[0], 0.0f);
  EXPECT_EQ(o.l[144], 1.0f);
  EXPECT_EQ(o.l[12000], 1.0f);
  EXPECT_EQ(o.r[12000], 1.0f);
  // Linear in and out: g = b / 0.012 with b the position in the repeat (in slots).
  for (std::size_t i = 0; i < 12000; ++i) {
    const double b = std::fmod(4.0 * i / 47999.0, 0.5);
    const double g = b < 0.012 ? b / 0.012 : (b > 0.5 - 0.012 ? (0.5 - b) / 0.012 : 1.0);
    ASSERT_NEAR(o.l[i], g, 1e-6) << i;
  }
  EXPECT_NEAR(o.l[72], 0.5, 0.01);
  EXPECT_LT(o.l[5999], 0.01);  // the end of the first repeat
  EXPECT_LT(o.l[6000], 0.01);  // the start of the second
  // Each repeat reads the first half of source slot 0 at the source's speed.
  const auto rp = ramp(m);
  const Out q = run(rp, rp, at_rate(48000), slots);
  EXPECT_NEAR(q.l[3000], 3000.0, 1e-3);
  EXPECT_NEAR(q.l[7000], 7000.0 - 0.5 * 47999.0 / 4, 1e-3);
  EXPECT_NEAR(q.l[20000], 20000.0, 1e-3);
}

// Dotted x2: a long beat of 3/4 slot and a short one of 1/4, both from the slot start, fades of 0.012.
TEST(RemapSlicer, DottedPlaysLongThenShortBeat) {
  const std::size_t m = 48000;
  const double slot = 47999.0 / 4;  // samples of source per slot
  auto slots = identity(4);
  slots[0].mult = 2;
  slots[0].mode = 2;
  const auto rp = ramp(m);
  const Out q = run(rp, rp, at_rate(48000), slots);
  EXPECT_NEAR(q.l[5000], 5000.0, 1e-3);                          // long beat
  EXPECT_NEAR(q.l[10000], 10000.0 - 0.75 * slot, 1e-3);          // short beat restarts the slot
  const std::vector<float> dc(m, 1.0f);
  const Out g = run(dc, dc, at_rate(48000), slots);
  for (std::size_t i = 0; i < 12000; ++i) {
    const double w = 4.0 * i / 47999.0;
    const bool is_long = w < 0.75;
    const double b = is_long ? w : w - 0.75, beat = is_long ? 0.75 : 0.25;
    const double want = b < 0.012 ? b / 0.012 : (b > beat - 0.012 ? (beat - b) / 0.012 : 1.0);
    ASSERT_NEAR(g.l[i], want, 1e-6) << i;
  }
  // Reversed, each beat runs backwards from its own length.
  slots[0].reverse = 1;
  const Out rv = run(rp, rp, at_rate(48000), slots);
  EXPECT_NEAR(rv.l[5000], 0.75 * slot - 5000.0, 1e-3);
  EXPECT_NEAR(rv.l[10000], 0.25 * slot - (10000.0 - 0.75 * slot), 1e-3);
}

TEST(RemapSlicer, ReverseAtX1PlaysTheSlotBackwards) {
  const std::size_t m = 1001;
  const auto rp = ramp(m);
  auto slots = identity(4);
  slots[0].reverse = 1;
  const Out o = run(rp, rp, at_rate(48000), slots);
  const struct {
    std::size_t i;
    double want;
  } cases[] = {{0, 250}, {100, 150}, {249, 1}, {250, 250}, {600, 600}};
  for (const auto& c : cases) {
    EXPECT_NEAR(o.l[c.i], c.want, 1e-4) << c.i;
    EXPECT_NEAR(o.r[c.i], c.want, 1e-4) << c.i;
  }
}

TEST(RemapSlicer, IdentityArrangementCopiesTheInput) {
  const struct {
    std::size_t m, n;
  } cases[] = {{2, 1}, {3, 4}, {1000, 8}, {48000, 16}, {44101, 32}};
  for (const auto& c : cases) {
    const auto l = noise(c.m, 3), r = noise(c.m, 4);
    const Out o = run(l, r, at_rate(44100), identity(c.n));
    for (std::size_t i = 0; i < c.m; ++i) {
      ASSERT_NEAR(o.l[i], l[i], 1e-9 * std::fmax(1.0, std::fabs(l[i]))) << c.m << " " << i;
      ASSERT_NEAR(o.r[i], r[i], 1e-9 * std::fmax(1.0, std::fabs(r[i]))) << c.m << " " << i;
    }
  }
}

// The arrangement against the plain per-sample steps over random maps, repeats, modes and reverse,
// with and without the FX phrase loop cycling the pattern.
TEST(RemapSlicer, ArrangementMatchesPlainSteps) {
  Prng rng(21);
  const std::size_t sizes[] = {2, 7, 1000, 30011};
  int trial = 0;
  for (std::size_t m : sizes) {
    for (int rep = 0; rep < 4; ++rep, ++trial) {
      const std::size_t n = std::size_t{4} << (rep % 4);
      std::vector<SlicerSlot> slots(n);
      const double mults[] = {1, 2, 3, 4, 6, 8};
      for (auto& s : slots) {
        s.map = std::floor(rng.next() * n);
        s.mult = mults[static_cast<int>(rng.next() * 6)];
        s.mode = std::floor(rng.next() * 3);
        s.reverse = rng.next() < 0.3;
      }
      SlicerSettings st = at_rate(rep % 2 ? 44100 : 48000);
      st.include_slicer = rep >= 2;
      st.fx_count = 1 + rep;
      st.fx_palindrome = rep == 3;
      const auto l = noise(m, 30 + trial), r = noise(m, 40 + trial);
      Out want;
      remap_ref::slicer(l, r, st, slots, want.l, want.r);
      const Out got = run(l, r, st, slots);
      for (std::size_t i = 0; i < m; ++i) {
        ASSERT_NEAR(got.l[i], want.l[i], 1e-6) << "m " << m << " trial " << trial << " i " << i;
        ASSERT_NEAR(got.r[i], want.r[i], 1e-6) << "m " << m << " trial " << trial << " i " << i;
      }
    }
  }
}

// Neutral effect values still act at every slot change: the filters restart primed with the slot's
// first sample and a 2 ms crossfade (96 samples at 48 kHz) leads from the previous slot's last output.
TEST(RemapSlicer, NeutralEffectsPrimeAndCrossfadeAtEverySlot) {
  const std::size_t m = 48000, n = 4, x = 96;
  std::vector<float> steps(m);  // slot k holds the level k + 1
  for (std::size_t i = 0; i < m; ++i) steps[i] = static_cast<float>(1 + std::min<std::size_t>(3, 4 * i / 47999));
  const std::size_t starts[] = {12000, 24000, 36000};  // first sample of slots 1..3 (i / 47999 x 4 >= k)
  {
    // Low-pass at 20 kHz, Rate 1 and width 1 leave a level alone once primed: the only change is the
    // linear crossfade from the previous level.
    SlicerSettings st = at_rate(48000);
    st.effects.lpf = st.effects.rate = st.effects.width = true;
    const Out o = run(steps, steps, st, identity(n));
    for (std::size_t b : starts) {
      const double from = steps[b - 1], to = steps[b];
      for (std::size_t j = 0; j < x; ++j) ASSERT_NEAR(o.l[b + j], from + (to - from) * j / x, 1e-5) << b << "+" << j;
      for (std::size_t j = x; j < 2000; ++j) ASSERT_NEAR(o.l[b + j], to, 1e-5) << b << "+" << j;
    }
    for (std::size_t i = 0; i < 2000; ++i) ASSERT_NEAR(o.l[i], 1.0, 1e-5) << i;  // no crossfade into the first slot
  }
  {
    // A 20 Hz high-pass primed with the slot's level removes it at once; carried over from the last
    // slot instead, the step between levels would ring for thousands of samples.
    SlicerSettings st = at_rate(48000);
    st.effects.hpf = true;
    const Out o = run(steps, steps, st, identity(n));
    for (std::size_t b : starts) {
      EXPECT_EQ(o.l[b], o.l[b - 1]);
      for (std::size_t j = x; j < 2000; ++j) ASSERT_NEAR(o.l[b + j], 0.0, 1e-6) << b << "+" << j;
    }
  }
  {
    SlicerSettings st = at_rate(48000);
    st.effects = {true, true, true, true};
    const auto l = noise(m, 8), r = noise(m, 9);
    Out want;
    remap_ref::slicer(l, r, st, identity(n), want.l, want.r);
    const Out got = run(l, r, st, identity(n));
    for (std::size_t i = 0; i < m; ++i) ASSERT_NEAR(got.l[i], want.l[i], 1e-5) << i;
    for (std::size_t b : starts) EXPECT_EQ(got.r[b], got.r[b - 1]);
  }
}

// Ramping effects against the plain steps (cookbook coefficients recomputed at every sample).
TEST(RemapSlicer, EffectRampsMatchPlainSteps) {
  const std::size_t m = 30000, n = 8;
  std::vector<SlicerSlot> slots = identity(n);
  Prng rng(17);
  for (std::size_t k = 0; k < n; ++k) {
    SlicerSlot& s = slots[k];
    s.mult = k % 3 == 1 ? 2 : 1;
    s.reverse = k == 5;
    s.hpf_start = 20 + 400 * rng.next();
    s.hpf_end = 20 + 4000 * rng.next();
    s.hpf_curve = 0.45 * rng.bipolar();
    s.hpf_q = k == 2 ? SlicerSlot::kMissing : (k == 6 ? 0.03 : 0.5 + 11.5 * rng.next());  // Q reads at least 0.1
    s.lpf_start = 20000 - 15000 * rng.next();
    s.lpf_end = k == 3 ? 0 : 300 + 10000 * rng.next();
    s.lpf_curve = 0.45 * rng.bipolar();
    s.lpf_q = 0.5 + 11.5 * rng.next();
    s.rate_start = 1 + std::floor(10 * rng.next());
    s.rate_end = 1 + std::floor(30 * rng.next());
    s.rate_curve = 0.45 * rng.bipolar();
    s.width_start = 2 * rng.next();
    s.width_end = k == 4 ? SlicerSlot::kMissing : 2 * rng.next();
    s.width_curve = 0.45 * rng.bipolar();
  }
  const struct {
    const char* what;
    SlotEffectSwitches on;
    long fx;
    bool include, palindrome, flat;
  } cases[] = {
      {"high-pass", {true, false, false, false}, 1, false, false, false},
      {"low-pass", {false, true, false, false}, 1, false, false, false},
      {"rate", {false, false, true, false}, 1, false, false, false},
      {"width", {false, false, false, true}, 1, false, false, false},
      {"all", {true, true, true, true}, 1, false, false, false},
      {"all, cycling x3 palindrome", {true, true, true, true}, 3, true, true, false},
      // Steady cutoffs: only the smoothed Q moves after a slot change.
      {"filters, Q alone changes", {true, true, false, false}, 1, false, false, true},
  };
  const auto l = noise(m, 50), r = noise(m, 51);
  std::vector<SlicerSlot> flat = slots;
  for (auto& s : flat) {
    s.hpf_start = s.hpf_end = 300;
    s.lpf_start = s.lpf_end = 5000;
  }
  for (const auto& c : cases) {
    SlicerSettings st = at_rate(44100);
    st.effects = c.on;
    st.fx_count = c.fx;
    st.include_slicer = c.include;
    st.fx_palindrome = c.palindrome;
    Out want;
    remap_ref::slicer(l, r, st, c.flat ? flat : slots, want.l, want.r);
    const Out got = run(l, r, st, c.flat ? flat : slots);
    for (std::size_t i = 0; i < m; ++i) {
      ASSERT_NEAR(got.l[i], want.l[i], 1e-5) << c.what << " i " << i;
      ASSERT_NEAR(got.r[i], want.r[i], 1e-5) << c.what << " i " << i;
    }
  }
}

TEST(RemapSlicer, SlotLengths) {
  const struct {
    std::size_t m, n, s, len;
  } cases[] = {{1000, 3, 0, 333}, {1000, 3, 1, 333}, {1000, 3, 2, 334}, {48000, 7, 6, 6858},
               {10, 32, 0, 1},    {10, 32, 3, 1},    {10, 32, 4, 1},    {10, 32, 31, 1}};
  for (const auto& c : cases) EXPECT_EQ(slicer_slot_length(c.m, c.n, c.s), c.len) << c.m << " " << c.n << " " << c.s;
}

// Each exported slot against the plain steps: its own ramp over the slot, smoothers starting at the
// slot's values, no crossfade.
TEST(RemapSlicer, SingleSlotMatchesPlainSteps) {
  const std::size_t m = 20011, n = 8;
  std::vector<SlicerSlot> slots = identity(n);
  for (std::size_t k = 0; k < n; ++k) {
    SlicerSlot& s = slots[k];
    s.map = static_cast<double>((k * 3) % n);
    s.mult = k % 2 ? 3 : 1;
    s.mode = k == 3 ? 2 : 0;
    s.reverse = k >= 6;
    s.hpf_start = 40 + 30 * k;
    s.hpf_end = 3000 - 200 * k;
    s.hpf_q = 1 + k;
    s.lpf_start = 12000;
    s.lpf_end = 500 + 100 * k;
    s.lpf_curve = -0.3;
    s.rate_start = 1;
    s.rate_end = 1 + 2 * k;
    s.width_start = 0;
    s.width_end = 2;
  }
  slots[2].map = SlicerSlot::kMissing;  // plays itself
  const auto l = noise(m, 60), r = noise(m, 61);
  for (SlotEffectSwitches on : {SlotEffectSwitches{}, SlotEffectSwitches{true, true, true, true}}) {
    SlicerSettings st = at_rate(48000);
    st.effects = on;
    st.include_slicer = true;  // the exported slot does not cycle
    st.fx_count = 4;
    for (std::size_t s = 0; s < n; ++s) {
      Out want;
      remap_ref::slot(l, r, st, slots, s, want.l, want.r);
      const std::size_t len = slicer_slot_length(m, n, s);
      ASSERT_EQ(want.l.size(), len);
      Out got{std::vector<float>(len), std::vector<float>(len)};
      ASSERT_EQ(slicer_render_slot(l.data(), r.data(), m, st, slots.data(), n, s, got.l.data(), got.r.data()), len);
      for (std::size_t j = 0; j < len; ++j) {
        ASSERT_NEAR(got.l[j], want.l[j], 1e-5) << "slot " << s << " j " << j;
        ASSERT_NEAR(got.r[j], want.r[j], 1e-5) << "slot " << s << " j " << j;
      }
    }
  }
}

// Long slots with wide sweeps, as a minute of sound gives them: the designs worked a block at a
// time stay within a millionth of the plain steps all along each sweep.
TEST(RemapSlicer, LongEffectSweepsStayWithinAMillionth) {
  const std::size_t m = 4 * 48000, n = 4;
  std::vector<SlicerSlot> slots = identity(n);
  for (std::size_t k = 0; k < n; ++k) {
    SlicerSlot& s = slots[k];
    const bool odd = k % 2 == 1;
    s.mult = static_cast<double>(1 + k);
    s.hpf_start = odd ? 2000 : 30;
    s.hpf_end = odd ? 30 : 2000;
    s.hpf_curve = odd ? -0.3 : 0.3;
    s.hpf_q = k == 3 ? 8.0 : 0.707;
    s.lpf_start = odd ? 600 : 18000;
    s.lpf_end = odd ? 18000 : 600;
    s.lpf_curve = odd ? 0.2 : -0.2;
    s.lpf_q = k == 1 ? 5.0 : 0.707;
    s.rate_start = odd ? 8 : 1;
    s.rate_end = odd ? 1 : 8;
    s.width_start = odd ? 2 : 0.2;
    s.width_end = odd ? 0.2 : 2;
  }
  SlicerSettings st = at_rate(48000);
  st.effects = {true, true, true, true};
  const auto l = noise(m, 60), r = noise(m, 61);
  Out want;
  remap_ref::slicer(l, r, st, slots, want.l, want.r);
  const Out got = run(l, r, st, slots);
  double worst = 0;
  for (std::size_t i = 0; i < m; ++i) {
    worst = std::fmax(worst, std::fabs(got.l[i] - want.l[i]));
    worst = std::fmax(worst, std::fabs(got.r[i] - want.r[i]));
  }
  EXPECT_LE(worst, 1e-6);
}
