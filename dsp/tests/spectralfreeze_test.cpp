// The spectral freeze kernel: the streamed overlap-add against a reference that keeps whole-wire
// accumulators (every feature on, lanes swept, several lengths), the identity at no freeze, the dry
// fades of a short wire, the first frame carried by a full freeze, the transient gate, the feedback
// layer's shift, bound and hold, and the small pieces (band edges, LFO shapes, gate, shift).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vlm/core/math.h"
#include "vlm/core/phase_sin_cos.h"
#include "vlm/spectralfreeze/spectral_freeze.h"
#include "vlm/stage/fft.h"
#include "test_signals.h"

using namespace vlm::dsp;
using vlm::test::StereoPair;

namespace {

constexpr std::size_t N = kSfFrame;
constexpr std::size_t B = kSfBins;

// Lanes in the kernel's units, empty when not automated.
struct LaneSet {
  std::vector<float> band1, band2, band3, band4, lfo_rate, lfo_depth, drift, bleed, threshold, feedback, shift, mix;
};

struct Config {
  SpectralfreezeParams p;
  SfLfoShape shape = SfLfoShape::kSine;
  LaneSet lanes;
};

const float* lane_ptr(const std::vector<float>& v) { return v.empty() ? nullptr : v.data(); }

SpectralfreezeLanes lanes_of(const LaneSet& s) {
  SpectralfreezeLanes ln;
  ln.band1 = lane_ptr(s.band1);
  ln.band2 = lane_ptr(s.band2);
  ln.band3 = lane_ptr(s.band3);
  ln.band4 = lane_ptr(s.band4);
  ln.lfo_rate = lane_ptr(s.lfo_rate);
  ln.lfo_depth = lane_ptr(s.lfo_depth);
  ln.drift = lane_ptr(s.drift);
  ln.bleed = lane_ptr(s.bleed);
  ln.threshold = lane_ptr(s.threshold);
  ln.feedback = lane_ptr(s.feedback);
  ln.shift = lane_ptr(s.shift);
  ln.mix = lane_ptr(s.mix);
  return ln;
}

StereoPair render(StereoPair w, const Config& c) {
  EXPECT_EQ(spectral_freeze_process(w.l.data(), w.r.data(), w.l.size(), c.p, lanes_of(c.lanes), c.shape),
            SfStatus::kOk);
  return w;
}

// Settings that leave every frame as it came in: nothing held, the phases followed fully.
SpectralfreezeParams transparent(double sr = 44100.0) {
  SpectralfreezeParams p;
  p.sr = sr;
  p.band1 = p.band2 = p.band3 = p.band4 = 0.0;
  p.lfo_depth = 0.0;
  p.drift = 1.0;
  p.bleed = 0.0;
  p.threshold = 0.0;
  p.feedback = 0.0;
  p.mix = 1.0;
  return p;
}

SpectralfreezeParams all_frozen(double sr = 44100.0) {
  SpectralfreezeParams p = transparent(sr);
  p.band1 = p.band2 = p.band3 = p.band4 = 1.0;
  p.drift = 0.0;
  return p;
}

double lane_or_value(const std::vector<float>& lane, std::size_t i, double v) {
  return lane.empty() ? v : static_cast<double>(lane[std::min(i, lane.size() - 1)]);
}

// The layer as first written down, whole-wire (the synthesis phases' sine and cosine through the
// kernel's reduction, tested on its own below): accumulators of n + 2048 samples for the signal and
// the squared windows, every hop added in turn, then every output sample from them.
StereoPair reference(const StereoPair& in, const Config& c) {
  const SpectralfreezeParams& p = c.p;
  const LaneSet& ln = c.lanes;
  const std::size_t n = in.l.size();
  StereoPair out = in;
  if (n == 0) return out;
  Fft fft;
  EXPECT_TRUE(fft.init(N));
  std::vector<double> w(N);
  for (std::size_t j = 0; j < N; j++) w[j] = 0.5 * (1.0 - std::cos(kTwoPi * double(j) / double(N)));
  const double bin_hz = p.sr / double(N);
  const std::size_t e1 = std::max<std::size_t>(1, std::size_t(std::floor(80.0 / bin_hz)));
  const std::size_t e2 = std::max<std::size_t>(e1 + 1, std::size_t(std::floor(800.0 / bin_hz)));
  const std::size_t e3 = std::max<std::size_t>(e2 + 1, std::size_t(std::floor(4000.0 / bin_hz)));
  struct Ch {
    std::vector<double> frozen = std::vector<double>(B), synth = std::vector<double>(B),
                        last = std::vector<double>(B), layer = std::vector<double>(B), acc;
  } ch[2];
  const std::vector<float>* x[2] = {&in.l, &in.r};
  for (Ch& k : ch) k.acc.assign(n + N, 0.0);
  std::vector<double> wsum(n + N, 0.0);
  double psi = 0.0;
  const std::size_t hops = (n + kSfHop - 1) / kSfHop;
  for (std::size_t h = 0; h < hops; h++) {
    const std::size_t pos = h * kSfHop;
    const std::size_t mid = std::min(pos + 1024, n - 1);
    const double band[4] = {lane_or_value(ln.band1, mid, p.band1), lane_or_value(ln.band2, mid, p.band2),
                            lane_or_value(ln.band3, mid, p.band3), lane_or_value(ln.band4, mid, p.band4)};
    const double rate = lane_or_value(ln.lfo_rate, mid, p.lfo_rate);
    const double depth = lane_or_value(ln.lfo_depth, mid, p.lfo_depth);
    const double drift = lane_or_value(ln.drift, mid, p.drift);
    const double bleed = lane_or_value(ln.bleed, mid, p.bleed);
    const double theta = lane_or_value(ln.threshold, mid, p.threshold);
    const double fb = lane_or_value(ln.feedback, mid, p.feedback);
    const double shift = lane_or_value(ln.shift, mid, p.shift);
    double v;
    switch (c.shape) {
      case SfLfoShape::kTriangle: v = psi < kPi ? 2 * psi / kPi - 1 : 3 - 2 * psi / kPi; break;
      case SfLfoShape::kSquare: v = psi < kPi ? 1 : -1; break;
      case SfLfoShape::kSaw: v = psi / kPi - 1; break;
      default: v = std::sin(psi);
    }
    psi += kTwoPi * rate * 512 / p.sr;
    if (psi >= kTwoPi) psi -= kTwoPi;
    double amt[4];
    for (int b = 0; b < 4; b++) amt[b] = std::min(1.0, std::max(0.0, band[b] + v * depth));
    std::vector<double> re[2], im[2];
    double sq = 0;
    for (int k = 0; k < 2; k++) {
      re[k].assign(N, 0.0);
      im[k].assign(N, 0.0);
      for (std::size_t j = 0; j < N; j++) {
        const double s = pos + j < n ? double((*x[k])[pos + j]) : 0.0;
        sq += s * s;
        re[k][j] = s * w[j];
      }
    }
    const double rms = std::sqrt(sq / (2.0 * N));
    double gate = 0;
    if (theta > 0 && rms > 0.3 * theta) gate = std::min(1.0, (rms - 0.3 * theta) / (0.3 * theta));
    for (int k = 0; k < 2; k++) {
      Ch& s = ch[k];
      fft.forward(re[k].data(), im[k].data());
      std::vector<double> mag(B), ph(B), om(B);
      for (std::size_t b = 0; b < B; b++) {
        mag[b] = std::sqrt(re[k][b] * re[k][b] + im[k][b] * im[k][b]);
        ph[b] = std::atan2(im[k][b], re[k][b]);
      }
      if (h == 0) {
        s.frozen = mag;
        s.synth = ph;
        s.last = ph;
      }
      if (bleed > 0) {
        for (std::size_t b = 0; b < B; b++) s.frozen[b] += (mag[b] - s.frozen[b]) * bleed;
      }
      for (std::size_t b = 0; b < B; b++) {
        const double exp_adv = kTwoPi * double(b) * 512 / 2048;
        double d = ph[b] - s.last[b] - exp_adv;
        d -= kTwoPi * std::floor(d / kTwoPi + 0.5);
        s.synth[b] += exp_adv + d * drift;
        s.last[b] = ph[b];
        const double fz = amt[b < e1 ? 0 : b < e2 ? 1 : b < e3 ? 2 : 3];
        const double held = mag[b] * (1 - fz) + s.frozen[b] * fz;
        om[b] = (held + s.layer[b]) * (1 - gate) + mag[b] * gate;
        s.frozen[b] = mag[b] * (1 - fz) + s.frozen[b] * fz;
      }
      if (fb > 0) {
        const double r = std::pow(2.0, shift / 12.0);
        for (std::size_t t = 0; t < B; t++) {
          const double src = double(t) / r;
          const double lo = std::floor(src), fr = src - lo;
          const std::size_t j = std::size_t(lo);
          const double a = j < B ? om[j] : 0.0, bnext = j + 1 < B ? om[j + 1] : 0.0;
          s.layer[t] = (a * (1 - fr) + bnext * fr) * fb;
        }
      }
      for (std::size_t b = 0; b < B; b++) {
        const SinCos sc = phase_sin_cos(s.synth[b]);
        re[k][b] = om[b] * sc.c;
        im[k][b] = om[b] * sc.s;
      }
      for (std::size_t b = 1; b < 1024; b++) {
        re[k][N - b] = re[k][b];
        im[k][N - b] = -im[k][b];
      }
      fft.inverse(re[k].data(), im[k].data());
      for (std::size_t j = 0; j < N; j++) s.acc[pos + j] += re[k][j] / 2048 * w[j];
    }
    for (std::size_t j = 0; j < N; j++) wsum[pos + j] += w[j] * w[j];
  }
  std::vector<float>* y[2] = {&out.l, &out.r};
  for (std::size_t i = 0; i < n; i++) {
    const double norm = wsum[i] > 1e-8 ? std::min(1.0 / wsum[i], 4.0 / 3.0) : 0.0;
    const double fin = i < 4096 ? 0.5 * (1 - std::cos(kPi * double(i) / 4096)) : 1.0;
    const double fout = i + 4096 >= n ? 0.5 * (1 - std::cos(kPi * double(n - i) / 4096)) : 1.0;
    const double m = lane_or_value(ln.mix, i, p.mix) * std::min(fin, fout);
    for (int k = 0; k < 2; k++) {
      const double dry = (*x[k])[i];
      (*y[k])[i] = static_cast<float>(dry * (1 - m) + ch[k].acc[i] * norm * m);
    }
  }
  return out;
}

// A lane that swings between from and to over the wire (cycles times).
std::vector<float> sweep(std::size_t n, double from, double to, double cycles) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) {
    v[i] = static_cast<float>(from + (to - from) * (0.5 - 0.5 * std::cos(kTwoPi * cycles * double(i) / double(n))));
  }
  return v;
}

