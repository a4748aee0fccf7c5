// Test-signal generator: one channel of sine, triangle, square, saw or noise with an amplitude
// envelope, at 0.85 of full scale, of a length set by beats at a tempo.
//   Length: nominal N = round(60 / bpm * beats * rate). Sine, triangle and saw are cut to whole
//   cycles (cycles = max(1, round(N / (rate / f))), length = round(cycles * rate / f)) so the
//   buffer loops without a click; square and noise keep N and get raised-cosine edge fades of
//   E = min(round(0.001 * rate), floor(length / 16)) frames instead.
//   Phase p = (i * 2 pi f / rate + start) mod 2 pi, start 0 (sine), pi/2 (triangle), pi (saw),
//   0 (square, noise), so the cut shapes start at a zero crossing.
//   Envelope over t = i / (length - 1): flat 1, decay exp(-4.5 t), swell exp(-4.5 (1 - t)),
//   bell sin(pi t).
//   Noise is uniform in [-1, 1) from a generator seeded by (seed, channel), so channels differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm::dsp {

enum class SiggenWave : int { kSine = 0, kTriangle = 1, kSquare = 2, kSaw = 3, kNoise = 4 };
enum class SiggenEnvelope : int { kFlat = 0, kDecay = 1, kSwell = 2, kBell = 3 };

constexpr double kSiggenLevel = 0.85;
constexpr double kSiggenFadeSeconds = 0.001;
// Longest buffer made, in frames: 32 bars at the slowest tempo at 96 kHz is 12.3 M; this leaves room.
constexpr std::size_t kSiggenMaxFrames = std::size_t{1} << 26;
// Frames between exact evaluations of the sine and the envelope (advanced by recurrence between).
constexpr std::size_t kSiggenAnchorFrames = 1024;

// The start phase of a wave, in radians.
double siggen_start_phase(SiggenWave wave);

// Frames of the buffer for these settings; 0 when a setting is not a positive finite number or
// the length would exceed kSiggenMaxFrames.
std::size_t siggen_length(SiggenWave wave, double freq, double beats, double bpm, double rate);

// Frames of each edge fade of a square or noise buffer of this length (0 for the other waves).
std::size_t siggen_edge_frames(SiggenWave wave, double rate, std::size_t length);

// Fills out[0..length) with channel `channel` of the signal. freq and rate must be positive.
void siggen_fill(float* out, std::size_t length, SiggenWave wave, SiggenEnvelope env, double freq, double rate,
                 std::uint32_t seed, int channel);

}  // namespace vlm::dsp
