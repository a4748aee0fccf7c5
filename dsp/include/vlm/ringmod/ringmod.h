// The ring-modulator layer: each channel times a carrier oscillator, the product DC-blocked and mixed
// with the dry signal. Per sample:
//   smoothed frequency: a one-pole glide towards freq (lane or static) whose corner is
//     clamp(0.3 * smoothed, 6, 80) Hz, taken from the current smoothed value; it starts at the first
//     sample's frequency;
//   f = max(0.5, smoothed * 2^(sin(phi) * lfo_depth)), the sine LFO phi sweeping up to +-1 octave;
//   carrier: sine, or a square, saw or triangle band-limited with polyBLEP (the jumps) and
//     polyBLAMP (the triangle's corners), so every shape stays within -1..1;
//   the right carrier runs stereo * pi ahead of the left (antiphase at 1);
//   wet = dry * carrier through y = x - x[n-1] + R y[n-1], R = 1 - 2 pi 18 / sr (an 18 Hz DC blocker);
//   out = dry (1 - mix) + wet mix; the carrier phase advances by 2 pi f / sr and the LFO phase by
//   2 pi rate / sr (the rate lane when automated, whatever the static rate is).
// Parameters and lanes (RingmodParams, RingmodLanes) come from the layer's declaration in
// src/autom/registry.json: freq and lfo_rate in Hz, lfo_depth, stereo and mix 0..1.
#pragma once

#include <cstddef>

#include "vlm/records/records.h"

namespace vlm::dsp {

enum class RingShape { kSine = 0, kSquare = 1, kSaw = 2, kTriangle = 3 };

// The carrier of a shape at phase theta (radians, 0..2 pi) for a phase increment dt (cycles per
// sample); the sine ignores dt.
double ring_carrier(RingShape shape, double theta, double dt);

// The whole layer in place on (l, r), n samples in wire order; lanes hold n values each (or null).
void ringmod_process(float* l, float* r, std::size_t n, const RingmodParams& p, const RingmodLanes& lanes,
                     RingShape shape);

}  // namespace vlm::dsp
