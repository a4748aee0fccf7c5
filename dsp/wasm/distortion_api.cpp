// The distortion layer for the page. The process call takes the wire (byte offsets of two float
// arrays of n samples), its parameter record (kDistortionParamCount doubles: the controls' values in
// declared order), a table of kDistortionLaneCount lane offsets in declared order (0 = not
// automated) and the type select's index (DistortionType; -1 for any other value); the layer needs
// no memory of its own, so it cannot fail. The shape call runs the type's shaper at a drive (0..2)
// over n input values into out, for the page's drawings.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/distortion/distortion.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_distortion_process")
void vlm_distortion_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, int type) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::DistortionParams p = d::distortion_params_from_record(params);
  const d::DistortionLanes ln = d::distortion_lanes_from_arrays(lane_arrays<d::kDistortionLaneCount>(lanes).a, count);
  d::distortion_process(l, r, count, p, ln, type);
}

VLM_EXPORT("vlm_distortion_shape")
void vlm_distortion_shape(int type, double drive, const float* in, float* out, int n) {
  d::distortion_shape_array(type, drive, in, out, n > 0 ? static_cast<std::size_t>(n) : 0);
}
