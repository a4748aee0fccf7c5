// One automation lane as the page sends it, unpacked into the evaluator's types (shared by every C face
// that takes envelopes rather than arrays):
//   request: 10 doubles [output (0 level, 1 control units of registry row, 2 render array),
//            index, attractor (0/1), per-loop count, fx count, fx palindrome (0/1),
//            control min, control max, Bode half range, default level]
//   points:  8 doubles each [x, y, curve, has curve, slOut, has slOut, slIn, has slIn]
//   nodes:   4 doubles each [x, y, sigma, strength]
#pragma once

#include <cstddef>

#include "vlm/autom/lane.h"
#include "vlm/core/buffer.h"
#include "vlm/core/math.h"

// The loop mapping from three doubles [per-loop count, fx count, fx palindrome (0/1)]. Counts arrive
// as doubles; converting NaN or a huge value to int is undefined.
inline vlm::dsp::LoopSync unpack_loop_sync(const double* v) {
  namespace d = vlm::dsp;
  d::LoopSync sync;
  sync.per_loop_count = static_cast<int>(d::whole_count(v[0], 1, 1L << 30));
  sync.fx_count = static_cast<int>(d::whole_count(v[1], 1, 1L << 30));
  sync.fx_palindrome = v[2] != 0;
  return sync;
}

// The lane's storage and its source (which points into the storage: keep the object in place).
struct UnpackedLane {
  vlm::dsp::Buf<vlm::dsp::EnvPoint> points;
  vlm::dsp::Buf<vlm::dsp::AttrNode> nodes;
  vlm::dsp::LaneSource source;
};

// False when memory runs out.
inline bool unpack_lane(const double* request, const double* points, int point_count, const double* nodes,
                        int node_count, UnpackedLane& out) {
  namespace d = vlm::dsp;
  const std::size_t np = point_count > 0 && points ? static_cast<std::size_t>(point_count) : 0;
  const std::size_t nn = node_count > 0 && nodes ? static_cast<std::size_t>(node_count) : 0;
  if ((np > 0 && !out.points.alloc(np)) || (nn > 0 && !out.nodes.alloc(nn))) return false;
  for (std::size_t i = 0; i < np; ++i) {
    const double* p = points + 8 * i;
    d::EnvPoint& e = out.points[i];
    e.x = p[0];
    e.y = p[1];
    e.curve = p[2];
    e.has_curve = p[3] != 0;
    e.sl_out = p[4];
    e.has_sl_out = p[5] != 0;
    e.sl_in = p[6];
    e.has_sl_in = p[7] != 0;
  }
  for (std::size_t i = 0; i < nn; ++i) {
    const double* q = nodes + 4 * i;
    out.nodes[i] = d::AttrNode{q[0], q[1], q[2], q[3]};
  }
  d::LaneSource& s = out.source;
  s.points = np > 0 ? out.points.data() : nullptr;
  s.point_count = np;
  s.attractor = request[2] != 0;
  s.nodes = nn > 0 ? out.nodes.data() : nullptr;
  s.node_count = nn;
  s.sync = unpack_loop_sync(request + 3);
  s.default_y = request[9];
  return true;
}

// The output the request asks for (indices through the same guard).
inline vlm::dsp::LaneRequest unpack_lane_request(const double* request) {
  namespace d = vlm::dsp;
  d::LaneRequest req;
  const long output = d::whole_count(request[0], 0, 2);
  req.output = output == 1   ? d::LaneOutput::kControl
               : output == 2 ? d::LaneOutput::kRenderArray
                             : d::LaneOutput::kLevel;
  req.index = static_cast<int>(d::whole_count(request[1], -1, 1L << 30));
  req.control_min = request[6];
  req.control_max = request[7];
  req.bode_range = request[8];
  return req;
}
