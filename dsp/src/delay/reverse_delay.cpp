#include "vlm/delay/reverse_delay.h"

#include <cmath>

#include "vlm/core/buffer.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/delay/echo_filter.h"

namespace vlm::dsp {

namespace {

// Gain of both sides of a centred L/R/C tap.
constexpr double kCentreGain = 0.707;
// Echoes quieter than this end the run of taps.
constexpr double kTapFloor = 0.01;
// Static cutoffs at these bounds leave the echoes unfiltered.
constexpr double kHpfSkipHz = 22.0;
constexpr double kLpfSkipHz = 19800.0;

// A fraction held to its control's range; NaN reads as lo.
double held(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
constexpr double kMaxFeedback = 0.99;

// The static values held to the panel's ranges, so a record from elsewhere cannot make the echoes grow.
DelayParams held_params(DelayParams p) {
  p.feedback = held(p.feedback, 0.0, kMaxFeedback);
  p.ping_pong = held(p.ping_pong, 0.0, 1.0);
  p.hpf_res = held(p.hpf_res, 0.0, 1.0);
  p.lpf_res = held(p.lpf_res, 0.0, 1.0);
  p.mix = held(p.mix, 0.0, 1.0);
  return p;
}

TapRoute ping_pong_route(int tap, double pp) {
  const double angle = (0.5 - pp * 0.5) * kPi / 2.0;
  const double c = std::cos(angle), s = std::sin(angle);
  if (tap % 2 == 0) return TapRoute{false, c, s};
  return TapRoute{true, s, c};
}

struct ChannelJob {
  const float* src_l;  // the clip's left channel (a copy once the left output is written)
  const float* src_r;
  float* out;  // the wire channel written
  bool right;  // which routing gain this channel takes
};

// One channel's echoes into wet (n zeros on entry).
void write_taps(const ChannelJob& job, float* wet, float* fb_track, std::size_t n, std::size_t clip,
                const std::size_t* offsets, int taps, const DelayParams& p, const DelayLanes& lanes,
                const DelaySwitches& sw, std::size_t fade) {
  if (fb_track) {
    for (std::size_t j = 0; j < n; j++) fb_track[j] = 1.0f;
  }
  const bool pp_lane = lanes.ping_pong && !sw.lrc;
  for (int tap = 0; tap < taps; tap++) {
    const std::size_t off = offsets[tap];
    // Tap n's gain at j is fb(j)^(n+1); a tap only reads j >= its offset, which every earlier tap's
    // offset precedes, so the track needs updating from here on only.
    if (fb_track) {
      for (std::size_t j = off; j < n; j++) {
        fb_track[j] = static_cast<float>(fb_track[j] *
                                         held(lane_at(lanes.feedback, n, j, p.feedback), 0.0, kMaxFeedback));
      }
    }
    const double gain = std::pow(p.feedback, tap + 1);
    const TapRoute route = delay_tap_route(tap, p.ping_pong, sw.lrc);
    const float* src = route.from_right ? job.src_r : job.src_l;
    const double side = job.right ? route.gain_r : route.gain_l;
    // q = pos - off runs over the part of the tap that fits in the wire; a forward tap plays clip
    // sample q there, a reversed one clip sample clip - 1 - q.
    const std::size_t fits = clip < n - off ? clip : n - off;
    float* dst = wet + off;
    if (fade == 0 && !pp_lane && !fb_track && !sw.reversed_taps) {
      for (std::size_t q = 0; q < fits; q++) dst[q] = static_cast<float>(dst[q] + src[q] * gain * side);
      continue;
    }
    for (std::size_t q = 0; q < fits; q++) {
      const std::size_t i = sw.reversed_taps ? clip - 1 - q : q;
      double f = 1.0;
      if (q < fade) {
        f = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(q) / static_cast<double>(fade));
      } else if (fade > 0 && q > clip - 1 - fade) {
        f = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(clip - 1 - q) / static_cast<double>(fade));
      }
      double g = side;
      if (pp_lane) {
        const TapRoute at =
            ping_pong_route(tap, held(lane_at(lanes.ping_pong, n, off + q, p.ping_pong), 0.0, 1.0));
        g = job.right ? at.gain_r : at.gain_l;
      }
      const double tap_gain = fb_track ? fb_track[off + q] : gain;
      dst[q] = static_cast<float>(dst[q] + src[i] * tap_gain * f * g);
    }
  }
}

// The high-pass then the low-pass over one channel's wet signal, states from zero.
void filter_wet(float* wet, std::size_t n, const DelayParams& p, const DelayLanes& lanes, int poles) {
  EchoFilter hp(true, poles), lp(false, poles);
  hp.design(p.sr, p.hpf, p.hpf_res);
  lp.design(p.sr, p.lpf, p.lpf_res);
  const bool hp_moves = lanes.hpf || lanes.hpf_res;
  const bool lp_moves = lanes.lpf || lanes.lpf_res;
  for (std::size_t i = 0; i < n; i++) {
    if (hp_moves) {
      hp.design(p.sr, lane_at(lanes.hpf, n, i, p.hpf),
                held(lane_at(lanes.hpf_res, n, i, p.hpf_res), 0.0, 1.0));
    }
    if (lp_moves) {
      lp.design(p.sr, lane_at(lanes.lpf, n, i, p.lpf),
                held(lane_at(lanes.lpf_res, n, i, p.lpf_res), 0.0, 1.0));
    }
    wet[i] = static_cast<float>(lp.process(hp.process(wet[i])));
  }
}

void mix_into(float* out, const float* wet, std::size_t n, const DelayParams& p, const DelayLanes& lanes) {
  for (std::size_t i = 0; i < n; i++) {
    const double m = held(lane_at(lanes.mix, n, i, p.mix), 0.0, 1.0);
    const double w = wet ? wet[i] : 0.0;
    out[i] = static_cast<float>(out[i] * (1.0 - m) + w * m);
  }
}

}  // namespace

