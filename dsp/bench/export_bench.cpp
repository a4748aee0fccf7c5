// The export's core stages over 60 s of stereo at 96 kHz: the gain bake and the 24-bit encode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vlm/io/wav_encode.h"

namespace {

// Times WAV encoding and an in-place gain table on two sine channels. Buffers are filled before
// the timed loops; the encoder reads unchanged input, while the gain passes keep rewriting theirs.
constexpr std::size_t kFrames = 96000 * 60;

// freq is in radians per sample: at 96000 samples/s, 0.01 is about 153 Hz and 0.013 about 199 Hz.
std::vector<float> test_signal(double freq) {
  std::vector<float> s(kFrames);
  for (std::size_t i = 0; i < kFrames; ++i)
    s[i] = static_cast<float>(0.7 * std::sin(freq * static_cast<double>(i)));
  return s;
}

void BM_ExportEncode(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::vector<float> l = test_signal(0.01), r = test_signal(0.013);
  // Sized from the same frames, bits and 120.0 that wav_encode gets, so change them together.
  std::vector<std::uint8_t> out(vlm::dsp::wav_file_size(kFrames, bits, 120.0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vlm::dsp::wav_encode(l.data(), r.data(), kFrames, 96000, bits, 120.0, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_ExportEncode)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_ExportGainBake(benchmark::State& state) {
  std::vector<float> l = test_signal(0.01), r = test_signal(0.013);
  std::vector<float> table(16384);
  // The last entry is about 1.0000164, so rescaling the same buffers on every iteration barely
  // moves their level.
  for (std::size_t k = 0; k < table.size(); ++k)
    table[k] = static_cast<float>(1.0 + 1e-9 * static_cast<double>(k));
  for (auto _ : state) {
    vlm::dsp::apply_gain_table(l.data(), kFrames, table.data(), table.size());
    vlm::dsp::apply_gain_table(r.data(), kFrames, table.data(), table.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ExportGainBake)->Unit(benchmark::kMillisecond);

}  // namespace
