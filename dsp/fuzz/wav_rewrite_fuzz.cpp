// Feeds arbitrary bytes to the WAV rewrite: inspection must never read past the end, and a
// conversion must fill exactly the size it announced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vlm/io/wav_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copy into an exact-size heap block so ASan catches any read beyond it.
  std::vector<std::uint8_t> bytes(data, data + size);
  vlm::dsp::WavRewritePlan plan;
  const auto status = vlm::dsp::wav_rewrite_inspect(bytes.data(), bytes.size(), &plan);
  if (status != vlm::dsp::WavRewriteStatus::kConvert) return 0;
  if (plan.output_size != vlm::dsp::kWavRewriteHeaderBytes + plan.samples * 4) std::abort();
  std::vector<std::uint8_t> out(plan.output_size);
  if (vlm::dsp::wav_rewrite_write(bytes.data(), bytes.size(), plan, out.data()) != plan.output_size) std::abort();
  return 0;
}
