// Each reverb engine over 30 s of stereo noise at 48 kHz with the panel's defaults, in place, as
// the render runs it. "x_realtime" is seconds of audio per second of processing. The convolution
// engine uses a synthetic response as long as the built-in one (350343 frames at 44.1 kHz, so it
// is also resampled, as in a 48 kHz render).
#include <benchmark/benchmark.h>

#include <vector>

#include "stereo_bench.h"
#include "vlm/reverb/convolution.h"
#include "vlm/reverb/engines.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

void run_engine(benchmark::State& state, ReverbEngine engine) {
  const auto ir_l = vlm::bench::noise(350343, 3, 1e-5), ir_r = vlm::bench::noise(350343, 4, 1e-5);
  const IrSource ir{ir_l.data(), ir_r.data(), ir_l.size(), 44100.0};
  ReverbParams p;
  p.sr = kRate;
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t n) {
    const ReverbStatus st = engine == ReverbEngine::kConvolution ? convolution_process(l, r, n, p, ReverbLanes{}, ir)
                                                                 : reverb_process(engine, l, r, n, p, ReverbLanes{});
    return st == ReverbStatus::kOk;
  });
}

void BM_ReverbSchroeder(benchmark::State& s) { run_engine(s, ReverbEngine::kSchroeder); }
// The Schroeder engine's wet signal of one channel alone, as each of the render's two workers
// runs it (the envelope and mix come after, elsewhere).
void BM_ReverbSchroederOneChannelWet(benchmark::State& state) {
  ReverbParams p;
  p.sr = kRate;
  std::vector<float> wet(static_cast<std::size_t>(kSeconds * kRate));
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float*, std::size_t n) {
    return schroeder_wet_delayed_channel(0, l, n, p, wet.data()) == ReverbStatus::kOk;
  });
}
void BM_ReverbFdn(benchmark::State& s) { run_engine(s, ReverbEngine::kFdn); }
void BM_ReverbPlate(benchmark::State& s) { run_engine(s, ReverbEngine::kPlate); }
void BM_ReverbConvolution(benchmark::State& s) { run_engine(s, ReverbEngine::kConvolution); }

BENCHMARK(BM_ReverbSchroeder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReverbSchroederOneChannelWet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReverbFdn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReverbPlate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReverbConvolution)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
