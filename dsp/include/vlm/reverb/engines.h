// The reverse-reverb layer's algorithmic engines over a stereo pair in wire order (reversed time):
// Schroeder (pre-diffusion, 4..8 low-pass-feedback combs, post-diffusion), an eight-line Hadamard
// feedback delay network, and a plate after J. Dattorro, "Effect Design Part 1: Reverberator and
// Other Filters" (JAES 45(9), 1997). Each *_wet gives the engine's wet pair before the closing
// stages (pre-delay, build envelope, swell shift, mix); reverb_process runs the whole layer in place.
// Automated values (lanes) are read at the landing index of stages.h; without lanes the same code
// is the static path.
#pragma once

#include <cstddef>

#include "vlm/reverb/params.h"

namespace vlm::dsp {

enum class ReverbEngine { kSchroeder = 0, kFdn = 1, kPlate = 2, kConvolution = 3 };

// Comb delay times (seconds) of the Schroeder bank, shared with the shimmer reverb.
extern const double kCombTimes[8];
// FDN line base times (seconds).
extern const double kFdnBase[8];

// 8-point normalised Hadamard transform in place (three butterfly stages, then 1/sqrt(8)).
void hadamard8(double* v);

// Plate length of the paper's n samples at 29761 Hz, scaled to sr and the density spread.
long plate_len(double n, double sr, double spread);

ReverbStatus schroeder_wet(const float* in_l, const float* in_r, std::size_t n, const ReverbParams& p,
                           const ReverbLanes& lanes, float* wet_l, float* wet_r);
ReverbStatus fdn_wet(const float* in_l, const float* in_r, std::size_t n, const ReverbParams& p,
                     const ReverbLanes& lanes, float* wet_l, float* wet_r);
ReverbStatus plate_wet(const float* in_l, const float* in_r, std::size_t n, const ReverbParams& p,
                       const ReverbLanes& lanes, float* wet_l, float* wet_r);

// The whole layer for an algorithmic engine, in place on (l, r).
ReverbStatus reverb_process(ReverbEngine engine, float* l, float* r, std::size_t n, const ReverbParams& p,
                            const ReverbLanes& lanes);

// reverb_process in three parts, so that the build envelope (the costly part of the closing pass)
// can be computed elsewhere while the engine runs; valid only when the envelope has no lanes (no
// reverse_build or build_shape lane): reverb_wet_delayed writes the engine's wet pair after the
// pre-delay into (wl, wr), leaving (l, r) as they are; reverb_envelope_gains writes the envelope
// of samples [from, to) of the wire's length n to g[0, to - from), in any split of [0, n); reverb_close_with_gains mixes them
// into (l, r) in place, without a mix lane. The result is reverb_process's, bit for bit.
ReverbStatus reverb_wet_delayed(ReverbEngine engine, const float* l, const float* r, std::size_t n,
                                const ReverbParams& p, const ReverbLanes& lanes, float* wl, float* wr);
void reverb_envelope_gains(std::size_t n, const ReverbParams& p, std::size_t from, std::size_t to, double* g);
void reverb_close_with_gains(float* l, float* r, const float* wl, const float* wr, std::size_t n,
                             const ReverbParams& p, const double* g);

// The Schroeder engine's channels are independent without lanes and without modulation
// (schroeder_splits_by_channel): schroeder_wet_delayed_channel gives channel ch (0 left, 1 right)
// of reverb_wet_delayed's wet pair alone, bit for bit, for a render without lanes.
bool schroeder_splits_by_channel(const ReverbParams& p);
ReverbStatus schroeder_wet_delayed_channel(int ch, const float* in, std::size_t n, const ReverbParams& p,
                                           float* wet);

// Number of density runs for a spread range: 1 when flat, 3 when wider than `wide`, else 2.
int density_runs(double s_lo, double s_hi, double wide);

}  // namespace vlm::dsp