// Noise with loud bursts, so the gate opens and closes.
StereoPair bursts(std::size_t n, uint32_t seed) {
  StereoPair w(n);
  w.l = vlm::test::noise(n, seed, 0.05);
  w.r = vlm::test::noise(n, seed + 1, 0.05);
  for (std::size_t i = 0; i < n; i++) {
    if ((i / 3000) % 3 == 1) {
      w.l[i] = static_cast<float>(w.l[i] * 12.0 + 0.3 * std::sin(0.05 * double(i)));
      w.r[i] = static_cast<float>(w.r[i] * 12.0 + 0.3 * std::sin(0.031 * double(i)));
    }
  }
  return w;
}

double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b, std::size_t from = 0) {
  double m = 0.0;
  for (std::size_t i = from; i < std::min(a.size(), b.size()); i++) m = std::max(m, std::fabs(double(a[i]) - b[i]));
  return m;
}

double energy(const std::vector<float>& a, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < to; i++) e += double(a[i]) * a[i];
  return e;
}

// Power between lo and hi Hz of 8192 Hann-windowed samples from `from`.
double band_power(const std::vector<float>& a, std::size_t from, double sr, double lo, double hi) {
  constexpr std::size_t kLen = 8192;
  Fft fft;
  EXPECT_TRUE(fft.init(kLen));
  std::vector<double> re(kLen), im(kLen, 0.0);
  for (std::size_t i = 0; i < kLen; i++) re[i] = a[from + i] * 0.5 * (1.0 - std::cos(kTwoPi * double(i) / kLen));
  fft.forward(re.data(), im.data());
  double p = 0.0;
  for (std::size_t k = 0; k <= kLen / 2; k++) {
    const double hz = double(k) * sr / kLen;
    if (hz >= lo && hz <= hi) p += re[k] * re[k] + im[k] * im[k];
  }
  return p;
}

}  // namespace

