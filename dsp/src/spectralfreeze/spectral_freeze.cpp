/*
 * Holds the magnitude spectrum of stereo audio while its phases keep running, giving a sustained,
 * frozen sound. Each hop analyses one windowed frame per channel, blends live and held magnitudes
 * by band, resynthesises with accumulated phases and adds the result into a ring. The samples that
 * no later frame reaches are then normalised, mixed with the dry signal and written back over the
 * input. Hops must run in order, since held spectra, phases, the LFO and the ring all carry over.
 */
#include "vlm/spectralfreeze/spectral_freeze.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/buffer.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/core/phase_sin_cos.h"
#include "vlm/stage/fft.h"

namespace vlm::dsp {

namespace {

constexpr std::size_t kRing = kSfFrame;           // overlap-add ring: one frame, indexed i mod kRing
constexpr double kMinWindowSum = 1e-8;            // below this a sample has no wet signal
constexpr double kGateKnee = 0.3;                 // the gate opens at 0.3 threshold, full at 0.6

// A value the page sent, or the fallback when it is not a finite number, within lo..hi.
double ranged(double v, double fallback, double lo, double hi) { return clamp(finite_or(v, fallback), lo, hi); }

// The settings of one hop, read at its frame centre.
struct HopSettings {
  double band[4] = {};
  double rate = 0.2;
  double depth = 0.0;
  double drift = 0.5;
  double bleed = 0.0;
  double threshold = 0.0;
  double feedback = 0.0;
  double shift = 2.0;
};

// What one channel carries from hop to hop.
struct Channel {
  // Carried between hops: the held magnitudes, the running output phases, the previous input
  // phases and the shifted feedback magnitudes.
  Buf<double> frozen, synth, last, layer;  // kSfBins each
  Buf<double> re, im;                      // kSfFrame each: the frame's spectrum
  Buf<double> mag, phase, out;             // kSfBins each, this hop's
  Buf<double> acc;                         // kRing: overlap-add of the synthesised frames

  bool alloc() {
    return frozen.alloc(kSfBins) && synth.alloc(kSfBins) && last.alloc(kSfBins) && layer.alloc(kSfBins) &&
           re.alloc(kSfFrame) && im.alloc(kSfFrame) && mag.alloc(kSfBins) && phase.alloc(kSfBins) &&
           out.alloc(kSfBins) && acc.alloc(kRing);
  }
};

// init must succeed before run, and run is meant for one pass over the block because it overwrites
// its input. The lanes are kept by reference and must outlive the object.
class Freezer {
 public:
  Freezer(float* l, float* r, std::size_t n, const SpectralfreezeParams& p, const SpectralfreezeLanes& lanes,
          SfLfoShape shape)
      : wire_{l, r}, n_(n), lanes_(lanes), shape_(shape) {
    // A default-constructed set of parameters supplies the fallbacks for values that are not
    // finite.
    const SpectralfreezeParams d;
    sr_ = std::isfinite(p.sr) && p.sr > 0.0 ? p.sr : 44100.0;
    fixed_.band[0] = ranged(p.band1, d.band1, 0.0, 1.0);
    fixed_.band[1] = ranged(p.band2, d.band2, 0.0, 1.0);
    fixed_.band[2] = ranged(p.band3, d.band3, 0.0, 1.0);
    fixed_.band[3] = ranged(p.band4, d.band4, 0.0, 1.0);
    fixed_.rate = ranged(p.lfo_rate, d.lfo_rate, 0.01, 10.0);
    fixed_.depth = ranged(p.lfo_depth, d.lfo_depth, 0.0, 1.0);
    fixed_.drift = ranged(p.drift, d.drift, 0.0, 1.0);
    fixed_.bleed = ranged(p.bleed, d.bleed, 0.0, 0.08);
    fixed_.threshold = ranged(p.threshold, d.threshold, 0.0, 1.0);
    // The layer returns on the next hop, so the limit keeps the share fed back below 1.
    fixed_.feedback = ranged(p.feedback, d.feedback, 0.0, 0.85);
    fixed_.shift = ranged(p.shift, d.shift, -12.0, 12.0);
    mix_ = ranged(p.mix, d.mix, 0.0, 1.0);
  }

  bool init() {
    if (!fft_.init(kSfFrame) || !window_.alloc(kSfFrame) || !band_of_.alloc(kSfBins) || !wsum_.alloc(kRing)) {
      return false;
    }
    for (Channel& c : ch_) {
      if (!c.alloc()) return false;
    }
    for (std::size_t i = 0; i < kSfFrame; i++) {
      window_[i] = 0.5 * (1.0 - std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(kSfFrame)));
    }
    const SfBandEdges e = sf_band_edges(sr_);
    for (std::size_t k = 0; k < kSfBins; k++) band_of_[k] = k < e.e1 ? 0 : (k < e.e2 ? 1 : (k < e.e3 ? 2 : 3));
    return true;
  }

