// The shimmer layer's time-preserving pitch shifter, one channel at a time: the source is first
// time-stretched by a fixed factor S (WSOLA: 1024-sample periodic Hann windows taken every 256
// source samples, laid down every round(256 S) samples at the offset within +-128 samples, or +-64
// for the fast search, whose overlap best matches what is already laid down), then read back at
// the per-sample ratio with Catmull-Rom interpolation, so the result keeps the source's length.
// S is the largest ratio the call will read, so any glide finds its material.
// W. Verhelst and M. Roelands, "An overlap-add technique based on waveform similarity (WSOLA)"
// (ICASSP 1993).
//
// The stretched signal is never held whole: the read position only moves forward, so the stretch
// runs just ahead of it in a window of a few thousand samples, and the window sum of the regular
// hop pattern is known in closed form. Memory is O(1) in the length and in S.
#pragma once

#include <cstddef>

namespace vlm::dsp {

// What the shifter reads as the ratio of output sample i: the lane at i + offset (its last value
// past the end) when there is one, else the scalar. Ratios are frequency ratios (2 = an octave up).
struct ShiftRatio {
  double scalar = 1.0;
  const float* lane = nullptr;
  std::size_t lane_n = 0;
  std::size_t offset = 0;
};

constexpr int kShiftWindow = 1024;      // Hann window, samples
constexpr int kShiftHop = 256;          // analysis hop, samples
constexpr int kShiftTolerance = 128;    // alignment search, first pass
constexpr int kShiftToleranceFast = 64; // alignment search, feedback passes
// The largest stretch the shifter lays out (+24 semitones); larger ratios run out of material early.
constexpr double kShiftMaxStretch = 4.0;

// The fixed stretch factor: the larger of the scalar and the lane's largest value.
double shift_stretch_factor(const ShiftRatio& ratio);

// Pitch-shifts len samples of src into dst (len samples; dst must not overlap src). Without a lane
// and with |ratio - 1| < 0.001 the result is a copy; a source shorter than one window gives
// silence. False when memory is short.
bool shift_pitch(const float* src, std::size_t len, const ShiftRatio& ratio, bool fast, float* dst);

}  // namespace vlm::dsp
