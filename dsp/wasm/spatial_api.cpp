// The spatial stage for the page. The page passes the wire (byte offsets of two float arrays of n
// samples), its parameter record (kSpatialParamCount doubles in declared order: the controls' values,
// the two rates in force, free or synced, resolved by the page), a table of
// kSpatialLaneCount lane offsets in declared order (0 = not automated), the auto-pan wave (0 sine,
// 1 triangle, 2 saw up, 3 saw down, 4 square, 5 sample-and-hold; anything else reads as sine) and
// the seed of the sample-and-hold draws.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/spatial/spatial.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_spatial_process")
void vlm_spatial_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, int wave,
                         uint32_t seed) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::SpatialParams p = d::spatial_params_from_record(params);
  const d::SpatialLanes ln = d::spatial_lanes_from_arrays(lane_arrays<d::kSpatialLaneCount>(lanes).a, count);
  const d::PanWave shape = wave >= 0 && wave <= static_cast<int>(d::PanWave::kSampleHold) ? static_cast<d::PanWave>(wave)
                                                                                           : d::PanWave::kSine;
  d::spatial_process(l, r, count, p, ln, shape, seed);
}
