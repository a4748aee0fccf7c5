// The shimmer layer through its C face (the page's two calls) and every control and lane at its
// extremes; this file also runs under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vlm/core/prng.h"
#include "vlm/shimmer/shimmer.h"
#include "test_signals.h"

using namespace vlm::dsp;

extern "C" int vlm_shimmer_leaves_wire(const double* params, const uint32_t* lanes);
extern "C" int vlm_shimmer_first_pass(const float* l, const float* r, int n, const double* params,
                                      const uint32_t* lanes, float* tail_l, float* tail_r);
extern "C" int vlm_shimmer_finish(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                                  float* tail_l, float* tail_r);

namespace {

// The page's record in declared order: sr, pitch (st), decay (s), density, feedback, tilt, mix (%).
struct Record {
  double v[kShimmerParamCount] = {44100, 12, 6, 60, 30, 50, 70};
};

using Pair = vlm::test::StereoPair;

Pair noise(std::size_t n) {
  Pair p(n);
  Prng rng(21);
  for (std::size_t i = 0; i < n; i++) {
    p.l[i] = static_cast<float>(rng.bipolar() * 0.5);
    p.r[i] = static_cast<float>(rng.bipolar() * 0.5);
  }
  return p;
}

// Both calls as the page makes them; returns the first call's answer.
int run_page_calls(Pair& w, const Record& rec) {
  const int n = static_cast<int>(w.l.size());
  if (vlm_shimmer_leaves_wire(rec.v, nullptr)) return 3;
  std::vector<float> tl(w.l.size()), tr(w.l.size());
  const int st = vlm_shimmer_first_pass(w.l.data(), w.r.data(), n, rec.v, nullptr, tl.data(), tr.data());
  if (st == 0 || st == 2) EXPECT_EQ(vlm_shimmer_finish(w.l.data(), w.r.data(), n, rec.v, nullptr, tl.data(), tr.data()), 0);
  return st;
}

// Finite everywhere, and bounded: the passes are normalised and decay, so nothing builds up.
void expect_settled(const Pair& w, const char* what) {
  float peak = 0.0f;
  for (const auto* ch : {&w.l, &w.r}) {
    for (float x : *ch) {
      ASSERT_TRUE(std::isfinite(x)) << what;
      peak = std::max(peak, std::fabs(x));
    }
  }
  EXPECT_LT(peak, 16.0f) << what;
}

}  // namespace

TEST(ShimmerApi, TheTwoCallsTellThePageWhatFollows) {
  Record rec;
  Pair w = noise(20000);
  const Pair dry = w;
  EXPECT_EQ(run_page_calls(w, rec), 2);  // feedback on: yield, then finish
  EXPECT_NE(w.l, dry.l);
  rec.v[4] = 0;  // feedback 0
  w = dry;
  EXPECT_EQ(run_page_calls(w, rec), 0);
  rec.v[6] = 0;  // mix 0: untouched, bit for bit
  w = dry;
  EXPECT_EQ(run_page_calls(w, rec), 3);
  EXPECT_EQ(w.l, dry.l);
  EXPECT_EQ(w.r, dry.r);
  std::vector<float> tail(10);
  EXPECT_EQ(vlm_shimmer_first_pass(w.l.data(), w.r.data(), 0, Record().v, nullptr, tail.data(), tail.data()), 3);
}

TEST(ShimmerApi, TwoCallsGiveTheOneCallResult) {
  const Record rec;
  Pair a = noise(30000), b = a;
  run_page_calls(a, rec);
  ASSERT_EQ(shimmer_process(b.l.data(), b.r.data(), b.l.size(), shimmer_params_from_record(rec.v), ShimmerLanes{}),
            ShimmerStatus::kOk);
  EXPECT_EQ(a.l, b.l);
  EXPECT_EQ(a.r, b.r);
}

TEST(ShimmerApi, EveryControlAtItsMinimumAndMaximumRendersFinite) {
  struct Control {
    const char* id;
    int field;
    double min, max;
  };
  const Control controls[] = {{"shimmerPitch", 1, -24, 24}, {"shimmerDecay", 2, 0.5, 15}, {"shimmerDensity", 3, 0, 100},
                              {"shimmerFeedback", 4, 0, 80}, {"shimmerTilt", 5, 0, 100}, {"shimmerMix", 6, 0, 100}};
  const double sr = 8000;  // a bloom of 0.075 .. 0.75 s: every pass fits the wire
  const std::size_t n = 28000;
  for (const Control& c : controls) {
    for (double v : {c.min, c.max}) {
      for (bool on_noise : {true, false}) {
        Record rec;
        rec.v[0] = sr;
        rec.v[c.field] = v;
        Pair w = on_noise ? noise(n) : vlm::test::stereo_impulse(n);
        run_page_calls(w, rec);
        const std::string what = std::string(c.id) + "=" + std::to_string(v) + (on_noise ? " noise" : " impulse");
        expect_settled(w, what.c_str());
      }
    }
  }
}

// Lanes at the ends of their ranges (kernel units), one lane at a time and all together, including
// a pitch glide over the whole range read past the lane's end by the later passes.
TEST(ShimmerApi, EveryLaneAtItsExtremesRendersFinite) {
  const std::size_t n = 28000;
  ShimmerParams p;
  p.sr = 8000;
  p.feedback = 0.8;
  p.tilt = 1.0;
  struct LaneCase {
    const float* ShimmerLanes::*member;
    float lo, hi;
  };
  const LaneCase cases[] = {{&ShimmerLanes::ratio, 0.25f, 4.0f}, {&ShimmerLanes::decay, 0.5f, 15.0f},
                            {&ShimmerLanes::density, 0.0f, 1.0f}, {&ShimmerLanes::feedback, 0.0f, 0.8f},
                            {&ShimmerLanes::tilt, 0.0f, 1.0f},    {&ShimmerLanes::mix, 0.0f, 1.0f}};
  std::vector<std::vector<float>> arrays;
  for (const LaneCase& c : cases) {
    for (int shape = 0; shape < 3; shape++) {  // at its minimum, at its maximum, a ramp between
      std::vector<float> lane(n);
      for (std::size_t i = 0; i < n; i++) lane[i] = shape == 0 ? c.lo : shape == 1 ? c.hi : c.lo + (c.hi - c.lo) * i / n;
      arrays.push_back(lane);
      ShimmerLanes lanes;
      lanes.*c.member = arrays.back().data();
      for (bool on_noise : {true, false}) {
        Pair w = on_noise ? noise(n) : vlm::test::stereo_impulse(n);
        ASSERT_EQ(shimmer_process(w.l.data(), w.r.data(), n, p, lanes), ShimmerStatus::kOk);
        expect_settled(w, "lane");
      }
    }
  }
  ShimmerLanes all;
  for (std::size_t k = 0; k < 6; k++) all.*cases[k].member = arrays[k * 3 + 2].data();
  Pair w = noise(n);
  ASSERT_EQ(shimmer_process(w.l.data(), w.r.data(), n, p, all), ShimmerStatus::kOk);
  expect_settled(w, "all lanes");
}
