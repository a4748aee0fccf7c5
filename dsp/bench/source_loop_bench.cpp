// The looped source: a x8 palindrome of 60 s of stereo at 48 kHz, both channels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vlm/io/source_loop.h"

namespace {

// Times source_loop_build with one call per channel, on sine inputs and output buffers prepared
// before the timed loop, so allocation and signal generation stay out of the measurement.
constexpr std::size_t kFrames = 48000 * 60;
constexpr std::size_t kLoops = 8;

void BM_SourceLoopPalindromeX8(benchmark::State& state) {
  std::vector<float> l(kFrames), r(kFrames);
  for (std::size_t i = 0; i < kFrames; ++i) {
    l[i] = static_cast<float>(0.7 * std::sin(0.01 * static_cast<double>(i)));
    r[i] = static_cast<float>(0.7 * std::sin(0.013 * static_cast<double>(i)));
  }
  // Each output holds 2,880,000 x 8 = 23,040,000 floats and is overwritten on every iteration.
  std::vector<float> out_l(kFrames * kLoops), out_r(kFrames * kLoops);
  for (auto _ : state) {
    vlm::dsp::source_loop_build(l.data(), kFrames, kLoops, true, out_l.data());
    vlm::dsp::source_loop_build(r.data(), kFrames, kLoops, true, out_r.data());
    // Forces pending writes to memory, so the compiler cannot drop the unread output.
    benchmark::ClobberMemory();
  }
  // Counts output bytes only: 2 x 23,040,000 x 4 = 184,320,000 per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(2 * kFrames * kLoops * sizeof(float)));
}
BENCHMARK(BM_SourceLoopPalindromeX8)->Unit(benchmark::kMillisecond);

}  // namespace
