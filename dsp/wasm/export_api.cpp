// WAV export calls of the page: the file size, the encoder and the gain bake, on signals already in
// core memory; and the 16-bit sample words of the sampler kit's instrument file. Sizes come back as unsigned 32-bit numbers (read them with >>> 0 in the page).
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "vlm/io/pcm16.h"
#include "vlm/io/wav_encode.h"

VLM_EXPORT("vlm_wav_file_size") std::uint32_t vlm_wav_file_size(std::uint32_t frames, int bits, double bpm) {
  return static_cast<std::uint32_t>(vlm::dsp::wav_file_size(frames, bits, bpm));
}

// right may equal left (a mono buffer is written on both sides).
VLM_EXPORT("vlm_wav_encode")
std::uint32_t vlm_wav_encode(const float* left, const float* right, std::uint32_t frames,
                             std::uint32_t sample_rate, int bits, double bpm, std::uint8_t* out) {
  return static_cast<std::uint32_t>(vlm::dsp::wav_encode(left, right, frames, sample_rate, bits, bpm, out));
}

VLM_EXPORT("vlm_apply_gain_table")
void vlm_apply_gain_table(float* samples, std::uint32_t n, const float* table, std::uint32_t table_size) {
  vlm::dsp::apply_gain_table(samples, n, table, table_size);
}

// n samples as 2 n bytes of little-endian 16-bit words at out; returns the bytes written.
VLM_EXPORT("vlm_pcm16_write")
std::uint32_t vlm_pcm16_write(const float* samples, std::uint32_t n, std::uint8_t* out) {
  return static_cast<std::uint32_t>(vlm::dsp::pcm16_write(samples, n, out));
}
