// The reverse-reverb layer for the page. The page passes the wire (byte offsets of two float
// arrays), a parameter record of kReverbParamCount doubles in ReverbParams order, and a table of
// kReverbLaneCount lane offsets in ReverbLanes order (0 = not automated). Calls return 0 on
// success and 1 when the core ran out of memory.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "vlm/reverb/convolution.h"
#include "vlm/reverb/convolver.h"
#include "vlm/reverb/engines.h"

namespace d = vlm::dsp;

namespace {

std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

d::ReverbParams read_params(const double* v) {
  d::ReverbParams p;
  double* f[d::kReverbParamCount] = {&p.sr, &p.bpm, &p.decay, &p.density, &p.diffusion, &p.mod,
                                     &p.high_damp, &p.low_damp, &p.reverse_build, &p.build_shape,
                                     &p.pre_delay_ms, &p.mix, &p.ir_length, &p.ir_attack, &p.ir_decay,
                                     &p.ir_hi_db, &p.ir_lo_db};
  for (int i = 0; i < d::kReverbParamCount; i++) *f[i] = v[i];
  return p;
}

d::ReverbLanes read_lanes(const uint32_t* t) {
  d::ReverbLanes l;
  if (!t) return l;
  const float** f[d::kReverbLaneCount] = {&l.decay, &l.reverse_build, &l.build_shape, &l.density, &l.pre_delay,
                                          &l.diffusion, &l.mod, &l.high_damp, &l.low_damp, &l.ir_length,
                                          &l.ir_attack, &l.ir_decay, &l.ir_hi, &l.ir_lo, &l.mix};
  for (int i = 0; i < d::kReverbLaneCount; i++) {
    *f[i] = t[i] ? reinterpret_cast<const float*>(static_cast<uintptr_t>(t[i])) : nullptr;
  }
  return l;
}

}  // namespace

// engine: 0 Schroeder, 1 FDN, 2 plate, 3 convolution (ir_* used only by 3; ir_r 0 for mono).
VLM_EXPORT("vlm_reverb_process")
int vlm_reverb_process(int engine, float* l, float* r, int n, const double* params, const uint32_t* lanes,
                       const float* ir_l, const float* ir_r, int ir_len, double ir_rate) {
  const d::ReverbParams p = read_params(params);
  const d::ReverbLanes ln = read_lanes(lanes);
  d::ReverbStatus st;
  if (engine == 3) {
    d::IrSource ir{ir_l, ir_r, count(ir_len), ir_rate};
    st = d::convolution_process(l, r, count(n), p, ln, ir);
  } else {
    st = d::reverb_process(static_cast<d::ReverbEngine>(engine < 0 || engine > 2 ? 0 : engine), l, r, count(n), p, ln);
  }
  return static_cast<int>(st);
}

VLM_EXPORT("vlm_reverb_dry_only") void vlm_reverb_dry_only(float* l, float* r, int n, double mix) {
  d::reverb_dry_only(l, r, count(n), mix);
}

// Stereo convolution at ConvolverNode's normalised level (response at sr), y may alias x.
VLM_EXPORT("vlm_reverb_convolve_normalized")
int vlm_reverb_convolve_normalized(const float* x_l, const float* x_r, int n, const float* h_l, const float* h_r,
                                   int m, double sr, float* y_l, float* y_r) {
  d::StereoConvolver conv;
  const double scale = d::convolver_normalize_scale(h_l, h_r, count(m), sr);
  if (!conv.init(h_l, h_r, count(m), count(n)) || !conv.process(x_l, x_r, count(n), y_l, y_r, scale)) return 1;
  return 0;
}