// The ring finishes each sample once no later frame covers it: with every feature on (all four LFO
// shapes, bleed, the gate, feedback, a mix below 1) and with every lane sweeping, at lengths from
// one sample to several frames, it gives what the whole-wire accumulators give.
TEST(SpectralFreeze, StreamedOverlapAddMatchesTheWholeWireReference) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{300}, std::size_t{512}, std::size_t{2048}, std::size_t{2049},
                              std::size_t{5000}, std::size_t{9000}, std::size_t{20000}}) {
    for (const int shape : {0, 1, 2, 3}) {
      for (const bool automated : {false, true}) {
        Config c;
        c.p.sr = 44100;
        c.p.band1 = 0.3;
        c.p.band2 = 0.9;
        c.p.band3 = 0.5;
        c.p.band4 = 0.7;
        c.p.lfo_rate = 3.0;
        c.p.lfo_depth = 0.5;
        c.p.drift = 0.3;
        c.p.bleed = 0.04;
        c.p.threshold = 0.3;
        c.p.feedback = 0.6;
        c.p.shift = 5;
        c.p.mix = 0.8;
        c.shape = static_cast<SfLfoShape>(shape);
        if (automated) {
          LaneSet& l = c.lanes;
          l.band1 = sweep(n, 0, 1, 2);
          l.band2 = sweep(n, 1, 0, 3);
          l.band3 = sweep(n, 0.2, 0.9, 1);
          l.band4 = sweep(n, 0, 1, 5);
          l.lfo_rate = sweep(n, 0.01, 10, 2);
          l.lfo_depth = sweep(n, 0, 1, 3);
          l.drift = sweep(n, 0, 1, 4);
          l.bleed = sweep(n, 0, 0.08, 2);
          l.threshold = sweep(n, 0, 1, 3);
          l.feedback = sweep(n, 0, 0.85, 2);
          l.shift = sweep(n, -12, 12, 1);
          l.mix = sweep(n, 0, 1, 3);
        }
        const StereoPair in = bursts(n, 7);
        const StereoPair got = render(in, c), want = reference(in, c);
        ASSERT_EQ(max_abs_diff(got.l, want.l), 0.0) << n << " shape " << shape << " lanes " << automated;
        ASSERT_EQ(max_abs_diff(got.r, want.r), 0.0) << n << " shape " << shape << " lanes " << automated;
      }
    }
  }
}

