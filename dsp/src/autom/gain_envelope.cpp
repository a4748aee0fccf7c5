/*
 * Fills an array with linear gains by sampling a level envelope, in which a higher level means a
 * quieter signal, and multiplying in raised-cosine fades at both ends.
 */
#include "vlm/autom/gain_envelope.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/math.h"

namespace vlm::dsp {

double gain_env_level_gain(double y) {
  if (!(y < kGainEnvSilentLevel)) return 0.0;  // NaN too
  // Level 0 is +24 dB, and 24/84, about 0.286, is 0 dB or gain 1.
  return std::pow(10.0, (24.0 - 84.0 * y) / 20.0);
}

double input_fade_gain(double s, double duration, double fade_in, double fade_out) {
  if (!(duration > 0)) return 1.0;
  // Each fade gets at most half the duration, so the two never overlap.
  const double fi = std::min(fade_in, duration / 2);
  const double fo = std::min(fade_out, duration / 2);
  double g = 1.0;
  if (fi > 0 && s < fi) g *= 0.5 * (1.0 - std::cos(kPi * s / fi));
  if (fo > 0 && duration - s < fo) g *= 0.5 * (1.0 - std::cos(kPi * (duration - s) / fo));
  return g;
}

// The caller's points are modified: their curves change sign and their slopes are dropped, so a
// second call needs a fresh copy.
void fill_gain_curve(EnvPoint* points, std::size_t count, const GainCurveSettings& settings, std::size_t n,
                     float* out) {
  if (n == 0) return;
  EnvelopeCursor env;
  const bool envelope = settings.envelope && count > 0;
  if (envelope) {
    for (std::size_t i = 0; i < count; ++i) {
      points[i].curve = -points[i].curve;  // the y axis points down
      points[i].has_curve = true;
      points[i].has_sl_out = points[i].has_sl_in = false;
    }
    env.setup(points, count, kGainEnvZeroDbLevel, 0.0);
  }
  // Dividing by n - 1 puts the last sample at t = 1; a single sample sits at t = 0.
  const double last = n > 1 ? static_cast<double>(n - 1) : 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / last;
    // Only the envelope reads the folded position; the fades below span the whole duration once.
    double g = envelope ? gain_env_level_gain(env.value(loop_sync_t(settings.sync, t))) : 1.0;
    if (settings.fades)
      g *= input_fade_gain(t * settings.duration, settings.duration, settings.fade_in, settings.fade_out);
    out[i] = static_cast<float>(g);
  }
}

}  // namespace vlm::dsp
