/*
 * Works on stereo pairs held as two float arrays: it builds a reversed wire from the input,
 * limits, normalises, reverses, adds, removes DC and fades. Samples are stored as float, while
 * gains, means and sums of squares are held in double. Where several steps are needed together
 * they share one pass over the memory, so a caller gets the peak or RMS without a second scan.
 * Vector loops take whole blocks and scalar loops finish the rest with the same arithmetic.
 * Nothing is kept between calls; the caller owns the buffers, which are changed in place except
 * where input and output are separate arguments.
 */
#include "vlm/render/output_stage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vlm/core/math.h"
#include "vlm/core/scan.h"

namespace vlm::dsp {

namespace {

// The fused passes keep the peak in lanes of running maxima, as peak_abs does, so that they
// vectorise: a > m ? a : m keeps m when a is NaN, and a maximum does not depend on the order it is
// taken in, so the lanes give peak_abs exactly.
constexpr std::size_t kLanes = 8;
inline float max_keep(float a, float m) { return a > m ? a : m; }

struct PeakLanes {
  float lane[kLanes] = {};
  void take(std::size_t k, float a, float b) {
    lane[k] = max_keep(std::fabs(a), lane[k]);
    lane[k] = max_keep(std::fabs(b), lane[k]);
  }
  float result() const {
    float peak = 0.0f;
    // Starting from zero means that an empty signal, or one holding nothing but NaN, reports a
    // peak of 0.
    for (float v : lane) peak = max_keep(v, peak);
    return peak;
  }
};

// The largest float not above t, so that for a float x, x <= t holds exactly when x <= the result
// does (never for NaN), and the limiter can test its knee in float.
float float_at_most(double t) {
  // A double beyond the float range cannot be cast, so both ends are settled first: a finite t
  // above FLT_MAX still admits every finite float but not infinity.
  if (t >= static_cast<double>(FLT_MAX)) return t == HUGE_VAL ? HUGE_VALF : FLT_MAX;
  if (t < -static_cast<double>(FLT_MAX)) return -HUGE_VALF;
  float f = static_cast<float>(t);
  // The cast rounds to nearest and may land above t. For t = 0.1 the float is about 0.1000000015,
  // so it steps down one; for t = 0.9 the float is already below and stays.
  if (static_cast<double>(f) > t) f = std::nextafter(f, -HUGE_VALF);
  return f;
}

// Four floats in one register on both builds (WebAssembly SIMD, SSE natively); casts between
// these types keep the bits.
using F32x4 = float __attribute__((vector_size(16)));
using I32x4 = std::int32_t __attribute__((vector_size(16)));
using F64x2 = double __attribute__((vector_size(16)));
using F32x2 = float __attribute__((vector_size(8)));

// Copying through memcpy puts no alignment demand on p, which matters because callers pass offsets
// such as n0 - 4 - i.
inline F32x4 load4(const float* p) {
  F32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, F32x4 v) { std::memcpy(p, &v, sizeof v); }
inline F32x4 reverse4(F32x4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }
// static_cast<float>(x * g) in each lane: widened, multiplied in double, rounded back.
inline F32x4 scale4(F32x4 v, double g) {
  const F64x2 lo = __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), F64x2) * g;
  const F64x2 hi = __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), F64x2) * g;
  return __builtin_shufflevector(__builtin_convertvector(lo, F32x2), __builtin_convertvector(hi, F32x2), 0, 1,
                                 2, 3);
}
// Clears the sign bit of each lane, so a NaN stays NaN and still fails later comparisons.
inline F32x4 abs4(F32x4 v) { return (F32x4)((I32x4)v & 0x7fffffff); }
// max_keep in each lane: the running maximum m stays where a is not greater (NaN included).
inline F32x4 max_keep4(F32x4 a, F32x4 m) {
  // The comparison gives all ones or all zeros in each lane, and the mask then picks the bits of a
  // or of m without a branch.
  const I32x4 take = a > m;
  return (F32x4)(((I32x4)a & take) | ((I32x4)m & ~take));
}

