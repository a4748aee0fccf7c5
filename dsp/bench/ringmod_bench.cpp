// The ring-modulator layer over 30 s of stereo noise at 48 kHz, in place as the render runs it, for
// each carrier shape: static controls (the LFO at 0.5 Hz, 50 % deep, so the carrier still moves), and
// every lane automated (carrier frequency, LFO rate, stereo width and mix swept over their ranges).
// "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vlm/ringmod/ringmod.h"
#include "stereo_bench.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 30.0;
constexpr double kRate = 48000.0;

void run_ringmod(benchmark::State& state, bool automated) {
  const std::size_t n = static_cast<std::size_t>(kSeconds * kRate);
  const auto shape = static_cast<RingShape>(state.range(0));
  std::vector<float> freq, rate, width, mix;
  RingmodLanes lanes;
  if (automated) {
    freq.resize(n), rate.resize(n), width.resize(n), mix.resize(n);
    for (std::size_t i = 0; i < n; i++) {
      const double x = double(i) / double(n);
      freq[i] = static_cast<float>(0.1 * std::pow(20000.0, x));
      rate[i] = static_cast<float>(10.0 * x);
      width[i] = static_cast<float>(x);
      mix[i] = static_cast<float>(1.0 - x);
    }
    lanes.freq = freq.data(), lanes.lfo_rate = rate.data(), lanes.stereo = width.data(), lanes.mix = mix.data();
  }
  RingmodParams p;
  p.sr = kRate;
  p.lfo_rate = 0.5;
  p.lfo_depth = 0.5;
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t len) {
    ringmod_process(l, r, len, p, lanes, shape);
    return true;
  });
}

void BM_RingmodStatic(benchmark::State& s) { run_ringmod(s, false); }
void BM_RingmodAllLanes(benchmark::State& s) { run_ringmod(s, true); }

// Argument: the shape (0 sine, 1 square, 2 saw, 3 triangle).
BENCHMARK(BM_RingmodStatic)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RingmodAllLanes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
