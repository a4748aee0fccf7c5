// The shimmer layer's kernels: the streaming pitch shifter against a whole-buffer reference of the
// same algorithm, its pitch by a frequency scan, the reverb's automated path against its static
// one, the soft clip against std::tanh, and the layer's pass layout and bypass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/shimmer/pitch_shift.h"
#include "vlm/shimmer/shim_reverb.h"
#include "vlm/shimmer/shimmer.h"
#include "vlm/shimmer/soft_clip.h"
#include "test_signals.h"

using namespace vlm::dsp;

using vlm::test::noise;

namespace {

// The shifter as described, with the whole stretched signal and its window sum in buffers and the
// alignment measured in double.
std::vector<float> reference_shift(const std::vector<float>& src, const ShiftRatio& ratio, bool fast) {
  const long len = static_cast<long>(src.size());
  std::vector<float> dst(src.size(), 0.0f);
  if (len == 0) return dst;
  // Without a lane, a ratio within 0.001 of 1 returns the source itself. This comes before the
  // window loop, so even a source too short to stretch is copied.
  if (!ratio.lane && std::fabs(ratio.scalar - 1.0) < 0.001) return src;
  double s = ratio.scalar;
  // The stretch uses the largest ratio that can be read. The read-back steps at most s per output
  // sample, so len outputs need no more than len * s stretched samples.
  if (ratio.lane) s = std::max(s, static_cast<double>(*std::max_element(ratio.lane, ratio.lane + ratio.lane_n)));
  const long total = static_cast<long>(std::ceil(len * s)) + 2048;
  std::vector<float> out(total, 0.0f), wsum(total, 0.0f);
  const long tol = fast ? 64 : 128;
  long a_pos = 0, s_pos = 0;
  // A window is placed only while the position is below len - 1024. With 900 samples the limit is
  // -124, so nothing is placed and the result is silence; 1025 samples get exactly one window.
  while (a_pos < len - 1024) {
    // The source advances 256 samples per window and the output 256 * s: 512 for an octave up, 64
    // for two octaves down, 1024 for two octaves up.
    const long hs = std::max(1L, static_cast<long>(js_round(256 * s)));
    if (s_pos + 1024 > total) break;
    long best = clamp(a_pos, 0L, len - 1024);
    if (s_pos > 0) {
      const long lo = std::max(0L, a_pos - tol), hi = std::min(len - 1024, a_pos + tol);
      // The comparison covers what the previous windows already wrote, and never more than exists:
      // at a hop of 64 the second window compares 64 samples, not 960. At a hop of 1024 nothing
      // overlaps, so the search is skipped and the nominal position stands.
      const long l = std::min(1024 - hs, s_pos);
      if (l > 0 && lo <= hi) {
        // The start value lies below any real correlation, so the first offset is always taken,
        // even when every sum is negative. The strict comparison keeps the earliest offset on a
        // tie.
        double best_c = -1e300;
        for (long o = lo; o <= hi; o++) {
          double c = 0;
          for (long j = 0; j < l; j++) c += static_cast<double>(src[o + j]) * out[s_pos + j];
          if (c > best_c) {
            best_c = c;
            best = o;
          }
        }
      }
    }
    for (long j = 0; j < 1024 && best + j < len && s_pos + j < total; j++) {
      const double w = 0.5 * (1.0 - std::cos(kTwoPi * j / 1024.0));
      // The product is formed in double but each partial sum is rounded to float. The alignment
      // search reads these sums before they are divided by the window sum.
      out[s_pos + j] = static_cast<float>(out[s_pos + j] + src[best + j] * w);
      wsum[s_pos + j] = static_cast<float>(wsum[s_pos + j] + w);
    }
    a_pos += 256;
    s_pos += hs;
  }
  const long used = std::min(s_pos + 1024, total);
  for (long i = 0; i < used; i++) {
    // The Hann window starts at zero, so its first few samples have almost no weight and dividing
    // by them would blow up rounding noise. With no overlap (hop 1024) this happens at every
    // window joint.
    if (wsum[i] > 1e-4) out[i] /= wsum[i];
  }
  // Reading the stretched signal at the ratio's speed restores the length and moves the pitch.
  // Once p reaches the end of the used part, the rest of dst keeps its zeros.
  double p = 0;
  auto at = [&](long k) { return static_cast<double>(out[clamp(k, 0L, used - 1)]); };
  for (long i = 0; i < len && p < used - 1; i++) {
    const long k = static_cast<long>(std::floor(p));
    const double f = p - k;
    const double a = at(k - 1), b = at(k), c = at(k + 1), d = at(k + 2);
    // A Catmull-Rom cubic through four neighbours: f = 0 gives b exactly and f = 1 would give c,
    // so the curve is continuous from one sample interval to the next.
    dst[i] = static_cast<float>(0.5 * (2 * b + (-a + c) * f + (2 * a - 5 * b + 4 * c - d) * f * f +
                                       (-a + 3 * b - 3 * c + d) * f * f * f));
    // The lane is read from the offset on and holds its last value past its end, so an offset
    // beyond the whole lane gives one constant ratio.
    p += ratio.lane ? ratio.lane[std::min<std::size_t>(i + ratio.offset, ratio.lane_n - 1)] : ratio.scalar;
  }
  return dst;
}

// Runs over the length of a, so b must be at least as long. The subtraction is done in double so
// that it adds no float rounding of its own.
double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
  double m = 0;
  for (std::size_t i = 0; i < a.size(); i++) m = std::max(m, std::fabs(static_cast<double>(a[i]) - b[i]));
  return m;
}