// Writes the input backwards with gain and, in the same pass, measures the input before gain. The
// output is filled from its end while the input is read from its start, so the two must not
// overlap. kRms drops the sum at compile time when no RMS is wanted, and rms_out is then not
// touched.
template <bool kRms>
float build_wire_scan_impl(const float* in_left, const float* in_right, std::size_t n0, double gain,
                           float* left, float* right, std::size_t n, double* rms_out) {
  double sum = 0.0;
  PeakLanes peak;
  F32x4 peak4 = {};
  // Input i goes to wire index n0 - 1 - i; the first `skip` inputs fall beyond a shorter wire.
  const std::size_t skip = n0 > n ? n0 - n : 0;
  std::size_t i = 0;
  const auto one = [&](std::size_t at) {
    const float a = in_left[at];
    const float b = in_right[at];
    if (kRms) sum += double(a) * a + double(b) * b;
    peak.take(at % kLanes, a, b);
    // Frames that do not fit the wire still count in the peak and the sum; they are merely not
    // written. With n0 = 10 and n = 6, skip is 4: input 4 lands at index 5 and input 9 at index 0.
    if (at >= skip) {
      left[n0 - 1 - at] = static_cast<float>(a * gain);
      right[n0 - 1 - at] = static_cast<float>(b * gain);
    }
  };
  // The skipped frames go one at a time so that the vector loop starts where all four of its
  // outputs lie inside the wire.
  for (; i < skip; ++i) one(i);
  for (; i + 4 <= n0; i += 4) {
    const F32x4 a = load4(in_left + i);
    const F32x4 b = load4(in_right + i);
    if (kRms) {
      // Each frame's a * a + b * b in double, two frames to a register; added one by one, in order.
      const F64x2 a_lo = __builtin_convertvector(__builtin_shufflevector(a, a, 0, 1), F64x2);
      const F64x2 a_hi = __builtin_convertvector(__builtin_shufflevector(a, a, 2, 3), F64x2);
      const F64x2 b_lo = __builtin_convertvector(__builtin_shufflevector(b, b, 0, 1), F64x2);
      const F64x2 b_hi = __builtin_convertvector(__builtin_shufflevector(b, b, 2, 3), F64x2);
      const F64x2 lo = a_lo * a_lo + b_lo * b_lo;
      const F64x2 hi = a_hi * a_hi + b_hi * b_hi;
      // Adding in frame order gives the same roundings as the scalar path, so the sum does not
      // depend on where the vector loop starts or ends.
      sum += lo[0];
      sum += lo[1];
      sum += hi[0];
      sum += hi[1];
    }
    peak4 = max_keep4(abs4(b), max_keep4(abs4(a), peak4));
    // Inputs i to i + 3 land at n0 - 1 - i down to n0 - 4 - i, hence the store at the lowest index
    // with the lanes turned round. For n0 = 10 and i = 4, inputs 4 to 7 fill indices 2 to 5.
    store4(left + n0 - 4 - i, reverse4(scale4(a, gain)));
    store4(right + n0 - 4 - i, reverse4(scale4(b, gain)));
  }
  for (; i < n0; ++i) one(i);
  // Folds the vector maxima into the scalar lanes; the values are already absolute, so passing
  // each one twice changes nothing.
  for (std::size_t k = 0; k < 4; ++k) peak.take(k, peak4[k], peak4[k]);
  // A wire longer than the input is padded with silence after the reversed input.
  for (std::size_t j = std::min(n0, n); j < n; ++j) {
    left[j] = 0.0f;
    right[j] = 0.0f;
  }
  // The mean is over both channels of all n0 input frames, hence 2 * n0; an empty input reports 0
  // instead of dividing by zero.
  if (kRms) *rms_out = n0 == 0 ? 0.0 : std::sqrt(sum / (2.0 * double(n0)));
  return peak.result();
}