  void run() {
    // Rounded up, so a last partial hop still gets its own frame and every sample is finished.
    const std::size_t hops = (n_ + kSfHop - 1) / kSfHop;
    for (std::size_t h = 0; h < hops; h++) hop(h);
  }

 private:
  // The fallback is the fixed setting, already in range, and also stands in for a lane value that
  // is not finite.
  double at(const float* lane, std::size_t i, double fallback, double lo, double hi) const {
    return lane ? ranged(lane_at(lane, n_, i, fallback), fallback, lo, hi) : fallback;
  }

  HopSettings settings_at(std::size_t centre) const {
    HopSettings s = fixed_;
    s.band[0] = at(lanes_.band1, centre, s.band[0], 0.0, 1.0);
    s.band[1] = at(lanes_.band2, centre, s.band[1], 0.0, 1.0);
    s.band[2] = at(lanes_.band3, centre, s.band[2], 0.0, 1.0);
    s.band[3] = at(lanes_.band4, centre, s.band[3], 0.0, 1.0);
    s.rate = at(lanes_.lfo_rate, centre, s.rate, 0.01, 10.0);
    s.depth = at(lanes_.lfo_depth, centre, s.depth, 0.0, 1.0);
    s.drift = at(lanes_.drift, centre, s.drift, 0.0, 1.0);
    s.bleed = at(lanes_.bleed, centre, s.bleed, 0.0, 0.08);
    s.threshold = at(lanes_.threshold, centre, s.threshold, 0.0, 1.0);
    s.feedback = at(lanes_.feedback, centre, s.feedback, 0.0, 0.85);
    s.shift = at(lanes_.shift, centre, s.shift, -12.0, 12.0);
    return s;
  }

  // One hop: analysis of both channels, the spectral work, synthesis into the ring, and the samples
  // no later frame covers finished in place. Its own function, so the page's engine optimises it
  // after the first hops.
  __attribute__((noinline)) void hop(std::size_t h) {
    const std::size_t pos = h * kSfHop;
    // Near the end the frame centre lies past the block, so the last sample's settings are used.
    const HopSettings s = settings_at(std::min(pos + kSfFrame / 2, n_ - 1));
    // Read before the phase moves on, so the first hop sees phase 0.
    const double lfo = sf_lfo_value(shape_, psi_);
    psi_ += kTwoPi * s.rate * static_cast<double>(kSfHop) / sr_;
    if (psi_ >= kTwoPi) psi_ = pos_mod(psi_, kTwoPi);
    double amount[4];
    // The LFO is added to the band's own amount: 0.8 with depth 0.5 reaches 1.3 at the LFO's peak
    // and is held at 1.
    for (int b = 0; b < 4; b++) amount[b] = clamp(s.band[b] + lfo * s.depth, 0.0, 1.0);

    double energy = 0.0;
    // Both channels are analysed before either is transformed, because the gate uses their
    // combined energy and so opens equally on both sides.
    for (int c = 0; c < 2; c++) energy += analyse(ch_[c], wire_[c], pos);
    const double rms = std::sqrt(energy / (2.0 * static_cast<double>(kSfFrame)));
    const double gate = sf_gate(rms, s.threshold);
    for (int c = 0; c < 2; c++) transform(ch_[c], s, amount, gate, pos % kRing);
    // Cleared only after both channels have seeded their state.
    first_ = false;
    // Must come before finish, which divides by this sum. One sum serves both channels because
    // their frames share positions and window.
    for (std::size_t j = 0; j < kSfFrame; j++) wsum_[(pos + j) % kRing] += window_[j] * window_[j];
    finish(pos, std::min(pos + kSfHop, n_));
  }

  // The frame from pos (zeros past the end), windowed, to its spectrum; returns its energy unwindowed.
  double analyse(Channel& c, const float* x, std::size_t pos) {
    double energy = 0.0;
    for (std::size_t j = 0; j < kSfFrame; j++) {
      const double v = pos + j < n_ ? static_cast<double>(x[pos + j]) : 0.0;
      energy += v * v;
      c.re[j] = v * window_[j];
      c.im[j] = 0.0;
    }
    fft_.forward(c.re.data(), c.im.data());
    for (std::size_t k = 0; k < kSfBins; k++) {
      c.mag[k] = std::sqrt(c.re[k] * c.re[k] + c.im[k] * c.im[k]);
      c.phase[k] = std::atan2(c.im[k], c.re[k]);
    }
    return energy;
  }