// The static reverb as described, one channel at a time (channel 0 left, 1 right), in double with
// std::tanh; lines hold float as the kernel's do.
std::vector<float> reference_reverb(const std::vector<float>& src, int ch, double sr, double decay, double dens) {
  static const double kTimes[8] = {0.02971, 0.03701, 0.04113, 0.04439, 0.05281, 0.05611, 0.05861, 0.06199};
  const std::size_t n = src.size();
  std::vector<double> x(src.begin(), src.end());
  // Filters x in place. The slot is read before it is overwritten, so the delay equals the line
  // length, for example 14.97 ms at 44100 Hz is 660 samples. The line has at least one slot even
  // at a very low rate.
  auto allpass = [&](double ms, double g) {
    std::vector<float> line(std::max(1L, static_cast<long>(js_round(ms / 1000 * sr))), 0.0f);
    std::size_t pos = 0;
    for (double& v : x) {
      const double vd = line[pos];
      const float s = static_cast<float>(v + g * vd);
      line[pos] = s;
      v = vd - g * s;
      if (++pos == line.size()) pos = 0;
    }
  };
  allpass(14.97, 0.6);
  allpass(12.22, 0.6);
  // Density 0 gives 4 combs, 0.4 and 0.6 give 6, and 1 gives 8, which is the whole table. A
  // density above 1 could index past it.
  const int combs = 4 + static_cast<int>(js_round(dens * 4));
  std::vector<std::vector<float>> line(combs);
  std::vector<std::size_t> pos(combs, 0);
  std::vector<double> lp(combs, 0.0), g(combs);
  for (int c = 0; c < combs; c++) {
    // Each comb after the first is lengthened slightly, by a different amount per channel, which
    // decorrelates left and right. For c = 7 at 44100 Hz the left line has 2738 samples and the
    // right 2737.
    const double t = kTimes[c] * (1 + c * (ch == 0 ? 2.3e-4 : 1.7e-4));
    line[c].assign(std::max(2L, static_cast<long>(js_round(t * sr))), 0.0f);
    // One trip through the line takes t seconds, so decay / t trips multiply to 10^-3, which is
    // -60 dB after decay seconds. With t = 0.05 and decay 0.5 the gain is about 0.50.
    g[c] = std::pow(10.0, -3 * t / decay);
  }
  for (std::size_t i = 0; i < n; i++) {
    float acc = 0.0f;
    for (int c = 0; c < combs; c++) {
      const float out = line[c][pos[c]];
      lp[c] += 0.72 * (out - lp[c]);
      // The damped feedback goes through tanh before the input is added, so the recirculated part
      // stays within -1 and 1 however hot the input is. The sum below takes the undamped sample.
      line[c][pos[c]] = static_cast<float>(x[i] + std::tanh(lp[c] * g[c]));
      if (++pos[c] == line[c].size()) pos[c] = 0;
      acc += out;
    }
    // Dividing by the comb count keeps the level from growing as density adds combs.
    x[i] = static_cast<float>(acc * (1.0 / combs));
  }
  const double post_ms[4] = {12.61, 10.00, 7.73, 5.10};
  // Density 0 runs two of these allpasses, 0.6 three and 1 four, while their gain rises from 0.5
  // to 0.65.
  for (int s = 0; s < 2 + js_round(dens * 2); s++) allpass(post_ms[s], 0.5 + dens * 0.15);
  return std::vector<float>(x.begin(), x.end());
}

