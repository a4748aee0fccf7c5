// Convolution engine of the reverse-reverb layer: the shaped impulse response convolved with the
// (pre-delayed) wire at ConvolverNode's normalised level, then the build envelope, swell shift
// and mix. Window automation (length, fades) renders up to 12 anchor responses crossfaded by tent
// weights; automated shelves run per sample on the result with a level compensation grid.
#pragma once

#include <cstddef>

#include "vlm/reverb/ir_shape.h"
#include "vlm/reverb/params.h"

namespace vlm::dsp {

// Anchors needed for the window lanes read at the landing indices (1..12).
int convolution_anchor_count(const ReverbParams& p, const ReverbLanes& lanes, std::size_t n);

// The wet pair before the build envelope, swell shift and mix.
ReverbStatus convolution_wet(const float* in_l, const float* in_r, std::size_t n, const ReverbParams& p,
                             const ReverbLanes& lanes, const IrSource& ir, float* wet_l, float* wet_r);

// The whole layer in place.
ReverbStatus convolution_process(float* l, float* r, std::size_t n, const ReverbParams& p, const ReverbLanes& lanes,
                                 const IrSource& ir);

// Without a response: out = in * (1 - mix).
void reverb_dry_only(float* l, float* r, std::size_t n, double mix);

}  // namespace vlm::dsp
