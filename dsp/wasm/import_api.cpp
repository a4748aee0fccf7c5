// Import: the 64-bit float WAV rewrite, the cleaning of decoded samples and the first-sample click
// guard, over bytes and samples the page has put into core memory.
#include <cstdint>

#include "export.h"
#include "vlm/io/click_guard.h"
#include "vlm/io/source_clean.h"
#include "vlm/io/wav_rewrite.h"

using vlm::dsp::WavRewritePlan;
using vlm::dsp::WavRewriteStatus;

// Returns -1 (damaged header), 0 (decode as is) or 1 (rewrite); for 1, *out_size is the size of
// the rewritten file.
VLM_EXPORT("vlm_wav_rewrite_inspect")
int vlm_wav_rewrite_inspect(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t* out_size) {
  WavRewritePlan plan;
  const WavRewriteStatus status = vlm::dsp::wav_rewrite_inspect(bytes, size, &plan);
  if (out_size != nullptr) *out_size = status == WavRewriteStatus::kConvert ? static_cast<std::uint32_t>(plan.output_size) : 0;
  return static_cast<int>(status);
}

// Writes the rewritten file into out (out_capacity bytes); returns the bytes written, 0 on failure.
VLM_EXPORT("vlm_wav_rewrite_write")
std::uint32_t vlm_wav_rewrite_write(const std::uint8_t* bytes, std::uint32_t size, std::uint8_t* out,
                                    std::uint32_t out_capacity) {
  WavRewritePlan plan;
  if (vlm::dsp::wav_rewrite_inspect(bytes, size, &plan) != WavRewriteStatus::kConvert) return 0;
  if (plan.output_size > out_capacity) return 0;
  return static_cast<std::uint32_t>(vlm::dsp::wav_rewrite_write(bytes, size, plan, out));
}

// Replaces every non-finite sample of one decoded channel (frames floats) by 0; returns how many.
VLM_EXPORT("vlm_source_clean") std::uint32_t vlm_source_clean(float* channel, std::uint32_t frames) {
  return static_cast<std::uint32_t>(vlm::dsp::source_clean(channel, frames));
}

VLM_EXPORT("vlm_click_guard_frames")
std::uint32_t vlm_click_guard_frames(double sample_rate, double seconds, std::uint32_t length) {
  return static_cast<std::uint32_t>(vlm::dsp::click_guard_frames(sample_rate, seconds, length));
}

VLM_EXPORT("vlm_click_guard_apply") void vlm_click_guard_apply(float* channel, std::uint32_t frames) {
  vlm::dsp::click_guard_apply(channel, frames);
}