// The frequency between lo and hi Hz (1 Hz steps, then 0.05 Hz around the best) with the largest
// DFT magnitude over the Hann-windowed signal.
double strongest_hz(const std::vector<float>& x, std::size_t from, std::size_t count, double sr, double lo, double hi) {
  // The Hann window limits leakage from a tone that does not complete whole cycles in the range.
  // The caller must keep from + count within x.
  std::vector<double> xw(count);
  for (std::size_t i = 0; i < count; i++) xw[i] = x[from + i] * 0.5 * (1 - std::cos(kTwoPi * i / count));
  auto mag = [&](double hz) {
    // The oscillator turns by a fixed rotation per sample.
    const double cr = std::cos(kTwoPi * hz / sr), ci = std::sin(kTwoPi * hz / sr);
    double re = 0, im = 0, zr = 1, zi = 0;
    for (std::size_t i = 0; i < count; i++) {
      re += xw[i] * zr;
      im += xw[i] * zi;
      // The old zr is still needed for zi on the next line, so the new value waits in t.
      const double t = zr * cr - zi * ci;
      zi = zr * ci + zi * cr;
      zr = t;
    }
    // The squared magnitude is enough, since the results are only compared with each other.
    return re * re + im * im;
  };
  double best = lo, best_m = -1;
  for (double hz = lo; hz <= hi; hz += 1.0) {
    const double m = mag(hz);
    if (m > best_m) best_m = m, best = hz;
  }
  // The centre is copied because best can change during the fine scan, which would shift the
  // loop's own end.
  const double c = best;
  for (double hz = c - 1; hz <= c + 1; hz += 0.05) {
    const double m = mag(hz);
    if (m > best_m) best_m = m, best = hz;
  }
  return best;
}

ShimmerParams params_at(double sr) {
  ShimmerParams p;
  p.sr = sr;
  return p;
}

}  // namespace

TEST(ShimmerShift, StreamingStretchEqualsTheWholeBufferOne) {
  struct Case {
    std::size_t len;
    double semitones;
    bool fast;
  };
  // The lengths and ratios reach the edges of the algorithm: 1025 samples place a single window,
  // +24 semitones leaves no overlap to align, and -24 overlaps most heavily. The fast flag halves
  // the search range from 128 to 64 samples.
  const Case cases[] = {{1025, 12, false}, {3000, 12, true}, {20000, 12, false}, {20000, 24, false},
                        {20000, -24, true}, {20000, 7, false}, {20000, -5, true}, {50000, 3, false}};
  for (const Case& c : cases) {
    const auto src = noise(c.len, static_cast<uint32_t>(c.len + 17));
    ShiftRatio r;
    r.scalar = std::pow(2.0, c.semitones / 12.0);
    // Prefilled with ones, so a sample the shifter fails to write shows up as an error where the
    // reference is zero.
    std::vector<float> got(c.len, 1.0f);
    ASSERT_TRUE(shift_pitch(src.data(), c.len, r, c.fast, got.data()));
    EXPECT_LT(max_abs_diff(got, reference_shift(src, r, c.fast)), 2e-5) << c.len << " " << c.semitones;
  }
}

