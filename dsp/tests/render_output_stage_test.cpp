#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "vlm/core/prng.h"
#include "vlm/core/scan.h"
#include "vlm/render/output_stage.h"

using namespace vlm::dsp;

TEST(RenderSoftLimit, PassesBelowKneeAndBendsAbove) {
  EXPECT_EQ(soft_limit(0.95, 0.95), 0.95);
  EXPECT_EQ(soft_limit(-0.3, 0.95), -0.3);
  EXPECT_NEAR(soft_limit(1.2, 0.95), 0.95 + std::tanh(0.5) / 2, 1e-15);
  EXPECT_NEAR(soft_limit(-1.2, 0.95), -(0.95 + std::tanh(0.5) / 2), 1e-15);
  EXPECT_LT(soft_limit(2.0, 0.95), 1.45);
  EXPECT_LE(soft_limit(1000.0, 0.95), 1.45);
}

TEST(RenderWire, ReversesScalesAndZeroPadsMono) {
  const float in[3] = {0.1f, 0.2f, 0.3f};
  float l[5], r[5];
  build_wire(in, in, 3, 2.0, l, r, 5);
  const float want[5] = {0.6f, 0.4f, 0.2f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(l[i], want[i]);
    EXPECT_FLOAT_EQ(r[i], want[i]);
  }
}

TEST(RenderNormalise, CutsLiftsAtMostTwiceAndLeavesSilence) {
  std::vector<float> l = {1.2f, -0.5f}, r = {0.1f, 0.0f};
  EXPECT_NEAR(normalise_peak(l.data(), r.data(), 2, 0.95), 0.95 / 1.2, 1e-7);
  EXPECT_FLOAT_EQ(l[0], 0.95f);
  std::vector<float> q = {0.1f}, z = {0.0f};
  EXPECT_EQ(normalise_peak(q.data(), z.data(), 1, 0.95), 2.0);
  std::vector<float> s = {0.005f}, s2 = {0.0f};
  EXPECT_EQ(normalise_peak(s.data(), s2.data(), 1, 0.95), 1.0);
  EXPECT_EQ(s[0], 0.005f);
}

TEST(RenderDc, RemovesEachChannelsOwnMeanOnlyAboveThreshold) {
  std::vector<float> l = {1.0f, 0.0f}, r = {0.0f, 0.0f};
  EXPECT_TRUE(remove_dc(l.data(), r.data(), 2));
  EXPECT_FLOAT_EQ(l[0], 0.5f);
  EXPECT_FLOAT_EQ(l[1], -0.5f);
  EXPECT_EQ(r[0], 0.0f);
  std::vector<float> a = {1e-7f, -1e-7f}, b = {0.0f, 0.0f};
  EXPECT_FALSE(remove_dc(a.data(), b.data(), 2));
}

TEST(RenderDry, FollowsLaneUnderTheSourcePosition) {
  const float in[2] = {0.5f, -0.5f};
  // n = 4, source starts at 2; lane is percent in reversed time.
  const float lane[4] = {50.0f, 100.0f, 0.0f, 0.0f};  // forward j=3 -> lane[0], j=2 -> lane[1]
  float dl[4], dr[4];
  build_dry(in, in, 2, 2, 2.0, lane, dl, dr, 4);
  EXPECT_EQ(dl[0], 0.0f);
  EXPECT_EQ(dl[1], 0.0f);
  EXPECT_FLOAT_EQ(dl[2], 1.0f);   // 0.5 * 100/100 * 2
  EXPECT_FLOAT_EQ(dl[3], -0.5f);  // -0.5 * 50/100 * 2
}

TEST(RenderSafeMode, BringsPeakToMinusOneDbfs) {
  std::vector<float> l = {0.95f, 0.2f}, r = {-0.1f, 0.0f};
  double peak = 0;
  const double g = safe_mode(l.data(), r.data(), 2, &peak);
  EXPECT_NEAR(peak, 0.95, 1e-7);
  EXPECT_NEAR(g, kSafeModeTarget / 0.95f, 1e-12);
  EXPECT_NEAR(peak_abs(l.data(), r.data(), 2), 0.891251, 1e-6);
  std::vector<float> q = {0.5f}, z = {0.0f};
  EXPECT_EQ(safe_mode(q.data(), z.data(), 1, &peak), 1.0);
}

