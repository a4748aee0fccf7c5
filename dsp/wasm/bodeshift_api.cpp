// The Bode shifter layer for the page. The page passes the wire (byte offsets of two float arrays of
// n samples), its parameter record (kBodeshiftParamCount doubles in declared order: the controls'
// values, with the delay in force in ms and the LFO rate in force in Hz that the panel's sync choices
// give), a table of kBodeshiftLaneCount lane offsets in declared order (0 = not automated) and the
// sideband (0 up, 1 down, 2 both; anything else is up). Returns 0 on success and 1 when the core ran
// out of memory for the loop's lines.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/bodeshift/bodeshift.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_bodeshift_process")
int vlm_bodeshift_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, int sideband) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::BodeshiftParams p = d::bodeshift_params_from_record(params);
  const d::BodeshiftLanes ln = d::bodeshift_lanes_from_arrays(lane_arrays<d::kBodeshiftLaneCount>(lanes).a, count);
  const d::BodeSideband side = sideband == 1 ? d::BodeSideband::kDown
                                             : (sideband == 2 ? d::BodeSideband::kBoth : d::BodeSideband::kUp);
  return static_cast<int>(d::bodeshift_process(l, r, count, p, ln, side));
}
