/*
 * Checks the render output stage in three ways. Small hand-worked inputs pin down each single
 * step, a seeded stereo run through the whole chain is compared with a stored text file of float
 * bits, and the fused passes are held to the result of the single steps done one after another.
 * For the fused passes each test builds the expected buffers with plain loops and the single-step
 * functions, runs the fused call on its own copy of the same input, and compares samples by their
 * bits. The order of steps in those reference loops, and each rounding to float between them, is
 * therefore part of what is tested.
 */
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
  // With the knee at 0.95, an input of 1.2 is 0.25 over; doubled that is 0.5, and half its tanh is
  // about 0.231, so the output is about 1.181. The bend can add at most 0.5, hence the bound of
  // 1.45 below.
  EXPECT_NEAR(soft_limit(1.2, 0.95), 0.95 + std::tanh(0.5) / 2, 1e-15);
  EXPECT_NEAR(soft_limit(-1.2, 0.95), -(0.95 + std::tanh(0.5) / 2), 1e-15);
  EXPECT_LT(soft_limit(2.0, 0.95), 1.45);
  // Equality is allowed here because tanh of so large a value rounds to exactly 1 in double, which
  // puts the output on the bound itself; at 2.0 it is still about 1.435.
  EXPECT_LE(soft_limit(1000.0, 0.95), 1.45);
}

TEST(RenderWire, ReversesScalesAndZeroPadsMono) {
  const float in[3] = {0.1f, 0.2f, 0.3f};
  float l[5], r[5];
  // Passing one buffer for both channels is the mono case. The outputs start uninitialised, so the
  // two trailing zeros must be written by the call.
  build_wire(in, in, 3, 2.0, l, r, 5);
  const float want[5] = {0.6f, 0.4f, 0.2f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(l[i], want[i]);
    EXPECT_FLOAT_EQ(r[i], want[i]);
  }
}

TEST(RenderNormalise, CutsLiftsAtMostTwiceAndLeavesSilence) {
  std::vector<float> l = {1.2f, -0.5f}, r = {0.1f, 0.0f};
  // One gain serves both channels and comes from the larger peak, here 1.2 on the left: 0.95 / 1.2
  // is about 0.792. The tolerance covers 1.2f not being exactly 1.2.
  EXPECT_NEAR(normalise_peak(l.data(), r.data(), 2, 0.95), 0.95 / 1.2, 1e-7);
  EXPECT_FLOAT_EQ(l[0], 0.95f);
  std::vector<float> q = {0.1f}, z = {0.0f};
  // Reaching 0.95 from 0.1 would take a gain of 9.5, so the cap of 2 decides.
  EXPECT_EQ(normalise_peak(q.data(), z.data(), 1, 0.95), 2.0);
  std::vector<float> s = {0.005f}, s2 = {0.0f};
  // A peak of 0.005 counts as silence: the gain is exactly 1 and the sample keeps its value.
  EXPECT_EQ(normalise_peak(s.data(), s2.data(), 1, 0.95), 1.0);
  EXPECT_EQ(s[0], 0.005f);
}

TEST(RenderDc, RemovesEachChannelsOwnMeanOnlyAboveThreshold) {
  std::vector<float> l = {1.0f, 0.0f}, r = {0.0f, 0.0f};
  // The return value says whether a shift was made. The left mean of 0.5 turns 1 and 0 into 0.5
  // and -0.5, while the right channel, with mean 0, stays at 0.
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
  // The unequal lane values catch a lane read in the wrong direction: taken forwards, positions 2
  // and 3 would meet the two zeros and the output would be silent.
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
  // The reported peak is the one found before the gain is applied; the scan two lines down sees
  // the buffer after it.
  EXPECT_NEAR(peak, 0.95, 1e-7);
  // The divisor is 0.95f because the peak comes from a float sample, which lies about 1.2e-8 below
  // 0.95, far more than this tolerance allows.
  EXPECT_NEAR(g, kSafeModeTarget / 0.95f, 1e-12);
  EXPECT_NEAR(peak_abs(l.data(), r.data(), 2), 0.891251, 1e-6);
  std::vector<float> q = {0.5f}, z = {0.0f};
  EXPECT_EQ(safe_mode(q.data(), z.data(), 1, &peak), 1.0);
}

