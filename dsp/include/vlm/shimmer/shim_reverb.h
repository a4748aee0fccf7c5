// The shimmer layer's reverb, a stereo pair in place: pre-diffusion (two all-passes, 14.97 and
// 12.22 ms, g 0.6), a bank of low-pass-feedback combs on the Schroeder engine's comb times and
// per-channel length offsets (in-loop low-pass 0.72, the value fed back soft-clipped by tanh so
// hot recirculated passes do not run away), and post-diffusion whose section count and gain
// follow the density. No low damping, modulation, pre-delay or build envelope.
#pragma once

#include <cstddef>

namespace vlm::dsp {

// Static reverb: 4 + round(dens * 4) combs with RT60 gains for decay seconds, then
// 2 + round(dens * 2) post-diffusion sections at gain 0.5 + dens * 0.15, on both channels in place
// (their comb lengths differ slightly). False when memory is short.
bool shim_reverb(float* l, float* r, std::size_t n, double sr, double decay, double dens);

// Automated reverb: decay(i) = (decay lane or decay_static) * dec_scale and dens(i) = (density lane
// or dens_static) * dens_scale, the lanes (lane_n values, fractions for density) read at i + offset.
// All eight combs run with gains refreshed every 32 samples and weights clamp(nC - c, 0, 1) / nC
// for nC = 4 + 4 dens(i); all four post-diffusion sections run, section a blended in by
// clamp(2 + 2 dens(i) - a, 0, 1).
struct ShimReverbVar {
  const float* decay = nullptr;
  const float* density = nullptr;
  std::size_t lane_n = 0;
  std::size_t offset = 0;
  double decay_static = 6.0;  // seconds
  double dens_static = 0.6;   // 0..1
  double dec_scale = 1.0;
  double dens_scale = 1.0;
};
bool shim_reverb_var(float* l, float* r, std::size_t n, double sr, const ShimReverbVar& v);

}  // namespace vlm::dsp
