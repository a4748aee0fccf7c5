// The granular layer for the page. The page passes the wire (byte offsets of two float arrays), its
// parameter record (kGranularParamCount doubles: the controls' values in declared order), a table
// of kGranularLaneCount lane offsets in declared order (0 = not automated) and the seed of the
// layer's random generator, drawn afresh for each render. The generated readers convert record
// and lanes to the kernel's units, the lane arrays in place. Returns 0 on success and 1 when the
// core ran out of memory.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/granular/granular.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_granular_process")
int vlm_granular_process(float* l, float* r, int n, const double* params, const uint32_t* lanes,
                         uint32_t seed) {
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::GranularParams p = d::granular_params_from_record(params);
  const d::GranularLanes ln = d::granular_lanes_from_arrays(lane_arrays<d::kGranularLaneCount>(lanes).a, len);
  return static_cast<int>(d::granular_process(l, r, len, p, ln, seed));
}
