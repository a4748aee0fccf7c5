/*
 * Renders one automation lane into a float array by evaluating the source at each step of the loop
 * and mapping the level for the requested output, or leaving it as it is.
 */
#include "vlm/autom/lane.h"

namespace vlm::dsp {

bool fill_lane(LaneSource& source, const LaneRequest& request, std::size_t n, float* out) {
  const LaneArray* array = nullptr;
  if (request.output == LaneOutput::kRenderArray) {
    // Checked here because lane_array answers a bad index with its first entry; on failure nothing
    // has been written to out.
    if (request.index < 0 || static_cast<std::size_t>(request.index) >= lane_array_count()) return false;
    array = &lane_array(static_cast<std::size_t>(request.index));
  } else if (request.output == LaneOutput::kControl) {
    if (request.index < 0 || static_cast<std::size_t>(request.index) >= registry_size()) return false;
  }
  EnvelopeCursor cursor;
  if (!source.attractor) cursor.setup(source.points, source.point_count, source.default_y, 1.0);
  // Walk forward in output time (backwards through the array) so the cursor mostly moves ahead.
  const double total = static_cast<double>(n);
  for (std::size_t k = 0; k < n; ++k) {
    // With n = 4, out[3] gets t = 0 and out[0] gets t = 0.75, so t = 1 is never sampled.
    const std::size_t i = n - 1 - k;
    const double t = loop_sync_t(source.sync, static_cast<double>(k) / total);
    const double y = source.attractor ? attractor_value(source.nodes, source.node_count, t) : cursor.value(t);
    double v = y;
    if (array != nullptr) {
      v = lane_value(*array, y, request.control_min, request.control_max, request.bode_range);
    } else if (request.output == LaneOutput::kControl) {
      v = control_value(request.index, y, request.control_min, request.control_max);
    }
    out[i] = static_cast<float>(v);
  }
  return true;
}

}  // namespace vlm::dsp
