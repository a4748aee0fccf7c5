// The shimmer layer over 60 s of stereo noise at 48 kHz, as the render runs it: at the panel's
// defaults (+12 st, 6 s decay, feedback 30 %: the first pass and four feedback passes), and its
// parts on their own (one channel's pitch shift with the full search, the stereo reverb).
// "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <vector>

#include "vlm/core/prng.h"
#include "vlm/shimmer/pitch_shift.h"
#include "vlm/shimmer/shim_reverb.h"
#include "vlm/shimmer/shimmer.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;
constexpr std::size_t kN = static_cast<std::size_t>(kSeconds * kRate);

std::vector<float> noise(uint32_t seed) {
  std::vector<float> v(kN);
  Prng rng(seed);
  for (float& x : v) x = static_cast<float>(rng.bipolar() * 0.5);
  return v;
}

void realtime(benchmark::State& state, double channels) {
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * channels / 2 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_ShimmerDefaults(benchmark::State& state) {
  const auto src_l = noise(1), src_r = noise(2);
  ShimmerParams p;
  p.sr = kRate;
  std::vector<float> l, r;
  for (auto _ : state) {
    state.PauseTiming();
    l = src_l;
    r = src_r;
    state.ResumeTiming();
    if (shimmer_process(l.data(), r.data(), kN, p, ShimmerLanes{}) != ShimmerStatus::kOk)
      state.SkipWithError("out of memory");
    benchmark::DoNotOptimize(l.data());
  }
  realtime(state, 2);
}

void BM_ShimmerShiftOctaveOneChannel(benchmark::State& state) {
  const auto src = noise(3);
  std::vector<float> out(kN);
  ShiftRatio ratio;
  ratio.scalar = 2.0;
  for (auto _ : state) {
    if (!shift_pitch(src.data(), kN, ratio, false, out.data())) state.SkipWithError("out of memory");
    benchmark::DoNotOptimize(out.data());
  }
  realtime(state, 1);
}

void BM_ShimmerReverbStereo(benchmark::State& state) {
  const auto src_l = noise(4), src_r = noise(5);
  std::vector<float> l, r;
  for (auto _ : state) {
    state.PauseTiming();
    l = src_l;
    r = src_r;
    state.ResumeTiming();
    if (!shim_reverb(l.data(), r.data(), kN, kRate, 6.0, 0.6)) state.SkipWithError("out of memory");
    benchmark::DoNotOptimize(l.data());
  }
  realtime(state, 2);
}

BENCHMARK(BM_ShimmerDefaults)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ShimmerShiftOctaveOneChannel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShimmerReverbStereo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
