// The pitch-shift and time-stretch layer for the page.
//
// vlm_pitch_process(l, r, n, params, lanes, options, envelopes) works on the wire in place:
//   params:    kPitchParamCount doubles, the layer's record (controls in their own units)
//   lanes:     kPitchLaneCount lane offsets in declared order (0 = not automated)
//   options:   5 doubles [window (0 Hann, 1 Hamming, 2 Blackman, 3 rectangular), character (0 Clean,
//              1 Flange), Step Mode (0/1), pitch lane range in semitones, pitch lane centre in semitones]
//   envelopes: 24 uint32: for the lanes pitch, timeStretch, pitchGrainSize, pitchOverlap in turn
//              [request offset (0 = lane not active), points offset, point count, nodes offset,
//              node count] in the layout of lane_unpack.h, then the older pitch and stretch point lists
//              [offset, count] each, as {x, y} double pairs.
// Returns 0 on success and 1 when the core ran out of memory.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "lane_unpack.h"
#include "vlm/core/math.h"
#include "vlm/pitch/pitch_shift.h"

namespace d = vlm::dsp;

namespace {

constexpr int kEnvLanes = 4;

template <typename T>
const T* at(uint32_t offset) {
  return offset ? reinterpret_cast<const T*>(static_cast<uintptr_t>(offset)) : nullptr;
}

int count_of(uint32_t v) { return v > (1u << 30) ? (1 << 30) : static_cast<int>(v); }

d::PitchOptions options_from(const double* o) {
  d::PitchOptions opt;
  if (!o) return opt;
  opt.window = static_cast<d::GrainWindow>(d::whole_count(o[0], 0, 3));
  opt.character = d::whole_count(o[1], 0, 1) == 1 ? d::PitchCharacter::kFlange : d::PitchCharacter::kClean;
  opt.step_mode = o[2] != 0;
  opt.env_range = o[3];
  opt.view_center = o[4];
  return opt;
}

}  // namespace

VLM_EXPORT("vlm_pitch_process")
int vlm_pitch_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, const double* options,
                      const uint32_t* envelopes) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::PitchParams p = d::pitch_params_from_record(params);
  const d::PitchLanes ln = d::pitch_lanes_from_arrays(lane_arrays<d::kPitchLaneCount>(lanes).a, count);
  UnpackedLane unpacked[kEnvLanes];
  d::LaneSource* active[kEnvLanes] = {};
  d::PitchEnvelopes env;
  if (envelopes) {
    for (int k = 0; k < kEnvLanes; ++k) {
      const uint32_t* e = envelopes + 5 * k;
      const double* request = at<double>(e[0]);
      if (!request) continue;
      if (!unpack_lane(request, at<double>(e[1]), count_of(e[2]), at<double>(e[3]), count_of(e[4]), unpacked[k]))
        return 1;
      active[k] = &unpacked[k].source;
    }
    const uint32_t* old = envelopes + 5 * kEnvLanes;
    env.old_pitch = d::PointList{at<double>(old[0]), old[0] ? static_cast<std::size_t>(count_of(old[1])) : 0};
    env.old_stretch = d::PointList{at<double>(old[2]), old[2] ? static_cast<std::size_t>(count_of(old[3])) : 0};
  }
  env.pitch = active[0];
  env.stretch = active[1];
  env.grain = active[2];
  env.overlap = active[3];
  return static_cast<int>(d::pitch_process(l, r, count, p, ln, options_from(options), env));
}
