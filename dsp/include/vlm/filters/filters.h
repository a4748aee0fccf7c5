// The filters layer ("Filtering & Color"): on each channel a resonant 2-pole high-pass, then a
// resonant 2-pole low-pass (the Audio EQ Cookbook designs of vlm/stage/biquad.h, direct form I),
// fully wet, in place. Cutoffs are held to [20 Hz, 0.499 sr] before each design, so spread, sweep and
// lanes never push a filter past Nyquist; Q = 0.707 + 9.293 r for resonance r in 0..1.
// - Spread p: m = 2^(2p); the left cutoffs are divided by m, the right ones multiplied (two octaves
//   each way at p = 1).
// - Sweep: an envelope e = depth * shape(raw) moves the cutoffs of its target. raw is i / n (one-shot)
//   or (1 - cos phi) / 2 of an oscillator whose phase runs from wire sample 0 whatever the depth.
//   Closing raises the HPF by up to 4 octaves (2^(4e)) and lowers the LPF by up to 3 (2^(-3e));
//   Opening lowers the HPF by up to 3 and raises the LPF by up to 2.5. The wire is in reversed time,
//   so a one-shot sweep is at full depth at the finished output's start and settles at its end.
// - A cutoff lane replaces that filter's cutoff, sweep included; the resonance lanes replace Q.
// A filter that nothing moves keeps one design for the render (both channels share it without
// spread); a filter whose cutoff or Q moves, or any filter under a spread lane, is redesigned at
// every sample. Parameters and lanes (FiltersParams, FiltersLanes) come from the layer's declaration
// in src/autom/registry.json: cutoffs in Hz, resonances, spread and depth 0..1, osc_hz 0 = one-shot.
#pragma once

#include <cstddef>

#include "vlm/records/records.h"

namespace vlm::dsp {

enum class SweepDirection { kClosing = 0, kOpening = 1 };
enum class SweepTarget { kBoth = 0, kHpf = 1, kLpf = 2 };
// log 1 - (1 - t)^2, lin t, quad t^2, cubic t^3, s-curve (1 - cos(pi t)) / 2.
enum class SweepShape { kLog = 0, kLin = 1, kQuad = 2, kCubic = 3, kSCurve = 4 };

struct FiltersSweep {
  SweepDirection direction = SweepDirection::kClosing;
  SweepTarget target = SweepTarget::kBoth;
  SweepShape shape = SweepShape::kQuad;
};

// The sweep curve at t in 0..1.
double sweep_shape(SweepShape shape, double t);

// The whole layer in place on (l, r), n samples in wire order; lanes hold n values each (or null).
void filters_process(float* l, float* r, std::size_t n, const FiltersParams& p, const FiltersLanes& lanes,
                     const FiltersSweep& sweep);

}  // namespace vlm::dsp
