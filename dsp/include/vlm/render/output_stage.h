// The render's sample loops around the effect chain, over stereo float pairs (left, right, n):
// building the reversed wire, master volume, the tanh soft limiter, the peak normaliser, the turn
// back to forward time, the dry signal, the volume lane, DC removal, gain and sum, Safe Mode and
// the raised-cosine output fades. Levels are linear (1.0 = full scale).
//
// The render calls the fused forms (build_wire_scan, limit_normalise_reverse, remove_dc_scan,
// gain_add_peak, safe_mode_at_peak): each gives bit for bit what the single steps give in turn,
// in fewer passes over the pair.
#pragma once

#include <cstddef>

namespace vlm::dsp {

// Soft knee above `threshold`: |x| <= threshold passes; above, the excess is bent by tanh
// toward threshold + 0.5.
double soft_limit(double x, double threshold);

// Wire index i < n0 gets input sample n0 - 1 - i times gain; [n0, n) is zero. A mono source
// passes the same channel twice.
void build_wire(const float* in_left, const float* in_right, std::size_t n0, double gain, float* left,
                float* right, std::size_t n);

// build_wire that also scans the input (before the gain) in the same pass: returns its peak_abs
// and, when rms_out is given, writes its rms_stereo there.
float build_wire_scan(const float* in_left, const float* in_right, std::size_t n0, double gain, float* left,
                      float* right, std::size_t n, double* rms_out);

void scale_stereo(float* left, float* right, std::size_t n, double gain);
void soft_limit_stereo(float* left, float* right, std::size_t n, double threshold);

// Brings the pair's peak to `ceiling` (lifting at most x2) when the peak exceeds 0.01; returns the
// gain used (1 when nothing was done).
double normalise_peak(float* left, float* right, std::size_t n, double ceiling);

void reverse_stereo(float* left, float* right, std::size_t n);

// Master volume (scale_stereo, skipped when volume is 1), soft_limit_stereo, normalise_peak and
// reverse_stereo in turn, in two passes (three with a volume). Returns the normaliser's gain.
double limit_normalise_reverse(float* left, float* right, std::size_t n, double volume, double threshold,
                               double ceiling);

// Dry signal in forward time: dry[offset + i] = input[i] * g for i < n0, zero elsewhere, where g is
// `gain`, or lane_percent[n - 1 - (offset + i)] / 100 * gain when a lane (percent, reversed) is given.
void build_dry(const float* in_left, const float* in_right, std::size_t n0, std::size_t offset, double gain,
               const float* lane_percent, float* dry_left, float* dry_right, std::size_t n);

// Subtracts each channel's mean when either mean exceeds 1e-6 in magnitude; returns whether it did.
bool remove_dc(float* left, float* right, std::size_t n);

// remove_dc, preceded (when a lane is given) by the forward pair times that reversed-time lane,
// x[j] *= lane[n - 1 - j], and followed (when rms_out is given) by rms_stereo of the result into
// *rms_out.
bool remove_dc_scan(float* left, float* right, std::size_t n, const float* reversed_lane, double* rms_out);

void add_stereo(float* left, float* right, const float* add_left, const float* add_right, std::size_t n);

// scale_stereo (skipped when gain is 1), then add_stereo when add_left and add_right are given;
// returns the peak_abs of the result.
float gain_add_peak(float* left, float* right, std::size_t n, double gain, const float* add_left,
                    const float* add_right);

// Safe Mode: brings a peak above -1 dBFS down to it. Returns the gain (1 when untouched) and the
// peak found before it.
constexpr double kSafeModeTarget = 0.8912509381337456;  // 10^(-1/20)
double safe_mode(float* left, float* right, std::size_t n, double* peak_out);

// Safe Mode for a pair whose peak_abs is already known.
double safe_mode_at_peak(float* left, float* right, std::size_t n, double peak);

// Raised-cosine output fades over one channel: fade_in samples at the start, fade_out at the end
// (the last sample silenced); each is capped at half the length.
void apply_output_fades(float* channel, std::size_t n, std::size_t fade_in, std::size_t fade_out);

}  // namespace vlm::dsp
