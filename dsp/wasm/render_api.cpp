// The render's output stage for the page: every call works in place on float arrays the page
// holds in core memory (byte offsets), n samples per channel.
#include <cstddef>

#include "export.h"
#include "vlm/render/output_stage.h"

namespace d = vlm::dsp;

namespace {
std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }
}  // namespace

VLM_EXPORT("vlm_render_soft_limit") double vlm_render_soft_limit(double x, double threshold) {
  return d::soft_limit(x, threshold);
}
VLM_EXPORT("vlm_render_build_wire")
void vlm_render_build_wire(const float* in_l, const float* in_r, int n0, double gain, float* l, float* r,
                           int n) {
  d::build_wire(in_l, in_r, count(n0), gain, l, r, count(n));
}
// Returns the input's peak; its RMS goes to *rms_out (a double in core memory) unless it is 0.
VLM_EXPORT("vlm_render_build_wire_scan")
float vlm_render_build_wire_scan(const float* in_l, const float* in_r, int n0, double gain, float* l,
                                 float* r, int n, double* rms_out) {
  return d::build_wire_scan(in_l, in_r, count(n0), gain, l, r, count(n), rms_out);
}
VLM_EXPORT("vlm_render_scale") void vlm_render_scale(float* l, float* r, int n, double gain) {
  d::scale_stereo(l, r, count(n), gain);
}
VLM_EXPORT("vlm_render_soft_limit_stereo")
void vlm_render_soft_limit_stereo(float* l, float* r, int n, double threshold) {
  d::soft_limit_stereo(l, r, count(n), threshold);
}
VLM_EXPORT("vlm_render_normalise_peak")
double vlm_render_normalise_peak(float* l, float* r, int n, double ceiling) {
  return d::normalise_peak(l, r, count(n), ceiling);
}
VLM_EXPORT("vlm_render_limit_normalise_reverse")
double vlm_render_limit_normalise_reverse(float* l, float* r, int n, double volume, double threshold,
                                          double ceiling) {
  return d::limit_normalise_reverse(l, r, count(n), volume, threshold, ceiling);
}
VLM_EXPORT("vlm_render_reverse") void vlm_render_reverse(float* l, float* r, int n) {
  d::reverse_stereo(l, r, count(n));
}
VLM_EXPORT("vlm_render_build_dry")
void vlm_render_build_dry(const float* in_l, const float* in_r, int n0, int offset, double gain,
                          const float* lane, float* dry_l, float* dry_r, int n) {
  d::build_dry(in_l, in_r, count(n0), count(offset), gain, lane, dry_l, dry_r, count(n));
}
VLM_EXPORT("vlm_render_remove_dc") int vlm_render_remove_dc(float* l, float* r, int n) {
  return d::remove_dc(l, r, count(n)) ? 1 : 0;
}
// lane (reversed time) and rms_out may be 0.
VLM_EXPORT("vlm_render_remove_dc_scan")
int vlm_render_remove_dc_scan(float* l, float* r, int n, const float* lane, double* rms_out) {
  return d::remove_dc_scan(l, r, count(n), lane, rms_out) ? 1 : 0;
}
VLM_EXPORT("vlm_render_add")
void vlm_render_add(float* l, float* r, const float* al, const float* ar, int n) {
  d::add_stereo(l, r, al, ar, count(n));
}
// Returns the gain; the peak before it goes to *peak_out (a double in core memory).
VLM_EXPORT("vlm_render_safe_mode") double vlm_render_safe_mode(float* l, float* r, int n, double* peak_out) {
  return d::safe_mode(l, r, count(n), peak_out);
}
// al and ar may be 0 (nothing added); returns the peak of the result.
VLM_EXPORT("vlm_render_gain_add_peak")
float vlm_render_gain_add_peak(float* l, float* r, int n, double gain, const float* al, const float* ar) {
  return d::gain_add_peak(l, r, count(n), gain, al, ar);
}
VLM_EXPORT("vlm_render_safe_mode_at_peak")
double vlm_render_safe_mode_at_peak(float* l, float* r, int n, double peak) {
  return d::safe_mode_at_peak(l, r, count(n), peak);
}
VLM_EXPORT("vlm_render_output_fades")
void vlm_render_output_fades(float* channel, int n, int fade_in, int fade_out) {
  d::apply_output_fades(channel, count(n), count(fade_in), count(fade_out));
}
