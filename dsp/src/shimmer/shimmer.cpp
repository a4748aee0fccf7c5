/*
 * Adds a pitch-shifted reverb tail to a stereo block in place and repeats that treatment on its
 * own output to build later, feedback-driven layers. shimmer_process checks the plan, lets
 * shimmer_first_pass render the first tail into separate buffers, then hands those to
 * shimmer_finish. There the tail is mixed with the dry signal, and the planned passes shift and
 * reverberate the previous tail again and add it from a later start. The plan depends on the
 * parameters, lanes and length alone, so it can be computed again wherever it is needed.
 */
#include "vlm/shimmer/shimmer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vlm/core/block_loop.h"
#include "vlm/core/buffer.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/shimmer/pitch_shift.h"
#include "vlm/shimmer/shim_reverb.h"

namespace vlm::dsp {

namespace {

// Corner near 35 Hz at 44.1 kHz, from (1 - 0.995) * 44100 / (2 pi). It filters the tail itself, so
// an offset is not carried into the next pass.
constexpr double kPassDcPole = 0.995;
constexpr double kSumDcPole = 0.9999;  // about 0.7 Hz at 44.1 kHz

// y = x - x1 + pole * y1.
struct DcBlocker {
  double pole = 0.995;
  double x1 = 0.0;
  double y1 = 0.0;
  double process(double x) {
    const double y = x - x1 + pole * y1;
    x1 = x;
    y1 = y;
    return y;
  }
};

// Offset is the output index where the pass's sample 0 lands; it travels with the lane so that a
// late pass can be matched to the right lane values. With a ratio lane the scalar is the lane's
// first value, not p.ratio.
ShiftRatio ratio_of(const ShimmerParams& p, const ShimmerLanes& lanes, std::size_t n, std::size_t offset) {
  ShiftRatio r;
  r.scalar = lanes.ratio && n > 0 ? lanes.ratio[0] : p.ratio;
  r.lane = lanes.ratio;
  r.lane_n = n;
  r.offset = offset;
  return r;
}

bool reverb_pass(float* l, float* r, std::size_t n, const ShimmerParams& p, const ShimmerLanes& lanes,
                 double dec_scale, double dens_scale, std::size_t offset) {
  // One lane is enough to need the varying reverb; the parameter without a lane is then covered by
  // its static value in v.
  if (lanes.decay || lanes.density) {
    ShimReverbVar v;
    v.decay = lanes.decay;
    v.density = lanes.density;
    v.lane_n = n;
    v.offset = offset;
    v.decay_static = p.decay;
    v.dens_static = p.density;
    v.dec_scale = dec_scale;
    v.dens_scale = dens_scale;
    return shim_reverb_var(l, r, n, p.sr, v);
  }
  return shim_reverb(l, r, n, p.sr, p.decay * dec_scale, p.density * dens_scale);
}

}  // namespace

ShimmerPlan shimmer_plan(const ShimmerParams& p, const ShimmerLanes& lanes, std::size_t n) {
  ShimmerPlan plan;
  // A mix lane prevents the skip even when p.mix is 0, because the lane replaces p.mix sample by
  // sample.
  plan.skip = p.mix < 0.001 && !lanes.mix;
  plan.peak_feedback = p.feedback;
  if (lanes.feedback && n > 0) plan.peak_feedback = *std::max_element(lanes.feedback, lanes.feedback + n);
  // Spacing between passes: half the decay time, held within 0.15 to 1.5 s. A decay of 2 at 44100
  // Hz gives 1 s, or 44100 samples. The upper limit leaves headroom in long for the running
  // offset.
  plan.bloom = whole_count(js_round(clamp(p.decay * 0.5, 0.15, 1.5) * p.sr), 0,
                           std::numeric_limits<long>::max() / 8);
  if (!(plan.peak_feedback > 0.01)) return plan;
  long offset = 0;
  for (int pass = 0; pass < kShimmerMaxPasses; pass++) {
    const double tilt_pow = std::pow(p.tilt, pass);
    // With a fixed tilt the passes end once the gain falls under 0.01: feedback 0.5 and tilt 0.5
    // give 0.0156 on pass 5 and 0.0078 on pass 6, which is dropped. A tilt lane can hold larger
    // values, so this cut is not made then.
    if (!lanes.tilt && plan.peak_feedback * tilt_pow < 0.01) break;
    offset += plan.bloom;
    // A pass starting at or after the end of the block would add nothing.
    if (offset >= static_cast<long>(n)) break;
    plan.pass[pass].offset = offset;
    plan.pass[pass].gain = p.feedback * tilt_pow;
    plan.passes = pass + 1;
  }
  return plan;
}

// The input is only read, since shimmer_finish still needs it as the dry signal.
ShimmerStatus shimmer_first_pass(const float* l, const float* r, std::size_t n, const ShimmerParams& p,
                                 const ShimmerLanes& lanes, float* tail_l, float* tail_r) {
  const ShiftRatio ratio = ratio_of(p, lanes, n, 0);
  const float* in[2] = {l, r};
  float* tail[2] = {tail_l, tail_r};
  for (int ch = 0; ch < 2; ch++) {
    if (!shift_pitch(in[ch], n, ratio, false, tail[ch])) return ShimmerStatus::kNoMemory;
  }
  return reverb_pass(tail_l, tail_r, n, p, lanes, 1.0, 1.0, 0) ? ShimmerStatus::kOk : ShimmerStatus::kNoMemory;
}

// Needs l and r still dry and the tails as shimmer_first_pass left them. The tail buffers are
// reused as working space, so their contents are lost.
ShimmerStatus shimmer_finish(float* l, float* r, std::size_t n, const ShimmerParams& p, const ShimmerLanes& lanes,
                             float* tail_l, float* tail_r) {
  const ShimmerPlan plan = shimmer_plan(p, lanes, n);
  float* wire[2] = {l, r};
  float* tail[2] = {tail_l, tail_r};
  // The first pass's share: out = DC(sum) * mix + in * (1 - mix).
  for (int ch = 0; ch < 2; ch++) {
    DcBlocker dc{kSumDcPole};
    float* x = wire[ch];
    const float* t = tail[ch];
    for_each_index(0, n, [&](std::size_t i) {
      const double m = lane_at(lanes.mix, n, i, p.mix);
      x[i] = static_cast<float>(dc.process(t[i]) * m + x[i] * (1.0 - m));
    });
  }
  if (plan.passes == 0) return ShimmerStatus::kOk;
  // The first tail is already mixed into l and r here, so a kNoMemory from this point on returns
  // with them changed.
  Buf<float> scratch(n);
  if (!scratch.ok()) return ShimmerStatus::kNoMemory;
  float* spare = scratch.data();
  const bool gain_lanes = lanes.feedback || lanes.tilt;
  for (int pass = 0; pass < plan.passes; pass++) {
    const std::size_t offset = static_cast<std::size_t>(plan.pass[pass].offset);
    float peak = 0.0f;
    for (float* t : tail) {
      for_each_index(0, n, [&](std::size_t i) { peak = std::max(peak, std::fabs(t[i])); });
    }
    // A tail that has sunk below 1e-6 ends the passes early, whatever the plan allows.
    if (!(static_cast<double>(peak) >= 1e-6)) break;
    // One factor for both channels keeps the stereo balance; a peak of 2.5 scales both by 0.4.
    // Quieter tails are not raised.
    if (peak > 1.0f) {
      const double s = 1.0 / peak;
      for (float* t : tail) {
        for_each_index(0, n, [&](std::size_t i) { t[i] = static_cast<float>(t[i] * s); });
      }
    }
    const ShiftRatio ratio = ratio_of(p, lanes, n, offset);
    // Three channel buffers carry the pass: the left tail is shifted into the spare one, the right
    // tail into the left tail's, and the right tail's becomes the next spare.
    float* out[2] = {spare, tail[0]};
    // The left shift has to run first, because the right one overwrites the left tail. The decay
    // scale drops by 0.1 a pass, from 0.8 on pass 0 to 0.3 on pass 5, and stays at 0.25 after
    // that.
    if (!shift_pitch(tail[0], n, ratio, true, out[0]) || !shift_pitch(tail[1], n, ratio, true, out[1]) ||
        !reverb_pass(out[0], out[1], n, p, lanes, std::max(0.25, 0.8 - pass * 0.1), 0.7, offset))
      return ShimmerStatus::kNoMemory;
    // Taken before the loop below replaces tail[1]; otherwise the free buffer would be lost.
    spare = tail[1];
    for (int ch = 0; ch < 2; ch++) {
      float* y = out[ch];
      DcBlocker pass_dc{kPassDcPole};
      for_each_index(0, n, [&](std::size_t i) { y[i] = static_cast<float>(pass_dc.process(y[i])); });
      // This pass's share of the sum, DC-blocked from rest where it enters and mixed in.
      DcBlocker dc{kSumDcPole};
      float* x = wire[ch];
      // The tail is delayed by offset, so its last offset samples fall past the end and are not
      // used.
      for_each_index(offset, n, [&](std::size_t j) {
        double g = plan.pass[pass].gain;
        if (gain_lanes) {
          // Lanes are read at the output index j, not at the tail's own index, so automation stays
          // aligned with the block.
          g = lane_at(lanes.feedback, n, j, p.feedback) * std::pow(lane_at(lanes.tilt, n, j, p.tilt), pass);
        }
        x[j] = static_cast<float>(x[j] + dc.process(y[j - offset] * g) * lane_at(lanes.mix, n, j, p.mix));
      });
      tail[ch] = y;
    }
  }
  return ShimmerStatus::kOk;
}

ShimmerStatus shimmer_process(float* l, float* r, std::size_t n, const ShimmerParams& p, const ShimmerLanes& lanes) {
  if (n == 0 || shimmer_plan(p, lanes, n).skip) return ShimmerStatus::kOk;
  Buf<float> tl(n), tr(n);
  if (!tl.ok() || !tr.ok()) return ShimmerStatus::kNoMemory;
  const ShimmerStatus st = shimmer_first_pass(l, r, n, p, lanes, tl.data(), tr.data());
  // On failure here l and r are still untouched.
  if (st != ShimmerStatus::kOk) return st;
  return shimmer_finish(l, r, n, p, lanes, tl.data(), tr.data());
}

}  // namespace vlm::dsp