TEST(RenderFades, RaisedCosineAtBothEndsCappedAtHalf) {
  std::vector<float> x(8, 1.0f);
  // A sample d places from the last one gets 0.5 * (1 - cos(pi * d / 4)): 0 at x[7], about 0.146
  // at x[6] and about 0.854 at x[4]. The fade-in does the same from the front over 2 samples, so
  // x[1] is 0.5.
  apply_output_fades(x.data(), 8, 2, 100);  // fade-out capped at 4
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_FLOAT_EQ(x[1], 0.5f);
  EXPECT_EQ(x[7], 0.0f);
  EXPECT_FLOAT_EQ(x[6], static_cast<float>(0.5 * (1 - std::cos(3.14159265358979323846 / 4))));
  EXPECT_FLOAT_EQ(x[4], static_cast<float>(0.5 * (1 - std::cos(3.14159265358979323846 * 3 / 4))));
}

// ---- Golden output shared with the page test (tests/web/render-golden.test.mjs) -------------

namespace {

// Builds the path from the directory of this source as the compiler recorded it, so the data
// folder has to stay beside the source.
std::string golden_path() {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/')) + "/data/render_golden.txt";
}

// Writes each float as eight hex digits with no separator, 1.0f as 3f800000, so no decimal
// rounding can hide a changed bit. The ninth byte of the buffer holds the terminator.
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
  // The seed and the order of draws, left then right in each frame, fix the input; changing either
  // changes all the stored lines.
  Prng rng(20240611);
  std::vector<float> in_l(n0), in_r(n0);
  for (std::size_t i = 0; i < n0; ++i) {
    in_l[i] = static_cast<float>(rng.bipolar() * 1.4 + 0.05);
    in_r[i] = static_cast<float>(rng.bipolar() * 0.7 - 0.02);
  }
  std::vector<float> l(n), r(n);
  // The wire is already reversed, so reverse_stereo further down brings the signal back to forward
  // order and moves the 512 padding zeros to the front.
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
  // A rewriting run goes on to the comparison below. The stream closes at the end of this block,
  // which flushes the file before it is opened for reading.
  if (std::getenv("VLM_WRITE_GOLDEN") != nullptr) {
    std::ofstream f(golden_path());
    f << il << "\n" << ir << "\n" << ol << "\n" << orr << "\n";
  }
  std::ifstream f(golden_path());
  ASSERT_TRUE(f.good()) << golden_path();
  std::string gl[4];
  for (auto& line : gl) std::getline(f, line);
  // Input lines are compared as well as output lines, so a change in the generated noise shows up
  // apart from a change in the processing.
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
        // The first round puts the peak on the last sample, which for lengths such as 9 or 1003
        // falls outside the full groups of eight. The other rounds pick a random place, which
        // needs next() to stay below 1.
        const std::size_t at = rep == 0 ? n - 1 : static_cast<std::size_t>(rng.next() * n);
        (rep % 2 ? r : l)[at] = rep == 2 ? -0.9f : 0.8f;
        if (rep == 3) l[n / 2] = nan;
      }
      // Starting from 0 makes an empty buffer expect a peak of 0.
      float want = 0.0f;
      for (std::size_t i = 0; i < n; ++i) want = std::fmax(std::fmax(want, std::fabs(l[i])), std::fabs(r[i]));
      EXPECT_EQ(peak_abs(l.data(), r.data(), n), want) << n << " " << rep;
    }
  }
}

// ---- The fused passes against the single steps in turn, bit for bit ------------------------

