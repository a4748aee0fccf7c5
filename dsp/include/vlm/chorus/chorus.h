// The chorus layer: V = 2..8 voices, each a pair of delay lines read between samples, whose delay
// swings between the pre-delay P and P + depth (12 ms at depth 1) under an LFO: sine, triangle or
// a smoothed random walk. The right channel follows the left LFO, its negation, or the same shape a
// quarter cycle later. Each voice feeds back through a one-pole high-cut and a soft clip, is panned
// from hard left (voice 0) to hard right (voice V - 1) by the width, and the voices are summed at
// 1/V. Per sample and channel of a voice:
//   delay = P + swing (0.5 + 0.5 lfo), y <- a y + (1 - a) line(delay),
//   line <- x + fast_tanh(f y) (nothing when f <= 0.001), wet += g y;
//   out = x (1 - mix) + wet / V mix.
// fast_tanh(x) = x (27 + x^2) / (27 + 9 x^2), a rational stand-in for tanh that reaches 1 at |x| = 3;
// its magnitude never exceeds |x|, so with f <= 0.9 the loop gain stays below 1.
// Parameters and lanes (ChorusParams, ChorusLanes) come from the layer's declaration in
// src/autom/registry.json: rate in Hz, depth, width and mix 0..1, feedback 0..0.9, tone in Hz.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vlm/core/prng.h"
#include "vlm/records/records.h"

namespace vlm::dsp {

enum class ChorusStatus { kOk = 0, kNoMemory = 1 };
enum class ChorusShape { kSine = 0, kTriangle = 1, kRandom = 2 };
enum class ChorusPhaseMode { kNormal = 0, kInverted = 1, kQuadrature = 2 };

// The panel's choices that are not numbers, and the render's seed.
struct ChorusSwitches {
  ChorusShape shape = ChorusShape::kSine;
  ChorusPhaseMode phase = ChorusPhaseMode::kNormal;
  double synced_rate = 0.0;  // Hz of a tempo-synced rate, which replaces p.rate; 0 (or NaN) = free
  uint32_t seed = 0;         // each voice draws its random targets from its own stream of this seed
};

// The smoothed random LFO of one channel: a timer counts samples; on reaching or passing the
// period it restarts and draws a new target in [-1, 1); the value glides towards the target,
// value <- s value + (1 - s) target. A timer that starts beyond the period, or finds the period
// shortened below it, fires on its next step.
struct ChorusRandomWalk {
  long timer = 0;
  double target = 0.0;
  double value = 0.0;

  double step(long period, double smooth, Prng& rng) {
    if (++timer >= period) {
      timer = 0;
      target = rng.bipolar();
    }
    value = smooth * value + (1.0 - smooth) * target;
    return value;
  }
};

inline double chorus_fast_tanh(double x) { return x * (27.0 + x * x) / (27.0 + 9.0 * x * x); }

// The voice count the kernel runs: the value rounded, within 2..8 (NaN reads as 2).
int chorus_voice_count(double voices);

// Samples per line: P + round(peak depth * 12 ms) + 8, P the pre-delay in whole samples.
long chorus_line_length(double sr, double pre_delay_ms, double peak_depth);

// The seed of voice v's random stream, independent of the order the voices run in.
uint32_t chorus_voice_seed(uint32_t seed, int voice);

// The whole layer in place on (l, r), n samples in wire order; lanes hold n values each (or null).
ChorusStatus chorus_process(float* l, float* r, std::size_t n, const ChorusParams& p, const ChorusLanes& lanes,
                            const ChorusSwitches& sw);

}  // namespace vlm::dsp
