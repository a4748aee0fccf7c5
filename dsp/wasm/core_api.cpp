// Scans the page calls on signals already in core memory.
#include "vlm/core/scan.h"

#include "export.h"

VLM_EXPORT("vlm_peak_abs") float vlm_peak_abs(const float* l, const float* r, int n) {
  return vlm::dsp::peak_abs(l, r, n > 0 ? n : 0);
}
VLM_EXPORT("vlm_rms_stereo") double vlm_rms_stereo(const float* l, const float* r, int n) {
  return vlm::dsp::rms_stereo(l, r, n > 0 ? n : 0);
}