namespace {

// The two channels of one signal, equal in length. Copying a Pair copies the samples, so expected
// and actual buffers made from one input never share storage.
struct Pair {
  std::vector<float> l, r;
};

// Seeded noise of the given peak and offset with the awkward values sprinkled in: NaN, both
// zeros, infinities, the knee itself and the floats next to it, and samples over the knee.
Pair awkward_pair(std::size_t n, double peak, double offset, std::uint32_t seed) {
  Prng rng(seed);
  Pair p{std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    // The offset enters the channels with opposite signs, so a mean taken from the wrong channel
    // would show.
    p.l[i] = static_cast<float>(rng.bipolar() * peak + offset);
    p.r[i] = static_cast<float>(rng.bipolar() * peak - offset);
  }
  // They land at 5, 42, 79 and so on to 264, left and right by turns. Sizes 300 and 1003 get all
  // eight, sizes 7 to 17 only the NaN at 5, and sizes 0 and 1 none.
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            -0.0f,
                            0.0f,
                            0.95f,
                            std::nextafter(0.95f, 2.0f),
                            std::nextafter(0.95f, 0.0f),
                            -1.3f,
                            std::numeric_limits<float>::infinity()};
  // Spaced so that some blocks of eight stay clean.
  for (std::size_t k = 0; k < 8 && 37 * k + 5 < n; ++k) (k % 2 ? p.r : p.l)[37 * k + 5] = specials[k];
  return p;
}

// Comparing bytes tells -0 from 0 and lets a NaN match an identical NaN, neither of which == would
// do. The empty check keeps memcmp away from the null pointer an empty vector may give.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Lengths just around one and two groups of eight, plus 300 and 1003, which leave tails of 4 and 3
// samples.
const std::size_t kSizes[] = {0, 1, 7, 8, 9, 16, 17, 300, 1003};

}  // namespace

TEST(RenderFused, WireScanGivesTheWireAndTheInputsPeakAndRms) {
  for (std::size_t n0 : kSizes) {
    for (std::size_t extra : {0, 5}) {
      for (bool shorter : {false, true}) {
        for (bool mono : {false, true}) {
          const Pair in = awkward_pair(n0, 0.8, 0.01, 11 + static_cast<std::uint32_t>(n0));
          // A wire shorter than the input keeps only the input's last samples: n0 = 9 gives n = 4,
          // filled from inputs 8 down to 5. Peak and RMS must still cover all n0 samples.
          const std::size_t n = shorter ? n0 / 2 : n0 + extra;
          const float* in_r = mono ? in.l.data() : in.r.data();
          // The 9s would show up in the comparison if the pass left part of its output unwritten.
          std::vector<float> want_l(n), want_r(n), l(n, 9.0f), r(n, 9.0f);
          for (std::size_t i = 0; i < n; ++i) {
            want_l[i] = i < n0 ? static_cast<float>(in.l[n0 - 1 - i] * 1.25) : 0.0f;
            want_r[i] = i < n0 ? static_cast<float>(in_r[n0 - 1 - i] * 1.25) : 0.0f;
          }
          double rms = -1;
          const float peak = build_wire_scan(in.l.data(), in_r, n0, 1.25, l.data(), r.data(), n, &rms);
          const std::string at = std::to_string(n0) + "/" + std::to_string(n) + (mono ? " mono" : "");
          EXPECT_TRUE(same_bits(l, want_l)) << at;
          EXPECT_TRUE(same_bits(r, want_r)) << at;
          EXPECT_EQ(peak, peak_abs(in.l.data(), in_r, n0)) << at;
          EXPECT_TRUE(same_value(rms, rms_stereo(in.l.data(), in_r, n0))) << at;
          std::vector<float> l2(n), r2(n);
          // Leaving out the RMS must change neither the wire nor the peak.
          EXPECT_EQ(build_wire_scan(in.l.data(), in_r, n0, 1.25, l2.data(), r2.data(), n, nullptr), peak)
              << at;
          EXPECT_TRUE(same_bits(l2, want_l)) << at;
        }
      }
    }
  }
}

