// The ring-modulator layer for the page. The page passes the wire (byte offsets of two float arrays
// of n samples), its parameter record (kRingmodParamCount doubles: the controls' values in declared
// order), a table of kRingmodLaneCount lane offsets in declared order (0 = not automated), the
// carrier shape (0 sine, 1 square, 2 saw, 3 triangle; anything else is the sine) and the LFO rate in
// Hz that the panel's sync choice gives (0 when off, the slider in Free, the tempo's rate when
// synced), which stands in for the record's slider value. The layer takes no memory of its own.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/ringmod/ringmod.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_ringmod_process")
void vlm_ringmod_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, int shape,
                         double lfo_rate) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  d::RingmodParams p = d::ringmod_params_from_record(params);
  p.lfo_rate = lfo_rate;
  const d::RingmodLanes ln = d::ringmod_lanes_from_arrays(lane_arrays<d::kRingmodLaneCount>(lanes).a, count);
  const d::RingShape s = shape >= 0 && shape <= 3 ? static_cast<d::RingShape>(shape) : d::RingShape::kSine;
  d::ringmod_process(l, r, count, p, ln, s);
}
