#include "vlm/distortion/distortion.h"

#include <cmath>

#include "vlm/core/block_loop.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/stage/one_pole.h"

namespace vlm::dsp {

namespace {

constexpr double kBypassDrive = 0.01;  // below this drive, without rate reduction or lanes, nothing runs

double tone_coeff(double tone) { return 0.9 * tone + 0.05; }

bool any_lane(const DistortionLanes& ln) { return ln.drive || ln.tone || ln.hold || ln.gain || ln.mix; }

// Rate reduction in place (the latest sample at a multiple of hold), then the shaper, the tone and
// the blend, in one pass: a sample at a multiple of hold is read before it is written. A held
// sample is shaped once.
void process_static(float* l, float* r, std::size_t n, const DistortionParams& p, long hold, int type) {
  const DistortionShaper shape(type, p.drive);
  OnePoleLowpass lp_l, lp_r;
  lp_l.set_coeff(tone_coeff(p.tone));
  lp_r.set_coeff(tone_coeff(p.tone));
  const double dry = 1.0 - p.mix, wet = p.wet * p.mix, gain = p.gain;
  const std::size_t step = static_cast<std::size_t>(hold);
  double xl = 0.0, xr = 0.0, wl = 0.0, wr = 0.0;
  std::size_t phase = 0;
  for_each_index(0, n, [&](std::size_t i) {
    if (phase == 0) {
      xl = l[i];
      xr = r[i];
      wl = shape(xl);
      wr = shape(xr);
    }
    if (++phase == step) phase = 0;
    l[i] = static_cast<float>((xl * dry + lp_l.process(wl) * wet) * gain);
    r[i] = static_cast<float>((xr * dry + lp_r.process(wr) * wet) * gain);
  });
}

void process_automated(float* l, float* r, std::size_t n, const DistortionParams& p, const DistortionLanes& ln,
                       long hold, int type) {
  DistortionShaper shape(type, p.drive);
  OnePoleLowpass lp_l, lp_r;
  lp_l.set_coeff(tone_coeff(p.tone));
  lp_r.set_coeff(tone_coeff(p.tone));
  const double static_rate = static_cast<double>(hold);
  double phase = 1.0;
  double xl = l[0], xr = r[0], wl = 0.0, wr = 0.0;
  bool reshape = true;  // the held pair or the drive changed since the last shaping
  for_each_index(0, n, [&](std::size_t i) {
    const double rate = ln.hold ? std::fmax(1.0, static_cast<double>(ln.hold[i])) : static_rate;
    phase += 1.0 / rate;
    if (phase >= 1.0) {
      xl = l[i];
      xr = r[i];
      phase -= 1.0;
      reshape = true;
    }
    if (ln.drive && static_cast<double>(ln.drive[i]) != shape.drive()) {
      shape.set(type, ln.drive[i]);
      reshape = true;
    }
    if (reshape) {
      wl = shape(xl);
      wr = shape(xr);
      reshape = false;
    }
    if (ln.tone) {
      const double k = tone_coeff(ln.tone[i]);
      lp_l.set_coeff(k);
      lp_r.set_coeff(k);
    }
    const double mix = lane_or(ln.mix, static_cast<long>(i), p.mix);
    const double gain = lane_or(ln.gain, static_cast<long>(i), p.gain);
    const double dry = 1.0 - mix, wet = p.wet * mix;
    l[i] = static_cast<float>((xl * dry + lp_l.process(wl) * wet) * gain);
    r[i] = static_cast<float>((xr * dry + lp_r.process(wr) * wet) * gain);
  });
}

}  // namespace

void distortion_process(float* l, float* r, std::size_t n, const DistortionParams& p, const DistortionLanes& lanes,
                        int type) {
  if (n == 0) return;
  // A hold longer than the wire holds its first sample throughout, as the wire's length does.
  const long hold = whole_count(p.hold, 1, static_cast<long>(n < 0x7fffffffUL ? n : 0x7fffffffUL));
  if (!any_lane(lanes)) {
    if (p.drive < kBypassDrive && hold <= 1) return;
    process_static(l, r, n, p, hold, type);
    return;
  }
  process_automated(l, r, n, p, lanes, hold, type);
}

void distortion_shape_array(int type, double drive, const float* in, float* out, std::size_t n) {
  const DistortionShaper shape(type, drive);
  for (std::size_t i = 0; i < n; i++) out[i] = static_cast<float>(shape(in[i]));
}

}  // namespace vlm::dsp
