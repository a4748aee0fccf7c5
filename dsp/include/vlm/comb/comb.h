// The comb-filter layer: one feedback comb per channel whose delay is one period of the comb
// frequency, read between samples so that a swept frequency glides instead of stepping. Per sample:
// f = clamp(freq, 20 Hz, sr / 4), d = clamp(sr / f, 1, Lmax - 2) samples, delayed = the line d samples
// back (linear), line <- x + delayed * clamp(feedback * resonance, -0.98, 0.98), and
// out = mix * (x + delayed) / 2 + (1 - mix) * x. The loop gain never reaches 1, so the loop cannot grow.
// The feedback comb as in J. O. Smith, "Physical Audio Signal Processing" (2010), Feedback Comb Filters.
// Parameters and lanes (CombParams, CombLanes) come from the layer's declaration in
// src/autom/registry.json: freq in Hz, resonance 0..1, feedback -1..1 (its lane 0..1), mix 0..1.
#pragma once

#include <cstddef>

#include "vlm/records/records.h"

namespace vlm::dsp {

enum class CombStatus { kOk = 0, kNoMemory = 1 };

// Circular line length at sr: one period of 20 Hz plus two samples, so the interpolated read never
// reaches unwritten space.
long comb_line_length(double sr);

// The whole layer in place on (l, r), n samples in wire order; lanes hold n values each (or null).
CombStatus comb_process(float* l, float* r, std::size_t n, const CombParams& p, const CombLanes& lanes);

}  // namespace vlm::dsp
