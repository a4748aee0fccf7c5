// The spatial stage, run on the wire after the effect chain, in three steps per sample:
// 1. width: mid = (L + R) / 2, side = (L - R) / 2, L = mid + side * w, R = mid - side * w
//    (w 0 mono, 1 unchanged, 2 side doubled);
// 2. auto-pan, while the amount a is above 0: pan = lfo * a, gL = cos((pan + 1) pi / 4),
//    gR = sin((pan + 1) pi / 4), L' = L gL + R (1 - gL), R' = R gR + L (1 - gR), a crossfade of
//    the two channels (pan -1 both carry the left input, +1 both the right);
// 3. modulation, while the depth d is above 0: m = sin(phi) d / 10, L *= 1 + m, R *= 1 - m (each
//    channel swings by up to 10 % in opposite phase); phi starts at 0 and advances by
//    2 pi rate / sr after every sample, at any depth.
// The gains are the sine-cosine (constant-power) pan law; the crossfade keeps each output's own
// channel at gL or gR and fills the rest from the other, so equal inputs pass unchanged.
// Parameters and lanes (SpatialParams, SpatialLanes) come from the stage's declaration in
// src/autom/registry.json: width a factor 0..2, move and depth 0..1, pan_rate and mod_rate in Hz,
// pan_phase in degrees. A step whose value leaves the signal as it is (width 1, amount 0, depth 0)
// does not touch it, so at those settings the stage is bit-exact.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vlm/records/records.h"
#include "vlm/spatial/pan_lfo.h"

namespace vlm::dsp {

// The whole stage in place on (l, r), n samples in wire order; lanes hold n values each (or null).
// seed fixes the sample-and-hold draws.
void spatial_process(float* l, float* r, std::size_t n, const SpatialParams& p, const SpatialLanes& lanes,
                     PanWave wave, uint32_t seed);

}  // namespace vlm::dsp
