// The reverse-delay layer for the page. The page passes the wire (byte offsets of two float arrays
// of n samples), the source clip's length, its parameter record (kDelayParamCount doubles: the
// controls' values in declared order), a table of kDelayLaneCount lane offsets in declared order
// (0 = not automated), and the panel's two check boxes and pole count. Returns 0 on success and 1
// when the core ran out of memory.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/delay/reverse_delay.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_delay_process")
int vlm_delay_process(float* l, float* r, int n, int clip, const double* params, const uint32_t* lanes,
                      int reversed_taps, int lrc, int poles) {
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::DelayParams p = d::delay_params_from_record(params);
  const d::DelayLanes ln = d::delay_lanes_from_arrays(lane_arrays<d::kDelayLaneCount>(lanes).a, len);
  d::DelaySwitches sw;
  sw.reversed_taps = reversed_taps != 0;
  sw.lrc = lrc != 0;
  sw.poles = poles;
  const std::size_t clip_len = clip > 0 ? static_cast<std::size_t>(clip) : 0;
  return static_cast<int>(d::reverse_delay_process(l, r, len, clip_len, p, ln, sw));
}