// Nothing held, phases followed fully, no gate, feedback or LFO: each frame comes back as it went
// in, so past the first frame the output is the input, and the very first sample is dry.
TEST(SpectralFreeze, NoFreezeGivesTheInputBack) {
  for (const double sr : {44100.0, 48000.0}) {
    Config c;
    c.p = transparent(sr);
    StereoPair in(20000);
    in.l = vlm::test::noise(20000, 3);
    in.r = vlm::test::sine(20000, 997, sr, 0.7);
    const StereoPair out = render(in, c);
    EXPECT_EQ(out.l[0], in.l[0]);
    EXPECT_EQ(out.r[0], in.r[0]);
    EXPECT_LT(max_abs_diff(out.l, in.l, 2048), 1e-5) << sr;
    EXPECT_LT(max_abs_diff(out.r, in.r, 2048), 1e-5) << sr;
  }
}

// The two dry fades of a wire shorter than 8192 samples overlap; the smaller gain rules, so the mix
// never jumps (the fade-in's rule alone would jump from ~1 to 0.12 at 4096 on 5000 samples). Seen
// through the output: a silent first frame frozen in every band leaves no wet at all, so a constant
// input comes out as 1 - fade.
TEST(SpectralFreeze, OverlappingDryFadesNeverStep) {
  const std::size_t n = 5000;
  Config c;
  c.p = all_frozen();
  StereoPair in(n);
  for (std::size_t i = N; i < n; i++) in.l[i] = in.r[i] = 1.0f;
  const StereoPair out = render(in, c);
  const double max_step = kPi / (2.0 * kSfFade) + 1e-6;  // the raised cosine's steepest slope, in float
  for (std::size_t i = N; i < n; i++) {
    const double fade = std::min(0.5 * (1 - std::cos(kPi * double(i) / 4096)),
                                 0.5 * (1 - std::cos(kPi * double(n - i) / 4096)));
    ASSERT_NEAR(out.l[i], 1.0 - fade, 1e-6) << i;
    if (i > N) ASSERT_LE(std::fabs(double(out.l[i]) - out.l[i - 1]), max_step) << i;
  }
  EXPECT_NEAR(out.l[2500], 1.0 - 0.5 * (1 - std::cos(kPi * 2500 / 4096)), 1e-6);  // where the fades cross
}

