// Each reverb engine over 30 s of stereo noise at 48 kHz with the panel's defaults, in place, as
// the render runs it. "x_realtime" is seconds of audio per second of processing. The convolution
// engine uses a synthetic response as long as the built-in one (350343 frames at 44.1 kHz, so it
// is also resampled, as in a 48 kHz render).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vlm/core/prng.h"
#include "vlm/reverb/convolution.h"
#include "vlm/reverb/engines.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

std::vector<float> noise(std::size_t n, uint32_t seed, double decay_per_sample = 0) {
  std::vector<float> v(n);
  Prng rng(seed);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<float>(rng.bipolar() * 0.5 * std::exp(-decay_per_sample * i));
  return v;
}

void run_engine(benchmark::State& state, ReverbEngine engine) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  const auto src_l = noise(n, 1), src_r = noise(n, 2);
  const auto ir_l = noise(350343, 3, 1e-5), ir_r = noise(350343, 4, 1e-5);
  const IrSource ir{ir_l.data(), ir_r.data(), ir_l.size(), 44100.0};
  ReverbParams p;
  p.sr = kRate;
  std::vector<float> l, r;
  for (auto _ : state) {
    state.PauseTiming();
    l = src_l;
    r = src_r;
    state.ResumeTiming();
    const ReverbStatus st = engine == ReverbEngine::kConvolution
                                ? convolution_process(l.data(), r.data(), n, p, ReverbLanes{}, ir)
                                : reverb_process(engine, l.data(), r.data(), n, p, ReverbLanes{});
    if (st != ReverbStatus::kOk) state.SkipWithError("out of memory");
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReverbSchroeder(benchmark::State& s) { run_engine(s, ReverbEngine::kSchroeder); }
void BM_ReverbFdn(benchmark::State& s) { run_engine(s, ReverbEngine::kFdn); }
void BM_ReverbPlate(benchmark::State& s) { run_engine(s, ReverbEngine::kPlate); }
void BM_ReverbConvolution(benchmark::State& s) { run_engine(s, ReverbEngine::kConvolution); }

BENCHMARK(BM_ReverbSchroeder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReverbFdn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReverbPlate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReverbConvolution)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
