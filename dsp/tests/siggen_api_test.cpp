// The signal generator through the interface the page calls (so also under the sanitizers): buffer
// lengths, every wave and envelope against a direct evaluation, values at known phases, the edge
// fades of square and noise, the envelope's ends and the noise streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vlm/siggen/test_signal.h"

extern "C" double vlm_siggen_length(int wave, double freq, double beats, double bpm, double rate);
extern "C" double vlm_siggen_edge_frames(int wave, double rate, std::uint32_t length);
extern "C" int vlm_siggen_fill(float* out, std::uint32_t length, int wave, int env, double freq, double rate,
                               std::uint32_t seed, int channel);

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSine = 0, kTriangle = 1, kSquare = 2, kSaw = 3, kNoise = 4;
constexpr int kFlat = 0, kDecay = 1, kSwell = 2, kBell = 3;

std::vector<float> fill(int wave, int env, double freq, double rate, std::size_t length, std::uint32_t seed = 1,
                        int channel = 0) {
  std::vector<float> v(length, 99.0f);
  EXPECT_EQ(vlm_siggen_fill(v.data(), static_cast<std::uint32_t>(length), wave, env, freq, rate, seed, channel), 1);
  return v;
}

// Sample i written straight from the definitions (not for noise).
double reference(int wave, int env, double freq, double rate, std::size_t length, std::size_t i) {
  const double start = wave == kTriangle ? kPi / 2 : wave == kSaw ? kPi : 0.0;
  double p = std::fmod(static_cast<double>(i) * 2 * kPi * freq / rate + start, 2 * kPi);
  if (p < 0) p += 2 * kPi;
  double v = 0;
  if (wave == kSine) v = std::sin(p);
  if (wave == kTriangle) v = p < kPi ? -1 + 2 * p / kPi : 3 - 2 * p / kPi;
  if (wave == kSquare) v = p < kPi ? 1 : -1;
  if (wave == kSaw) v = 1 - p / kPi;
  const double t = length > 1 ? static_cast<double>(i) / static_cast<double>(length - 1) : 0.0;
  const double e = env == kDecay ? std::exp(-4.5 * t) : env == kSwell ? std::exp(-4.5 * (1 - t))
                 : env == kBell  ? std::sin(kPi * t) : 1.0;
  double edge = 1;
  if (wave == kSquare) {
    const double n = std::fmin(std::floor(0.001 * rate + 0.5), std::floor(static_cast<double>(length) / 16));
    const double di = static_cast<double>(i), last = static_cast<double>(length - 1);
    if (di < n) edge = 0.5 - 0.5 * std::cos(kPi * di / n);
    else if (di >= static_cast<double>(length) - n) edge = 0.5 - 0.5 * std::cos(kPi * (last - di) / n);
  }
  return v * e * edge * 0.85;
}

TEST(SiggenLength, CycleCutAndNominalLengths) {
  struct Case { int wave; double freq, beats, bpm, rate, frames; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {kSine, 440, 4, 120, 48000, 96000},       // 880 whole cycles fit exactly
      {kSine, 1000.37, 4, 120, 48000, 96012},   // 2001 cycles of 47.98 frames
      {kTriangle, 1000.37, 4, 120, 48000, 96012},
      {kSaw, 1000.37, 4, 120, 48000, 96012},
      {kSquare, 1000.37, 4, 120, 48000, 96000},  // square and noise keep the nominal length
      {kNoise, 1000.37, 4, 120, 48000, 96000},
      {kSquare, 440, 128, 60, 96000, 12288000},  // 32 bars at 60 bpm, 96 kHz
      {kSine, 20, 0.01, 120, 48000, 2400},       // shorter than half a cycle: one whole cycle
      {kSquare, 440, 1, 300, 44100, 8820},
      {kSine, 440, 4, 0, 48000, 0},              // unusable settings make no buffer
      {kSine, nan, 4, 120, 48000, 0},
      {kSine, 0, 4, 120, 48000, 0},
      {kSquare, 440, 0, 120, 48000, 0},
      {kNoise, 440, 4, 120, -48000, 0},
      {kSquare, 440, 1e9, 60, 96000, 0},         // beyond the largest buffer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vlm_siggen_length(c.wave, c.freq, c.beats, c.bpm, c.rate), c.frames)
        << "wave " << c.wave << " f " << c.freq << " beats " << c.beats << " bpm " << c.bpm << " rate " << c.rate;
  }
}

