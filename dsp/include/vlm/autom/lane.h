// Per-sample automation arrays for the render: one value per wire sample in reversed time
// (index i holds the envelope at output time t = (N - 1 - i) / N), the time first passed through
// the loop mapping. The values are the bare level, a registry parameter's control value, or a
// render array's own mapping (see registry.h).
#pragma once

#include <cstddef>

#include "vlm/autom/envelope.h"
#include "vlm/autom/registry.h"

namespace vlm::dsp {

// What a lane is evaluated from. For standard mode `points` is sorted in place by fill_*.
struct LaneSource {
  EnvPoint* points = nullptr;
  std::size_t point_count = 0;
  bool attractor = false;
  const AttrNode* nodes = nullptr;
  std::size_t node_count = 0;
  LoopSync sync;
  double default_y = 0.5;
};

enum class LaneOutput { kLevel, kControl, kRenderArray };

struct LaneRequest {
  LaneOutput output = LaneOutput::kLevel;
  int index = -1;            // registry index (kControl) or render array index (kRenderArray)
  double control_min = 0.0;  // the control's range for control units
  double control_max = 100.0;
  double bode_range = 200.0;  // Bode shift half range in Hz
};

// Fills out[0..n) and returns false for a request naming no registry row or array.
bool fill_lane(LaneSource& source, const LaneRequest& request, std::size_t n, float* out);

}  // namespace vlm::dsp
