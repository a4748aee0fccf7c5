// The granular layer: re-synthesises the wire as a stream of Hann-windowed grains that tile it,
// each read from near its own position with random scatter (in grains, and across the wire),
// random pitch (linear-interpolated reads), random pan (equal power) and a chance of playing
// backwards, then mixed with the dry signal. Grains start every `spacing` samples, where
// spacing = round(floor(g / 2) / density), so density 1 overlaps them by half and the windows
// sum to one; each grain is scaled by min(1, spacing / g).
//
// Parameters and lanes are generated from the layer's declaration in src/autom/registry.json
// (vlm/records/records.h): size in ms, density, randomisation, reverse, pan spread and spray as
// fractions, pitch scatter in semitones, mix 0..1. Automated values are read once per grain, at
// the centre of a grain of the previous grain's size; the mix lane per sample. A lane read past
// its end gives its last value.
//
// Randomness: one Prng seeded from `seed`. Per grain, in this order and each only when its
// control is above zero: randomisation, spray, pitch; then reverse (always drawn); then pan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vlm/records/records.h"

namespace vlm::dsp {

enum class GranularStatus { kOk = 0, kNoMemory = 1 };

// Processes the stereo pair l/r of n samples in place (r null or r == l: one channel, panned
// left). The only failure is running out of memory for the one channel of scratch, which leaves
// l/r as they were.
GranularStatus granular_process(float* l, float* r, std::size_t n, const GranularParams& p,
                                const GranularLanes& lanes, uint32_t seed);

}  // namespace vlm::dsp
