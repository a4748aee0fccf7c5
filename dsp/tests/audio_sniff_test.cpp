/*
 * Checks audio_sniff() against audio files built in memory. Small writers append fields in either
 * byte order, the builders assemble them into WAV, AIFF, CAF, FLAC and Ogg images, and cases()
 * pairs each image with its expected report. The tests then sniff the images whole, split into a
 * head and a tail window, or with a gap between the windows, and check the repair plan for WAV
 * files with a bad end. No file on disk is involved, so each byte offset named here follows from
 * the builders.
 */
#include "vlm/io/audio_sniff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace vlm::dsp;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, lowest first, and drops the rest: 44100 in 4 bytes becomes 44 AC
// 00 00.
void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The same with the highest of the n bytes first: 44100 in 4 bytes becomes 00 00 AC 44.
void put_be(Bytes& b, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters, so id must have at least four.
void put_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
void put_be_f64(Bytes& b, double v) {
  // The bits are copied into an integer and written by shifts, so the result does not depend on
  // the byte order of the host.
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  put_be(b, bits, 8);
}
// An 80-bit extended float as AIFF stores a sample rate (positive, or the all-ones exponent).
void put_ext80(Bytes& b, double v, bool infinite = false) {
  // Zero needs its own branch because frexp() returns exponent 0 for it, which would be stored as
  // a nonzero exponent field. Infinity is the all-ones exponent with only the top mantissa bit
  // set.
  if (infinite || v == 0) {
    put_be(b, infinite ? 0x7FFF : 0, 2);
    put_be(b, infinite ? (std::uint64_t{1} << 63) : 0, 8);
    return;
  }
  int exp = 0;
  const double m = std::frexp(v, &exp);  // v = m * 2^exp, 0.5 <= m < 1
  // The format keeps its leading 1 explicitly and counts from 1 <= m < 2, hence exp - 1. For
  // 44100, frexp() gives exp = 16, so the field is 15 + 16383 = 0x400E.
  put_be(b, static_cast<std::uint64_t>(exp - 1 + 16383), 2);
  // As m is at least 0.5, the scaled value has bit 63 set, which is the explicit leading 1. For
  // 44100 the mantissa is AC44 followed by zeros.
  put_be(b, static_cast<std::uint64_t>(std::ldexp(m, 64)), 8);
}

// Chunked files: RIFF (little-endian 32-bit sizes, even padding), AIFF (big-endian 32-bit sizes,
// even padding) or CAF (big-endian 64-bit sizes, no padding). claimed overrides the written size.
enum class Layout { kRiff, kAiff, kCaf };
// Collects a file in one buffer. The constructor writes the file header, each call appends and
// returns the builder so that calls chain, and done() hands out a finished copy. The form argument
// matters only to AIFF, where "AIFC" selects the compressed variant.
struct ChunkFile {
  Layout layout;
  Bytes b;
  explicit ChunkFile(Layout l, const char* form = "AIFF") : layout(l) {
    if (l == Layout::kRiff) {
      put_id(b, "RIFF");
      // A placeholder that done() overwrites, since the size is known only after the last chunk.
      put_le(b, 0, 4);
      put_id(b, "WAVE");
    } else if (l == Layout::kAiff) {
      put_id(b, "FORM");
      put_be(b, 0, 4);
      put_id(b, form);
    } else {
      put_id(b, "caff");
      // CAF starts with a version and flags and has no total size, so done() leaves this header as
      // it is.
      put_be(b, 1, 2);
      put_be(b, 0, 2);
    }
  }
  // Writes claimed as the size whatever the body holds and adds no padding, which is how the table
  // gets chunks that reach past the end. RIFF and AIFF keep its low 32 bits, CAF all 64.
  ChunkFile& chunk(const char* id, const Bytes& body, std::uint64_t claimed) {
    put_id(b, id);
    if (layout == Layout::kRiff)
      put_le(b, claimed, 4);
    else if (layout == Layout::kAiff)
      put_be(b, claimed, 4);
    else
      put_be(b, claimed, 8);
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
  ChunkFile& chunk(const char* id, const Bytes& body) {
    chunk(id, body, body.size());
    // The pad byte is not counted in the size field: a body of 3 bytes is written with size 3 and
    // takes 4.
    if (layout != Layout::kCaf && (body.size() & 1)) b.push_back(0);
    return *this;
  }
  ChunkFile& raw(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  Bytes done() const {
    Bytes out = b;
    // The form size leaves out the id and the size field itself, so a WAV of 444 bytes stores 436.
    const std::uint64_t form = out.size() - 8;
    if (layout == Layout::kRiff) {
      for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(form >> (8 * i));
    } else if (layout == Layout::kAiff) {
      for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(form >> (8 * (3 - i)));
    }
    return out;
  }
};

// The 16-byte fmt body. Block size and byte rate are derived from the arguments, also for absurd
// ones, where put_le() keeps the low bytes.
Bytes wav_fmt(std::uint16_t tag, std::uint32_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes f;
  put_le(f, tag, 2);
  put_le(f, channels, 2);
  put_le(f, rate, 4);
  // Widened before the product, because 4294967295 Hz times 2 channels no longer fits 32 bits. For
  // 44100 Hz, 2 channels and 16 bits the result is 176400.
  put_le(f, static_cast<std::uint64_t>(rate) * channels * bits / 8, 4);
  put_le(f, channels * bits / 8, 2);
  put_le(f, bits, 2);
  return f;
}
// An integer PCM file with a header of 12 + 24 + 8 = 44 bytes: the data size field is at 40 and
// the samples start at 44. The tests that edit or cut a WAV count on these offsets.
Bytes wav(std::uint32_t channels, std::uint32_t rate, std::size_t data_bytes, std::uint16_t bits = 16) {
  return ChunkFile(Layout::kRiff)
      .chunk("fmt ", wav_fmt(1, channels, rate, bits))
      .chunk("data", Bytes(data_bytes, 7))
      .done();
}

// The COMM body of 18 bytes. The frame count is fixed at 100 and need not agree with the sample
// bytes in SSND.
Bytes aiff_comm(std::uint32_t channels, double rate, bool infinite_rate = false) {
  Bytes c;
  put_be(c, channels, 2);
  put_be(c, 100, 4);  // sample frames
  put_be(c, 16, 2);
  put_ext80(c, rate, infinite_rate);
  return c;
}
// The offset says how many bytes to skip before the first sample. It is written as given and not
// backed by extra bytes, so an offset of 400 over 400 sample bytes leaves no audio.
Bytes aiff_ssnd(std::uint32_t offset, std::size_t sample_bytes) {
  Bytes s;
  put_be(s, offset, 4);
  put_be(s, 0, 4);
  s.resize(s.size() + sample_bytes, 3);
  return s;
}
Bytes aiff(std::uint32_t channels, double rate, std::size_t sample_bytes = 400) {
  return ChunkFile(Layout::kAiff)
      .chunk("COMM", aiff_comm(channels, rate))
      .chunk("SSND", aiff_ssnd(0, sample_bytes))
      .done();
}

// A desc body of 32 bytes: rate, format id, flags, bytes per packet, frames per packet, channels
// and bits. One packet is one frame of 16-bit samples, hence 2 * channels bytes.
Bytes caf_desc(double rate, std::uint32_t channels) {
  Bytes d;
  put_be_f64(d, rate);
  put_id(d, "lpcm");
  put_be(d, 0, 4);
  put_be(d, 2 * channels, 4);
  put_be(d, 1, 4);
  put_be(d, channels, 4);
  put_be(d, 16, 4);
  return d;
}
// The edit count belongs to the chunk's size, so 0 audio bytes still give a data chunk of 4 bytes,
// which has to count as empty.
Bytes caf_data(std::size_t audio_bytes) {
  Bytes d;
  put_be(d, 0, 4);  // edit count
  d.resize(d.size() + audio_bytes, 5);
  return d;
}
Bytes caf(double rate, std::uint32_t channels, std::size_t audio_bytes = 400) {
  return ChunkFile(Layout::kCaf)
      .chunk("desc", caf_desc(rate, channels))
      .chunk("data", caf_data(audio_bytes))
      .done();
}

// "fLaC" and a STREAMINFO block (length as given, 34 normally), then a few frame bytes.
Bytes flac(std::uint32_t rate, std::uint32_t channels, std::uint32_t length = 34,
           std::uint8_t first_type = 0) {
  Bytes b = {'f', 'L', 'a', 'C'};
  b.push_back(first_type);
  // Only the claimed length varies; the 34 bytes of the block are written regardless.
  put_be(b, length, 3);
  Bytes info(34, 0);
  info[0] = 0x10;  // block sizes
  info[2] = 0x10;
  // The rate is 20 bits wide and shares its last byte with the channel count less one. 44100 is
  // 0x0AC44, so with 2 channels the three bytes are 0A, C4 and 42.
  info[10] = static_cast<std::uint8_t>(rate >> 12);
  info[11] = static_cast<std::uint8_t>(rate >> 4);
  info[12] = static_cast<std::uint8_t>(((rate & 0x0F) << 4) | (((channels - 1) & 7) << 1));
  info[13] = 0xF0;  // 16 bits per sample
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), {0xFF, 0xF8, 0x69, 0x08, 0x00});
  return b;
}

// One Ogg page holding the packet (CRC left 0: the sniffer does not check it), then another page.
Bytes ogg(const Bytes& packet) {
  Bytes b = {'O', 'g', 'g', 'S', 0, 2};
  // Zeros fill the rest of the page header up to the segment count at byte 26.
  b.resize(26, 0);
  b.push_back(1);
  // One lacing value describes the whole packet, which therefore has to be shorter than 255 bytes.
  // The packet itself starts at byte 28.
  b.push_back(static_cast<std::uint8_t>(packet.size()));
  b.insert(b.end(), packet.begin(), packet.end());
  const Bytes next = {'O', 'g', 'g', 'S', 0, 0};
  b.insert(b.end(), next.begin(), next.end());
  b.resize(b.size() + 40, 0);
  return b;
}
// The fields add up to 30 bytes, with the channel count at 11 and the rate at 12 to 15. A smaller
// size cuts the end off: 14 bytes stop in the middle of the rate.
Bytes vorbis_id(std::uint32_t channels, std::uint32_t rate, std::size_t size = 30) {
  Bytes p = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  put_le(p, 0, 4);
  p.push_back(static_cast<std::uint8_t>(channels));
  put_le(p, rate, 4);
  put_le(p, 0, 12);
  p.push_back(0xB8);
  p.push_back(1);
  p.resize(size, 0);
  return p;
}
// A header of 19 bytes with the channel count at 9 and the input rate at 12. Cut to 12 bytes it
// still names Opus and its channels but has lost the rate.
Bytes opus_head(std::uint32_t channels, std::uint32_t rate) {
  Bytes p = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1};
  p.push_back(static_cast<std::uint8_t>(channels));
  put_le(p, 312, 2);
  put_le(p, rate, 4);
  put_le(p, 0, 2);
  // Mapping family 0 covers only mono and stereo, so larger counts use family 1.
  p.push_back(channels > 2 ? 1 : 0);
  return p;
}

