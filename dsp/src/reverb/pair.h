// Two doubles in one vector register (WebAssembly SIMD f64x2, SSE2 natively): the reverbs' left and
// right channels, or two neighbouring samples, through the same double arithmetic at once. Every
// lane rounds exactly as the scalar code does; loads widen float to double, stores round to float.
// Four floats in one register likewise, for sums the scalar code makes in float.
#pragma once

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlm::dsp {

typedef double Pair __attribute__((vector_size(16)));
typedef float Quad __attribute__((vector_size(16)));

inline Pair pair_of(double a, double b) { return Pair{a, b}; }
inline Pair splat(double a) { return Pair{a, a}; }

#if defined(__wasm_simd128__)

// f32x4.demote_f64x2_zero, written out because clang 14 splits the vector conversion into scalar
// ones.
inline v128_t demote(v128_t a) {
  v128_t r;
  __asm__("local.get %1\n\tf32x4.demote_zero_f64x2\n\tlocal.set %0" : "=r"(r) : "r"(a));
  return r;
}

// p[0], p[1] widened.
inline Pair load_pair(const float* p) {
  return reinterpret_cast<Pair>(wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(p)));
}
// *a and *b widened into lanes 0 and 1.
inline Pair load_lanes(const float* a, const float* b) {
  return reinterpret_cast<Pair>(wasm_f64x2_promote_low_f32x4(wasm_v128_load32_lane(b, wasm_v128_load32_zero(a), 1)));
}
// The lanes rounded to float into p[0], p[1].
inline void store_pair(float* p, Pair v) {
  wasm_v128_store64_lane(p, demote(reinterpret_cast<v128_t>(v)), 0);
}
// The lanes rounded to float and widened again.
inline Pair round_to_float(Pair v) {
  return reinterpret_cast<Pair>(wasm_f64x2_promote_low_f32x4(demote(reinterpret_cast<v128_t>(v))));
}
// Lane 0 rounded into *a, lane 1 into *b.
inline void store_lanes(float* a, float* b, Pair v) {
  const v128_t f = demote(reinterpret_cast<v128_t>(v));
  wasm_v128_store32_lane(a, f, 0);
  wasm_v128_store32_lane(b, f, 1);
}
// p[0..4), unaligned.
inline Quad load_quad(const float* p) { return reinterpret_cast<Quad>(wasm_v128_load(p)); }
// Lanes 0, 1 and lanes 2, 3 widened.
inline Pair low_pair(Quad q) {
  return reinterpret_cast<Pair>(wasm_f64x2_promote_low_f32x4(reinterpret_cast<v128_t>(q)));
}
inline Pair high_pair(Quad q) {
  const v128_t v = reinterpret_cast<v128_t>(q);
  return reinterpret_cast<Pair>(wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(v, v, 2, 3, 2, 3)));
}

#elif defined(__SSE2__)

inline Pair load_pair(const float* p) {
  return reinterpret_cast<Pair>(_mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)))));
}
inline Pair load_lanes(const float* a, const float* b) {
  return reinterpret_cast<Pair>(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(a), _mm_load_ss(b))));
}
inline void store_pair(float* p, Pair v) {
  _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v))));
}
inline Pair round_to_float(Pair v) { return reinterpret_cast<Pair>(_mm_cvtps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v)))); }
inline void store_lanes(float* a, float* b, Pair v) {
  const __m128 f = _mm_cvtpd_ps(reinterpret_cast<__m128d>(v));
  _mm_store_ss(a, f);
  _mm_store_ss(b, _mm_shuffle_ps(f, f, 1));
}
inline Quad load_quad(const float* p) { return reinterpret_cast<Quad>(_mm_loadu_ps(p)); }
inline Pair low_pair(Quad q) { return reinterpret_cast<Pair>(_mm_cvtps_pd(reinterpret_cast<__m128>(q))); }
inline Pair high_pair(Quad q) {
  const __m128 v = reinterpret_cast<__m128>(q);
  return reinterpret_cast<Pair>(_mm_cvtps_pd(_mm_movehl_ps(v, v)));
}

#else

inline Pair load_pair(const float* p) { return Pair{p[0], p[1]}; }
inline Pair load_lanes(const float* a, const float* b) { return Pair{*a, *b}; }
inline void store_pair(float* p, Pair v) {
  p[0] = static_cast<float>(v[0]);
  p[1] = static_cast<float>(v[1]);
}
inline Pair round_to_float(Pair v) { return Pair{static_cast<float>(v[0]), static_cast<float>(v[1])}; }
inline void store_lanes(float* a, float* b, Pair v) {
  *a = static_cast<float>(v[0]);
  *b = static_cast<float>(v[1]);
}
inline Quad load_quad(const float* p) { return Quad{p[0], p[1], p[2], p[3]}; }
inline Pair low_pair(Quad q) { return Pair{q[0], q[1]}; }
inline Pair high_pair(Quad q) { return Pair{q[2], q[3]}; }

#endif

}  // namespace vlm::dsp
