// The vowel formant filter layer: the four formants of a vowel imposed on each channel. The vowel
// position (0..4: A, E, I, O, U) interpolates the formant table; the shift ratio transposes all four
// formants, the spread factor k scales their log distances from their log mean, the resonance scales
// each formant's base Q. Two topologies: four peaking sections in series (gain g_j dB at F_j), or
// four constant-peak band-passes in parallel on the same input, weighted 10^(g_j / 20) and summed;
// Audio EQ Cookbook designs in direct form I (vlm/stage/biquad.h), F_j held to 20 Hz .. 0.48 sr.
// Per channel and sample (dry d, feedback fb 0..0.75, mix m):
//   fb_lp <- c4 fb_lp + (1 - c4) tanh(prev_wet) fb,  c4 = exp(-2 pi 4000 / sr)
//   wet = formants(d + fb_lp),  prev_wet = wet,  out = d + (wet - d) m.
// The channels sit 1.5 x stereo positions either side of the position (clamped to 0..4). Without
// lanes the sections are designed once per channel. With any lane, per sample: the positions follow
// their targets through a 7 ms one-pole; every 32nd sample an automated shift, spread or resonance
// is adopted (all three) when the ratio or the factor moved by more than 0.1 % or the resonance by
// more than 0.002, which redesigns both channels; a channel is also redesigned when its smoothed
// position has moved more than 0.005 since its last design; filter states carry over. The layer
// ends by taking each channel's mean over the wire off it when that exceeds 1e-5 (formant boosts of
// an offset). At mix 0 without a mix lane the wire stays as it is, mean included.
// Formant table after the Peterson & Barney (1952) and Klatt (1980) vowel measurements.
// Parameters and lanes (VowelfilterParams, VowelfilterLanes) come from the layer's declaration in
// src/autom/registry.json: pos 0..4, shift as a ratio, spread -24..24, resonance a Q multiplier,
// feedback, stereo and mix 0..1.
#pragma once

#include <cstddef>

#include "vlm/records/records.h"
#include "vlm/stage/biquad.h"

namespace vlm::dsp {

constexpr int kVowelCount = 5;    // A, E, I, O, U
constexpr int kFormantCount = 4;  // F1..F4

// F1..F4 in Hz and their gains in dB per vowel, and the base Q of each formant (F1 widest).
extern const double kVowelFormantHz[kVowelCount][kFormantCount];
extern const double kVowelFormantDb[kVowelCount][kFormantCount];
extern const double kVowelQBase[kFormantCount];

enum class VowelMode { kPeaking = 0, kBandpass = 1 };

struct VowelFormants {
  double hz[kFormantCount] = {};
  double db[kFormantCount] = {};
};

// The formants at a position (held to 0..4) under a shift ratio and a spread factor k (2^(v / 24)).
VowelFormants vowel_formants(double pos, double ratio, double spread_factor);

// The spread control (-24..24) as the factor of the log distances, 2^(v / 24).
double vowel_spread_factor(double spread);

// Formant j's Q at a resonance multiplier.
double vowel_q(int j, double resonance);

// One formant's section: the peaking design, or the band-pass with its 0 dB peak (the weight is
// applied by the caller); the frequency held to 20 Hz .. 0.48 sr.
BiquadCoeffs vowel_section(VowelMode mode, double sr, double hz, double q, double db);

// The whole layer in place on (l, r), n samples in wire order; lanes hold n values each (or null).
void vowelfilter_process(float* l, float* r, std::size_t n, const VowelfilterParams& p,
                         const VowelfilterLanes& lanes, VowelMode mode);

}  // namespace vlm::dsp
