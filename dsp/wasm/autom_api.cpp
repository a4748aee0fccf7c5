// Automation for the page: registry look-ups and the per-sample lane arrays.
//
// vlm_autom_fill(request, points, point_count, nodes, node_count, n, out) fills out[0..n) (floats)
// from one lane in the layout of lane_unpack.h.
// Returns 0 on success, -1 for an unknown row or array, -2 when memory runs out.
#include <cstddef>

#include "export.h"
#include "lane_unpack.h"
#include "vlm/autom/lane.h"
#include "vlm/autom/registry.h"
#include "vlm/core/math.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_autom_fill")
int vlm_autom_fill(const double* request, const double* points, int point_count, const double* nodes,
                   int node_count, int n, float* out) {
  UnpackedLane lane;
  if (!unpack_lane(request, points, point_count, nodes, node_count, lane)) return -2;
  const bool ok = d::fill_lane(lane.source, unpack_lane_request(request), n > 0 ? static_cast<std::size_t>(n) : 0, out);
  return ok ? 0 : -1;
}

VLM_EXPORT("vlm_autom_registry_size") int vlm_autom_registry_size() {
  return static_cast<int>(d::registry_size());
}
VLM_EXPORT("vlm_autom_scale_count") int vlm_autom_scale_count() {
  return static_cast<int>(d::display_scale_count());
}
VLM_EXPORT("vlm_autom_array_count") int vlm_autom_array_count() {
  return static_cast<int>(d::lane_array_count());
}

// Registry index of a NUL-terminated key in core memory, -1 when unknown.
VLM_EXPORT("vlm_autom_registry_find") int vlm_autom_registry_find(const char* key) {
  return d::registry_find(key);
}
VLM_EXPORT("vlm_autom_array_find") int vlm_autom_array_find(const char* key) {
  return d::lane_array_find(key);
}

// Display scale of registry row `index` at level y (the generic percent scale without an entry).
VLM_EXPORT("vlm_autom_to_display") double vlm_autom_to_display(int index, double y) {
  if (index < 0 || static_cast<std::size_t>(index) >= d::registry_size()) return 0.0;
  const int s = d::registry_entry(static_cast<std::size_t>(index)).scale;
  if (s < 0) return y * 100.0;
  return d::scale_to_display(d::display_scale(static_cast<std::size_t>(s)), y);
}
