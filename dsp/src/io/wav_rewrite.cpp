/*
 * Converts a WAV file of 64-bit float samples to one of 32-bit floats in two calls. The first
 * walks the chunks, decides whether the file is to be converted, is damaged or passes through, and
 * fills a plan with the data position, sample count and output size. The second takes that plan
 * and a buffer of the planned size, then writes a new header and the narrowed samples. Chunks
 * other than format and data are not carried over.
 */
#include "vlm/io/wav_rewrite.h"

#include <cstring>

namespace vlm::dsp {
namespace {

constexpr std::size_t kMinFileBytes = 44;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kExtensibleFmtBytes = 40;  // 16 + cbSize + valid bits + channel mask + GUID
// The 16 basic bytes and 2 + 2 + 4 bytes of extension come first, so the 16-byte GUID fills bytes
// 24 to 39.
constexpr std::size_t kSubFormatOffset = 24;
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as stored in the file.
constexpr std::uint8_t kFloatSubFormat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Gathers the bytes from the highest down, so the value is right on a host of either byte order.
double read_f64(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void write_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void write_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void write_f32(std::uint8_t* p, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  write_u32(p, bits);
}

bool id_is(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

// The plan is written only when the result is kConvert, and may be null when just the status is
// wanted.
WavRewriteStatus wav_rewrite_inspect(const std::uint8_t* bytes, std::size_t size, WavRewritePlan* plan) {
  if (bytes == nullptr || size < kMinFileBytes) return WavRewriteStatus::kPassThrough;
  if (!id_is(bytes, "RIFF") || !id_is(bytes + 8, "WAVE")) return WavRewriteStatus::kPassThrough;

  bool have_fmt = false, have_data = false;
  std::size_t fmt_start = 0, fmt_size = 0, data_start = 0, data_size = 0;
  std::size_t offset = 12;
  // offset never passes size, so this unsigned subtraction cannot wrap. The minimum file size
  // above guarantees it for the starting value of 12.
  while (size - offset >= kChunkHeaderBytes) {
    const std::uint8_t* header = bytes + offset;
    const std::size_t chunk_size = read_u32(header + 4);
    const std::size_t body = offset + kChunkHeaderBytes;
    // Compared with the bytes that remain, because body + chunk_size could wrap where size_t has
    // 32 bits.
    if (chunk_size > size - body) {
      // A cut recording keeps the samples that are there; bytes after the last whole chunk are
      // junk that ends the walk. Only a format chunk that runs past the end leaves nothing to read.
      if (id_is(header, "fmt ")) return WavRewriteStatus::kDamaged;
      if (id_is(header, "data")) {
        have_data = true;
        data_start = body;
        data_size = size - body;
      }
      break;
    }
    if (id_is(header, "fmt ")) {
      if (chunk_size < 16) return WavRewriteStatus::kDamaged;
      // The walk goes on after a match, so a later chunk with the same id replaces an earlier one.
      have_fmt = true;
      fmt_start = body;
      fmt_size = chunk_size;
    } else if (id_is(header, "data")) {
      have_data = true;
      data_start = body;
      data_size = chunk_size;
    }
    // The pad byte of an odd-sized last chunk may be missing; the loop condition ends the walk then.
    const std::size_t advance = chunk_size + (chunk_size & 1);
    // A 5-byte chunk moves on by 6. With only 5 bytes left the walk stops here, since moving on
    // would put offset past size.
    if (advance > size - body) break;
    offset = body + advance;
  }
  if (!have_fmt || !have_data) return WavRewriteStatus::kPassThrough;

  const std::uint8_t* fmt = bytes + fmt_start;
  const std::uint16_t tag = read_u16(fmt);
  const std::uint16_t bits = read_u16(fmt + 14);
  if ((tag != kFormatFloat && tag != kFormatExtensible) || bits != 64) return WavRewriteStatus::kPassThrough;
  if (tag == kFormatExtensible) {
    // The length has to be checked before the comparison, which reads the format body up to byte
    // 40.
    if (fmt_size < kExtensibleFmtBytes) return WavRewriteStatus::kDamaged;
    if (std::memcmp(fmt + kSubFormatOffset, kFloatSubFormat, sizeof kFloatSubFormat) != 0)
      return WavRewriteStatus::kDamaged;
  }
  const std::uint16_t channels = read_u16(fmt + 2);
  if (channels == 0) return WavRewriteStatus::kDamaged;

  if (plan != nullptr) {
    plan->channels = channels;
    plan->sample_rate = read_u32(fmt + 4);
    plan->data_offset = data_start;
    // Counts values over all channels, not frames, and drops a partial value at the end: 8020 data
    // bytes give 1002 samples and 4008 bytes of output data.
    plan->samples = data_size / 8;
    plan->output_size = kWavRewriteHeaderBytes + plan->samples * 4;
  }
  return WavRewriteStatus::kConvert;
}

// Expects the plan that wav_rewrite_inspect made from the same bytes, and room for
// plan.output_size bytes in out. Returns the bytes written, or 0 if the planned samples do not lie
// within the source.
std::size_t wav_rewrite_write(const std::uint8_t* bytes, std::size_t size, const WavRewritePlan& plan,
                              std::uint8_t* out) {
  if (bytes == nullptr || out == nullptr || plan.data_offset > size ||
      plan.samples > (size - plan.data_offset) / 8)
    return 0;
  const std::size_t data_bytes = plan.samples * 4;
  const std::uint32_t block_align = static_cast<std::uint32_t>(plan.channels) * 4;

  std::memcpy(out, "RIFF", 4);
  write_u32(out + 4, static_cast<std::uint32_t>(plan.output_size - 8));
  std::memcpy(out + 8, "WAVE", 4);
  std::memcpy(out + 12, "fmt ", 4);
  // An 18-byte format body ends at byte 38, where the data chunk starts; its samples follow at
  // byte 46. The last two format bytes are the extension size, here 0.
  write_u32(out + 16, 18);
  write_u16(out + 20, kFormatFloat);
  write_u16(out + 22, plan.channels);
  write_u32(out + 24, plan.sample_rate);
  // Bytes per second: 48000 Hz in stereo is 48000 x 8 = 384000.
  write_u32(out + 28, plan.sample_rate * block_align);
  write_u16(out + 32, static_cast<std::uint16_t>(block_align));
  write_u16(out + 34, 32);
  write_u16(out + 36, 0);
  std::memcpy(out + 38, "data", 4);
  write_u32(out + 42, static_cast<std::uint32_t>(data_bytes));

  const std::uint8_t* src = bytes + plan.data_offset;
  std::uint8_t* dst = out + kWavRewriteHeaderBytes;
  for (std::size_t i = 0; i < plan.samples; ++i) {
    double v = read_f64(src + 8 * i);
    // Held to -1..1 before narrowing, so 1.5 is stored as 1.0.
    v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
    write_f32(dst + 4 * i, static_cast<float>(v));
  }
  return kWavRewriteHeaderBytes + data_bytes;
}

}  // namespace vlm::dsp