// Shows the whole file as the head and sets no tail. The view points into b, which outlives the
// call.
SniffReport sniff(const Bytes& b) {
  SniffView v;
  v.head = b.data();
  v.head_size = b.size();
  v.file_size = b.size();
  return audio_sniff(v);
}

// The same file seen through a head of `head` bytes and a tail of the rest.
SniffReport sniff_split(const Bytes& b, std::size_t head) {
  // Both parts are copied into buffers of their own, so the bytes of the tail do not simply follow
  // the head in memory.
  const Bytes first(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(head));
  const Bytes last(b.begin() + static_cast<std::ptrdiff_t>(head), b.end());
  SniffView v;
  v.head = first.data();
  v.head_size = first.size();
  v.tail = last.data();
  v.tail_size = last.size();
  v.file_size = b.size();
  return audio_sniff(v);
}

// Applies edit(b, at) to a copy, so the shared good files in the table stay as they were.
template <typename T>
Bytes with(Bytes b, std::size_t at, T edit) {
  edit(b, at);
  return b;
}
Bytes plus(Bytes b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}
Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

// One row of the table. channels and rate are what the report must hold, also when the file is
// refused; a NaN rate stands for any rate reported as NaN.
struct Case {
  const char* name;
  Bytes bytes;
  SniffFormat format;
  SniffFault fault;
  std::uint32_t channels;
  double rate;
};

