/*
 * Renders a test tone or noise burst with a chosen envelope, as one channel of floats.
 * siggen_length turns a musical duration into a frame count, which the caller can use to size the
 * buffer, and siggen_fill writes that many frames. Clicks at the ends are avoided in two ways:
 * sine, triangle and saw are cut to whole cycles and start at a zero crossing, while square and
 * noise get short fades.
 */
#include "vlm/siggen/test_signal.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/math.h"
#include "vlm/core/prng.h"

namespace vlm::dsp {

namespace {

bool cut_to_cycles(SiggenWave wave) {
  return wave == SiggenWave::kSine || wave == SiggenWave::kTriangle || wave == SiggenWave::kSaw;
}

// A separate stream per channel from the one seed the page passes (splitmix-style mixing).
std::uint32_t channel_seed(std::uint32_t seed, int channel) {
  // The channel is offset by one so that channel 0 also moves away from the raw seed. The
  // arithmetic is unsigned and wraps by design.
  std::uint32_t z = seed + 0x9E3779B9u * static_cast<std::uint32_t>(channel + 1);
  z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
  z = (z ^ (z >> 13)) * 0xC2B2AE35u;
  return z ^ (z >> 16);
}

// Expects p already wrapped to [0, 2 pi). The triangle climbs from -1 at 0 to 1 at pi and falls
// back; the saw falls from 1 to -1.
double shape(SiggenWave wave, double p) {
  switch (wave) {
    case SiggenWave::kSine: return std::sin(p);
    case SiggenWave::kTriangle: return p < kPi ? -1.0 + 2.0 * p / kPi : 3.0 - 2.0 * p / kPi;
    case SiggenWave::kSquare: return p < kPi ? 1.0 : -1.0;
    case SiggenWave::kSaw: return 1.0 - p / kPi;
    case SiggenWave::kNoise: return 0.0;
  }
  return 0.0;
}

// t runs from 0 at the first frame to 1 at the last. Decay ends at exp(-4.5), about 0.011, and
// swell is its mirror image.
double envelope(SiggenEnvelope env, double t) {
  switch (env) {
    case SiggenEnvelope::kFlat: return 1.0;
    case SiggenEnvelope::kDecay: return std::exp(-4.5 * t);
    case SiggenEnvelope::kSwell: return std::exp(-4.5 * (1.0 - t));
    case SiggenEnvelope::kBell: return std::sin(kPi * t);
  }
  return 1.0;
}

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

// x mod 2 pi in [0, 2 pi) for x >= 0; floor instead of fmod, which is a slow library call in
// WebAssembly (the difference is within the rounding of x itself).
double wrap_phase(double x) {
  double p = x - kTwoPi * std::floor(x * (1.0 / kTwoPi));
  // Rounding in the floor can leave p just outside the range. The lower check comes first because
  // adding 2 pi to a tiny negative value can round to 2 pi itself.
  if (p < 0.0) p += kTwoPi;
  if (p >= kTwoPi) p -= kTwoPi;
  return p;
}

}  // namespace

// Triangle and saw start where shape gives 0: -1 + 2 * 0.5 for the triangle at pi / 2, and 1 - 1
// for the saw at pi.
double siggen_start_phase(SiggenWave wave) {
  switch (wave) {
    case SiggenWave::kTriangle: return kPi / 2.0;
    case SiggenWave::kSaw: return kPi;
    default: return 0.0;
  }
}

std::size_t siggen_length(SiggenWave wave, double freq, double beats, double bpm, double rate) {
  if (!positive(beats) || !positive(bpm) || !positive(rate)) return 0;
  // Four beats at 120 bpm and 48000 Hz give 60 / 120 * 4 * 48000 = 96000 frames.
  const double nominal = js_round(60.0 / bpm * beats * rate);
  if (!(nominal >= 1.0) || nominal > static_cast<double>(kSiggenMaxFrames)) return 0;
  double length = nominal;
  if (cut_to_cycles(wave)) {
    if (!positive(freq)) return 0;
    const double period = rate / freq;
    // Rounds to the nearest whole number of cycles, at least one. For 24000 frames of 261.6 Hz at
    // 48000 Hz, 130.8 periods become 131, and the length becomes 24037.
    const double cycles = std::fmax(1.0, js_round(nominal / period));
    length = js_round(cycles * period);
    if (!(length >= 1.0) || length > static_cast<double>(kSiggenMaxFrames)) return 0;
  }
  return static_cast<std::size_t>(length);
}

std::size_t siggen_edge_frames(SiggenWave wave, double rate, std::size_t length) {
  if (wave != SiggenWave::kSquare && wave != SiggenWave::kNoise) return 0;
  if (!positive(rate)) return 0;
  const double by_rate = js_round(kSiggenFadeSeconds * rate);
  // The fade is at most a sixteenth of the signal, so the two ends cannot overlap, and anything
  // under 16 frames gets none.
  const double by_length = static_cast<double>(length / 16);
  return static_cast<std::size_t>(std::fmin(by_rate, by_length));
}

// Sine values and the non-flat envelopes advance by rotation or constant ratio from an exact value
// at the start of each block, so a frame costs a few multiplies instead of a sin or exp call; the
// drift within a block stays far below float resolution.
void siggen_fill(float* out, std::size_t length, SiggenWave wave, SiggenEnvelope env, double freq, double rate,
                 std::uint32_t seed, int channel) {
  if (out == nullptr || length == 0) return;
  const double step = kTwoPi * finite_or(freq, 0.0) / (positive(rate) ? rate : 1.0);
  const double start = siggen_start_phase(wave);
  // Dividing by length - 1 puts the envelope's end exactly on the last frame; a single frame uses
  // 1 to avoid dividing by zero.
  const double last = length > 1 ? static_cast<double>(length - 1) : 1.0;
  const std::size_t fade = siggen_edge_frames(wave, rate, length);
  // With no fade this equals length, so neither fade branch runs and neither divides by zero.
  const std::size_t fade_out_from = length - fade;
  const double sin_step = std::sin(step), cos_step = std::cos(step);
  const double env_ratio = env == SiggenEnvelope::kDecay ? std::exp(-4.5 / last) : std::exp(4.5 / last);
  const double bell_step = kPi / last;
  const double bell_sin = std::sin(bell_step), bell_cos = std::cos(bell_step);
  // Created once, outside the block loop, so the noise runs on across blocks and repeats exactly
  // for the same seed and channel.
  Prng noise(channel_seed(seed, channel));
  for (std::size_t block = 0; block < length; block += kSiggenAnchorFrames) {
    const std::size_t end = std::min(length, block + kSiggenAnchorFrames);
    const double b = static_cast<double>(block);
    const double p0 = wrap_phase(b * step + start);
    double ws = std::sin(p0), wc = std::cos(p0);
    const double t0 = length > 1 ? b / last : 0.0;
    double gain = envelope(env, t0);
    double es = std::sin(kPi * t0), ec = std::cos(kPi * t0);
    for (std::size_t i = block; i < end; ++i) {
      double value;
      if (wave == SiggenWave::kNoise) {
        value = noise.bipolar();
      } else if (wave == SiggenWave::kSine) {
        value = ws;
        // Rotates the sine and cosine pair by one step. The new sine waits in next because the
        // cosine update still needs the old one.
        const double next = ws * cos_step + wc * sin_step;
        wc = wc * cos_step - ws * sin_step;
        ws = next;
      } else {
        // These shapes have corners or jumps that a rotation cannot follow, so the phase is
        // computed from the frame index each time.
        value = shape(wave, wrap_phase(static_cast<double>(i) * step + start));
      }
      double g = 1.0;
      if (env == SiggenEnvelope::kBell) {
        g = es;
        const double next = es * bell_cos + ec * bell_sin;
        ec = ec * bell_cos - es * bell_sin;
        es = next;
      } else if (env != SiggenEnvelope::kFlat) {
        g = gain;
        gain *= env_ratio;
      }
      double edge = 1.0;
      if (i < fade) {
        edge = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fade));
      } else if (i >= fade_out_from) {
        // Mirrors the fade-in, so the last frame is exactly as silent as the first.
        edge = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(length - 1 - i) / static_cast<double>(fade));
      }
      out[i] = static_cast<float>(value * g * edge * kSiggenLevel);
    }
  }
}

}  // namespace vlm::dsp
