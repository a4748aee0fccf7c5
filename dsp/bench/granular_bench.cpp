// The granular layer over 60 s of stereo noise at 48 kHz, in place, as the render runs it: at the
// panel's defaults, and at full density with every random control up (pitched reads, reversal,
// pan, spray). "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>


#include "stereo_bench.h"
#include "vlm/granular/granular.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;

void run(benchmark::State& state, const GranularParams& p) {
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t n) {
    return granular_process(l, r, n, p, GranularLanes{}, 7) == GranularStatus::kOk;
  });
}

void BM_GranularDefaults(benchmark::State& s) {
  GranularParams p;
  p.sr = kRate;
  run(s, p);
}

void BM_GranularDenseScattered(benchmark::State& s) {
  GranularParams p;
  p.sr = kRate;
  p.density = 1.0;
  p.random = 0.5;
  p.reverse = 0.5;
  p.pitch_scatter = 12;
  p.pan_spread = 1.0;
  p.spray = 0.2;
  run(s, p);
}

BENCHMARK(BM_GranularDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GranularDenseScattered)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
