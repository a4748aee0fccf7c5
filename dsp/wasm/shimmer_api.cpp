// The shimmer-reverb layer for the page, in two calls with a repaint between them. The page passes
// the wire (byte offsets of two float arrays of n), its parameter record (kShimmerParamCount
// doubles, the controls' values in declared order), a table of kShimmerLaneCount lane offsets
// (0 = not automated) and the tail: two float arrays of n it allocated, which carry the first
// pass to the second call. The first call converts the lanes in place to the kernel's units; the
// second reads them as they are, so both calls get the same table.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/shimmer/shimmer.h"

namespace d = vlm::dsp;

namespace {

std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// What the first call tells the page to do next.
enum FirstPassStatus {
  kFinishNow = 0,      // call vlm_shimmer_finish without a yield (no feedback passes)
  kNoMemory = 1,       // the core ran out of memory
  kYieldThenFinish = 2,  // feedback is on: yield to the page, then call vlm_shimmer_finish
  kNothingToDo = 3,    // mix 0 without a mix lane: the wire stays as it is
};

}  // namespace

// 1 when the layer leaves the wire as it is (mix 0 without a mix lane), so the page allocates
// nothing; the lanes are not touched.
VLM_EXPORT("vlm_shimmer_leaves_wire") int vlm_shimmer_leaves_wire(const double* params, const uint32_t* lanes) {
  const d::ShimmerParams p = d::shimmer_params_from_record(params);
  const d::ShimmerLanes ln = d::shimmer_lanes_from_arrays(lane_arrays<d::kShimmerLaneCount>(lanes).a, 0);
  return d::shimmer_plan(p, ln, 0).skip ? 1 : 0;
}

VLM_EXPORT("vlm_shimmer_first_pass")
int vlm_shimmer_first_pass(const float* l, const float* r, int n, const double* params, const uint32_t* lanes,
                           float* tail_l, float* tail_r) {
  const d::ShimmerParams p = d::shimmer_params_from_record(params);
  const d::ShimmerLanes ln = d::shimmer_lanes_from_arrays(lane_arrays<d::kShimmerLaneCount>(lanes).a, count(n));
  const d::ShimmerPlan plan = d::shimmer_plan(p, ln, count(n));
  if (plan.skip || n <= 0) return kNothingToDo;
  if (d::shimmer_first_pass(l, r, count(n), p, ln, tail_l, tail_r) != d::ShimmerStatus::kOk) return kNoMemory;
  return plan.peak_feedback > 0.01 ? kYieldThenFinish : kFinishNow;
}

// Returns 0, or 1 when the core ran out of memory.
VLM_EXPORT("vlm_shimmer_finish")
int vlm_shimmer_finish(float* l, float* r, int n, const double* params, const uint32_t* lanes, float* tail_l,
                       float* tail_r) {
  const d::ShimmerParams p = d::shimmer_params_from_record(params);
  // Converted by the first call: a reader over zero samples only picks up the arrays.
  const d::ShimmerLanes ln = d::shimmer_lanes_from_arrays(lane_arrays<d::kShimmerLaneCount>(lanes).a, 0);
  return static_cast<int>(d::shimmer_finish(l, r, count(n), p, ln, tail_l, tail_r));
}
