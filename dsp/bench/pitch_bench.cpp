// The pitch layer over 60 s of stereo noise at 48 kHz, in place, as the render runs it: +12 semitones
// at full mix, and a 200 % stretch at pitch 0. "x_realtime" is seconds of audio per second of processing.
#include <benchmark/benchmark.h>


#include "stereo_bench.h"
#include "vlm/pitch/pitch_shift.h"

namespace {

using namespace vlm::dsp;

constexpr double kSeconds = 60.0;
constexpr double kRate = 48000.0;

void run(benchmark::State& state, double shift, double stretch) {
  PitchParams p;
  p.sr = kRate;
  p.shift = shift;
  p.stretch = stretch;
  p.mix = 1.0;
  vlm::bench::run_in_place(state, kSeconds, kRate, [&](float* l, float* r, std::size_t n) {
    return pitch_process(l, r, n, p, PitchLanes{}, PitchOptions{}, PitchEnvelopes{}) == PitchStatus::kOk;
  });
}

void BM_PitchUpOctave(benchmark::State& state) { run(state, 12, 100); }
void BM_PitchStretchDouble(benchmark::State& state) { run(state, 0, 200); }

BENCHMARK(BM_PitchUpOctave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitchStretchDouble)->Unit(benchmark::kMillisecond);

}  // namespace
