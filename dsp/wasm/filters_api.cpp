// The filters layer for the page. The page passes the wire (byte offsets of two float arrays of n
// samples), its parameter record (kFiltersParamCount doubles in declared order: the control values,
// and the exact cutoffs and the oscillator's rate the page resolved), a table of kFiltersLaneCount
// lane offsets in declared order (0 = not automated), and the sweep's three choices as integers:
// direction (1 Opening, else Closing), target (1 HPF only, 2 LPF only, else both) and shape (0 log,
// 1 lin, 3 cubic, 4 s-curve, anything else quad). The layer needs no memory of its own.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/filters/filters.h"

namespace d = vlm::dsp;

namespace {

d::FiltersSweep sweep_choices(int direction, int target, int shape) {
  d::FiltersSweep s;
  s.direction = direction == 1 ? d::SweepDirection::kOpening : d::SweepDirection::kClosing;
  s.target = target == 1 ? d::SweepTarget::kHpf : (target == 2 ? d::SweepTarget::kLpf : d::SweepTarget::kBoth);
  switch (shape) {
    case 0: s.shape = d::SweepShape::kLog; break;
    case 1: s.shape = d::SweepShape::kLin; break;
    case 3: s.shape = d::SweepShape::kCubic; break;
    case 4: s.shape = d::SweepShape::kSCurve; break;
    default: s.shape = d::SweepShape::kQuad; break;
  }
  return s;
}

}  // namespace

VLM_EXPORT("vlm_filters_process")
void vlm_filters_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, int direction,
                         int target, int shape) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::FiltersParams p = d::filters_params_from_record(params);
  const d::FiltersLanes ln = d::filters_lanes_from_arrays(lane_arrays<d::kFiltersLaneCount>(lanes).a, count);
  d::filters_process(l, r, count, p, ln, sweep_choices(direction, target, shape));
}