constexpr auto kWav = SniffFormat::kWav;
constexpr auto kAiff = SniffFormat::kAiff;
constexpr auto kFlac = SniffFormat::kFlac;
constexpr auto kVorbis = SniffFormat::kOggVorbis;
constexpr auto kOpus = SniffFormat::kOggOpus;
constexpr auto kCaf = SniffFormat::kCaf;
constexpr auto kNone = SniffFault::kNone;
constexpr auto kDamaged = SniffFault::kDamaged;
constexpr auto kChannels = SniffFault::kChannels;
constexpr auto kRate = SniffFault::kSampleRate;
constexpr auto kNoAudio = SniffFault::kNoAudio;

std::vector<Case> cases() {
  // 444 bytes with the data size 0x190 at offset 40. Setting byte 43 to 0x7F makes it 0x7F000190,
  // far past the end, and the row still expects the file to pass.
  const Bytes good_wav = wav(2, 44100, 400);
  const Bytes good_aiff = aiff(2, 44100);
  // A tag header of 10 bytes that announces 20 more. The rows add those 20 bytes, so the actual
  // audio starts at byte 30.
  const Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  // The limits are pinned from both sides: 32 channels pass and 33 do not, 1000 and 768000 Hz
  // pass, 999 and 768001 do not. Damaged files report 0 channels and rate 0, even where the format
  // chunk was readable; a file refused for its channels, rate or missing audio reports what its
  // header says. Opus rates of 0 and 4294967295 pass because that field only notes the input's
  // rate, while Vorbis is refused for both. Unknown formats carry no fault.
  return {
      {"WAV 16-bit stereo", good_wav, kWav, kNone, 2, 44100},
      {"WAV 64-bit float",
       ChunkFile(Layout::kRiff).chunk("fmt ", wav_fmt(3, 1, 48000, 64)).chunk("data", Bytes(80, 0)).done(),
       kWav, kNone, 1, 48000},
      {"WAV 32 channels", wav(32, 48000, 640), kWav, kNone, 32, 48000},
      {"WAV 33 channels", wav(33, 48000, 660), kWav, kChannels, 33, 48000},
      {"WAV 0 channels", wav(0, 48000, 64), kWav, kChannels, 0, 48000},
      {"WAV 65535 channels", wav(65535, 48000, 64), kWav, kChannels, 65535, 48000},
      {"WAV at 1000 Hz", wav(1, 1000, 64), kWav, kNone, 1, 1000},
      {"WAV at 999 Hz", wav(1, 999, 64), kWav, kRate, 1, 999},
      {"WAV at 768000 Hz", wav(2, 768000, 64), kWav, kNone, 2, 768000},
      {"WAV at 768001 Hz", wav(2, 768001, 64), kWav, kRate, 2, 768001},
      {"WAV at 0 Hz", wav(2, 0, 64), kWav, kRate, 2, 0},
      {"WAV at 4294967295 Hz", wav(2, 0xFFFFFFFFu, 64), kWav, kRate, 2, 4294967295.0},
      {"WAV, data of 0 bytes", wav(2, 44100, 0), kWav, kNoAudio, 2, 44100},
      {"WAV without a data chunk", ChunkFile(Layout::kRiff).chunk("fmt ", wav_fmt(1, 2, 44100, 16)).done(),
       kWav, kNoAudio, 2, 44100},
      {"WAV cut to 40 bytes", cut(good_wav, 40), kWav, kNoAudio, 2, 44100},
      {"WAV cut after the data header", cut(good_wav, 44), kWav, kNoAudio, 2, 44100},
      {"WAV, data size past the end", with(good_wav, 40, [](Bytes& b, std::size_t at) { b[at + 3] = 0x7F; }),
       kWav, kNone, 2, 44100},
      {"WAV with trailing bytes", plus(good_wav, {1, 2, 3}), kWav, kNone, 2, 44100},
      {"WAV, 10-byte fmt",
       ChunkFile(Layout::kRiff)
           .chunk("fmt ", cut(wav_fmt(1, 2, 44100, 16), 10))
           .chunk("data", Bytes(40, 0))
           .done(),
       kWav, kDamaged, 0, 0},
      {"WAV, fmt past the end", ChunkFile(Layout::kRiff).chunk("fmt ", Bytes(8, 0), 16).done(), kWav,
       kDamaged, 0, 0},
      {"WAV, chunk before the data past the end",
       ChunkFile(Layout::kRiff)
           .chunk("fmt ", wav_fmt(1, 2, 44100, 16))
           .chunk("LIST", Bytes(20, 0), 0xFFFFFFF0u)
           .done(),
       kWav, kDamaged, 0, 0},
      {"WAV without fmt", ChunkFile(Layout::kRiff).chunk("data", Bytes(40, 0)).done(), kWav, kDamaged, 0, 0},

      {"AIFF 16-bit stereo", good_aiff, kAiff, kNone, 2, 44100},
      {"AIFF-C",
       ChunkFile(Layout::kAiff, "AIFC")
           .chunk("COMM", plus(aiff_comm(1, 48000), {'N', 'O', 'N', 'E', 0, 0}))
           .chunk("SSND", aiff_ssnd(0, 200))
           .done(),
       kAiff, kNone, 1, 48000},
      {"AIFF, SSND before COMM",
       ChunkFile(Layout::kAiff).chunk("SSND", aiff_ssnd(0, 400)).chunk("COMM", aiff_comm(2, 22050)).done(),
       kAiff, kNone, 2, 22050},
      {"AIFF at 8000 Hz", aiff(1, 8000), kAiff, kNone, 1, 8000},
      {"AIFF at 1 MHz", aiff(1, 1e6), kAiff, kRate, 1, 1e6},
      {"AIFF at 0 Hz", aiff(1, 0), kAiff, kRate, 1, 0},
      {"AIFF 65535 channels", aiff(65535, 44100), kAiff, kChannels, 65535, 44100},
      {"AIFF, COMM size 0xFFFFFFF0",
       ChunkFile(Layout::kAiff)
           .chunk("COMM", aiff_comm(2, 44100), 0xFFFFFFF0u)
           .chunk("SSND", aiff_ssnd(0, 400))
           .done(),
       kAiff, kDamaged, 0, 0},
      {"AIFF, 10-byte COMM",
       ChunkFile(Layout::kAiff)
           .chunk("COMM", cut(aiff_comm(2, 44100), 10))
           .chunk("SSND", aiff_ssnd(0, 40))
           .done(),
       kAiff, kDamaged, 0, 0},
      {"AIFF, SSND offset 0xFFFFFFF0",
       ChunkFile(Layout::kAiff)
           .chunk("COMM", aiff_comm(2, 44100))
           .chunk("SSND", aiff_ssnd(0xFFFFFFF0u, 400))
           .done(),
       kAiff, kDamaged, 0, 0},
      {"AIFF, SSND offset over every sample",
       ChunkFile(Layout::kAiff).chunk("COMM", aiff_comm(2, 44100)).chunk("SSND", aiff_ssnd(400, 400)).done(),
       kAiff, kNoAudio, 2, 44100},
      {"AIFF, infinite rate",
       ChunkFile(Layout::kAiff).chunk("COMM", aiff_comm(2, 0, true)).chunk("SSND", aiff_ssnd(0, 40)).done(),
       kAiff, kRate, 2, std::nan("")},
      {"AIFF without SSND", ChunkFile(Layout::kAiff).chunk("COMM", aiff_comm(2, 44100)).done(), kAiff,
       kNoAudio, 2, 44100},
      {"AIFF without COMM", ChunkFile(Layout::kAiff).chunk("SSND", aiff_ssnd(0, 40)).done(), kAiff, kDamaged,
       0, 0},
      {"AIFF, SSND past the end", cut(good_aiff, good_aiff.size() - 100), kAiff, kNone, 2, 44100},
      {"AIFF with trailing bytes", plus(good_aiff, {'j', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 1}), kAiff,
       kNone, 2, 44100},

      {"FLAC stereo", flac(44100, 2), kFlac, kNone, 2, 44100},
      {"FLAC 8 channels at 96 kHz", flac(96000, 8), kFlac, kNone, 8, 96000},
      {"FLAC at 0 Hz", flac(0, 2), kFlac, kRate, 2, 0},
      {"FLAC at 1048575 Hz", flac(0xFFFFF, 2), kFlac, kRate, 2, 1048575},
      {"FLAC after an ID3 tag", plus(plus(id3, Bytes(20, 0)), flac(48000, 1)), kFlac, kNone, 1, 48000},
      {"FLAC, 10-byte STREAMINFO", flac(44100, 2, 10), kFlac, kDamaged, 0, 0},
      {"FLAC, STREAMINFO past the end", flac(44100, 2, 0xFFFFFF), kFlac, kDamaged, 0, 0},
      {"FLAC starting with another block", flac(44100, 2, 34, 4), kFlac, kNone, 0, 0},

      {"Vorbis stereo", ogg(vorbis_id(2, 44100)), kVorbis, kNone, 2, 44100},
      {"Vorbis at 4294967295 Hz", ogg(vorbis_id(2, 0xFFFFFFFFu)), kVorbis, kRate, 2, 4294967295.0},
      {"Vorbis at 0 Hz", ogg(vorbis_id(2, 0)), kVorbis, kRate, 2, 0},
      {"Vorbis 0 channels", ogg(vorbis_id(0, 44100)), kVorbis, kChannels, 0, 44100},
      {"Vorbis 200 channels", ogg(vorbis_id(200, 44100)), kVorbis, kChannels, 200, 44100},
      {"Vorbis, short identification", ogg(vorbis_id(2, 44100, 14)), kVorbis, kDamaged, 0, 0},

      {"Opus stereo", ogg(opus_head(2, 48000)), kOpus, kNone, 2, 48000},
      {"Opus, input rate 0 (unspecified)", ogg(opus_head(2, 0)), kOpus, kNone, 2, 0},
      {"Opus, input rate 4294967295", ogg(opus_head(1, 0xFFFFFFFFu)), kOpus, kNone, 1, 4294967295.0},
      {"Opus 0 channels", ogg(opus_head(0, 48000)), kOpus, kChannels, 0, 48000},
      {"Opus 255 channels", ogg(opus_head(255, 48000)), kOpus, kChannels, 255, 48000},
      {"Opus, short header", ogg(cut(opus_head(2, 48000), 12)), kOpus, kDamaged, 0, 0},

      {"CAF stereo", caf(44100, 2), kCaf, kNone, 2, 44100},
      {"CAF at 0 Hz", caf(0, 2), kCaf, kRate, 2, 0},
      {"CAF at NaN Hz", caf(std::nan(""), 2), kCaf, kRate, 2, std::nan("")},
      {"CAF 65535 channels", caf(48000, 65535), kCaf, kChannels, 65535, 48000},
      {"CAF, data of the edit count only", caf(48000, 2, 0), kCaf, kNoAudio, 2, 48000},
      {"CAF without data", ChunkFile(Layout::kCaf).chunk("desc", caf_desc(48000, 2)).done(), kCaf, kNoAudio,
       2, 48000},
      {"CAF, data to the end (size -1)",
       ChunkFile(Layout::kCaf)
           .chunk("desc", caf_desc(48000, 2))
           .chunk("data", caf_data(40), ~std::uint64_t{0})
           .done(),
       kCaf, kNone, 2, 48000},
      {"CAF, data past the end", cut(caf(48000, 2), 80), kCaf, kNone, 2, 48000},
      {"CAF, 16-byte desc",
       ChunkFile(Layout::kCaf).chunk("desc", cut(caf_desc(48000, 2), 16)).chunk("data", caf_data(40)).done(),
       kCaf, kDamaged, 0, 0},
      {"CAF, desc past the end", ChunkFile(Layout::kCaf).chunk("desc", caf_desc(48000, 2), 4096).done(), kCaf,
       kDamaged, 0, 0},
      {"CAF, chunk before the data past the end",
       ChunkFile(Layout::kCaf)
           .chunk("desc", caf_desc(48000, 2))
           .chunk("free", Bytes(8, 0), 1 << 20)
           .chunk("data", caf_data(40))
           .done(),
       kCaf, kDamaged, 0, 0},

      {"MP3 frame", plus({0xFF, 0xFB, 0x90, 0x64}, Bytes(400, 0)), SniffFormat::kUnknown, kNone, 0, 0},
      {"MP3 after an ID3 tag", plus(plus(id3, Bytes(20, 0)), plus({0xFF, 0xFB, 0x90, 0x64}, Bytes(400, 0))),
       SniffFormat::kUnknown, kNone, 0, 0},
      {"M4A", plus({0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '}, Bytes(400, 0)),
       SniffFormat::kUnknown, kNone, 0, 0},
      {"RF64", with(good_wav, 0, [](Bytes& b, std::size_t) { std::memcpy(b.data(), "RF64", 4); }),
       SniffFormat::kUnknown, kNone, 0, 0},
      {"Ogg FLAC", ogg({0x7F, 'F', 'L', 'A', 'C', 1, 0}), SniffFormat::kUnknown, kNone, 0, 0},
      {"11 bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, SniffFormat::kUnknown, kNone, 0, 0},
      {"empty", Bytes{}, SniffFormat::kUnknown, kNone, 0, 0},
  };
}

// NaN never equals itself, so two NaN rates are matched explicitly. Other rates must be exactly
// equal, which works because the table's values are exact in a double.
bool same_rate(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

TEST(AudioSniff, TableOfHeaders) {
  // EXPECT rather than ASSERT lets one run report each wrong field of each row, and the trace
  // names the row.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const SniffReport r = sniff(c.bytes);
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(r.fault, c.fault);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_TRUE(same_rate(r.sample_rate, c.rate)) << r.sample_rate;
  }
}

// Two windows that together hold the whole file, split anywhere: a header field cut by the split
// is unseen, so the narrower view may miss a fault but never invents one or another plan.
TEST(AudioSniff, SplitWindowsNeverInventAFault) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const SniffReport whole = sniff(c.bytes);
    // Both ends are included, so the split passes through each byte of each header and also leaves
    // either window empty once.
    for (std::size_t head = 0; head <= c.bytes.size(); ++head) {
      const SniffReport split = sniff_split(c.bytes, head);
      // One-sided on purpose: a split view may report no fault where the whole file has one, but a
      // fault it does report must be the same.
      if (split.fault != kNone) EXPECT_EQ(split.fault, whole.fault) << head;
      // The same rule for the repair: a split view may miss the need for it, but must not plan
      // another length.
      if (split.wav_repair.needed)
        EXPECT_EQ(split.wav_repair.keep_bytes, whole.wav_repair.keep_bytes) << head;
    }
    // Split at 0 or at the end, one window holds everything.
    EXPECT_EQ(sniff_split(c.bytes, 0).fault, whole.fault);
    EXPECT_EQ(sniff_split(c.bytes, c.bytes.size()).fault, whole.fault);
  }
}

// What lies in neither window is never refused: a large WAV whose chunk headers fall in the gap
// passes, while the same file seen whole is refused for its empty data chunk.
TEST(AudioSniff, WhatIsNotSeenIsNotRefused) {
  // fmt ends at 36 and the JUNK body fills 44 to 200044, which puts the data header at 200044.
  // With the LIST chunk behind it the file has 300060 bytes.
  const Bytes big = ChunkFile(Layout::kRiff)
                        .chunk("fmt ", wav_fmt(1, 2, 44100, 16))
                        .chunk("JUNK", Bytes(200000, 0))
                        .chunk("data", Bytes{})
                        .chunk("LIST", Bytes(100000, 0))
                        .done();
  EXPECT_EQ(sniff(big).fault, kNoAudio);
  SniffView v;
  v.head = big.data();
  v.head_size = 65536;
  // The tail starts at 300060 - 65536 = 234524 and the head ends at 65536, so the empty data chunk
  // lies in the gap between them.
  v.tail = big.data() + big.size() - 65536;
  v.tail_size = 65536;
  v.file_size = big.size();
  const SniffReport r = audio_sniff(v);
  EXPECT_EQ(r.format, kWav);
  EXPECT_EQ(r.fault, kNone);
  // The channel count is still known, because fmt lies in the head.
  EXPECT_EQ(r.channels, 2u);
}

// The repair keeps the data's whole blocks and drops whatever follows when that is not whole chunks.
TEST(AudioSniff, WavRepairPlans) {
  const Bytes good = wav(2, 44100, 400);  // data header at 36, samples from 44
  // A complete chunk of 12 bytes. plus() leaves the RIFF size at 436 although the file now has 456
  // bytes, and the plan is still expected to ask for no repair.
  Bytes long_list = plus(good, {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'});
  // A file cut at 441 has 397 data bytes; with 4 bytes per frame, 396 of them are whole, so 44 +
  // 396 = 440 bytes are kept. Where the claimed data size is raised to 0x4090, the 400 bytes
  // present decide. In the last row the 5 stray bytes are too few for a chunk header, and the
  // valid LIST chunk in front of them goes too. The numbers in rows without a repair are
  // placeholders.
  const struct {
    const char* name;
    Bytes bytes;
    bool needed;
    std::uint64_t keep;
    std::uint32_t data_size;
  } cases[] = {
      {"whole file", good, false, 0, 0},
      {"a whole chunk after the data", long_list, false, 0, 0},
      {"3 trailing bytes", plus(good, {0, 0, 0}), true, 444, 400},
      {"a cut chunk after the data", plus(good, {'L', 'I', 'S', 'T', 0xFF, 0, 0, 0, 'a'}), true, 444, 400},
      {"data size past the end", with(good, 40, [](Bytes& b, std::size_t at) { b[at + 1] = 0x40; }), true,
       444, 400},
      {"cut in the middle of a frame", cut(good, 441), true, 440, 396},
      {"a valid chunk, then 5 stray bytes", plus(long_list, {9, 9, 9, 9, 9}), true, 444, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SniffReport r = sniff(c.bytes);
    // Each of these files is usable, so a fault ends the test at once instead of comparing a plan
    // that has no meaning.
    ASSERT_EQ(r.fault, kNone);
    EXPECT_EQ(r.wav_repair.needed, c.needed);
    // The other fields of the plan are checked only when a repair is needed.
    if (!c.needed) continue;
    EXPECT_EQ(r.wav_repair.keep_bytes, c.keep);
    // Position of the size field itself: the data header at 36 plus its 4-byte id.
    EXPECT_EQ(r.wav_repair.data_size_at, 40u);
    EXPECT_EQ(r.wav_repair.data_size, c.data_size);
  }
}

TEST(AudioSniff, ExtendedRatesAndWavFields) {
  for (double rate :
       {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 768000.0}) {
    // Exact equality is fair here, since these whole numbers fit the 64-bit mantissa and a double
    // without rounding.
    EXPECT_EQ(sniff(aiff(2, rate)).sample_rate, rate) << rate;
  }
  // 0xFFFE is the tag of the extensible WAV format, here on a plain 16-byte fmt body. Tag and bits
  // must come back as stored; 60 data bytes are 10 frames of 2 * 3 bytes.
  const SniffReport r = sniff(ChunkFile(Layout::kRiff)
                                  .chunk("fmt ", wav_fmt(0xFFFE, 2, 96000, 24))
                                  .chunk("data", Bytes(60, 0))
                                  .done());
  EXPECT_EQ(r.wav_format_tag, 0xFFFE);
  EXPECT_EQ(r.wav_bits, 24);
}
