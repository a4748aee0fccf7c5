// The chorus layer over 30 s of stereo noise at 48 kHz, in place as the render runs it: the panel's
// defaults (4 voices, sine), the heaviest static setting (8 voices, random, quadrature, feedback),
// and 8 voices with every lane automated (rate, depth, feedback, tone, width and mix all sweeping).
// "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vlm/chorus/chorus.h"
#include "stereo_bench.h"

namespace {

using namespace vlm::dsp;
using vlm::bench::sweep;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

void run_chorus(benchmark::State& state, int voices, ChorusShape shape, ChorusPhaseMode phase, double feedback,
                bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  ChorusParams p;
  p.sr = kRate;
  p.voices = voices;
  p.feedback = feedback;
  ChorusSwitches sw;
  sw.shape = shape;
  sw.phase = phase;
  sw.seed = 42;
  std::vector<float> rate, depth, fb, tone, width, mix;
  ChorusLanes lanes;
  if (automated) {
    rate = sweep(n, 0.1, 8.0, 3);
    depth = sweep(n, 0.0, 1.0, 5);
    fb = sweep(n, 0.0, 0.9, 2);
    tone = sweep(n, 2000, 20000, 4);
    width = sweep(n, 0.0, 1.0, 6);
    mix = sweep(n, 0.3, 1.0, 7);
    lanes.rate = rate.data();
    lanes.depth = depth.data();
    lanes.feedback = fb.data();
    lanes.tone = tone.data();
    lanes.width = width.data();
    lanes.mix = mix.data();
  }
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    return chorus_process(l, r, len, p, lanes, sw) == ChorusStatus::kOk;
  });
}

void BM_ChorusDefaults(benchmark::State& s) {
  run_chorus(s, 4, ChorusShape::kSine, ChorusPhaseMode::kNormal, 0.0, false);
}
void BM_ChorusEightVoicesRandomQuadrature(benchmark::State& s) {
  run_chorus(s, 8, ChorusShape::kRandom, ChorusPhaseMode::kQuadrature, 0.5, false);
}
void BM_ChorusEightVoicesSineQuadrature(benchmark::State& s) {
  run_chorus(s, 8, ChorusShape::kSine, ChorusPhaseMode::kQuadrature, 0.5, false);
}
void BM_ChorusEightVoicesEveryLane(benchmark::State& s) {
  run_chorus(s, 8, ChorusShape::kSine, ChorusPhaseMode::kQuadrature, 0.5, true);
}

BENCHMARK(BM_ChorusDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChorusEightVoicesRandomQuadrature)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChorusEightVoicesSineQuadrature)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChorusEightVoicesEveryLane)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
