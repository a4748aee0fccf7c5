// Rewrites a 64-bit float WAV file as a 32-bit float WAV file that platform decoders accept.
// The input is outside data: every chunk size is checked against the bytes present and nothing
// is read past the end. All fields are little-endian; chunk ids are compared as four bytes. A data
// chunk that runs past the end holds what is there (whole samples only), and a chunk after the
// samples that runs past the end is trailing junk: both leave the samples readable.
//
// wav_rewrite_inspect walks the RIFF chunks and decides:
//   kPassThrough  not a RIFF/WAVE file, no "fmt " or "data" chunk, or not 64-bit float: decode as is;
//   kConvert      64-bit float (format 3, or extensible with the float sub-format): rewrite;
//   kDamaged      "fmt " runs past the end or is shorter than 16 bytes, an extensible 64-bit header
//                 lacks its sub-format or names one other than float, or no channels.
// A converted file is 46 + 4 * samples bytes: "RIFF", "WAVE", an 18-byte float "fmt " and "data";
// other chunks are dropped and every sample is clamped to -1..+1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm::dsp {

enum class WavRewriteStatus : int { kDamaged = -1, kPassThrough = 0, kConvert = 1 };

struct WavRewritePlan {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::size_t data_offset = 0;  // first byte of the 64-bit samples
  std::size_t samples = 0;      // 64-bit samples present (all channels), floor(data size / 8)
  std::size_t output_size = 0;  // bytes of the rewritten file
};

constexpr std::size_t kWavRewriteHeaderBytes = 46;

WavRewriteStatus wav_rewrite_inspect(const std::uint8_t* bytes, std::size_t size, WavRewritePlan* plan);

// Writes the rewritten file for a plan from wav_rewrite_inspect over the same bytes;
// out must hold plan.output_size bytes. Returns the bytes written.
std::size_t wav_rewrite_write(const std::uint8_t* bytes, std::size_t size, const WavRewritePlan& plan,
                              std::uint8_t* out);

}  // namespace vlm::dsp
