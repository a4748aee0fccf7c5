// What the effect benchmarks share: seeded noise, and a stage run in place on fresh copies of a
// stereo signal each iteration, as the render runs it, with "x_realtime" (seconds of audio per
// second of processing).
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vlm/core/prng.h"

namespace vlm::bench {

// Uniform noise at half scale, optionally decaying by exp(-decay_per_sample * i).
inline std::vector<float> noise(std::size_t n, uint32_t seed, double decay_per_sample = 0) {
  std::vector<float> v(n);
  dsp::Prng rng(seed);
  for (std::size_t i = 0; i < n; i++) {
    v[i] = static_cast<float>(rng.bipolar() * 0.5 * (decay_per_sample > 0 ? std::exp(-decay_per_sample * i) : 1.0));
  }
  return v;
}

// seconds of stereo noise at rate through process(l, r, n), which returns false when memory ran out.
template <typename Process>
void run_in_place(benchmark::State& state, double seconds, double rate, Process&& process) {
  const std::size_t n = static_cast<std::size_t>(seconds * rate);
  const auto src_l = noise(n, 1), src_r = noise(n, 2);
  std::vector<float> l, r;
  for (auto _ : state) {
    state.PauseTiming();
    l = src_l;
    r = src_r;
    state.ResumeTiming();
    if (!process(l.data(), r.data(), n)) state.SkipWithError("out of memory");
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace vlm::bench
