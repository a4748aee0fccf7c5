// The HyperComb layer: three paths summed with equal weight and blended with the dry signal,
// wet = (src + A + B) / 3, out = wet mix + src (1 - mix).
// - A shared LFO (sine, triangle, saw up, saw down, square, or sample-and-hold drawn from the
//   seeded generator per channel) with a left phase and a right phase offset by the stereo phase,
//   advanced before use, swings both paths' delays by their depths (ms).
// - Path A and path B are fractional-delay feedback combs over the dry signal: per channel a delay
//   of base -+ spread / 2 + LFO ms (0.1 ms at least), D = min(max(i, 1), max(1, ms sr / 1000))
//   samples (never longer than what has been produced), linear reads of the dry signal and of the
//   path's own output, and a loop gain g = min(0.98, feedback) that takes the fraction x of the
//   other channel: y = s + g (f (1 - x) + f_other x).
// - Path B then runs through a chain of first-order all-pass sections (y = a x + x1 - a y1) spread
//   log-uniformly from centre / 2 to centre x 2 (automated: every chain length the stage count
//   passes through, in parallel, coefficients every 32 samples, neighbouring taps crossfaded), and
//   a single-sideband shifter: the analytic signal (HilbertFir) turned by the shift, Re cos - Im sin.
//   A static shift limits the analytic band to what stays inside 0..Nyquist after the shift; below
//   0.5 Hz it is no shift. An automated shift uses the full band and accumulates its phase.
// The wire is streamed: rings hold the dry signal and each path's recent output, path B runs
// ahead of the output by the analytic filter's look-ahead in its blocks, and the output is written
// in place, so memory stays a few blocks whatever the wire's length.
// Parameters and lanes (HypercombParams, HypercombLanes) come from the layer's declaration in
// src/autom/registry.json: delays, depths and spreads in ms, the shift and the rates in Hz, the
// dispersion as a stage count (0..12, continuous in its lane), the stereo phase in cycles, the
// feedbacks, the cross-feedback and the mix as fractions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vlm/records/records.h"

namespace vlm::dsp {

enum class HypercombStatus { kOk = 0, kNoMemory = 1 };
enum class HypercombShape { kSine = 0, kTriangle = 1, kSaw = 2, kSawDown = 3, kSquare = 4, kRandom = 5 };

constexpr int kHypercombMaxStages = 12;
// The longest comb delay the controls reach: 30 ms of base, half of 15 ms of spread and 15 ms of
// depth; longer delays read at this length.
constexpr double kHypercombMaxDelayMs = 30.0 + 7.5 + 15.0;

// The LFO's value at phase p (0..1) for every shape but sample-and-hold.
double hypercomb_shape_value(HypercombShape shape, double p);

// The frequency of stage s of a chain of n all-pass stages around centre (Hz, before the 0.49 sr
// limit): centre 4^(t - 0.5), t = s / (n - 1) (0.5 for one stage).
double hypercomb_stage_hz(double centre, int s, int n);

// Core bytes a run at sr asks for at most (what a failed run asked for).
std::size_t hypercomb_memory_bytes(double sr);

// The whole layer in place on (l, r), n samples in wire order; lanes hold n values each (or null).
// seed fixes the sample-and-hold draws.
HypercombStatus hypercomb_process(float* l, float* r, std::size_t n, const HypercombParams& p,
                                  const HypercombLanes& lanes, HypercombShape shape, uint32_t seed);

}  // namespace vlm::dsp
