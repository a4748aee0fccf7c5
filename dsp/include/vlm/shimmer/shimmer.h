// The shimmer-reverb layer over a stereo pair in wire order: the wire pitch-shifted (an octave up
// by default) and reverberated, then up to four feedback passes that send the previous pass's
// tail through the shifter and the reverb again, each entering one bloom further along the wire,
// quieter (feedback x tilt^pass), with a shorter, thinner reverb; every pass DC-blocked, the sum
// DC-blocked once more and mixed with the dry wire.
//
// The work comes in two calls so the page can repaint between them: shimmer_first_pass fills the
// tail (two arrays of n the caller owns), shimmer_finish runs the feedback passes from it and
// writes the mix into the wire. The final DC blocker is linear and starts from rest, so each
// pass's share of the sum is blocked and mixed as it is made: no array for the sum is held. Peak
// memory besides the wire and the tail is one channel of n floats, whatever the pitch.
#pragma once

#include <cstddef>

#include "vlm/records/records.h"

namespace vlm::dsp {

enum class ShimmerStatus { kOk = 0, kNoMemory = 1 };

constexpr int kShimmerMaxPasses = 4;

struct ShimmerPass {
  long offset = 0;    // wire index where the pass enters
  double gain = 0.0;  // its level without a feedback or tilt lane
};

// What a render of these parameters does before looking at the signal.
struct ShimmerPlan {
  bool skip = false;           // mix below 0.001 without a mix lane: the wire stays as it is
  double peak_feedback = 0.0;  // largest feedback level (of the lane when automated)
  long bloom = 0;              // samples between the passes' entries
  int passes = 0;              // feedback passes that may run (each also stops on a silent tail)
  ShimmerPass pass[kShimmerMaxPasses];
};

ShimmerPlan shimmer_plan(const ShimmerParams& p, const ShimmerLanes& lanes, std::size_t n);

// The first pass: the shifted and reverberated wire into tail_l, tail_r (n each). Lanes hold n
// values in the kernel's units.
ShimmerStatus shimmer_first_pass(const float* l, const float* r, std::size_t n, const ShimmerParams& p,
                                 const ShimmerLanes& lanes, float* tail_l, float* tail_r);

// The feedback passes from the first pass's tail (which they overwrite), the final DC blocker and
// the mix, into (l, r) in place.
ShimmerStatus shimmer_finish(float* l, float* r, std::size_t n, const ShimmerParams& p, const ShimmerLanes& lanes,
                             float* tail_l, float* tail_r);

// The whole layer in place, the tail allocated here.
ShimmerStatus shimmer_process(float* l, float* r, std::size_t n, const ShimmerParams& p, const ShimmerLanes& lanes);

}  // namespace vlm::dsp
