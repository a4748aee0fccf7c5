// The spectral freeze layer: a short-time Fourier phase vocoder (frames of 2048 samples every 512,
// periodic Hann window w[n] = 0.5 (1 - cos(2 pi n / 2048)) at analysis and synthesis, 1025 bins)
// that holds the magnitude spectrum in four bands by their own amounts. Per hop h (frame start
// 512 h, zeros past the wire's end), both channels:
// - lanes are read at the frame centre min(512 h + 1024, n - 1); an LFO (sine, triangle, square,
//   saw, phase advancing 2 pi rate 512 / sr per hop) adds value * depth to every band amount,
//   clamped to 0..1;
// - the first hop seeds the held magnitudes and the phases; a transient gate opens from a frame
//   RMS (both channels) of 0.3 threshold and is fully open at 0.6 threshold; bleed moves the held
//   magnitudes towards the live ones;
// - per bin: the phase deviation from the bin's expected advance (pi k / 2), wrapped, is followed by
//   the drift share; held = live (1 - fz) + held fz; out = (held + feedback layer) (1 - gate)
//   + live gate; while the feedback amount is above 0 the layer becomes the out spectrum shifted by
//   2^(shift / 12) times the amount (it is kept as it is at hops where the amount is 0);
// - the out spectrum with the synthesis phases (double, never wrapped) is inverted, windowed again
//   and overlap-added with the sum of squared windows.
// Output: wet = sum / window sum (at most 4/3 where the frames cover thinly), mixed with the dry
// input by mix times a dry fade over the first and last 4096 samples (the smaller of the two where
// they overlap). The overlap-add runs in a ring one frame long: a sample is finished and written in
// place once no later frame covers it, and later frames never read it.
// The phase vocoder after J. L. Flanagan and R. M. Golden, "Phase vocoder" (1966), with the
// weighted overlap-add of D. W. Griffin and J. S. Lim, "Signal estimation from modified short-time
// Fourier transform" (1984).
// Parameters and lanes (SpectralfreezeParams, SpectralfreezeLanes) come from the layer's declaration
// in src/autom/registry.json: band amounts, depth, drift, threshold and mix 0..1, LFO rate in Hz,
// bleed 0..0.08 per hop, feedback 0..0.85, shift in semitones.
#pragma once

#include <cstddef>

#include "vlm/records/records.h"

namespace vlm::dsp {

enum class SfStatus { kOk = 0, kNoMemory = 1 };
enum class SfLfoShape { kSine = 0, kTriangle = 1, kSquare = 2, kSaw = 3 };

constexpr std::size_t kSfFrame = 2048;      // FFT size, samples
constexpr std::size_t kSfHop = 512;         // samples between frames
constexpr std::size_t kSfBins = kSfFrame / 2 + 1;
constexpr std::size_t kSfFade = 4096;       // dry fade at each end, samples
constexpr double kSfMaxNorm = 4.0 / 3.0;    // cap of 1 / window sum where frames cover thinly

// The first bins of bands 2, 3 and 4 at sr: e1 = max(1, floor(80 / binHz)),
// e2 = max(e1 + 1, floor(800 / binHz)), e3 = max(e2 + 1, floor(4000 / binHz)), binHz = sr / 2048.
struct SfBandEdges {
  std::size_t e1 = 1, e2 = 2, e3 = 3;
};
SfBandEdges sf_band_edges(double sr);

// The LFO at phase psi in [0, 2 pi): sine sin psi; triangle 2 psi / pi - 1 below pi, else
// 3 - 2 psi / pi; square +1 below pi, else -1; saw psi / pi - 1.
double sf_lfo_value(SfLfoShape shape, double psi);

// How far the transient gate lets the live spectrum through for a frame RMS at threshold theta:
// 0 while theta is 0 or rms <= 0.3 theta, else min(1, (rms - 0.3 theta) / (0.3 theta)).
double sf_gate(double rms, double theta);

// dst[k] = amount * src at k / ratio, read linearly between bins; positions past bin 1024 read 0.
// src and dst hold kSfBins values and must not overlap.
void sf_shift_spectrum(const double* src, double* dst, double ratio, double amount);

// The dry fade's gain at wire sample i of n: 0.5 (1 - cos(pi i / F)) over the first F, the mirror
// 0.5 (1 - cos(pi (n - i) / F)) over the last F, 1 between; where the two overlap (n < 2 F), the
// smaller, so the mix never steps.
double sf_dry_fade(std::size_t i, std::size_t n);

// The whole layer in place on (l, r), n samples in wire order; lanes hold n values each (or null).
SfStatus spectral_freeze_process(float* l, float* r, std::size_t n, const SpectralfreezeParams& p,
                                 const SpectralfreezeLanes& lanes, SfLfoShape shape);

}  // namespace vlm::dsp