TEST(ShimmerShift, GlideLaneReadAtItsOffsetEqualsTheReference) {
  const std::size_t n = 30000;
  const auto src = noise(n, 5);
  std::vector<float> lane(n);
  for (std::size_t i = 0; i < n; i++) lane[i] = static_cast<float>(std::pow(2.0, (-12.0 + 24.0 * i / n) / 12.0));
  // Offset 0 stays inside the lane, 9000 runs past its end from sample 21000 on, and n + 5 starts
  // beyond it, so that every read is the held last value.
  for (std::size_t offset : {std::size_t{0}, std::size_t{9000}, n + 5}) {
    ShiftRatio r;
    r.scalar = lane[0];
    r.lane = lane.data();
    r.lane_n = n;
    r.offset = offset;
    std::vector<float> got(n);
    ASSERT_TRUE(shift_pitch(src.data(), n, r, true, got.data()));
    EXPECT_LT(max_abs_diff(got, reference_shift(src, r, true)), 2e-5) << offset;
  }
}

// 900 samples are fewer than one 1024-sample window. The prefilled 7 proves that the silence is
// written and not merely left in place.
TEST(ShimmerShift, UnisonCopiesAndShortSourcesAreSilent) {
  const auto src = noise(900, 3);
  std::vector<float> out(900, 7.0f);
  ShiftRatio unison;
  ASSERT_TRUE(shift_pitch(src.data(), src.size(), unison, false, out.data()));
  EXPECT_EQ(out, src);
  ShiftRatio octave;
  octave.scalar = 2.0;
  ASSERT_TRUE(shift_pitch(src.data(), src.size(), octave, false, out.data()));
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0.0f);
  // A unison lane is not a copy: the stretch still needs a window.
  std::vector<float> lane(900, 1.0f);
  ShiftRatio flat;
  flat.lane = lane.data();
  flat.lane_n = lane.size();
  ASSERT_TRUE(shift_pitch(src.data(), src.size(), flat, false, out.data()));
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

TEST(ShimmerShift, OctaveUpMovesA440SineTo880AndKeepsTheLength) {
  const double sr = 44100;
  const std::size_t n = 3 * 44100;
  const auto src = vlm::test::sine(n, 440, sr, 0.8);
  std::vector<float> out(n);
  ShiftRatio r;
  r.scalar = 2.0;
  ASSERT_TRUE(shift_pitch(src.data(), n, r, false, out.data()));
  // The analysis takes the second second, away from the start and end. Its range includes 440 Hz,
  // so an unshifted sine would be found there and fail.
  EXPECT_NEAR(strongest_hz(out, 44100, 44100, sr, 100, 2000), 880.0, 2.0);
  // The read-back covers the whole length: the last second still carries the signal.
  double energy = 0;
  // The last 4096 samples are left out because windows stop being placed near the end of the
  // source. A full 0.8 sine has a mean square of 0.32, so 0.1 leaves room for some loss.
  for (std::size_t i = n - 44100; i < n - 4096; i++) energy += out[i] * out[i];
  EXPECT_GT(energy / (44100 - 4096), 0.1);
}

// Densities 0, 0.5 and 1 give 4, 6 and 8 combs without rounding and are exact in float, so the
// constant lane carries the same value as the static argument.
TEST(ShimmerReverb, AutomatedPathEqualsTheStaticOneAtWholeCombCounts) {
  const std::size_t n = 20000;
  for (double dens : {0.0, 0.5, 1.0}) {
    auto al = noise(n, 9), ar = noise(n, 10), bl = al, br = ar;
    ASSERT_TRUE(shim_reverb(al.data(), ar.data(), n, 44100, 2.0, dens));
    const std::vector<float> lane(n, static_cast<float>(dens));
    ShimReverbVar v;
    v.density = lane.data();
    v.lane_n = n;
    v.decay_static = 2.0;
    ASSERT_TRUE(shim_reverb_var(bl.data(), br.data(), n, 44100, v));
    EXPECT_LT(max_abs_diff(al, bl), 1e-6) << dens;
    EXPECT_LT(max_abs_diff(ar, br), 1e-6) << dens;
  }
}