// The limiter over the pair; returns the peak of the result. Blocks of eight frames that stay at
// or below the knee pass as they are, which is what soft_limit gives them; any other block (a
// sample over the knee or NaN) goes through soft_limit sample by sample.
float soft_limit_peak(float* left, float* right, std::size_t n, double threshold) {
  // Comparing in float against this bound decides exactly as soft_limit does in double, so a block
  // that skips the limiter cannot differ from one that went through it.
  const float knee_at = float_at_most(threshold);
  const F32x4 knee = {knee_at, knee_at, knee_at, knee_at};
  F32x4 peak0 = {};
  F32x4 peak1 = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    F32x4 l0 = load4(left + i);
    F32x4 l1 = load4(left + i + 4);
    F32x4 r0 = load4(right + i);
    F32x4 r1 = load4(right + i + 4);
    const I32x4 below = (abs4(l0) <= knee) & (abs4(l1) <= knee) & (abs4(r0) <= knee) & (abs4(r1) <= knee);
    // Each mask lane is all ones when its four samples pass, so the AND of the lanes is zero as
    // soon as one of the sixteen samples fails.
    if (!(below[0] & below[1] & below[2] & below[3])) {
      for (std::size_t k = i; k < i + 8; ++k) {
        left[k] = static_cast<float>(soft_limit(left[k], threshold));
        right[k] = static_cast<float>(soft_limit(right[k], threshold));
      }
      // The registers still hold the samples from before limiting; they are reloaded so that the
      // peak is that of the result.
      l0 = load4(left + i);
      l1 = load4(left + i + 4);
      r0 = load4(right + i);
      r1 = load4(right + i + 4);
    }
    peak0 = max_keep4(abs4(r0), max_keep4(abs4(l0), peak0));
    peak1 = max_keep4(abs4(r1), max_keep4(abs4(l1), peak1));
  }
  PeakLanes peak;
  for (std::size_t k = 0; k < 4; ++k) {
    peak.take(k, peak0[k], peak1[k]);
  }
  for (; i < n; ++i) {
    left[i] = static_cast<float>(soft_limit(left[i], threshold));
    right[i] = static_cast<float>(soft_limit(right[i], threshold));
    peak.take(i % kLanes, left[i], right[i]);
  }
  return peak.result();
}

double normalise_gain(double peak, double ceiling) {
  if (!(peak > 0.01)) return 1.0;
  return std::min(ceiling / peak, 2.0);
}

// reverse_stereo, with every sample times gain on the way when kScale: blocks of four from both
// ends, then the middle.
template <bool kScale>
void reverse_pair(float* left, float* right, std::size_t n, double gain) {
  const auto put = [gain](F32x4 v) { return kScale ? scale4(reverse4(v), gain) : reverse4(v); };
  const auto put1 = [gain](float v) { return kScale ? static_cast<float>(v * gain) : v; };
  std::size_t i = 0;
  // The condition keeps the front and back blocks apart. Both front blocks are loaded before any
  // store, because the stores from the back overwrite them.
  for (; 2 * i + 8 <= n; i += 4) {
    const std::size_t j = n - 4 - i;
    const F32x4 l_front = load4(left + i);
    const F32x4 r_front = load4(right + i);
    store4(left + i, put(load4(left + j)));
    store4(right + i, put(load4(right + j)));
    store4(left + j, put(l_front));
    store4(right + j, put(r_front));
  }
  std::size_t p = i;
  std::size_t q = n - i;
  // Swaps what is left inwards. With n = 11 the blocks cover 0 to 3 and 7 to 10, this loop swaps 4
  // with 6, and sample 5 remains.
  for (; p + 1 < q; ++p) {
    --q;
    const float a = left[p];
    const float b = right[p];
    left[p] = put1(left[q]);
    right[p] = put1(right[q]);
    left[q] = put1(a);
    right[q] = put1(b);
  }
  // The middle sample of an odd length has no partner and stays in place, but it still needs the
  // gain.
  if (kScale && p + 1 == q) {
    left[p] = put1(left[p]);
    right[p] = put1(right[p]);
  }
}

// Scales first, rounding to float, then adds in float, and takes the peak of what it stores. The
// added signal is therefore not affected by gain.
template <bool kScale, bool kAdd>
float gain_add_peak_impl(float* left, float* right, std::size_t n, double gain, const float* add_left,
                         const float* add_right) {
  F32x4 peak4 = {};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    F32x4 a = load4(left + i);
    F32x4 b = load4(right + i);
    if (kScale) {
      a = scale4(a, gain);
      b = scale4(b, gain);
    }
    if (kAdd) {
      a += load4(add_left + i);
      b += load4(add_right + i);
    }
    store4(left + i, a);
    store4(right + i, b);
    peak4 = max_keep4(abs4(b), max_keep4(abs4(a), peak4));
  }
  PeakLanes peak;
  for (std::size_t k = 0; k < 4; ++k) peak.take(k, peak4[k], peak4[k]);
  for (; i < n; ++i) {
    float a = left[i];
    float b = right[i];
    if (kScale) {
      a = static_cast<float>(a * gain);
      b = static_cast<float>(b * gain);
    }
    if (kAdd) {
      a += add_left[i];
      b += add_right[i];
    }
    left[i] = a;
    right[i] = b;
    peak.take(i % kLanes, a, b);
  }
  return peak.result();
}

}  // namespace

