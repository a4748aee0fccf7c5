/*
 * Streams a sound file through libsndfile in chunks of interleaved floats and builds a WAV in
 * memory. Space for the header is set aside first and filled in last, because the sizes are known
 * only once reading has ended. Channel count and rate are checked before any sample buffer is
 * allocated, and each exit after a successful open closes the libsndfile handle.
 */
#include "lib/sound_decode.h"

#include <sndfile.h>

#include <cstring>
#include <limits>
#include <string>

#include "vlm/io/audio_sniff.h"

#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the WAV writer copies samples as they lie in memory: little-endian only"
#endif

namespace vlm::host {
namespace {

// 12 + 26 + 12 + 8 = 58 bytes, so samples start at offset 58. The fixed offsets in write_header
// must add up to the same number.
constexpr size_t kHeaderBytes = 12 + (8 + 18) + (8 + 4) + 8;  // RIFF, fmt, fact, data headers
constexpr uint16_t kWaveFormatIeeeFloat = 3;

// Low byte first, as RIFF requires: 0x1234 is stored as 34 12. The vector must already reach past
// the written bytes, as nothing here grows it.
void put_u16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void put_tag(std::vector<uint8_t>& out, size_t at, const char* tag) { std::memcpy(&out[at], tag, 4); }

// Call it only when all samples are in place, since both sizes come from out.size(). Ten stereo
// frames make 80 data bytes and 138 in all, so the RIFF size is 130.
void write_header(std::vector<uint8_t>& out, uint16_t channels, uint32_t rate, uint32_t frames) {
  const uint32_t data_bytes = static_cast<uint32_t>(out.size() - kHeaderBytes);
  put_tag(out, 0, "RIFF");
  put_u32(out, 4, static_cast<uint32_t>(out.size() - 8));
  put_tag(out, 8, "WAVE");
  put_tag(out, 12, "fmt ");
  // 18 rather than 16, because the two-byte extension length at offset 36 counts as part of the
  // chunk.
  put_u32(out, 16, 18);
  put_u16(out, 20, kWaveFormatIeeeFloat);
  put_u16(out, 22, channels);
  put_u32(out, 24, rate);
  put_u32(out, 28, rate * channels * 4u);
  put_u16(out, 32, static_cast<uint16_t>(channels * 4u));
  put_u16(out, 34, 32);
  put_u16(out, 36, 0);  // no extension bytes
  put_tag(out, 38, "fact");
  put_u32(out, 42, 4);
  // Frames, not single samples: a stereo frame counts once.
  put_u32(out, 46, frames);
  put_tag(out, 50, "data");
  put_u32(out, 54, data_bytes);
}

}  // namespace

Result<std::vector<uint8_t>> decode_to_float_wav(int fd, const std::string& path) {
  SF_INFO info{};
  // SF_FALSE keeps sf_close from closing the caller's descriptor.
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (file == nullptr) {
    return Error{"cannot decode \"" + path + "\": " + sf_strerror(nullptr)};
  }
  // The page's bounds: a WAV beyond them would be refused there anyway.
  if (info.channels <= 0 || static_cast<uint32_t>(info.channels) > dsp::kSniffMaxChannels) {
    sf_close(file);
    return Error{"cannot decode \"" + path + "\": " + std::to_string(info.channels) + " channels (files of 1 to " +
                 std::to_string(dsp::kSniffMaxChannels) + " channels can be opened)"};
  }
  if (info.samplerate < dsp::kSniffMinRate || info.samplerate > dsp::kSniffMaxRate) {
    sf_close(file);
    return Error{"cannot decode \"" + path + "\": a sample rate of " + std::to_string(info.samplerate) +
                 " Hz (rates from " + std::to_string(static_cast<int>(dsp::kSniffMinRate)) + " to " +
                 std::to_string(static_cast<int>(dsp::kSniffMaxRate)) + " Hz can be opened)"};
  }
  const auto channels = static_cast<size_t>(info.channels);
  // Integer samples become floats in -1..1; float files pass unchanged.
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

  // Keeps the whole file, header included, within 32 bits, so the size casts in write_header lose
  // nothing.
  constexpr uint64_t kMaxData = std::numeric_limits<uint32_t>::max() - kHeaderBytes;
  std::vector<uint8_t> out(kHeaderBytes);
  // The frame count the file declares only serves to avoid regrowing the buffer; the count written
  // to the header comes from the reads.
  if (info.frames > 0 && static_cast<uint64_t>(info.frames) * channels * 4 <= kMaxData) {
    out.reserve(kHeaderBytes + static_cast<size_t>(info.frames) * channels * 4);
  }
  constexpr sf_count_t kChunkFrames = 16384;
  std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * channels);
  uint64_t frames = 0;
  for (;;) {
    sf_count_t got = sf_readf_float(file, chunk.data(), kChunkFrames);
    // Zero means the end or a failure; sf_error after the loop tells them apart.
    if (got <= 0) break;
    const size_t bytes = static_cast<size_t>(got) * channels * sizeof(float);
    if (out.size() - kHeaderBytes + bytes > kMaxData) {
      sf_close(file);
      return Error{"cannot decode \"" + path + "\": too long for a WAV file"};
    }
    const size_t at = out.size();
    out.resize(at + bytes);
    static_assert(sizeof(float) == 4, "32-bit floats expected");
    std::memcpy(&out[at], chunk.data(), bytes);
    frames += static_cast<uint64_t>(got);
  }
  // Must be read before sf_close frees the handle. A failure midway drops what was decoded instead
  // of returning a shortened WAV.
  int err = sf_error(file);
  sf_close(file);
  if (err != SF_ERR_NO_ERROR) {
    return Error{"cannot decode \"" + path + "\": " + sf_error_number(err)};
  }
  if (frames == 0) return Error{"cannot decode \"" + path + "\": the file holds no audio"};
  write_header(out, static_cast<uint16_t>(channels), static_cast<uint32_t>(info.samplerate),
               static_cast<uint32_t>(frames));
  return out;
}

}  // namespace vlm::host