// The comb bank runs in float; against the reference in double it stays within float rounding, on
// quiet input and on input hot enough to drive the soft clip into saturation.
TEST(ShimmerReverb, StaticPathEqualsTheDoubleReference) {
  const std::size_t n = 44100 * 2;
  struct Case {
    double decay, dens, level;
  };
  for (const Case c : {Case{0.5, 0.0, 0.5}, Case{6.0, 0.6, 0.5}, Case{15.0, 1.0, 0.5}, Case{15.0, 0.4, 8.0}}) {
    auto l = noise(n, 21), r = noise(n, 22);
    for (float& v : l) v = static_cast<float>(v * c.level);
    for (float& v : r) v = static_cast<float>(v * c.level);
    // The references must be computed first, because shim_reverb overwrites l and r in place.
    const auto want_l = reference_reverb(l, 0, 44100, c.decay, c.dens);
    const auto want_r = reference_reverb(r, 1, 44100, c.decay, c.dens);
    ASSERT_TRUE(shim_reverb(l.data(), r.data(), n, 44100, c.decay, c.dens));
    double peak = 0;
    for (float v : want_l) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    // About 2.6e-7 of the peak is seen: a few float ulps.
    EXPECT_LT(max_abs_diff(l, want_l), 1e-6 * peak) << c.decay << " " << c.dens << " " << c.level;
    EXPECT_LT(max_abs_diff(r, want_r), 1e-6 * peak) << c.decay << " " << c.dens << " " << c.level;
  }
}

TEST(ShimmerReverb, ImpulseTailIsFiniteDecaysAndDiffersBetweenChannels) {
  const std::size_t n = 44100 * 3;
  std::vector<float> l(n, 0.0f), r(n, 0.0f);
  l[0] = r[0] = 1.0f;
  ASSERT_TRUE(shim_reverb(l.data(), r.data(), n, 44100, 0.5, 0.6));
  double early = 0, late = 0;
  for (std::size_t i = 0; i < 22050; i++) early += l[i] * l[i];
  // The late window starts 2.5 s in, five decay times after the early one, so the limit below
  // leaves a wide margin.
  for (std::size_t i = n - 22050; i < n; i++) late += l[i] * l[i];
  EXPECT_GT(early, 1e-3);
  EXPECT_LT(late, early * 1e-6);  // 0.5 s decay: -60 dB every half second
  EXPECT_GT(max_abs_diff(l, r), 1e-4);
  // The first comb output cannot arrive before the shortest comb delay (29.71 ms).
  std::vector<float> a(n, 0.0f), b(n, 0.0f), c(n, 0.0f), d(n, 0.0f);
  a[0] = b[0] = 1.0f;
  c[0] = d[0] = 1.0f;
  ASSERT_TRUE(shim_reverb(a.data(), b.data(), n, 44100, 0.5, 0.6));
  c[5000] = 1.0f;  // a later impulse leaves everything before it alone
  ASSERT_TRUE(shim_reverb(c.data(), d.data(), n, 44100, 0.5, 0.6));
  // Exact equality holds because both runs do the same arithmetic on the same history; any
  // look-ahead past sample 5000 would break it.
  for (std::size_t i = 0; i < 5000; i++) ASSERT_EQ(a[i], c[i]) << i;
}