TEST(SiggenFill, EveryWaveAndEnvelopeMatchesTheDefinition) {
  const double rate = 48000, freq = 1000.37;
  const std::size_t length = 4801;
  for (int wave : {kSine, kTriangle, kSquare, kSaw}) {
    for (int env : {kFlat, kDecay, kSwell, kBell}) {
      const std::vector<float> got = fill(wave, env, freq, rate, length);
      double worst = 0;
      for (std::size_t i = 0; i < length; ++i) {
        worst = std::fmax(worst, std::fabs(got[i] - reference(wave, env, freq, rate, length, i)));
      }
      EXPECT_LT(worst, 1e-6) << "wave " << wave << " env " << env;
    }
  }
}

TEST(SiggenFill, TheLongestBuffersStayOnTheDefinition) {
  // 32 bars at 60 bpm and 96 kHz: the recurrences between exact anchors must not drift.
  const double rate = 96000;
  const std::size_t length = 12288000;
  for (int env : {kDecay, kSwell, kBell}) {
    const std::vector<float> got = fill(kSine, env, 19999.99, rate, length);
    double worst = 0;
    for (std::size_t i = 0; i < length; i += 9973) {
      worst = std::fmax(worst, std::fabs(got[i] - reference(kSine, env, 19999.99, rate, length, i)));
    }
    for (std::size_t i = length - 2048; i < length; ++i) {
      worst = std::fmax(worst, std::fabs(got[i] - reference(kSine, env, 19999.99, rate, length, i)));
    }
    EXPECT_LT(worst, 1e-6) << "env " << env;
  }
}

TEST(SiggenFill, ValuesAtKnownPhases) {
  // Eight frames per cycle: frame k sits at phase start + k * pi / 4.
  const double rate = 48000, freq = 6000;
  struct Case { int wave; std::size_t frame; double value; };
  const Case cases[] = {
      {kSine, 0, 0}, {kSine, 2, 0.85}, {kSine, 6, -0.85},
      {kTriangle, 0, 0}, {kTriangle, 2, 0.85}, {kTriangle, 4, 0}, {kTriangle, 6, -0.85},
      {kSaw, 0, 0}, {kSaw, 2, -0.425}, {kSaw, 3, -0.6375}, {kSaw, 5, 0.6375}, {kSaw, 7, 0.2125},
      {kSquare, 402, 0.85}, {kSquare, 405, -0.85},
  };
  const std::vector<float> by_wave[] = {fill(kSine, kFlat, freq, rate, 800), fill(kTriangle, kFlat, freq, rate, 800),
                                        fill(kSquare, kFlat, freq, rate, 800), fill(kSaw, kFlat, freq, rate, 800)};
  for (const Case& c : cases) {
    EXPECT_NEAR(by_wave[c.wave][c.frame], c.value, 1e-6) << "wave " << c.wave << " frame " << c.frame;
  }
}

TEST(SiggenFill, SquareAndNoiseFadeOneMillisecondAtEachEnd) {
  struct Case { int wave; double rate; std::size_t length, fade; };
  const Case cases[] = {
      {kSquare, 48000, 96000, 48}, {kSquare, 96000, 96000, 96}, {kSquare, 44100, 8820, 44},
      {kNoise, 48000, 96000, 48},
      {kSquare, 48000, 160, 10},   // a very short buffer fades over a sixteenth of itself
      {kSquare, 48000, 15, 0},
      {kSine, 48000, 96000, 0},    // the cycle-cut waves need no fade
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vlm_siggen_edge_frames(c.wave, c.rate, static_cast<std::uint32_t>(c.length)), c.fade)
        << "wave " << c.wave << " length " << c.length;
  }
  // 100 Hz square at 48 kHz: the first 240 frames are high, the last 240 low.
  const std::vector<float> sq = fill(kSquare, kFlat, 100, 48000, 96000);
  EXPECT_EQ(sq[0], 0.0f);
  EXPECT_NEAR(sq[24], 0.425, 1e-6);            // half way up the raised cosine
  EXPECT_NEAR(sq[48], 0.85, 1e-6);             // the fade is over
  EXPECT_NEAR(sq[96000 - 1], 0.0, 1e-6);
  EXPECT_NEAR(sq[96000 - 25], -0.425, 1e-6);
  EXPECT_NEAR(sq[96000 - 49], -0.85, 1e-6);
  const std::vector<float> noise = fill(kNoise, kFlat, 440, 48000, 96000);
  EXPECT_EQ(noise[0], 0.0f);
  EXPECT_EQ(noise[96000 - 1], 0.0f);
}

