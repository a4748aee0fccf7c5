/*
 * Turns float channels into a two-channel, little-endian WAV image in a buffer the caller
 * supplies, as 16- or 24-bit integers or 32-bit floats. The size calculation decides whether a
 * depth and length can be written, and the header writer starts from it, so whatever the first
 * refuses the second refuses too. wav_encode writes the header first and puts the samples at the
 * offset it returns. A usable tempo adds a chunk before the data, which moves that offset. A
 * separate in-place routine multiplies samples by an interpolated gain curve and shares nothing
 * with the encoder.
 */
#include "vlm/io/wav_encode.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "vlm/core/math.h"

namespace vlm::dsp {

namespace {

void put_id(std::uint8_t* at, const char* id) { std::memcpy(at, id, 4); }
void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}
// Goes through an integer holding the same bits, so the bytes come out low first whatever the byte
// order of the host.
void put_f32(std::uint8_t* at, float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, 4);
  put_u32(at, bits);
}

// Clamped, scaled and rounded down; the scale differs below zero so that -1 and +1 both reach
// full scale without overflow.
inline std::int32_t code_int(float s, double neg_scale, double pos_scale) {
  if (!(s == s)) return 0;  // NaN
  // With the 16-bit scales -1 gives -32768, +1 gives 32767 and 0.5 gives floor(16383.5) = 16383.
  const double v = clamp(static_cast<double>(s), -1.0, 1.0);
  return static_cast<std::int32_t>(std::floor(v < 0 ? v * neg_scale : v * pos_scale));
}

}  // namespace

std::size_t wav_bytes_per_sample(int bits) {
  switch (bits) {
    case 16:
      return 2;
    case 24:
      return 3;
    case 32:
      return 4;
    default:
      return 0;
  }
}

// The size and the header both branch on this test, so they agree on whether the tempo chunk is
// there. NaN, infinite, zero and negative tempos mean no chunk.
bool wav_has_tempo(double bpm) { return std::isfinite(bpm) && bpm > 0; }

