// The reverse-reverb layer for the page. The page passes the wire (byte offsets of two float
// arrays), its parameter record (kReverbParamCount doubles: the controls' values in declared order)
// and a table of kReverbLaneCount lane offsets in declared order (0 = not automated); the generated
// readers convert both to the kernels' units, the lane arrays in place, so the page hands over
// arrays of the stage's own. Calls return 0 on success and 1 when the core ran out of memory.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/reverb/convolution.h"
#include "vlm/reverb/convolver.h"
#include "vlm/reverb/engines.h"

namespace d = vlm::dsp;

namespace {

std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

}  // namespace

// engine: 0 Schroeder, 1 FDN, 2 plate, 3 convolution (ir_* used only by 3; ir_r 0 for mono).
VLM_EXPORT("vlm_reverb_process")
int vlm_reverb_process(int engine, float* l, float* r, int n, const double* params, const uint32_t* lanes,
                       const float* ir_l, const float* ir_r, int ir_len, double ir_rate) {
  const d::ReverbParams p = d::reverb_params_from_record(params);
  const d::ReverbLanes ln = d::reverb_lanes_from_arrays(lane_arrays<d::kReverbLaneCount>(lanes).a, count(n));
  d::ReverbStatus st;
  if (engine == 3) {
    d::IrSource ir{ir_l, ir_r, count(ir_len), ir_rate};
    st = d::convolution_process(l, r, count(n), p, ln, ir);
  } else {
    st = d::reverb_process(static_cast<d::ReverbEngine>(engine < 0 || engine > 2 ? 0 : engine), l, r, count(n), p, ln);
  }
  return static_cast<int>(st);
}

// vlm_reverb_process for engines 0..2 in three calls, so that the page can compute the build
// envelope while a worker runs the engine: only without lanes for the envelope and the mix (see
// reverb_wet_delayed in vlm/reverb/engines.h). The wet pair goes to (wl, wr), (l, r) stay.
VLM_EXPORT("vlm_reverb_wet")
int vlm_reverb_wet(int engine, const float* l, const float* r, int n, const double* params, const uint32_t* lanes,
                   float* wl, float* wr) {
  const d::ReverbParams p = d::reverb_params_from_record(params);
  const d::ReverbLanes ln = d::reverb_lanes_from_arrays(lane_arrays<d::kReverbLaneCount>(lanes).a, count(n));
  const auto e = static_cast<d::ReverbEngine>(engine < 0 || engine > 2 ? 0 : engine);
  return static_cast<int>(d::reverb_wet_delayed(e, l, r, count(n), p, ln, wl, wr));
}

// 1 when the Schroeder engine's channels can run apart (vlm_reverb_wet_channel) at these values;
// the caller makes sure there are no lanes.
VLM_EXPORT("vlm_reverb_splits_by_channel")
int vlm_reverb_splits_by_channel(const double* params) {
  return d::schroeder_splits_by_channel(d::reverb_params_from_record(params)) ? 1 : 0;
}

// Channel ch of vlm_reverb_wet's pair for the Schroeder engine without lanes: in is that channel.
VLM_EXPORT("vlm_reverb_wet_channel")
int vlm_reverb_wet_channel(int ch, const float* in, int n, const double* params, float* wet) {
  const d::ReverbParams p = d::reverb_params_from_record(params);
  if (!d::schroeder_splits_by_channel(p)) return 2;
  return static_cast<int>(d::schroeder_wet_delayed_channel(ch != 0 ? 1 : 0, in, count(n), p, wet));
}

// The build envelope of samples [from, to) of a wire of n samples, to - from doubles at g.
VLM_EXPORT("vlm_reverb_envelope")
void vlm_reverb_envelope(int n, const double* params, int from, int to, double* g) {
  d::reverb_envelope_gains(count(n), d::reverb_params_from_record(params), count(from), count(to), g);
}

// The closing mix of the envelope g and the wet pair into (l, r) in place.
VLM_EXPORT("vlm_reverb_close")
void vlm_reverb_close(float* l, float* r, const float* wl, const float* wr, int n, const double* params,
                      const double* g) {
  d::reverb_close_with_gains(l, r, wl, wr, count(n), d::reverb_params_from_record(params), g);
}

// The dry signal at (1 - mix), for a convolution render without a response.
VLM_EXPORT("vlm_reverb_dry_only") void vlm_reverb_dry_only(float* l, float* r, int n, const double* params) {
  d::reverb_dry_only(l, r, count(n), d::reverb_params_from_record(params).mix);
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
