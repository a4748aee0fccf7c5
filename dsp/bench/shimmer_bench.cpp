// The shimmer layer over 60 s of stereo noise at 48 kHz, as the render runs it: at the panel's
// defaults (+12 st, 6 s decay, feedback 30 %: the first pass and four feedback passes), and its
// parts on their own (one channel's pitch shift with the full search, the stereo reverb).
// "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <vector>

#include "stereo_bench.h"
#include "vlm/shimmer/pitch_shift.h"
#include "vlm/shimmer/shim_reverb.h"
#include "vlm/shimmer/shimmer.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;
constexpr std::size_t kN = static_cast<std::size_t>(kSeconds * kRate);

void BM_ShimmerDefaults(benchmark::State& state) {
  ShimmerParams p;
  p.sr = kRate;
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t n) {
    return shimmer_process(l, r, n, p, ShimmerLanes{}) == ShimmerStatus::kOk;
  });
}

// One channel: half the stereo seconds per second.
void BM_ShimmerShiftOctaveOneChannel(benchmark::State& state) {
  const auto src = vlm::bench::noise(kN, 3);
  std::vector<float> out(kN);
  ShiftRatio ratio;
  ratio.scalar = 2.0;
  for (auto _ : state) {
    if (!shift_pitch(src.data(), kN, ratio, false, out.data())) state.SkipWithError("out of memory");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds / 2 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ShimmerReverbStereo(benchmark::State& state) {
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t n) {
    return shim_reverb(l, r, n, kRate, 6.0, 0.6);
  });
}

BENCHMARK(BM_ShimmerDefaults)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ShimmerShiftOctaveOneChannel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShimmerReverbStereo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