// Length in beats, rounded and at least 1: 88200 frames at 44100 Hz and 120 bpm are 2 s x 120 / 60
// = 4 beats.
std::uint32_t wav_acid_beats(std::size_t frames, std::uint32_t sample_rate, double bpm) {
  if (sample_rate == 0 || !wav_has_tempo(bpm)) return 1;
  const double beats = js_round(static_cast<double>(frames) / sample_rate * bpm / 60.0);
  if (!(beats >= 1)) return 1;
  // Converting a double outside the 32-bit range is undefined, so the count saturates before the
  // cast.
  if (beats >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(beats);
}

std::size_t wav_file_size(std::size_t frames, int bits, double bpm) {
  const std::size_t bps = wav_bytes_per_sample(bits);
  if (bps == 0) return 0;
  const std::size_t header = wav_has_tempo(bpm) ? kWavTempoHeaderBytes : kWavPlainHeaderBytes;
  // The RIFF size (header - 8 + data) must fit 32 bits, and so must the whole size here.
  const std::size_t limit = std::numeric_limits<std::uint32_t>::max();
  const std::size_t frame_bytes = 2 * bps;
  // Dividing the room that is left, instead of multiplying frames, keeps the test itself from
  // wrapping where size_t has 32 bits.
  if (frames > (limit - header) / frame_bytes) return 0;
  return header + frames * frame_bytes;
}

std::size_t wav_write_header(std::size_t frames, std::uint32_t sample_rate, int bits, double bpm,
                             std::uint8_t* out) {
  const std::size_t total = wav_file_size(frames, bits, bpm);
  if (total == 0 || sample_rate == 0 || out == nullptr) return 0;
  const std::uint32_t bps = static_cast<std::uint32_t>(wav_bytes_per_sample(bits));
  const bool tempo = wav_has_tempo(bpm);
  const std::size_t header = tempo ? kWavTempoHeaderBytes : kWavPlainHeaderBytes;
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(total - header);

  put_id(out, "RIFF");
  put_u32(out + 4, static_cast<std::uint32_t>(total - 8));
  put_id(out + 8, "WAVE");
  put_id(out + 12, "fmt ");
  put_u32(out + 16, 16);
  // Format code 3 is IEEE float and 1 is integer PCM.
  put_u16(out + 20, bits == 32 ? 3 : 1);
  put_u16(out + 22, 2);
  put_u32(out + 24, sample_rate);
  // Bytes per second, followed by bytes per frame: 176400 and 4 at 44100 Hz and 16 bits.
  put_u32(out + 28, sample_rate * 2 * bps);
  put_u16(out + 32, static_cast<std::uint16_t>(2 * bps));
  put_u16(out + 34, static_cast<std::uint16_t>(bits));
  std::size_t at = 36;
  if (tempo) {
    // The 24-byte layout every reader of the chunk expects.
    put_id(out + at, "acid");
    put_u32(out + at + 4, 24);
    put_u32(out + at + 8, 1);    // flags: one-shot
    put_u16(out + at + 12, 60);  // root note
    put_u16(out + at + 14, 0x8000);
    put_f32(out + at + 16, 0.0f);
    put_u32(out + at + 20, wav_acid_beats(frames, sample_rate, bpm));
    put_u16(out + at + 24, 4);  // meter denominator
    put_u16(out + at + 26, 4);  // meter numerator
    put_f32(out + at + 28, static_cast<float>(bpm));
    at += kWavAcidChunkBytes;
  }
  put_id(out + at, "data");
  put_u32(out + at + 4, data_bytes);
  return header;
}

// Writes interleaved frames and returns the bytes written, 0 for an unsupported depth. out needs
// room for frames x 2 x bytes per sample; a null right channel repeats the left.
std::size_t wav_write_samples(const float* left, const float* right, std::size_t frames, int bits,
                              std::uint8_t* out) {
  if (right == nullptr) right = left;
  std::uint8_t* p = out;
  switch (bits) {
    case 16:
      for (std::size_t i = 0; i < frames; ++i) {
        const std::int32_t l = code_int(left[i], 32768.0, 32767.0);
        const std::int32_t r = code_int(right[i], 32768.0, 32767.0);
        put_u16(p, static_cast<std::uint16_t>(l & 0xFFFF));
        put_u16(p + 2, static_cast<std::uint16_t>(r & 0xFFFF));
        p += 4;
      }
      break;
    case 24:
      for (std::size_t i = 0; i < frames; ++i) {
        const std::int32_t l = code_int(left[i], 8388608.0, 8388607.0);
        const std::int32_t r = code_int(right[i], 8388608.0, 8388607.0);
        // Low three bytes of the two's complement value, lowest first: -8388608 becomes 00 00 80.
        p[0] = static_cast<std::uint8_t>(l & 0xFF);
        p[1] = static_cast<std::uint8_t>((l >> 8) & 0xFF);
        p[2] = static_cast<std::uint8_t>((l >> 16) & 0xFF);
        p[3] = static_cast<std::uint8_t>(r & 0xFF);
        p[4] = static_cast<std::uint8_t>((r >> 8) & 0xFF);
        p[5] = static_cast<std::uint8_t>((r >> 16) & 0xFF);
        p += 6;
      }
      break;
    case 32:
      for (std::size_t i = 0; i < frames; ++i) {
        // Floats keep their exact bits; the clamp and scale apply to the integer depths only.
        put_f32(p, left[i]);
        put_f32(p + 4, right[i]);
        p += 8;
      }
      break;
    default:
      return 0;
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t wav_encode(const float* left, const float* right, std::size_t frames, std::uint32_t sample_rate,
                       int bits, double bpm, std::uint8_t* out) {
  // A null left channel is accepted only with zero frames, where the sample loops never read it
  // and the result is a header alone.
  if (left == nullptr && frames > 0) return 0;
  const std::size_t header = wav_write_header(frames, sample_rate, bits, bpm, out);
  if (header == 0) return 0;
  return header + wav_write_samples(left, right, frames, bits, out + header);
}

// Stretches the table over the n samples, first entry on the first sample and last entry on the
// last, with straight lines between. A table of fewer than two entries leaves the samples as they
// are.
void apply_gain_table(float* samples, std::size_t n, const float* table, std::size_t table_size) {
  if (n == 0 || table_size < 2) return;
  // Table positions per sample; a single sample reads the first entry.
  const double step = n > 1 ? static_cast<double>(table_size - 1) / static_cast<double>(n - 1) : 0.0;
  const std::size_t k_max = table_size - 2;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = static_cast<double>(i) * step;
    std::size_t k = static_cast<std::size_t>(p);
    // Keeps table[k + 1] inside the table. With 5 samples and 3 entries the step is 0.5; the last
    // sample has p = 2, k drops from 2 to 1 and frac becomes 1, which still gives table[2].
    if (k > k_max) k = k_max;
    const double frac = p - static_cast<double>(k);
    const double g = table[k] + frac * (static_cast<double>(table[k + 1]) - table[k]);
    samples[i] = static_cast<float>(samples[i] * g);
  }
}

}  // namespace vlm::dsp