TEST(RenderFused, LimitNormaliseReverseEqualsVolumeLimiterNormaliserAndReversal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (std::size_t n : kSizes) {
    for (double volume : {1.0, 0.7, 1.6}) {
      for (double threshold : {0.95, 0.5, 0.0, -1.0, inf, nan}) {
        for (double ceiling : {0.95, 0.9}) {
          for (double peak : {1.4, 0.004}) {  // the second stays under the normaliser's 0.01
            const Pair in = awkward_pair(n, peak, 0.0, 5 + static_cast<std::uint32_t>(n));
            Pair want = in;
            if (volume != 1.0) scale_stereo(want.l.data(), want.r.data(), n, volume);
            for (std::size_t i = 0; i < n; ++i) {
              want.l[i] = static_cast<float>(soft_limit(want.l[i], threshold));
              want.r[i] = static_cast<float>(soft_limit(want.r[i], threshold));
            }
            // At this point the expected buffers hold the limiter's output and nothing more, so
            // the stereo limiter can be checked against them; after the normaliser's gain that
            // would no longer hold.
            if (volume == 1.0) {
              Pair limited = in;
              soft_limit_stereo(limited.l.data(), limited.r.data(), n, threshold);
              EXPECT_TRUE(same_bits(limited.l, want.l) && same_bits(limited.r, want.r))
                  << n << " " << threshold;
            }
            const double found = peak_abs(want.l.data(), want.r.data(), n);
            // With a ceiling of 0.9, a peak of 1.2 gives 0.75 and a peak of 0.3 gives 3, cut to 2.
            // An infinite peak gives a gain of 0.
            const double want_g = found > 0.01 ? std::min(ceiling / found, 2.0) : 1.0;
            if (want_g != 1.0) scale_stereo(want.l.data(), want.r.data(), n, want_g);
            std::reverse(want.l.begin(), want.l.end());
            std::reverse(want.r.begin(), want.r.end());

            Pair got = in;
            const double g =
                limit_normalise_reverse(got.l.data(), got.r.data(), n, volume, threshold, ceiling);
            const std::string at = std::to_string(n) + " vol " + std::to_string(volume) + " knee " +
                                   std::to_string(threshold) + " peak " + std::to_string(peak);
            EXPECT_TRUE(same_value(g, want_g)) << at;
            EXPECT_TRUE(same_bits(got.l, want.l)) << at;
            EXPECT_TRUE(same_bits(got.r, want.r)) << at;
          }
        }
      }
    }
  }
}

TEST(RenderFused, RemoveDcScanEqualsLaneThenDcRemovalThenRms) {
  int shifts[2] = {0, 0};  // cases left alone and cases shifted, so that both ways are taken
  for (std::size_t n : kSizes) {
    for (bool balanced : {false, true}) {  // balanced: each sample followed by its negation, mean 0
      for (bool with_lane : {false, true}) {
        for (bool with_rms : {false, true}) {
          Pair in = awkward_pair(n, 0.6, 0.05, 17 + static_cast<std::uint32_t>(n));
          for (std::size_t i = 0; i < n; ++i) {  // the means must be finite to be removed
            if (!std::isfinite(in.l[i])) in.l[i] = 0.25f;
            if (!std::isfinite(in.r[i])) in.r[i] = -0.25f;
            if (balanced) {
              // Odd places negate the sample before them, and an unpaired last sample becomes 0,
              // so without a lane the running sum returns to exactly 0. A lane weights the two
              // halves of a pair differently and can bring a mean back.
              in.l[i] = i % 2 ? -in.l[i - 1] : (i + 1 < n ? in.l[i] : 0.0f);
              in.r[i] = i % 2 ? -in.r[i - 1] : (i + 1 < n ? in.r[i] : 0.0f);
            }
          }
          std::vector<float> lane(n);
          for (std::size_t i = 0; i < n; ++i) lane[i] = static_cast<float>(0.3 + 0.7 * i / (n + 1.0));
          Pair want = in;
          if (with_lane) {
            for (std::size_t j = 0; j < n; ++j) {
              // The lane runs in reversed time, so sample 0 takes its last entry. The product is
              // rounded to float before the means are summed, and the fused pass has to match
              // that.
              want.l[j] = static_cast<float>(want.l[j] * double(lane[n - 1 - j]));
              want.r[j] = static_cast<float>(want.r[j] * double(lane[n - 1 - j]));
            }
          }
          double sum_l = 0, sum_r = 0;
          for (std::size_t i = 0; i < n; ++i) {
            sum_l += want.l[i];
            sum_r += want.r[i];
          }
          const double mean_l = n ? sum_l / n : 0, mean_r = n ? sum_r / n : 0;
          // One channel over the threshold is enough to shift both, each by its own mean, even if
          // the other's mean is tiny.
          const bool want_shift = std::fabs(mean_l) > 1e-6 || std::fabs(mean_r) > 1e-6;
          for (std::size_t i = 0; want_shift && i < n; ++i) {
            want.l[i] = static_cast<float>(want.l[i] - mean_l);
            want.r[i] = static_cast<float>(want.r[i] - mean_r);
          }
          // The RMS is taken after the lane and the shift, so it describes the finished buffer.
          const double want_rms = rms_stereo(want.l.data(), want.r.data(), n);

          Pair got = in;
          double rms = -1;
          const bool shifted = remove_dc_scan(got.l.data(), got.r.data(), n,
                                              with_lane ? lane.data() : nullptr, with_rms ? &rms : nullptr);
          const std::string at = std::to_string(n) + (balanced ? " balanced" : "") +
                                 (with_lane ? " lane" : "") + (with_rms ? " rms" : "");
          ++shifts[want_shift ? 1 : 0];
          EXPECT_EQ(shifted, want_shift) << at;
          EXPECT_TRUE(same_bits(got.l, want.l)) << at;
          EXPECT_TRUE(same_bits(got.r, want.r)) << at;
          // Without an RMS pointer the variable must keep its starting -1.
          EXPECT_EQ(rms, with_rms ? want_rms : -1.0) << at;
        }
      }
    }
  }
  // Guards against the test quietly covering one branch only. Balanced input without a lane alone
  // gives 18 unshifted cases: nine sizes, each with and without RMS.
  EXPECT_GT(shifts[0], 8);
  EXPECT_GT(shifts[1], 8);
}