TEST(RenderFades, RaisedCosineAtBothEndsCappedAtHalf) {
  std::vector<float> x(8, 1.0f);
  apply_output_fades(x.data(), 8, 2, 100);  // fade-out capped at 4
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_FLOAT_EQ(x[1], 0.5f);
  EXPECT_EQ(x[7], 0.0f);
  EXPECT_FLOAT_EQ(x[6], static_cast<float>(0.5 * (1 - std::cos(3.14159265358979323846 / 4))));
  EXPECT_FLOAT_EQ(x[4], static_cast<float>(0.5 * (1 - std::cos(3.14159265358979323846 * 3 / 4))));
}

// ---- Golden output shared with the page test (tests/web/render-golden.test.mjs) -------------

namespace {

std::string golden_path() {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/')) + "/data/render_golden.txt";
}

std::string hex_bits(const std::vector<float>& v) {
  std::string s;
  char buf[9];
  for (float f : v) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    std::snprintf(buf, sizeof buf, "%08x", u);
    s += buf;
  }
  return s;
}

// The output stage over a fixed stereo input: wire (gain 1.25, 512 zeros), limiter, normaliser
// (ceiling 0.9), reversal, DC removal, Safe Mode. Returns input and output as hex float bits.
void run_golden(std::string* in_hex_l, std::string* in_hex_r, std::string* out_hex_l,
                std::string* out_hex_r) {
  const std::size_t n0 = 2048, n = 2560;
  Prng rng(20240611);
  std::vector<float> in_l(n0), in_r(n0);
  for (std::size_t i = 0; i < n0; ++i) {
    in_l[i] = static_cast<float>(rng.bipolar() * 1.4 + 0.05);
    in_r[i] = static_cast<float>(rng.bipolar() * 0.7 - 0.02);
  }
  std::vector<float> l(n), r(n);
  build_wire(in_l.data(), in_r.data(), n0, 1.25, l.data(), r.data(), n);
  soft_limit_stereo(l.data(), r.data(), n, 0.95);
  normalise_peak(l.data(), r.data(), n, 0.9);
  reverse_stereo(l.data(), r.data(), n);
  remove_dc(l.data(), r.data(), n);
  double peak = 0;
  safe_mode(l.data(), r.data(), n, &peak);
  *in_hex_l = hex_bits(in_l);
  *in_hex_r = hex_bits(in_r);
  *out_hex_l = hex_bits(l);
  *out_hex_r = hex_bits(r);
}

}  // namespace

// Set VLM_WRITE_GOLDEN=1 to rewrite the file after a deliberate change of the output stage.
TEST(RenderGolden, NativeOutputMatchesTheSharedGoldenFile) {
  std::string il, ir, ol, orr;
  run_golden(&il, &ir, &ol, &orr);
  if (std::getenv("VLM_WRITE_GOLDEN") != nullptr) {
    std::ofstream f(golden_path());
    f << il << "\n" << ir << "\n" << ol << "\n" << orr << "\n";
  }
  std::ifstream f(golden_path());
  ASSERT_TRUE(f.good()) << golden_path();
  std::string gl[4];
  for (auto& line : gl) std::getline(f, line);
  EXPECT_EQ(gl[0], il);
  EXPECT_EQ(gl[1], ir);
  EXPECT_EQ(gl[2], ol);
  EXPECT_EQ(gl[3], orr);
}

// The peak scan against a plain fmax loop: lengths around the scan's lane width, the peak in the
// tail or on either channel, negative peaks and NaN samples (skipped, as fmax skips them).
TEST(RenderOutputStage, PeakScanMatchesPlainLoop) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Prng rng(31);
  for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 1000, 1003}) {
    for (int rep = 0; rep < 4; ++rep) {
      std::vector<float> l(n), r(n);
      for (std::size_t i = 0; i < n; ++i) {
        l[i] = static_cast<float>(rng.bipolar() * 0.5);
        r[i] = static_cast<float>(rng.bipolar() * 0.5);
      }
      if (n > 0) {
        const std::size_t at = rep == 0 ? n - 1 : static_cast<std::size_t>(rng.next() * n);
        (rep % 2 ? r : l)[at] = rep == 2 ? -0.9f : 0.8f;
        if (rep == 3) l[n / 2] = nan;
      }
      float want = 0.0f;
      for (std::size_t i = 0; i < n; ++i) want = std::fmax(std::fmax(want, std::fabs(l[i])), std::fabs(r[i]));
      EXPECT_EQ(peak_abs(l.data(), r.data(), n), want) << n << " " << rep;
    }
  }
}