// The fade alone over lengths around the overlap: zero at the start, never stepping, symmetric, and
// on a wire of 8192 or more exactly the two raised cosines with 1 between.
TEST(SpectralFreeze, DryFadeTable) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{100}, std::size_t{4096}, std::size_t{4097},
                              std::size_t{5000}, std::size_t{8191}, std::size_t{8192}, std::size_t{20000}}) {
    EXPECT_EQ(sf_dry_fade(0, n), 0.0) << n;
    for (std::size_t i = 0; i < n; i++) {
      const double g = sf_dry_fade(i, n);
      ASSERT_GE(g, 0.0);
      ASSERT_LE(g, 1.0);
      if (i > 0) ASSERT_LE(std::fabs(g - sf_dry_fade(i - 1, n)), kPi / (2.0 * kSfFade) + 1e-9) << n << " at " << i;
      if (i > 0) ASSERT_DOUBLE_EQ(g, sf_dry_fade(n - i, n)) << n << " at " << i;
      if (n >= 2 * kSfFade) {
        const double want = i < kSfFade ? 0.5 * (1 - std::cos(kPi * double(i) / 4096))
                            : i >= n - kSfFade ? 0.5 * (1 - std::cos(kPi * double(n - i) / 4096)) : 1.0;
        ASSERT_EQ(g, want) << n << " at " << i;
      }
    }
  }
}

// Every band at 100 %: the first frame's spectrum is held for the whole wire. The first frame is a
// 1 kHz tone and the rest a 5 kHz tone; past the fade the output carries 1 kHz and hardly any 5 kHz.
TEST(SpectralFreeze, FullFreezeCarriesTheFirstFrame) {
  const double sr = 44100;
  const std::size_t n = 30000;
  StereoPair in(n);
  const auto low = vlm::test::sine(n, 1000, sr, 0.5), high = vlm::test::sine(n, 5000, sr, 0.5);
  for (std::size_t i = 0; i < n; i++) in.l[i] = in.r[i] = i < N ? low[i] : high[i];
  Config c;
  c.p = all_frozen(sr);
  const StereoPair out = render(in, c);
  const double low_band = band_power(out.l, 8192, sr, 900, 1100), high_band = band_power(out.l, 8192, sr, 4900, 5100);
  EXPECT_GT(low_band, 1e4 * high_band) << low_band << " " << high_band;
  EXPECT_GT(low_band, 0.1 * band_power(in.l, 8192, sr, 4900, 5100));
}

// Gate at 50 %: frames below RMS 0.15 stay frozen (here on a silent first frame: no output), frames
// from RMS 0.3 pass the live spectrum whole. Without the gate the loud part stays frozen silent.
TEST(SpectralFreeze, TransientGateLetsLoudFramesThrough) {
  const double sr = 44100;
  const std::size_t n = 40000;
  StereoPair in(n);
  const auto s = vlm::test::sine(n, 440, sr, 0.6);  // RMS 0.42
  for (std::size_t i = 8192; i < n; i++) in.l[i] = in.r[i] = s[i];
  Config c;
  c.p = all_frozen(sr);
  c.p.drift = 1.0;
  const StereoPair frozen = render(in, c);
  EXPECT_EQ(energy(frozen.l, 12000, 30000), 0.0);
  c.p.threshold = 0.5;
  const StereoPair gated = render(in, c);
  // (The last frames reach past the end, so their RMS falls and the gate closes again.)
  std::vector<float> live(gated.l.begin() + 12000, gated.l.end() - N), dry(in.l.begin() + 12000, in.l.end() - N);
  EXPECT_LT(max_abs_diff(live, dry), 1e-5);
  EXPECT_EQ(energy(gated.l, N, 8192 - N), 0.0);
}