// Every 61st float up to 12 and its negative, and each lane of a vector on its own.
TEST(ShimmerSoftClip, MatchesStdTanhToFloatPrecision) {
  double worst = 0;
  // Positive floats sort like their bit patterns, so stepping the integer gives each power of two
  // the same number of test points. Starting above zero also keeps the relative error's divisor
  // nonzero.
  for (uint32_t u = 0x00800000u; u <= 0x41400000u; u += 61) {  // the smallest normal float .. 12
    float x;
    std::memcpy(&x, &u, sizeof(x));
    for (const float v : {x, -x}) {
      const double want = std::tanh(static_cast<double>(v));
      worst = std::max(worst, std::fabs(soft_clip_tanh(v) - want) / std::fabs(want));
    }
  }
  EXPECT_LT(worst, 3.7e-7);
  // The lanes mix ordinary, zero and saturating values, so one lane disturbing another would show.
  // The vector form must match the scalar one exactly, not just closely.
  const Float4 y = soft_clip_tanh(Float4{-0.5f, 0.0f, 2.0f, 1e30f});
  EXPECT_EQ(y[0], soft_clip_tanh(-0.5f));
  EXPECT_EQ(y[1], 0.0f);
  EXPECT_EQ(y[2], soft_clip_tanh(2.0f));
  EXPECT_NEAR(y[3], 1.0f, 1e-7);
  EXPECT_NEAR(soft_clip_tanh(-INFINITY), -1.0f, 1e-7);
  // NaN has to come through; a clamp that turned it into a finite number would hide the fault
  // upstream.
  EXPECT_TRUE(std::isnan(soft_clip_tanh(NAN)));
}

TEST(ShimmerPlan, PassGainsEntriesAndBloom) {
  ShimmerParams p = params_at(44100);  // decay 6 s, feedback 30 %, tilt 50 %
  const ShimmerPlan plan = shimmer_plan(p, ShimmerLanes{}, 44100 * 10);
  EXPECT_EQ(plan.bloom, 66150);
  ASSERT_EQ(plan.passes, 4);
  // Each gain is feedback times tilt to the power k. A fifth pass would still fit at 330750 of
  // 441000 samples with gain 0.01875, above the 0.01 floor, so this case also pins the limit of
  // four passes.
  const double gains[4] = {0.30, 0.15, 0.075, 0.0375};
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(plan.pass[k].gain, gains[k], 1e-12) << k;
    EXPECT_EQ(plan.pass[k].offset, 66150L * (k + 1)) << k;
  }
  p.decay = 0.5;
  EXPECT_EQ(shimmer_plan(p, ShimmerLanes{}, 44100 * 10).bloom, 11025);
  EXPECT_EQ(shimmer_plan(p, ShimmerLanes{}, 11025).passes, 0);  // shorter than one bloom
  // A pass counts only if its entry lies inside the signal: entry 11025 is past the end of 11025
  // samples but is the last sample of 11026.
  EXPECT_EQ(shimmer_plan(p, ShimmerLanes{}, 11026).passes, 1);
  p.decay = 100;  // the bloom is held to 1.5 s
  EXPECT_EQ(shimmer_plan(p, ShimmerLanes{}, 1).bloom, 66150);
  p = params_at(44100);
  p.feedback = 0.0;
  EXPECT_EQ(shimmer_plan(p, ShimmerLanes{}, 44100 * 10).passes, 0);
  // Tilt 10 %: 0.3, 0.03, then 0.003 falls below 0.01 and ends the passes.
  p.feedback = 0.3;
  p.tilt = 0.1;
  EXPECT_EQ(shimmer_plan(p, ShimmerLanes{}, 44100 * 10).passes, 2);
  // With a tilt lane every pass that fits runs; a feedback lane sets the peak.
  std::vector<float> tilt(44100 * 10, 0.1f), fb(44100 * 10, 0.0f);
  ShimmerLanes lanes;
  lanes.tilt = tilt.data();
  EXPECT_EQ(shimmer_plan(p, lanes, tilt.size()).passes, 4);
  lanes.feedback = fb.data();
  // The all-zero lane replaces the scalar feedback of 0.3, so no pass runs.
  EXPECT_EQ(shimmer_plan(p, lanes, fb.size()).passes, 0);
  // One nonzero sample at the very end must be found, so the whole lane has to be scanned. 0.5 is
  // exact in float, which allows the exact comparison.
  fb.back() = 0.5f;
  EXPECT_EQ(shimmer_plan(p, lanes, fb.size()).peak_feedback, 0.5);
  p.mix = 0.0;
  EXPECT_TRUE(shimmer_plan(p, ShimmerLanes{}, 10).skip);
  std::vector<float> mix(10, 0.0f);
  lanes = ShimmerLanes{};
  lanes.mix = mix.data();
  // The scalar mix is still 0, yet the presence of a mix lane alone prevents the skip, even though
  // its values are zero too.
  EXPECT_FALSE(shimmer_plan(p, lanes, 10).skip);
}

