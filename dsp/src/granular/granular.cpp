// The granular layer (see vlm/granular/granular.h). One channel of scratch serves both channels:
// the grain stream is planned twice from the same seed and the same lanes, so the right channel
// hears exactly the grains the left one did.
#include "vlm/granular/granular.h"

#include <algorithm>
#include <cmath>

#include "vlm/core/buffer.h"
#include "vlm/core/lane_read.h"
#include "vlm/core/math.h"
#include "vlm/core/prng.h"

namespace vlm::dsp {

namespace {

// Upper bound of every grain length, spacing and position taken from a double: far beyond any
// wire, and small enough that sums of two stay inside a 32-bit long on the WebAssembly build.
constexpr long kMaxCount = 1L << 30;
// Below this density no grain starts (a zero density would space grains infinitely far apart).
constexpr double kMinDensity = 0.01;
// How often the window's rotation is re-anchored to cos/sin, so long grains do not drift.
constexpr long kWindowAnchor = 4096;

// Grain length in samples for a size in ms: max(1, floor(ms / 1000 * sr)).
long grain_length(double ms, double sr) { return whole_count(ms / 1000.0 * sr, 1, kMaxCount); }

// Samples between grain starts: max(1, round(floor(g / 2) / d)), for d >= kMinDensity.
long grain_spacing(long g, double d) {
  return whole_count(js_round(static_cast<double>(g / 2) / d), 1, kMaxCount);
}

// A read position clamped to 0..hi (hi < 0 reads as 0); NaN reads as 0.
double clamp_position(double pos, double hi) {
  if (hi < 0 || !(pos > 0)) return 0;
  return pos > hi ? hi : pos;
}

struct Grain {
  long start = 0;         // wire index of the grain's first sample
  long g = 1;             // length, samples
  long pos = 0;           // read position of the grain's first (forward) sample
  double factor = 1.0;    // playback rate (2^(semitones / 12))
  bool reversed = false;  // reads run backwards while the window runs forward
  double gain_l = 0.0;    // min(1, spacing / g) x equal-power pan
  double gain_r = 0.0;
};

// The grain stream over a wire of n samples: the geometry, the lane reads and the random draws.
class GrainPlanner {
 public:
  GrainPlanner(const GranularParams& p, const GranularLanes& lanes, long n, uint32_t seed)
      : p_(p), lanes_(lanes), n_(n), rng_(seed), g_(grain_length(p.size_ms, p.sr)), prev_g_(g_) {
    if (p.density >= kMinDensity) spacing_ = grain_spacing(g_, p.density);
  }

  // True when a grain can start at all: a density lane, or a static density above the floor.
  bool any() const { return lanes_.density || p_.density >= kMinDensity; }

  // The next sounding grain; false at the end of the wire.
  bool next(Grain& gr) {
    const auto n = static_cast<std::size_t>(n_);
    while (target_ < n_) {
      const auto c = static_cast<std::size_t>(std::min(target_ + prev_g_ / 2, n_ - 1));
      const long g = lanes_.size_ms ? grain_length(lane_at(lanes_.size_ms, n, c, p_.size_ms), p_.sr) : g_;
      const double d = lane_at(lanes_.density, n, c, p_.density);
      if (!(d >= kMinDensity)) {
        target_ += std::max(1L, g / 2);
        prev_g_ = g;
        continue;
      }
      const long spacing = (lanes_.size_ms || lanes_.density) ? grain_spacing(g, d) : spacing_;
      const double gnorm = std::min(1.0, static_cast<double>(spacing) / static_cast<double>(g));
      const double random = lane_at(lanes_.random, n, c, p_.random);
      const double reverse = lane_at(lanes_.reverse, n, c, p_.reverse);
      const double scatter = lane_at(lanes_.pitch_scatter, n, c, p_.pitch_scatter);
      const double spread = lane_at(lanes_.pan_spread, n, c, p_.pan_spread);
      const double spray = lane_at(lanes_.spray, n, c, p_.spray);

      const double hi = static_cast<double>(n_ - g - 1);
      double pos = static_cast<double>(target_);
      if (random > 0) pos += std::floor((rng_.next() - 0.5) * static_cast<double>(g) * random);
      pos = clamp_position(pos, hi);
      if (spray > 0) {
        pos += std::floor(rng_.bipolar() * spray * static_cast<double>(n_) * 0.5);
        pos = clamp_position(pos, hi);
      }
      const double semitones = scatter > 0 ? rng_.bipolar() * scatter : 0.0;
      gr.reversed = rng_.next() < reverse;
      const double pan = spread > 0 ? rng_.bipolar() * spread : 0.0;
      const double angle = (pan + 1.0) * kPi / 4.0;

      gr.start = target_;
      gr.g = g;
      gr.pos = static_cast<long>(pos);
      gr.factor = std::pow(2.0, semitones / 12.0);
      gr.gain_l = gnorm * std::cos(angle);
      gr.gain_r = gnorm * std::sin(angle);
      target_ += spacing;
      prev_g_ = g;
      return true;
    }
    return false;
  }