TEST(SpectralFreeze, GateTable) {
  struct Case {
    double rms, theta, want;
  };
  for (const Case& k : {Case{0.5, 0.0, 0.0}, Case{0.15, 0.5, 0.0}, Case{0.1, 0.5, 0.0}, Case{0.2, 0.5, 1.0 / 3.0},
                        Case{0.3, 0.5, 1.0}, Case{0.9, 0.5, 1.0}, Case{0.03, 0.1, 0.0}, Case{0.045, 0.1, 0.5},
                        Case{0.0, 1.0, 0.0}}) {
    EXPECT_NEAR(sf_gate(k.rms, k.theta), k.want, 1e-12) << k.rms << " " << k.theta;
  }
}

// The layer's shift: bin k reads k / ratio linearly; what lands past bin 1024 is lost.
TEST(SpectralFreeze, FeedbackShiftTable) {
  struct Case {
    double ratio;
    std::size_t spike;
    std::vector<std::pair<std::size_t, double>> want;  // bins that are not zero
  };
  const std::vector<Case> cases = {
      {2.0, 100, {{199, 0.5}, {200, 1.0}, {201, 0.5}}},
      {2.0, 600, {}},                                   // an octave up lands above bin 1024
      {2.0, 512, {{1023, 0.5}, {1024, 1.0}}},
      {0.5, 100, {{50, 1.0}}},                          // an octave down keeps every other bin
      {1.0, 1024, {{1024, 1.0}}},
      {std::pow(2.0, 5.0 / 12.0), 0, {{0, 1.0}, {1, 1.0 - std::pow(2.0, -5.0 / 12.0)}}},
  };
  for (const Case& k : cases) {
    std::vector<double> src(B, 0.0), dst(B, -1.0);
    src[k.spike] = 1.0;
    sf_shift_spectrum(src.data(), dst.data(), k.ratio, 0.85);
    std::vector<double> want(B, 0.0);
    for (const auto& [bin, v] : k.want) want[bin] = 0.85 * v;
    for (std::size_t b = 0; b < B; b++) ASSERT_NEAR(dst[b], want[b], 1e-12) << k.ratio << " " << k.spike << " bin " << b;
  }
}

// Feedback +12 st at 85 % on loud noise: every hop adds the last spectrum an octave up at 85 %,
// which stays bounded (the layer's peak is at most 0.85 of the last output's) and finite.
TEST(SpectralFreeze, OctaveFeedbackStaysBounded) {
  const std::size_t n = 44100 * 3;
  StereoPair in(n);
  in.l = vlm::test::noise(n, 11, 1.0);
  in.r = vlm::test::noise(n, 12, 1.0);
  for (const double band : {0.0, 1.0}) {
    Config c;
    c.p = transparent();
    c.p.band1 = c.p.band2 = c.p.band3 = c.p.band4 = band;
    c.p.feedback = 0.85;
    c.p.shift = 12;
    const StereoPair out = render(in, c);
    double first = 0.0, last = 0.0;
    for (std::size_t i = 0; i < n; i++) {
      ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
      (i < n / 2 ? first : last) = std::max(i < n / 2 ? first : last, std::fabs(double(out.l[i])));
    }
    EXPECT_LT(first, 50.0) << band;
    EXPECT_LT(last, 2.0 * first) << band;
  }
}

// After a burst, the silent rest of the wire sounds only through the feedback layer. A feedback lane
// that drops to exactly 0 keeps the last layer (a steady tail); one that stays at 50 % lets the
// layer die away; a static 0 never makes one (silence).
TEST(SpectralFreeze, FeedbackLayerHoldsWhenItsLaneDropsToZero) {
  const std::size_t n = 60000, burst_end = 20000;
  StereoPair in(n);
  const auto s = vlm::test::noise(n, 5, 0.5);
  for (std::size_t i = 0; i < burst_end; i++) in.l[i] = in.r[i] = s[i];
  Config c;
  c.p = transparent();
  c.p.shift = 0;
  const StereoPair none = render(in, c);
  EXPECT_EQ(energy(none.l, 30000, 50000), 0.0);

  c.lanes.feedback.assign(n, 0.5f);
  std::fill(c.lanes.feedback.begin() + 24000, c.lanes.feedback.end(), 0.0f);
  const StereoPair held = render(in, c);
  const double e1 = energy(held.l, 30000, 40000), e2 = energy(held.l, 40000, 50000);
  EXPECT_GT(e1, 1e-4);
  EXPECT_NEAR(e2 / e1, 1.0, 0.2);

  std::fill(c.lanes.feedback.begin(), c.lanes.feedback.end(), 0.5f);
  const StereoPair dying = render(in, c);
  EXPECT_LT(energy(dying.l, 30000, 50000), 1e-4 * e1);
}

