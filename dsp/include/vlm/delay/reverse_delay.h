// The reverse-delay layer over a stereo pair in wire order (reversed time), in place: up to 24 taps
// copy the source clip (the first `clip` samples of the wire) to whole multiples of the delay time,
// tap n at gain feedback^(n+1), routed by ping-pong (an equal-power angle, even taps from the left
// input, odd taps from the right) or by the rotating left / right / centre pattern, optionally each
// played backwards with a raised-cosine edge fade. The echoes pass the resonant high-pass and
// low-pass of echo_filter.h, then mix with the whole wire. Because the wire is reversed, the echoes
// land before the sound in forward time.
//
// Units: see DelayParams (records.h); lanes hold n values in the same units, or null. Scratch is one
// channel's wet signal (n floats), a copy of the clip's left channel, and with automated feedback a
// gain track of n floats.
#pragma once

#include <cstddef>

#include "vlm/records/records.h"

namespace vlm::dsp {

constexpr int kDelayMaxTaps = 24;

enum class DelayStatus { kOk = 0, kNoMemory = 1 };

// The parts of the panel that are not slider values.
struct DelaySwitches {
  bool reversed_taps = false;  // each echo plays its segment backwards
  bool lrc = false;            // left / right / centre routing instead of ping-pong
  int poles = 2;               // echo filter slope: 1, 2 or 4 (anything else runs as 2)
};

// Where a tap takes its source and how it spreads it over the two outputs.
struct TapRoute {
  bool from_right = false;
  double gain_l = 0, gain_r = 0;
};

// Routing of tap (0-based) at ping-pong pp (0..1), or by the L/R/C cycle.
TapRoute delay_tap_route(int tap, double pp, bool lrc);

// The taps that sound: their wire offsets in order, written to offsets[kDelayMaxTaps]; returns the
// count. fb_ref is the static feedback, or the largest automated value.
int delay_tap_offsets(double time_s, double sr, double fb_ref, std::size_t n, std::size_t* offsets);

// Edge fade length of reversed taps: min(floor(0.008 sr), floor(clip / 8)); 0 for forward taps.
std::size_t delay_fade_length(bool reversed_taps, std::size_t clip, double sr);

// Whether the echo filters run: an automated cutoff, an HPF above 22 Hz or an LPF below 19800 Hz.
bool delay_filters_wanted(const DelayParams& p, const DelayLanes& lanes);

// The whole layer in place on (l, r) of n samples; clip is the source clip's length (held to n).
DelayStatus reverse_delay_process(float* l, float* r, std::size_t n, std::size_t clip, const DelayParams& p,
                                  const DelayLanes& lanes, const DelaySwitches& sw);

}  // namespace vlm::dsp