TapRoute delay_tap_route(int tap, double pp, bool lrc) {
  if (!lrc) return ping_pong_route(tap, pp);
  switch (tap % 3) {
    case 0:
      return TapRoute{false, 1.0, 0.0};
    case 1:
      return TapRoute{true, 0.0, 1.0};
    default:
      return TapRoute{tap % 2 != 0, kCentreGain, kCentreGain};
  }
}

int delay_tap_offsets(double time_s, double sr, double fb_ref, std::size_t n, std::size_t* offsets) {
  if (!(js_round(time_s * sr) >= 1.0)) return 0;
  int count = 0;
  for (int tap = 0; tap < kDelayMaxTaps; tap++) {
    // From the exact time for every tap, so the spacing never drifts.
    const double off = js_round((tap + 1) * time_s * sr);
    if (!(off < static_cast<double>(n))) break;
    if (!(std::pow(fb_ref, tap + 1) >= kTapFloor)) break;
    offsets[count++] = static_cast<std::size_t>(off);
  }
  return count;
}

std::size_t delay_fade_length(bool reversed_taps, std::size_t clip, double sr) {
  if (!reversed_taps) return 0;
  const long by_time = whole_count(std::floor(0.008 * sr), 0, 1L << 30);
  const std::size_t by_clip = clip / 8;
  return static_cast<std::size_t>(by_time) < by_clip ? static_cast<std::size_t>(by_time) : by_clip;
}

bool delay_filters_wanted(const DelayParams& p, const DelayLanes& lanes) {
  return lanes.hpf || p.hpf > kHpfSkipHz || lanes.lpf || p.lpf < kLpfSkipHz;
}

DelayStatus reverse_delay_process(float* l, float* r, std::size_t n, std::size_t clip,
                                  const DelayParams& record, const DelayLanes& lanes,
                                  const DelaySwitches& sw) {
  if (n == 0) return DelayStatus::kOk;
  const DelayParams p = held_params(record);
  if (clip > n) clip = n;
  double fb_ref = p.feedback;
  if (lanes.feedback) {
    fb_ref = 0.0;
    for (std::size_t j = 0; j < n; j++) {
      if (lanes.feedback[j] > fb_ref) fb_ref = lanes.feedback[j];
    }
    fb_ref = held(fb_ref, 0.0, kMaxFeedback);
  }
  std::size_t offsets[kDelayMaxTaps] = {};
  const int taps = p.sr > 0 && clip > 0 ? delay_tap_offsets(p.time, p.sr, fb_ref, n, offsets) : 0;
  if (taps == 0) {
    // No echo: the wet signal is silent, filtered or not.
    mix_into(l, nullptr, n, p, lanes);
    mix_into(r, nullptr, n, p, lanes);
    return DelayStatus::kOk;
  }
  Buf<float> wet(n), clip_l(clip), fb_track;
  if (!wet.ok() || !clip_l.ok() || (lanes.feedback && !fb_track.alloc(n))) return DelayStatus::kNoMemory;
  for (std::size_t i = 0; i < clip; i++) clip_l[i] = l[i];
  const std::size_t fade = delay_fade_length(sw.reversed_taps, clip, p.sr);
  const bool filters = delay_filters_wanted(p, lanes);
  const ChannelJob jobs[2] = {{clip_l.data(), r, l, false}, {clip_l.data(), r, r, true}};
  for (const ChannelJob& job : jobs) {
    for (std::size_t i = 0; i < n; i++) wet[i] = 0.0f;
    write_taps(job, wet.data(), lanes.feedback ? fb_track.data() : nullptr, n, clip, offsets, taps, p, lanes,
               sw, fade);
    if (filters) filter_wet(wet.data(), n, p, lanes, sw.poles);
    mix_into(job.out, wet.data(), n, p, lanes);
  }
  return DelayStatus::kOk;
}

}  // namespace vlm::dsp
