// Signal generator: the buffer length for the chosen settings and the samples of one channel,
// written into core memory the page has allocated.
#include <cstdint>

#include "export.h"
#include "vlm/siggen/test_signal.h"

using vlm::dsp::SiggenEnvelope;
using vlm::dsp::SiggenWave;

namespace {

// Out-of-range codes from the page read as the defaults (sine, flat).
SiggenWave wave_of(int code) { return code >= 0 && code <= 4 ? static_cast<SiggenWave>(code) : SiggenWave::kSine; }
SiggenEnvelope env_of(int code) {
  return code >= 0 && code <= 3 ? static_cast<SiggenEnvelope>(code) : SiggenEnvelope::kFlat;
}

}  // namespace

// Frames of the buffer (0 when the settings make none).
VLM_EXPORT("vlm_siggen_length")
double vlm_siggen_length(int wave, double freq, double beats, double bpm, double rate) {
  return static_cast<double>(vlm::dsp::siggen_length(wave_of(wave), freq, beats, bpm, rate));
}

// Frames of each edge fade.
VLM_EXPORT("vlm_siggen_edge_frames")
double vlm_siggen_edge_frames(int wave, double rate, std::uint32_t length) {
  return static_cast<double>(vlm::dsp::siggen_edge_frames(wave_of(wave), rate, length));
}

// Fills out (length floats) with one channel; returns 0 when the settings are not usable (nothing written).
VLM_EXPORT("vlm_siggen_fill")
int vlm_siggen_fill(float* out, std::uint32_t length, int wave, int env, double freq, double rate, std::uint32_t seed,
                    int channel) {
  if (out == nullptr || length == 0 || length > vlm::dsp::kSiggenMaxFrames) return 0;
  if (!(freq > 0.0 && freq < 1.0e9) || !(rate > 0.0 && rate < 1.0e7)) return 0;
  vlm::dsp::siggen_fill(out, length, wave_of(wave), env_of(env), freq, rate, seed, channel);
  return 1;
}