// Leaves samples up to the threshold untouched and bends the excess through tanh. The slope is 1
// at the knee, so the curve joins without a corner, and the result stays within threshold + 0.5.
// With a threshold of 0.8, an input of 1.0 gives 0.8 + tanh(0.4) / 2, about 0.99. NaN fails the
// comparison and comes out as NaN.
double soft_limit(double x, double threshold) {
  const double a = std::fabs(x);
  if (a <= threshold) return x;
  const double bent = threshold + std::tanh(2.0 * (a - threshold)) / 2.0;
  return x < 0 ? -bent : bent;
}

void build_wire(const float* in_left, const float* in_right, std::size_t n0, double gain, float* left,
                float* right, std::size_t n) {
  build_wire_scan_impl<false>(in_left, in_right, n0, gain, left, right, n, nullptr);
}

float build_wire_scan(const float* in_left, const float* in_right, std::size_t n0, double gain, float* left,
                      float* right, std::size_t n, double* rms_out) {
  // A null rms_out selects the variant without the sum; the samples and the returned peak are the
  // same either way.
  if (rms_out == nullptr)
    return build_wire_scan_impl<false>(in_left, in_right, n0, gain, left, right, n, nullptr);
  return build_wire_scan_impl<true>(in_left, in_right, n0, gain, left, right, n, rms_out);
}

void scale_stereo(float* left, float* right, std::size_t n, double gain) {
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = static_cast<float>(left[i] * gain);
    right[i] = static_cast<float>(right[i] * gain);
  }
}

void soft_limit_stereo(float* left, float* right, std::size_t n, double threshold) {
  soft_limit_peak(left, right, n, threshold);
}

// Measures, then scales only if the gain is not exactly 1. The returned gain is the one applied.
double normalise_peak(float* left, float* right, std::size_t n, double ceiling) {
  const double g = normalise_gain(peak_abs(left, right, n), ceiling);
  if (g != 1.0) scale_stereo(left, right, n, g);
  return g;
}

void reverse_stereo(float* left, float* right, std::size_t n) { reverse_pair<false>(left, right, n, 1.0); }

// Volume comes before the limiter, since it decides which samples cross the knee, and the peak is
// taken after limiting, since that is the level the ceiling refers to. The final gain is applied
// during the reversal to save a pass. Returns the normalising gain alone, without volume.
double limit_normalise_reverse(float* left, float* right, std::size_t n, double volume, double threshold,
                               double ceiling) {
  if (volume != 1.0) scale_stereo(left, right, n, volume);
  const float peak = soft_limit_peak(left, right, n, threshold);
  const double g = normalise_gain(peak, ceiling);
  if (g != 1.0) {
    reverse_pair<true>(left, right, n, g);
  } else {
    reverse_pair<false>(left, right, n, g);
  }
  return g;
}

// Places the input forwards at offset and leaves silence around it; input that runs past n is cut.
// The outputs are cleared first, so they must not share memory with the input.
void build_dry(const float* in_left, const float* in_right, std::size_t n0, std::size_t offset, double gain,
               const float* lane_percent, float* dry_left, float* dry_right, std::size_t n) {
  std::fill(dry_left, dry_left + n, 0.0f);
  std::fill(dry_right, dry_right + n, 0.0f);
  for (std::size_t i = 0; i < n0 && offset + i < n; ++i) {
    const std::size_t j = offset + i;
    // The lane runs in the opposite direction to the dry buffer. With n = 10, output 3 reads lane
    // entry 6; a value of 50 there with gain 0.8 gives 0.4.
    const double g = lane_percent != nullptr ? lane_percent[n - 1 - j] / 100.0 * gain : gain;
    dry_left[j] = static_cast<float>(in_left[i] * g);
    dry_right[j] = static_cast<float>(in_right[i] * g);
  }
}

bool remove_dc(float* left, float* right, std::size_t n) {
  return remove_dc_scan(left, right, n, nullptr, nullptr);
}

