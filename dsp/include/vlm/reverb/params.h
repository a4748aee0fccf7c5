// Parameters of the reverse-reverb layer as the kernels read them, and its automation lanes. Both
// structs and their readers are generated from the layer's declaration in src/autom/registry.json
// (vlm/records/records.h): values are seconds, fractions 0..1 (reverse_build 0..2), milliseconds, dB.
// Lanes are per-sample arrays of n values in reversed time (wire order) in the same units as the
// values, or null when that parameter is not automated.
#pragma once

#include <cstddef>

#include "vlm/records/records.h"

namespace vlm::dsp {

// Any lane the convolution engine reads apart from the mix.
inline bool any_convolution_lane(const ReverbLanes& l) {
  return l.ir_length || l.ir_attack || l.ir_decay || l.ir_hi || l.ir_lo || l.pre_delay || l.reverse_build ||
         l.build_shape;
}

enum class ReverbStatus { kOk = 0, kNoMemory = 1 };

}  // namespace vlm::dsp