 private:
  const GranularParams& p_;
  const GranularLanes& lanes_;
  long n_ = 0;
  Prng rng_;
  long g_ = 1;        // static grain length
  long spacing_ = 1;  // static spacing (only used when the static density starts grains)
  long target_ = 0;   // next grain's start
  long prev_g_ = 1;   // previous grain's length (the next grain's values are read at its centre)
};

// Adds one grain of src into wet at gain. Unpitched grains read whole samples; pitched ones read
// linearly between pos + floor(x) and the next sample (the last one at the end), skipping reads
// outside the wire.
template <bool kPitched>
void add_grain(const float* src, float* wet, long n, const Grain& gr, double gain) {
  const long len = std::min(gr.g, n - gr.start);
  const double step = kTwoPi / static_cast<double>(gr.g);
  const double cd = std::cos(step), sd = std::sin(step);
  double c = 1.0, s = 0.0;  // cos and sin of step * i
  float* out = wet + gr.start;
  const double last = static_cast<double>(n - 1);
  for (long i = 0; i < len; i++) {
    if (i % kWindowAnchor == 0) {
      c = std::cos(step * static_cast<double>(i));
      s = std::sin(step * static_cast<double>(i));
    }
    const double w = 0.5 * (1.0 - c);
    const long b = gr.reversed ? gr.g - 1 - i : i;
    if (kPitched) {
      const double x = static_cast<double>(b) * gr.factor;
      const double s0 = std::floor(x);
      const double at = static_cast<double>(gr.pos) + s0;
      if (at >= 0 && at <= last) {
        const auto k = static_cast<long>(at);
        const double frac = x - s0;
        const double read = src[k] * (1.0 - frac) + src[std::min(k + 1, n - 1)] * frac;
        out[i] += static_cast<float>(read * w * gain);
      }
    } else {
      const long k = gr.pos + b;
      if (k <= n - 1) out[i] += static_cast<float>(src[k] * w * gain);
    }
    const double c1 = c * cd - s * sd;
    s = s * cd + c * sd;
    c = c1;
  }
}

// out = wet * mix_i + dry * (1 - mix_i) in place over dry (wet null: silent).
void mix_into(float* dry, const float* wet, std::size_t n, double mix, const float* mix_lane) {
  for (std::size_t i = 0; i < n; i++) {
    const double m = mix_lane ? lane_at(mix_lane, n, i, mix) : mix;
    const double w = wet ? wet[i] : 0.0;
    dry[i] = static_cast<float>(w * m + dry[i] * (1.0 - m));
  }
}

void render_channel(float* ch, float* wet, long n, const GranularParams& p, const GranularLanes& lanes,
                    uint32_t seed, bool right) {
  std::fill(wet, wet + n, 0.0f);
  GrainPlanner plan(p, lanes, n, seed);
  Grain gr;
  while (plan.next(gr)) {
    const double gain = right ? gr.gain_r : gr.gain_l;
    if (gr.factor == 1.0) {
      add_grain<false>(ch, wet, n, gr, gain);
    } else {
      add_grain<true>(ch, wet, n, gr, gain);
    }
  }
  mix_into(ch, wet, static_cast<std::size_t>(n), p.mix, lanes.mix);
}

}  // namespace

GranularStatus granular_process(float* l, float* r, std::size_t n, const GranularParams& p,
                                const GranularLanes& lanes, uint32_t seed) {
  if (!l || n == 0) return GranularStatus::kOk;
  if (r == l) r = nullptr;
  // Longer than any wire the page's memory can hold; refused rather than half processed.
  if (n > static_cast<std::size_t>(kMaxCount)) return GranularStatus::kNoMemory;
  const auto len = static_cast<long>(n);
  if (!GrainPlanner(p, lanes, len, seed).any()) {
    mix_into(l, nullptr, n, p.mix, lanes.mix);
    if (r) mix_into(r, nullptr, n, p.mix, lanes.mix);
    return GranularStatus::kOk;
  }
  Buf<float> wet;
  if (!wet.alloc(n)) return GranularStatus::kNoMemory;
  render_channel(l, wet.data(), len, p, lanes, seed, false);
  if (r) render_channel(r, wet.data(), len, p, lanes, seed, true);
  return GranularStatus::kOk;
}

}  // namespace vlm::dsp
