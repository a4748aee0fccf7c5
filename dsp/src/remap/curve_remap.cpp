#include "vlm/remap/curve_remap.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vlm/core/math.h"

namespace vlm::dsp {

namespace {

constexpr std::size_t kReadBlock = 256;

// True when any of the floats is infinite or NaN (its exponent bits all set).
bool any_non_finite(const float* v, std::size_t n) {
  std::uint32_t bad = 0;
  for (std::size_t j = 0; j < n; ++j) {
    std::uint32_t bits;
    std::memcpy(&bits, v + j, sizeof bits);
    bad |= (bits & 0x7F800000u) == 0x7F800000u;
  }
  return bad != 0;
}

// What to_finite_float stores for a double that rounded to this float: NaN 0, infinities the
// largest finite float of their sign.
void make_finite(float* v, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    const float x = v[j];
    v[j] = x == x ? clamp(x, -FLT_MAX, FLT_MAX) : 0.0f;
  }
}

}  // namespace

// Index of a position already held to 0..m-1 (so it is whole and in range): the saturating
// conversion where the target has it, which needs no range test around it.
#if defined(__wasm__)
__attribute__((target("nontrapping-fptoint"))) inline std::uint32_t index_of(double whole) {
  return static_cast<std::uint32_t>(__builtin_wasm_trunc_saturate_u_i32_f64(whole));
}
#define VLM_READ_TARGET __attribute__((target("nontrapping-fptoint")))
#else
inline std::size_t index_of(double whole) { return static_cast<std::size_t>(whole); }
#define VLM_READ_TARGET
#endif

VLM_READ_TARGET void read_linear_block(const float* src_l, const float* src_r, std::size_t m, const double* pos,
                                       const double* gain, std::size_t count, float* out_l, float* out_r) {
  const double last = static_cast<double>(m - 1);
  const std::size_t top = m - 1;
  for (std::size_t i0 = 0; i0 < count; i0 += kReadBlock) {
    const std::size_t n = count - i0 < kReadBlock ? count - i0 : kReadBlock;
    const double* p = pos + i0;
    float* ol = out_l + i0;
    float* orr = out_r + i0;
    const double* g = gain ? gain + i0 : nullptr;
#pragma clang loop vectorize(disable)
    for (std::size_t j = 0; j < n; ++j) {
      const double above = p[j] > 0.0 ? p[j] : 0.0;  // NaN reads 0
      const double held = above < last ? above : last;
      const double whole = std::floor(held);
      const std::size_t lo = index_of(whole);
      const std::size_t hi = lo < top ? lo + 1 : top;
      const double frac = held - whole;
      const double l0 = src_l[lo], r0 = src_r[lo];
      double vl = l0 + frac * (src_l[hi] - l0);
      double vr = r0 + frac * (src_r[hi] - r0);
      if (g) {
        vl *= g[j];
        vr *= g[j];
      }
      ol[j] = static_cast<float>(vl);
      orr[j] = static_cast<float>(vr);
    }
    if (any_non_finite(ol, n)) make_finite(ol, n);
    if (any_non_finite(orr, n)) make_finite(orr, n);
  }
}

void curve_remap(const float* src_l, const float* src_r, float* out_l, float* out_r, std::size_t m,
                 PositionCurve& curve) {
  if (m < 2) return;
  const double last = static_cast<double>(m - 1);
  // Positions a block at a time (the curve works through a block run by run), then the reads.
  constexpr std::size_t kBlock = 256;
  double t[kBlock];
  double pos[kBlock];
  for (std::size_t i0 = 0; i0 < m; i0 += kBlock) {
    const std::size_t count = m - i0 < kBlock ? m - i0 : kBlock;
    for (std::size_t j = 0; j < count; ++j) t[j] = static_cast<double>(i0 + j) / last;
    curve.values(t, pos, count);
    for (std::size_t j = 0; j < count; ++j) pos[j] = clamp(pos[j], 0.0, 1.0) * last;
    read_linear_block(src_l, src_r, m, pos, nullptr, count, out_l + i0, out_r + i0);
  }
}

}  // namespace vlm::dsp