TEST(SpectralFreeze, BandEdgesTable) {
  struct Case {
    double sr;
    std::size_t e1, e2, e3;
  };
  for (const Case& k : {Case{44100, 3, 37, 185}, Case{48000, 3, 34, 170}, Case{96000, 1, 17, 85},
                        Case{8000, 20, 204, 1024}, Case{1e6, 1, 2, 8}, Case{0, 3, 37, 185}}) {
    const SfBandEdges e = sf_band_edges(k.sr);
    EXPECT_EQ(e.e1, k.e1) << k.sr;
    EXPECT_EQ(e.e2, k.e2) << k.sr;
    EXPECT_EQ(e.e3, k.e3) << k.sr;
  }
}

TEST(SpectralFreeze, LfoShapeTable) {
  struct Case {
    SfLfoShape shape;
    double psi, want;
  };
  for (const Case& k : {Case{SfLfoShape::kSine, kPi / 2, 1.0}, Case{SfLfoShape::kSine, 3 * kPi / 2, -1.0},
                        Case{SfLfoShape::kTriangle, 0.0, -1.0}, Case{SfLfoShape::kTriangle, kPi / 2, 0.0},
                        Case{SfLfoShape::kTriangle, kPi, 1.0}, Case{SfLfoShape::kTriangle, 3 * kPi / 2, 0.0},
                        Case{SfLfoShape::kSquare, 0.1, 1.0}, Case{SfLfoShape::kSquare, kPi, -1.0},
                        Case{SfLfoShape::kSaw, 0.0, -1.0}, Case{SfLfoShape::kSaw, kPi, 0.0},
                        Case{SfLfoShape::kSaw, 1.5 * kPi, 0.5}}) {
    EXPECT_NEAR(sf_lfo_value(k.shape, k.psi), k.want, 1e-12) << int(k.shape) << " " << k.psi;
  }
}

// The LFO moves every band: a full freeze swung down to nothing by a square LFO at full depth
// tracks the live input in its negative half cycles.
TEST(SpectralFreeze, LfoMovesTheBandAmounts) {
  const double sr = 44100;
  const std::size_t n = 88200;
  StereoPair in(n);
  in.l = in.r = vlm::test::noise(n, 9, 0.5);
  Config c;
  c.p = all_frozen(sr);
  c.p.drift = 1.0;
  const StereoPair still = render(in, c);
  c.p.lfo_depth = 1.0;
  c.p.lfo_rate = 0.5;  // one second at +1 (no change), the next at -1 (nothing held)
  c.shape = SfLfoShape::kSquare;
  const StereoPair moved = render(in, c);
  std::vector<float> a(moved.l.begin() + 10000, moved.l.begin() + 40000), b(still.l.begin() + 10000, still.l.begin() + 40000);
  EXPECT_EQ(max_abs_diff(a, b), 0.0);
  std::vector<float> live(moved.l.begin() + 50000, moved.l.begin() + 80000), dry(in.l.begin() + 50000, in.l.begin() + 80000);
  EXPECT_LT(max_abs_diff(live, dry), 1e-5);
}

// The reduced phase's sine and cosine against the library's over the range a long wire reaches and
// beyond, where the reduction hands over to the library.
TEST(SpectralFreeze, PhaseSinCosOfLargePhases) {
  for (const double x : {0.0, 1.0, -1.0, 3.14159, 1608.5, -77777.25, 4.5e6, 9.1e7, -3.3e8, 2.7e9, 2.6e10, 1e11, 1e15}) {
    for (const double d : {0.0, 0.123456789, -2.5}) {
      const SinCos sc = phase_sin_cos(x + d);
      ASSERT_NEAR(sc.s, std::sin(x + d), 1e-12) << x + d;
      ASSERT_NEAR(sc.c, std::cos(x + d), 1e-12) << x + d;
    }
  }
}
