// The HyperComb layer over 30 s of stereo noise at 48 kHz, in place as the render runs it: the
// panel's defaults (4 stages of dispersion, no shift), a busy static setting (a shift, so the
// analytic filter runs, 8 stages, both loops and the LFO), and every lane automated (the chains of
// every length the stage count passes through, the shift's phase accumulated).
// "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vlm/hypercomb/hypercomb.h"
#include "stereo_bench.h"

namespace {

using namespace vlm::dsp;
using vlm::bench::sweep;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

HypercombParams busy() {
  HypercombParams p;
  p.sr = kRate;
  p.flange_ms = 6;
  p.shift_delay_ms = 9;
  p.shift_hz = 120;
  p.dispersion = 8;
  p.disp_freq = 1200;
  p.resonance = 0.7;
  p.feedback = 0.6;
  p.lfo_rate = 0.8;
  p.depth_a = 3;
  p.depth_b = 5;
  p.lfo_phase = 0.25;
  p.spread_a = 2;
  p.spread_b = 4;
  p.cross_fb = 0.2;
  p.mix = 0.8;
  return p;
}

void run_hypercomb(benchmark::State& state, const HypercombParams& p, bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  std::vector<std::vector<float>> store;
  HypercombLanes lanes;
  if (automated) {
    auto lane = [&](double from, double to, double cycles) {
      store.push_back(sweep(n, from, to, cycles));
      return store.back().data();
    };
    store.reserve(15);
    lanes.flange_ms = lane(0.1, 30, 3);
    lanes.shift_delay_ms = lane(0.1, 30, 2);
    lanes.shift_hz = lane(-500, 500, 4);
    lanes.dispersion = lane(0, 12, 5);
    lanes.disp_freq = lane(100, 5000, 3);
    lanes.resonance = lane(0, 0.98, 2);
    lanes.feedback = lane(0, 0.98, 3);
    lanes.lfo_rate = lane(0.1, 10, 2);
    lanes.depth_a = lane(0, 15, 4);
    lanes.depth_b = lane(0, 15, 3);
    lanes.lfo_phase = lane(0, 0.5, 2);
    lanes.spread_a = lane(0, 15, 5);
    lanes.spread_b = lane(0, 15, 4);
    lanes.cross_fb = lane(0, 0.5, 3);
    lanes.mix = lane(0.3, 1, 6);
  }
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    return hypercomb_process(l, r, len, p, lanes, HypercombShape::kSine, 42) == HypercombStatus::kOk;
  });
}

void BM_HypercombDefaults(benchmark::State& state) {
  HypercombParams p;
  p.sr = kRate;
  run_hypercomb(state, p, false);
}
void BM_HypercombStatic(benchmark::State& state) { run_hypercomb(state, busy(), false); }
void BM_HypercombAutomated(benchmark::State& state) { run_hypercomb(state, busy(), true); }

}  // namespace

BENCHMARK(BM_HypercombDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HypercombStatic)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HypercombAutomated)->Unit(benchmark::kMillisecond)->Iterations(3);