TEST(ShimmerLayer, MixZeroWithoutALaneLeavesTheWireBitExact) {
  auto l = noise(5000, 1), r = noise(5000, 2);
  const auto l0 = l, r0 = r;
  ShimmerParams p = params_at(44100);
  p.mix = 0.0;
  ASSERT_EQ(shimmer_process(l.data(), r.data(), l.size(), p, ShimmerLanes{}), ShimmerStatus::kOk);
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);
}

// The feedback passes add nothing before the first entry and their layers from there on.
TEST(ShimmerLayer, FeedbackPassesEnterOneBloomApart) {
  const double sr = 8000;
  const std::size_t n = 8000 * 5;
  std::vector<float> src(n, 0.0f);
  for (std::size_t i = 0; i < 2000; i++) src[i] = static_cast<float>(0.8 * std::sin(kTwoPi * 300 * i / sr));
  ShimmerParams p = params_at(sr);
  // With tilt 1 the passes keep the full gain of 0.8 and enter at 8000, 16000, 24000 and 32000,
  // all inside the 40000 samples.
  p.decay = 2.0;  // bloom 1 s
  p.mix = 1.0;
  p.feedback = 0.8;
  p.tilt = 1.0;
  auto l = src, r = src;
  ASSERT_EQ(shimmer_process(l.data(), r.data(), n, p, ShimmerLanes{}), ShimmerStatus::kOk);
  p.feedback = 0.0;
  auto l0 = src, r0 = src;
  ASSERT_EQ(shimmer_process(l0.data(), r0.data(), n, p, ShimmerLanes{}), ShimmerStatus::kOk);
  // The run without feedback is the baseline, so the difference isolates the passes. Before the
  // first entry the two must agree bit for bit.
  for (std::size_t i = 0; i < 8000; i++) ASSERT_EQ(l[i], l0[i]) << i;
  for (int pass = 0; pass < 4; pass++) {
    const std::size_t at = 8000 * (pass + 1);
    double added = 0;
    for (std::size_t i = at; i < std::min(n, at + 4000); i++) added += std::fabs(l[i] - l0[i]);
    EXPECT_GT(added, 1e-3) << pass;
  }
  for (float x : l) ASSERT_TRUE(std::isfinite(x));
}

TEST(ShimmerLayer, UnisonWithoutFeedbackIsTheReverbOfTheWireMixed) {
  const std::size_t n = 6000;
  auto l = noise(n, 4), r = noise(n, 5);
  ShimmerParams p = params_at(44100);
  p.ratio = 1.0;
  p.feedback = 0.0;
  p.mix = 0.25;
  auto wl = l, wr = r;
  ASSERT_TRUE(shim_reverb(wl.data(), wr.data(), n, 44100, p.decay, p.density));
  const auto dry = l;
  ASSERT_EQ(shimmer_process(l.data(), r.data(), n, p, ShimmerLanes{}), ShimmerStatus::kOk);
  double x1 = 0, y1 = 0, worst = 0;
  for (std::size_t i = 0; i < n; i++) {
    // Ratio 1 makes the shift a copy, so the wet path is the reverb followed by this DC blocker,
    // rebuilt here in double. The wet share is 0.25 and the dry 0.75, taken from the copy made
    // before processing.
    const double y = wl[i] - x1 + 0.9999 * y1;
    x1 = wl[i];
    y1 = y;
    worst = std::max(worst, std::fabs(l[i] - (y * 0.25 + dry[i] * 0.75)));
  }
  EXPECT_LT(worst, 1e-6);
}
