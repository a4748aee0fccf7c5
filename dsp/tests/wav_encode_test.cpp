/*
 * Encodes small float buffers to WAV bytes in memory and reads the header fields and samples back
 * at fixed offsets; two more tests apply a gain table to a buffer in place. The encode helper ties
 * the two calls together: wav_file_size gives the buffer length, and wav_encode must then return
 * exactly that count. Without a tempo the samples start at byte 44, with one at byte 76, and the
 * offsets in the tests follow from that and the frame size.
 */
#include "vlm/io/wav_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace vlm::dsp;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32(const Bytes& b, std::size_t at) {
  // The top byte is cast before its shift because a promoted int would be shifted into its sign
  // bit for values of 0x80 and up.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
float f32(const Bytes& b, std::size_t at) {
  // The bits go through u32, so the file's byte order is handled there, and memcpy then
  // reinterprets them without breaking aliasing rules.
  const std::uint32_t bits = u32(b, at);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
std::string id(const Bytes& b, std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// The frame count comes from l alone, so r must be at least as long. The checks are EXPECT rather
// than ASSERT because a fatal assertion can't be used in a function that returns a value.
Bytes encode(const std::vector<float>& l, const std::vector<float>& r, std::uint32_t rate, int bits,
             double bpm) {
  Bytes out(wav_file_size(l.size(), bits, bpm));
  EXPECT_FALSE(out.empty());
  const std::size_t n = wav_encode(l.data(), r.data(), l.size(), rate, bits, bpm, out.data());
  EXPECT_EQ(n, out.size());
  return out;
}

}  // namespace

TEST(WavEncode, SixteenBitCodingOfFullScaleAndHalf) {
  const std::vector<float> l = {-1.0f, 1.0f, 0.5f, 0.0f, -2.0f, 3.0f, -0.5f};
  const std::vector<float> r = {0.0f, 0.0f, 0.0f, -1e-9f, 0.0f, 0.0f, 0.0f};
  const Bytes b = encode(l, r, 48000, 16, 0);
  ASSERT_EQ(b.size(), 44u + 7 * 4);
  // Negative samples scale by 32768 and positive ones by 32767, then round down: 0.5 gives 16383.5
  // and so 16383, -0.5 gives exactly -16384. Values beyond full scale are held at the end codes
  // instead of wrapping.
  const std::int16_t expect_l[] = {-32768, 32767, 16383, 0, -32768, 32767, -16384};
  for (std::size_t i = 0; i < l.size(); ++i) {
    EXPECT_EQ(static_cast<std::int16_t>(u16(b, 44 + 4 * i)), expect_l[i]) << "frame " << i;
  }
  EXPECT_EQ(u16(b, 44), 0x8000);
  EXPECT_EQ(u16(b, 48), 0x7FFF);
  // A tiny negative value rounds down to -1, not to 0.
  EXPECT_EQ(static_cast<std::int16_t>(u16(b, 44 + 4 * 3 + 2)), -1);
}

TEST(WavEncode, TwentyFourBitBytesLeastSignificantFirst) {
  const std::vector<float> l = {-1.0f, 1.0f, 0.5f};
  const std::vector<float> r = {0.25f, -0.25f, 0.0f};
  const Bytes b = encode(l, r, 44100, 24, 0);
  ASSERT_EQ(b.size(), 44u + 3 * 6);
  // A frame takes 6 bytes here, so left samples start at 44, 50 and 56 and right samples at 47, 53
  // and 59.
  const Bytes minus_one(b.begin() + 44, b.begin() + 47);
  EXPECT_EQ(minus_one, (Bytes{0x00, 0x00, 0x80}));
  const Bytes plus_one(b.begin() + 50, b.begin() + 53);
  EXPECT_EQ(plus_one, (Bytes{0xFF, 0xFF, 0x7F}));
  auto s24 = [&](std::size_t at) {
    std::int32_t v = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
    // Extends the sign of a 24-bit value: the bytes 00 00 E0 read as 14680064, and taking off
    // 16777216 leaves -2097152.
    return v & 0x800000 ? v - 0x1000000 : v;
  };
  EXPECT_EQ(s24(56), 4194303);   // floor(0.5 * 8388607)
  EXPECT_EQ(s24(47), 2097151);   // floor(0.25 * 8388607)
  EXPECT_EQ(s24(53), -2097152);  // -0.25 * 8388608
}

TEST(WavEncode, FloatKeepsPeaksAboveFullScale) {
  const std::vector<float> l = {1.5f, -3.25f};
  const std::vector<float> r = {-0.125f, 1e-30f};
  const Bytes b = encode(l, r, 96000, 32, 0);
  // Format tag 3 marks float samples, which are stored as they are, without the clamp of the
  // integer codings.
  EXPECT_EQ(u16(b, 20), 3);
  EXPECT_FLOAT_EQ(f32(b, 44), 1.5f);
  EXPECT_FLOAT_EQ(f32(b, 48), -0.125f);
  EXPECT_FLOAT_EQ(f32(b, 52), -3.25f);
  EXPECT_FLOAT_EQ(f32(b, 56), 1e-30f);
}

// Converting NaN to an integer is undefined in C++, so the integer codings have to catch it before
// the conversion.
TEST(WavEncode, NanIsWrittenAsSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> l = {nan};
  const std::vector<float> r = {nan};
  for (int bits : {16, 24}) {
    const Bytes b = encode(l, r, 48000, bits, 0);
    for (std::size_t i = 44; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << bits << "-bit byte " << i;
  }
}

TEST(WavEncode, PlainHeaderWithoutTempo) {
  const std::vector<float> l(10, 0.0f), r(10, 0.0f);
  // A tempo that is zero, negative or not finite counts as none: the data chunk then follows fmt
  // directly at byte 36.
  for (double bpm : {0.0, -120.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    const Bytes b = encode(l, r, 44100, 16, bpm);
    ASSERT_EQ(b.size(), 44u + 40);
    EXPECT_EQ(id(b, 0), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(id(b, 8), "WAVE");
    EXPECT_EQ(id(b, 36), "data");
    EXPECT_EQ(u32(b, 40), 40u);
  }
}

// Every field of a 24-bit 48 kHz file at 120 bpm, 2 s long.
TEST(WavEncode, HeaderWithTempoChunk) {
  const std::size_t frames = 96000;
  const std::vector<float> l(frames, 0.0f), r(frames, 0.0f);
  const Bytes b = encode(l, r, 48000, 24, 120.0);
  const std::uint32_t data = frames * 6;
  // The tempo chunk adds 32 bytes to the plain 44, 8 of chunk header and 24 of body, and sits
  // between fmt and data.
  ASSERT_EQ(b.size(), 76u + data);
  EXPECT_EQ(id(b, 0), "RIFF");
  EXPECT_EQ(u32(b, 4), 76u - 8 + data);
  EXPECT_EQ(id(b, 8), "WAVE");
  EXPECT_EQ(id(b, 12), "fmt ");
  EXPECT_EQ(u32(b, 16), 16u);
  EXPECT_EQ(u16(b, 20), 1);
  EXPECT_EQ(u16(b, 22), 2);
  EXPECT_EQ(u32(b, 24), 48000u);
  EXPECT_EQ(u32(b, 28), 48000u * 6);
  EXPECT_EQ(u16(b, 32), 6);
  EXPECT_EQ(u16(b, 34), 24);
  EXPECT_EQ(id(b, 36), "acid");
  EXPECT_EQ(u32(b, 40), 24u);
  EXPECT_EQ(u32(b, 44), 1u);
  EXPECT_EQ(u16(b, 48), 60);
  EXPECT_EQ(u16(b, 50), 0x8000);
  EXPECT_EQ(f32(b, 52), 0.0f);
  EXPECT_EQ(u32(b, 56), 4u);
  EXPECT_EQ(u16(b, 60), 4);
  EXPECT_EQ(u16(b, 62), 4);
  EXPECT_EQ(f32(b, 64), 120.0f);
  EXPECT_EQ(id(b, 68), "data");
  EXPECT_EQ(u32(b, 72), data);
}

TEST(WavEncode, AcidBeats) {
  struct Case {
    std::size_t frames;
    std::uint32_t rate;
    double bpm;
    std::uint32_t beats;
  };
  const Case cases[] = {
      {96000, 48000, 120.0, 4},  // 2 s at 120
      {4800, 48000, 60.0, 1},    // 0.1 s at 60: at least one beat
      {66150, 44100, 120.0, 3},  // 1.5 s at 120 = 3 beats
      {55125, 44100, 120.0, 3},  // 2.5 beats: halves round up
      {1, 48000, 300.0, 1},
  };
  for (const Case& c : cases) {
    // Beats are seconds times bpm / 60, rounded, with a floor of 1: 55125 / 44100 is 1.25 s, which
    // at 120 bpm makes 2.5 beats and so 3.
    EXPECT_EQ(wav_acid_beats(c.frames, c.rate, c.bpm), c.beats)
        << c.frames << " @ " << c.rate << " bpm " << c.bpm;
  }
}

// A null right pointer still yields a stereo file, with the left sample written to both sides.
TEST(WavEncode, MonoSourceOnBothSides) {
  const std::vector<float> l = {0.5f, -0.5f};
  Bytes out(wav_file_size(2, 16, 0));
  ASSERT_EQ(wav_encode(l.data(), nullptr, 2, 48000, 16, 0, out.data()), out.size());
  EXPECT_EQ(u16(out, 44), u16(out, 46));
  EXPECT_EQ(u16(out, 48), u16(out, 50));
}

TEST(WavEncode, RefusesBadArguments) {
  EXPECT_EQ(wav_file_size(10, 8, 0), 0u);
  EXPECT_EQ(wav_file_size(10, 20, 0), 0u);
  // More data than the 32-bit sizes can describe.
  EXPECT_EQ(wav_file_size(std::size_t{1} << 30, 32, 0), 0u);
  // 64 bytes would hold the 48-byte file of one frame, so only the zero rate and the 12-bit depth
  // can cause the refusals.
  Bytes out(64);
  const float s = 0;
  EXPECT_EQ(wav_encode(&s, &s, 1, 0, 16, 0, out.data()), 0u);
  EXPECT_EQ(wav_encode(&s, &s, 1, 48000, 12, 0, out.data()), 0u);
  // No frames is a valid request and gives a bare header; 0 is kept for refusal.
  EXPECT_EQ(wav_file_size(0, 16, 0), 44u);
}

// Against a direct evaluation of the interpolation for several sizes.
TEST(GainTable, MatchesLinearInterpolationOverTheBuffer) {
  for (std::size_t n : {1u, 2u, 7u, 1000u, 44101u}) {
    for (std::size_t size : {2u, 3u, 17u, 16384u}) {
      std::vector<float> table(size);
      for (std::size_t k = 0; k < size; ++k) table[k] = static_cast<float>(0.5 + std::sin(0.37 * k));
      std::vector<float> s(n, 0.8f);
      apply_gain_table(s.data(), n, table.data(), size);
      for (std::size_t i = 0; i < n; i += 1 + n / 97) {
        const double p = n > 1 ? static_cast<double>(i) / (n - 1) * (size - 1) : 0.0;
        // The index stops at size - 2 so that the last sample, where p is size - 1, reads the
        // final entry as k + 1 with a fraction of 1 and not one past the table.
        const std::size_t k = std::min<std::size_t>(size - 2, static_cast<std::size_t>(std::floor(p)));
        const double g = table[k] + (p - k) * (table[k + 1] - table[k]);
        EXPECT_NEAR(s[i], 0.8 * g, 1e-6) << "n " << n << " size " << size << " i " << i;
      }
    }
  }
}

TEST(GainTable, EndsReadTheEndEntries) {
  std::vector<float> s(5, 1.0f);
  const std::vector<float> table = {0.25f, 2.0f};
  apply_gain_table(s.data(), s.size(), table.data(), table.size());
  EXPECT_FLOAT_EQ(s.front(), 0.25f);
  EXPECT_FLOAT_EQ(s.back(), 2.0f);
  // The middle of five samples falls at p = 2 / 4 * 1 = 0.5, so its gain is 0.25 + 0.5 * 1.75 =
  // 1.125.
  EXPECT_FLOAT_EQ(s[2], 1.125f);
}
