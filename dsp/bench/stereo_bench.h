// What the effect benchmarks share: seeded noise, and a stage run in place on fresh copies of a
// stereo signal each iteration, as the render runs it, with "x_realtime" (seconds of audio per
// second of processing).
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vlm/core/math.h"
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

// A lane that swings between from and to over `cycles` raised-cosine cycles across n samples.
inline std::vector<float> sweep(std::size_t n, double from, double to, double cycles) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; i++) {
    const double t = 0.5 - 0.5 * std::cos(dsp::kTwoPi * cycles * double(i) / double(n));
    v[i] = static_cast<float>(from + (to - from) * t);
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