  void transform(Channel& c, const HopSettings& s, const double* amount, double gate, std::size_t slot) {
    // Seeding the held magnitudes with the input makes the first hop pass it through the blend
    // unchanged, whatever the freeze amount.
    if (first_) {
      for (std::size_t k = 0; k < kSfBins; k++) {
        c.frozen[k] = c.mag[k];
        c.synth[k] = c.last[k] = c.phase[k];
      }
    }
    if (s.bleed > 0.0) {
      // Moves the held spectrum towards the live one by a fixed share of the gap per hop, so even
      // a full freeze slowly follows the input.
      for (std::size_t k = 0; k < kSfBins; k++) c.frozen[k] += (c.mag[k] - c.frozen[k]) * s.bleed;
    }
    for (std::size_t k = 0; k < kSfBins; k++) {
      // Phase a tone at the bin's centre gains in one hop. What the measured change has beyond
      // this, wrapped to within half a turn, shows how far the real tone sits from the centre.
      // Drift 1 follows it fully, while drift 0 advances at the centre frequency.
      const double expected = kTwoPi * static_cast<double>(k) * static_cast<double>(kSfHop) / static_cast<double>(kSfFrame);
      double dev = c.phase[k] - c.last[k] - expected;
      dev -= kTwoPi * js_round(dev / kTwoPi);
      c.synth[k] += expected + dev * s.drift;
      c.last[k] = c.phase[k];
      const double fz = amount[band_of_[k]];
      const double held = c.mag[k] * (1.0 - fz) + c.frozen[k] * fz;
      // As the gate opens, the live magnitudes replace both the held spectrum and the feedback
      // layer.
      c.out[k] = (held + c.layer[k]) * (1.0 - gate) + c.mag[k] * gate;
      // Storing the blend makes a partial freeze decay: without bleed, an amount of 0.5 leaves
      // half of the old spectrum after one hop and a quarter after two.
      c.frozen[k] = held;
    }
    // Written after out is formed, so the layer is first heard on the next hop. A shift of 12
    // semitones gives a ratio of 2, and -12 gives 0.5.
    if (s.feedback > 0.0) sf_shift_spectrum(c.out.data(), c.layer.data(), std::pow(2.0, s.shift / 12.0), s.feedback);
    for (std::size_t k = 0; k < kSfBins; k++) {
      const SinCos sc = phase_sin_cos(c.synth[k]);
      c.re[k] = c.out[k] * sc.c;
      c.im[k] = c.out[k] * sc.s;
    }
    // The upper half is the complex conjugate of the lower, which makes the inverse real; bin 0
    // and the middle bin have no partner.
    for (std::size_t k = 1; k < kSfFrame / 2; k++) {
      c.re[kSfFrame - k] = c.re[k];
      c.im[kSfFrame - k] = -c.im[k];
    }
    fft_.inverse(c.re.data(), c.im.data());
    for (std::size_t j = 0; j < kSfFrame; j++) {
      // The inverse transform does not scale, so the division by the frame length happens here.
      // The window is applied a second time, which is why wsum_ adds up squared windows.
      c.acc[(slot + j) % kRing] += c.re[j] / static_cast<double>(kSfFrame) * window_[j];
    }
  }

  // Samples [from, to) are covered by no later frame: wet and dry mixed, written in place, and their
  // ring slots cleared for the frame that reaches them next.
  void finish(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; i++) {
      const std::size_t slot = i % kRing;
      const double ws = wsum_[slot];
      // Dividing by the window sum restores the level where frames overlap. Near the start the sum
      // is small, so the gain is capped, and with almost no window there is no wet signal at all.
      const double norm = ws > kMinWindowSum ? std::min(1.0 / ws, kSfMaxNorm) : 0.0;
      const double m = at(lanes_.mix, i, mix_, 0.0, 1.0) * sf_dry_fade(i, n_);
      for (int c = 0; c < 2; c++) {
        const double dry = wire_[c][i];
        wire_[c][i] = static_cast<float>(dry * (1.0 - m) + ch_[c].acc[slot] * norm * m);
        // The ring is one frame long, so the next frame reuses this slot and would otherwise add
        // to finished audio.
        ch_[c].acc[slot] = 0.0;
      }
      wsum_[slot] = 0.0;
    }
  }