TEST(SiggenFill, EnvelopeEnds) {
  // A one-frame buffer is evaluated at t = 0; the saw at eight frames per cycle ends at phase 3/4 pi.
  struct Case { int env; double first_of_one, last_of_saw; };
  const double e45 = std::exp(-4.5);
  const Case cases[] = {
      {kFlat, 0.85, 0.85 * 0.25}, {kDecay, 0.85, 0.85 * 0.25 * e45}, {kSwell, 0.85 * e45, 0.85 * 0.25}, {kBell, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(fill(kSquare, c.env, 440, 48000, 1)[0], c.first_of_one, 1e-7) << "env " << c.env;
    EXPECT_NEAR(fill(kSaw, c.env, 6000, 48000, 800)[799], c.last_of_saw, 1e-7) << "env " << c.env;
  }
  const std::vector<float> bell = fill(kTriangle, kBell, 6000, 48000, 801);
  EXPECT_NEAR(bell[402], 0.85, 1e-4);  // the peak of the bell at a peak of the wave
}

TEST(SiggenFill, NoiseDiffersBetweenChannelsAndSeedsAndRepeatsForOneSeed) {
  const std::size_t n = 48000;
  const std::vector<float> l = fill(kNoise, kFlat, 440, 48000, n, 7, 0);
  const std::vector<float> r = fill(kNoise, kFlat, 440, 48000, n, 7, 1);
  const std::vector<float> other = fill(kNoise, kFlat, 440, 48000, n, 8, 0);
  EXPECT_EQ(l, fill(kNoise, kFlat, 440, 48000, n, 7, 0));
  std::size_t same_lr = 0, same_seed = 0;
  double sum = 0, lo = 1, hi = -1, corr = 0;
  for (std::size_t i = 48; i < n - 48; ++i) {
    same_lr += l[i] == r[i];
    same_seed += l[i] == other[i];
    sum += l[i];
    lo = std::fmin(lo, l[i]);
    hi = std::fmax(hi, l[i]);
    corr += static_cast<double>(l[i]) * r[i];
  }
  EXPECT_EQ(same_lr, 0u);
  EXPECT_EQ(same_seed, 0u);
  EXPECT_GE(lo, -0.85);
  EXPECT_LT(hi, 0.85);
  EXPECT_LT(lo, -0.84);
  EXPECT_GT(hi, 0.84);
  EXPECT_NEAR(sum / n, 0.0, 0.02);
  EXPECT_NEAR(corr / n, 0.0, 0.02);  // the channels are not one stream shifted or scaled
}

TEST(SiggenFill, RefusesUnusableArgumentsWithoutWriting) {
  std::vector<float> v(16, 5.0f);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(vlm_siggen_fill(nullptr, 16, kSine, kFlat, 440, 48000, 1, 0), 0);
  EXPECT_EQ(vlm_siggen_fill(v.data(), 0, kSine, kFlat, 440, 48000, 1, 0), 0);
  EXPECT_EQ(vlm_siggen_fill(v.data(), 16, kSine, kFlat, nan, 48000, 1, 0), 0);
  EXPECT_EQ(vlm_siggen_fill(v.data(), 16, kSine, kFlat, 440, 0, 1, 0), 0);
  for (float x : v) EXPECT_EQ(x, 5.0f);
  // Unknown codes read as sine and flat.
  EXPECT_EQ(vlm_siggen_fill(v.data(), 16, 42, -3, 6000, 48000, 1, 0), 1);
  EXPECT_NEAR(v[2], 0.85, 1e-6);
}

}  // namespace
