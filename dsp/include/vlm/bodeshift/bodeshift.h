// The Bode frequency shifter layer: a single-sideband shifter inside a feedback delay, so every pass
// through the loop moves the signal by the same number of hertz. Per wire sample, left and right
// sharing every parameter:
//   s = shift (+ depth sin(phi) while the LFO's rate and depth are both above 0), the LFO phase
//     advancing by 2 pi rate / sr;
//   the delay glides to clamp(ms sr / 1000, 1, maxD - 1) samples through a 30 ms one-pole that starts
//     at the first sample's delay; delayOut is the line read there between samples;
//   the loop: delayOut through two Schroeder all-passes of 97 and 181 samples (gain 0.7 smear; left
//     alone while the smear is 0), a one-pole low-pass, then a one-pole high-pass, fb = tanh(hp
//     feedback), the channels blended by cross;
//   u = input + fb through the Hilbert pair (A lagging B by 90 degrees), then with the channel's
//     carrier phase theta: "up" A cos theta + B sin theta, "down" A cos theta - B sin theta, "both"
//     A cos theta; the carrier phases (left from 0, right from pi / 2) advance by 2 pi s / sr; the
//     shifted sample goes into the line;
//   out = (1 - mix) input + mix (shifted 0.35 b + delayOut (1 - 0.35 b)), b = min(1, |s| / 5), so at
//     0 Hz the wet is the echo alone and from 5 Hz on 35 % of it is the direct shifted signal.
// Filter corners are refreshed every 32 samples when automated. The loop holds 2 s of delay per
// channel (maxD = ceil(2 sr) + 2 samples) and nothing of the wire's length.
// Parameters and lanes (BodeshiftParams, BodeshiftLanes) come from the layer's declaration in
// src/autom/registry.json: shift, corners, LFO rate and depth in Hz, delay in ms, the rest 0..1.
#pragma once

#include <cmath>
#include <cstddef>

#include "vlm/records/records.h"
#include "vlm/stage/iir_hilbert.h"

namespace vlm::dsp {

enum class BodeStatus { kOk = 0, kNoMemory = 1 };
enum class BodeSideband { kUp = 0, kDown = 1, kBoth = 2 };

// The shifted sample of a Hilbert pair for a carrier at phase theta, given as cos and sin of theta:
// with A lagging B, A cos + B sin moves every component up by the carrier's frequency, A cos - B sin
// moves it down, A cos alone gives both sidebands.
inline double bode_sideband(BodeSideband side, IirHilbert::Pair p, double cos_theta, double sin_theta) {
  const double c = p.a * cos_theta;
  if (side == BodeSideband::kBoth) return c;
  const double s = p.b * sin_theta;
  return side == BodeSideband::kDown ? c - s : c + s;
}

// Samples per channel of the loop's line at sr: ceil(2000 sr / 1000) + 2.
std::size_t bodeshift_line_length(double sr);

// The whole layer in place on (l, r), n samples in wire order; lanes hold n values each (or null).
BodeStatus bodeshift_process(float* l, float* r, std::size_t n, const BodeshiftParams& p, const BodeshiftLanes& lanes,
                             BodeSideband side);

}  // namespace vlm::dsp
