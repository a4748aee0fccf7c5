// Automation for the page: registry look-ups and the per-sample lane arrays.
//
// vlm_autom_fill(request, points, point_count, nodes, node_count, n, out) fills out[0..n) (floats):
//   request: 10 doubles [output (0 level, 1 control units of registry row, 2 render array),
//            index, attractor (0/1), per-loop count, fx count, fx palindrome (0/1),
//            control min, control max, Bode half range, default level]
//   points:  8 doubles each [x, y, curve, has curve, slOut, has slOut, slIn, has slIn]
//   nodes:   4 doubles each [x, y, sigma, strength]
// Returns 0 on success, -1 for an unknown row or array, -2 when memory runs out.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "vlm/autom/lane.h"
#include "vlm/autom/registry.h"
#include "vlm/core/math.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_autom_fill")
int vlm_autom_fill(const double* request, const double* points, int point_count, const double* nodes,
                   int node_count, int n, float* out) {
  const std::size_t np = point_count > 0 ? static_cast<std::size_t>(point_count) : 0;
  const std::size_t nn = node_count > 0 ? static_cast<std::size_t>(node_count) : 0;
  d::EnvPoint* pts = nullptr;
  d::AttrNode* attr = nullptr;
  if (np > 0 && (pts = static_cast<d::EnvPoint*>(std::malloc(np * sizeof(d::EnvPoint)))) == nullptr)
    return -2;
  if (nn > 0 && (attr = static_cast<d::AttrNode*>(std::malloc(nn * sizeof(d::AttrNode)))) == nullptr) {
    std::free(pts);
    return -2;
  }
  for (std::size_t i = 0; i < np; ++i) {
    const double* p = points + 8 * i;
    d::EnvPoint e;
    e.x = p[0];
    e.y = p[1];
    e.curve = p[2];
    e.has_curve = p[3] != 0;
    e.sl_out = p[4];
    e.has_sl_out = p[5] != 0;
    e.sl_in = p[6];
    e.has_sl_in = p[7] != 0;
    pts[i] = e;
  }
  for (std::size_t i = 0; i < nn; ++i) {
    const double* q = nodes + 4 * i;
    attr[i] = d::AttrNode{q[0], q[1], q[2], q[3]};
  }
  d::LaneSource source;
  source.points = pts;
  source.point_count = np;
  source.attractor = request[2] != 0;
  source.nodes = attr;
  source.node_count = nn;
  // Counts and indices arrive as doubles; converting NaN or a huge value to int is undefined.
  source.sync.per_loop_count = static_cast<int>(d::whole_count(request[3], 1, 1L << 30));
  source.sync.fx_count = static_cast<int>(d::whole_count(request[4], 1, 1L << 30));
  source.sync.fx_palindrome = request[5] != 0;
  source.default_y = request[9];
  d::LaneRequest req;
  const long output = d::whole_count(request[0], 0, 2);
  req.output = output == 1   ? d::LaneOutput::kControl
               : output == 2 ? d::LaneOutput::kRenderArray
                             : d::LaneOutput::kLevel;
  req.index = static_cast<int>(d::whole_count(request[1], -1, 1L << 30));
  req.control_min = request[6];
  req.control_max = request[7];
  req.bode_range = request[8];
  const bool ok = d::fill_lane(source, req, n > 0 ? static_cast<std::size_t>(n) : 0, out);
  std::free(pts);
  std::free(attr);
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