// Applies the optional lane read backwards, then subtracts each channel's mean, and can report the
// RMS of the final samples. The return value says only whether a mean was subtracted: with a lane
// the samples may have changed even when it is false.
bool remove_dc_scan(float* left, float* right, std::size_t n, const float* reversed_lane, double* rms_out) {
  if (n == 0) {
    if (rms_out != nullptr) *rms_out = 0.0;
    return false;
  }
  double sum_l = 0.0;
  double sum_r = 0.0;
  if (reversed_lane != nullptr) {
    for (std::size_t j = 0; j < n; ++j) {
      const double g = reversed_lane[n - 1 - j];
      left[j] = static_cast<float>(left[j] * g);
      right[j] = static_cast<float>(right[j] * g);
      // Sums the stored, rounded value, so the mean belongs to the samples it will be subtracted
      // from.
      sum_l += left[j];
      sum_r += right[j];
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      sum_l += left[i];
      sum_r += right[i];
    }
  }
  const double mean_l = sum_l / static_cast<double>(n);
  const double mean_r = sum_r / static_cast<double>(n);
  // One channel over the limit is enough to correct both. Written as a negation so that NaN means
  // count as nothing to remove.
  if (!(std::fabs(mean_l) > 1e-6 || std::fabs(mean_r) > 1e-6)) {
    if (rms_out != nullptr) *rms_out = rms_stereo(left, right, n);
    return false;
  }
  if (rms_out == nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      left[i] = static_cast<float>(left[i] - mean_l);
      right[i] = static_cast<float>(right[i] - mean_r);
    }
    return true;
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const float a = static_cast<float>(left[i] - mean_l);
    const float b = static_cast<float>(right[i] - mean_r);
    left[i] = a;
    right[i] = b;
    sum += double(a) * a + double(b) * b;
  }
  *rms_out = std::sqrt(sum / (2.0 * double(n)));
  return true;
}

void add_stereo(float* left, float* right, const float* add_left, const float* add_right, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    left[i] += add_left[i];
    right[i] += add_right[i];
  }
}

float gain_add_peak(float* left, float* right, std::size_t n, double gain, const float* add_left,
                    const float* add_right) {
  // Both added channels must be present; if either is null, nothing is added to either side.
  const bool add = add_left != nullptr && add_right != nullptr;
  if (gain != 1.0) {
    return add ? gain_add_peak_impl<true, true>(left, right, n, gain, add_left, add_right)
               : gain_add_peak_impl<true, false>(left, right, n, gain, nullptr, nullptr);
  }
  return add ? gain_add_peak_impl<false, true>(left, right, n, gain, add_left, add_right)
             : gain_add_peak_impl<false, false>(left, right, n, gain, nullptr, nullptr);
}

double safe_mode(float* left, float* right, std::size_t n, double* peak_out) {
  const double peak = peak_abs(left, right, n);
  if (peak_out != nullptr) *peak_out = peak;
  return safe_mode_at_peak(left, right, n, peak);
}

// Only ever turns down: a peak at or below the target, or NaN, leaves the samples alone and
// returns 1. The caller must pass the peak of these same buffers, as it is not measured again
// here.
double safe_mode_at_peak(float* left, float* right, std::size_t n, double peak) {
  if (!(peak > kSafeModeTarget)) return 1.0;
  const double gain = kSafeModeTarget / peak;
  scale_stereo(left, right, n, gain);
  return gain;
}

// Raised-cosine fades on one channel. Each is held to half the length so that they cannot overlap,
// and a fade of zero length never reaches its division.
void apply_output_fades(float* channel, std::size_t n, std::size_t fade_in, std::size_t fade_out) {
  fade_in = std::min(fade_in, n / 2);
  fade_out = std::min(fade_out, n / 2);
  for (std::size_t i = 0; i < fade_in; ++i) {
    // The weight starts at 0 and stops short of 1: a fade of 4 samples gives 0, 0.146, 0.5 and
    // 0.854.
    channel[i] = static_cast<float>(channel[i] * (0.5 * (1.0 - std::cos(kPi * i / fade_in))));
  }
  for (std::size_t i = 0; i < fade_out; ++i) {
    channel[n - 1 - i] =
        static_cast<float>(channel[n - 1 - i] * (0.5 * (1.0 - std::cos(kPi * i / fade_out))));
  }
}

}  // namespace vlm::dsp
