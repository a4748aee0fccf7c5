// The HyperComb layer for the page. The page passes the wire (byte offsets of two float arrays of n
// samples), its parameter record (kHypercombParamCount doubles: the controls' values in declared
// order, with the LFO rate in force, free or synced, resolved by the page), a table of
// kHypercombLaneCount lane offsets in declared order (0 = not automated), the LFO shape (0 sine,
// 1 triangle, 2 saw up, 3 saw down, 4 square, 5 sample-and-hold; anything else reads as sine) and
// the seed of the sample-and-hold draws. Returns 0 on success and 1 when the core ran out of
// memory (the wire is then as it was).
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/hypercomb/hypercomb.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_hypercomb_process")
int vlm_hypercomb_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, int shape,
                          uint32_t seed) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::HypercombParams p = d::hypercomb_params_from_record(params);
  const d::HypercombLanes ln = d::hypercomb_lanes_from_arrays(lane_arrays<d::kHypercombLaneCount>(lanes).a, count);
  const d::HypercombShape s = shape >= 0 && shape <= static_cast<int>(d::HypercombShape::kRandom)
                                  ? static_cast<d::HypercombShape>(shape)
                                  : d::HypercombShape::kSine;
  return static_cast<int>(d::hypercomb_process(l, r, count, p, ln, s, seed));
}

// Core bytes a run at sample rate sr asks for at most.
VLM_EXPORT("vlm_hypercomb_memory_bytes")
double vlm_hypercomb_memory_bytes(double sr) { return static_cast<double>(d::hypercomb_memory_bytes(sr)); }
