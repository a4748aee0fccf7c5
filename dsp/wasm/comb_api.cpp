// The comb-filter layer for the page. The page passes the wire (byte offsets of two float arrays of
// n samples), its parameter record (kCombParamCount doubles: the controls' values in declared order)
// and a table of kCombLaneCount lane offsets in declared order (0 = not automated); the generated
// readers convert both to the kernel's units, the lane arrays in place. Returns 0 on success and 1
// when the core ran out of memory.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/comb/comb.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_comb_process")
int vlm_comb_process(float* l, float* r, int n, const double* params, const uint32_t* lanes) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::CombParams p = d::comb_params_from_record(params);
  const d::CombLanes ln = d::comb_lanes_from_arrays(lane_arrays<d::kCombLaneCount>(lanes).a, count);
  return static_cast<int>(d::comb_process(l, r, count, p, ln));
}
