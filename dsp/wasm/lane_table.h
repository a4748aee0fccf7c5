// Lane tables of the WebAssembly face: the page passes N byte offsets of float arrays (0 = not
// automated), which become the pointers the generated lane readers take.
#pragma once

#include <cstddef>
#include <cstdint>

template <std::size_t N>
struct LaneArrays {
  float* a[N] = {};
};

template <std::size_t N>
LaneArrays<N> lane_arrays(const uint32_t* table) {
  LaneArrays<N> out;
  if (!table) return out;
  for (std::size_t i = 0; i < N; i++) {
    out.a[i] = table[i] ? reinterpret_cast<float*>(static_cast<uintptr_t>(table[i])) : nullptr;
  }
  return out;
}