  float* wire_[2];
  std::size_t n_;
  const SpectralfreezeLanes& lanes_;
  SfLfoShape shape_;
  double sr_ = 44100.0;
  HopSettings fixed_;
  double mix_ = 1.0;
  double psi_ = 0.0;            // LFO phase, radians in [0, 2 pi)
  bool first_ = true;           // the next hop seeds the held spectrum and the phases
  Fft fft_;
  Buf<double> window_;          // kSfFrame: periodic Hann
  Buf<unsigned char> band_of_;  // kSfBins: band index 0..3 of each bin
  Buf<double> wsum_;            // kRing: overlap-add of the squared windows
  Channel ch_[2];
};

}  // namespace

// First bins of bands 1, 2 and 3, at about 80, 800 and 4000 Hz. Each edge is at least one above
// the previous, so the lower bands are not empty: bins 1000 Hz wide give 0, 0 and 4 before the
// limits, and 1, 2 and 4 after.
SfBandEdges sf_band_edges(double sr) {
  const double bin_hz = (std::isfinite(sr) && sr > 0.0 ? sr : 44100.0) / static_cast<double>(kSfFrame);
  constexpr long kMaxEdge = 1L << 30;
  SfBandEdges e;
  e.e1 = static_cast<std::size_t>(std::max(1L, whole_count(std::floor(80.0 / bin_hz), 0, kMaxEdge)));
  e.e2 = static_cast<std::size_t>(
      std::max(static_cast<long>(e.e1) + 1, whole_count(std::floor(800.0 / bin_hz), 0, kMaxEdge)));
  e.e3 = static_cast<std::size_t>(
      std::max(static_cast<long>(e.e2) + 1, whole_count(std::floor(4000.0 / bin_hz), 0, kMaxEdge)));
  return e;
}

// Expects psi in [0, 2 pi). Triangle and saw start at -1, square at 1 and sine at 0.
double sf_lfo_value(SfLfoShape shape, double psi) {
  switch (shape) {
    case SfLfoShape::kTriangle: return psi < kPi ? 2.0 * psi / kPi - 1.0 : 3.0 - 2.0 * psi / kPi;
    case SfLfoShape::kSquare: return psi < kPi ? 1.0 : -1.0;
    case SfLfoShape::kSaw: return psi / kPi - 1.0;
    default: return std::sin(psi);
  }
}

double sf_gate(double rms, double theta) {
  const double knee = kGateKnee * theta;
  // A threshold of 0 keeps the gate shut and returns before the division. With a threshold of 0.2
  // the knee is 0.06, so an rms of 0.09 gives 0.5 and 0.12 gives 1.
  if (!(theta > 0.0) || !(rms > knee)) return 0.0;
  return std::min(1.0, (rms - knee) / knee);
}

// Moves content from bin j to bin j * ratio by reading backwards: at ratio 2, bin 5 averages
// source bins 2 and 3. The two arrays must not overlap, since later bins can read positions
// already written.
void sf_shift_spectrum(const double* src, double* dst, double ratio, double amount) {
  const auto read = [src](std::size_t j) { return j < kSfBins ? src[j] : 0.0; };
  for (std::size_t k = 0; k < kSfBins; k++) {
    const double at = static_cast<double>(k) / ratio;
    const double lo = std::floor(at);
    // Tested as a double before the cast, because converting a value too large for size_t is
    // undefined.
    if (!(lo < static_cast<double>(kSfBins))) {
      dst[k] = 0.0;
      continue;
    }
    const std::size_t j = static_cast<std::size_t>(lo);
    const double fr = at - lo;
    dst[k] = (read(j) * (1.0 - fr) + read(j + 1) * fr) * amount;
  }
}

// Rises from 0 at the first sample to 1 after kSfFade samples and falls again at the end, so the
// block's edges stay dry. Where both fades cover a short block, the smaller value wins.
double sf_dry_fade(std::size_t i, std::size_t n) {
  const double f = static_cast<double>(kSfFade);
  double g = 1.0;
  if (i < kSfFade) g = 0.5 * (1.0 - std::cos(kPi * static_cast<double>(i) / f));
  // The i < n test keeps the unsigned subtraction from wrapping.
  if (i < n && n - i <= kSfFade) g = std::min(g, 0.5 * (1.0 - std::cos(kPi * static_cast<double>(n - i) / f)));
  return g;
}

SfStatus spectral_freeze_process(float* l, float* r, std::size_t n, const SpectralfreezeParams& p,
                                 const SpectralfreezeLanes& lanes, SfLfoShape shape) {
  if (n == 0) return SfStatus::kOk;
  Freezer f(l, r, n, p, lanes, shape);
  // A failed allocation returns before any sample has been changed.
  if (!f.init()) return SfStatus::kNoMemory;
  f.run();
  return SfStatus::kOk;
}

}  // namespace vlm::dsp