TEST(RenderFused, GainAddPeakThenSafeModeEqualsGainSumAndSafeMode) {
  for (std::size_t n : kSizes) {
    for (double gain : {1.0, 1.3, 0.5}) {
      for (bool with_dry : {false, true}) {
        const Pair in = awkward_pair(n, 0.9, 0.0, 23 + static_cast<std::uint32_t>(n));
        const Pair dry = awkward_pair(n, 0.3, 0.0, 29);
        Pair want = in;
        // The gain acts on the wet signal alone, before the dry is added; scaling the sum instead
        // would change the dry level.
        if (gain != 1.0) scale_stereo(want.l.data(), want.r.data(), n, gain);
        for (std::size_t i = 0; with_dry && i < n; ++i) {
          want.l[i] += dry.l[i];
          want.r[i] += dry.r[i];
        }
        const double want_peak = peak_abs(want.l.data(), want.r.data(), n);
        // At sizes 300 and 1003 the infinity at index 264 makes the peak infinite and this gain 0,
        // and infinity times 0 is NaN, so the bit comparison covers that outcome too.
        const double want_safe = want_peak > kSafeModeTarget ? kSafeModeTarget / want_peak : 1.0;
        if (want_safe != 1.0) scale_stereo(want.l.data(), want.r.data(), n, want_safe);

        Pair got = in;
        const double peak =
            gain_add_peak(got.l.data(), got.r.data(), n, gain, with_dry ? dry.l.data() : nullptr,
                          with_dry ? dry.r.data() : nullptr);
        // The peak passed in must belong to these same buffers after the gain and the sum, as it
        // alone decides the Safe Mode gain.
        const double safe = safe_mode_at_peak(got.l.data(), got.r.data(), n, peak);
        const std::string at = std::to_string(n) + " gain " + std::to_string(gain) + (with_dry ? " dry" : "");
        EXPECT_EQ(peak, want_peak) << at;
        EXPECT_EQ(safe, want_safe) << at;
        EXPECT_TRUE(same_bits(got.l, want.l)) << at;
        EXPECT_TRUE(same_bits(got.r, want.r)) << at;
      }
    }
  }
}
