// Import: the header check before decoding, the 64-bit float WAV rewrite, the cleaning of decoded
// samples and the first-sample click guard, over bytes and samples the page has put into core memory.
#include <cstdint>

#include "export.h"
#include "vlm/io/audio_sniff.h"
#include "vlm/io/click_guard.h"
#include "vlm/io/source_clean.h"
#include "vlm/io/wav_rewrite.h"

using vlm::dsp::SniffReport;
using vlm::dsp::SniffView;
using vlm::dsp::WavRewritePlan;
using vlm::dsp::WavRewriteStatus;

constexpr int kSniffReportValues = 9;

// Reads the header of a file of file_size bytes seen through its first head_size and last tail_size
// bytes; writes 9 numbers to out: format, fault, channels, sample rate, WAV format tag, WAV bits per
// sample, and for a WAV that needs repair the bytes kept (0 when none), the offset of the data size
// field and the data size to write there.
VLM_EXPORT("vlm_audio_sniff")
void vlm_audio_sniff(const std::uint8_t* head, std::uint32_t head_size, const std::uint8_t* tail,
                     std::uint32_t tail_size, double file_size, double* out) {
  if (out == nullptr) return;
  SniffView view;
  view.head = head;
  view.head_size = head_size;
  view.tail = tail;
  view.tail_size = tail_size;
  view.file_size = file_size > 0 && file_size < 9.0e15 ? static_cast<std::uint64_t>(file_size) : 0;
  const SniffReport r = vlm::dsp::audio_sniff(view);
  const double values[kSniffReportValues] = {
      static_cast<double>(r.format),
      static_cast<double>(r.fault),
      static_cast<double>(r.channels),
      r.sample_rate,
      static_cast<double>(r.wav_format_tag),
      static_cast<double>(r.wav_bits),
      r.wav_repair.needed ? static_cast<double>(r.wav_repair.keep_bytes) : 0.0,
      static_cast<double>(r.wav_repair.data_size_at),
      static_cast<double>(r.wav_repair.data_size),
  };
  for (int i = 0; i < kSniffReportValues; ++i) out[i] = values[i];
}

// The bounds the sniffer's faults refer to: out = {most channels, lowest rate, highest rate}.
VLM_EXPORT("vlm_audio_sniff_limits") void vlm_audio_sniff_limits(double* out) {
  if (out == nullptr) return;
  out[0] = vlm::dsp::kSniffMaxChannels;
  out[1] = vlm::dsp::kSniffMinRate;
  out[2] = vlm::dsp::kSniffMaxRate;
}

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

// Cleans one decoded channel (frames floats): non-finite samples become 0, finite ones beyond the
// limit are set to it; returns how many were replaced.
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
