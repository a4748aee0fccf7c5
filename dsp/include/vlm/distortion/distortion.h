// The distortion layer, in place on the wire: sample-and-hold rate reduction, one of the shapers of
// shaper.h, a one-pole low-pass on the shaped signal (lp += k (w - lp), k = 0.9 tone + 0.05, the
// same at every sample rate), the wet level, the wet/dry blend and the output gain:
//   out = (x (1 - mix) + lp wet mix) gain, x the rate-reduced sample (the dry part too).
// Static (no lane): with a hold length D > 1 sample i takes the value of the sample at the latest
// multiple of D. Automated (any lane): a hold phase starts at 1 and rises by 1 / r per sample
// (r = max(1, the rate lane), else D); on reaching 1 the held pair becomes the current sample and
// the phase drops by 1, so fractional hold lengths work. Drive below 0.01 with D <= 1 and no lane
// leaves the wire untouched.
// Parameters and lanes (DistortionParams, DistortionLanes) come from the layer's declaration in
// src/autom/registry.json: drive 0..2, tone 0..1, hold in samples, gain linear, wet 0..2, mix 0..1.
#pragma once

#include <cstddef>

#include "vlm/distortion/shaper.h"
#include "vlm/records/records.h"

namespace vlm::dsp {

// The whole layer in place on (l, r), n samples; lanes hold n values each (or null); type is a
// DistortionType (any other value passes the shaper's input through).
void distortion_process(float* l, float* r, std::size_t n, const DistortionParams& p, const DistortionLanes& lanes,
                        int type);

// The shaper over an array, as the page's drawings call it.
void distortion_shape_array(int type, double drive, const float* in, float* out, std::size_t n);

}  // namespace vlm::dsp
