// The chorus layer for the page. The page passes the wire (byte offsets of two float arrays of n
// samples), its parameter record (kChorusParamCount doubles: the controls' values in declared
// order), a table of kChorusLaneCount lane offsets in declared order (0 = not automated), the
// render's seed, the LFO shape (0 sine, 1 triangle, 2 random), the phase mode (0 normal,
// 1 inverted, 2 quadrature; unknown codes read as the first) and the tempo-synced rate in Hz (0 in
// Free). Returns 0 on success and 1 when the core ran out of memory.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/chorus/chorus.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_chorus_process")
int vlm_chorus_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, uint32_t seed,
                       int shape, int phase, double synced_rate) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::ChorusParams p = d::chorus_params_from_record(params);
  const d::ChorusLanes ln = d::chorus_lanes_from_arrays(lane_arrays<d::kChorusLaneCount>(lanes).a, count);
  d::ChorusSwitches sw;
  sw.shape = shape == 1 ? d::ChorusShape::kTriangle : (shape == 2 ? d::ChorusShape::kRandom : d::ChorusShape::kSine);
  sw.phase = phase == 1 ? d::ChorusPhaseMode::kInverted
                        : (phase == 2 ? d::ChorusPhaseMode::kQuadrature : d::ChorusPhaseMode::kNormal);
  sw.synced_rate = synced_rate;
  sw.seed = seed;
  return static_cast<int>(d::chorus_process(l, r, count, p, ln, sw));
}
