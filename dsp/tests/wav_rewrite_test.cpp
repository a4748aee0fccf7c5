/*
 * Builds WAV files in memory, some of them cut or inconsistent, and checks how the rewriter sorts
 * them and what it writes when it turns 64-bit float samples into a 32-bit float file. The work
 * goes in two steps: inspection returns convert, pass through or damaged and fills a plan, then
 * the write call takes that plan together with the same bytes and an output buffer of
 * plan.output_size. The output has a 46-byte header followed by 4 bytes per sample. The last test
 * covers a separate fade-in applied to the start of a channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vlm/io/click_guard.h"
#include "vlm/io/wav_rewrite.h"

using namespace vlm::dsp;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_u16(Bytes& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void put_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void put_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
std::uint32_t get_u32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t get_u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
float get_f32(const Bytes& b, std::size_t at) {
  std::uint32_t bits = get_u32(b, at);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// A small WAV writer for fixtures: chunks are appended in order, RIFF size fixed at the end.
struct WavBuilder {
  // The file so far. Bytes 4 to 7 hold a zero RIFF size that done() fills in only in the copy it
  // returns.
  Bytes b;
  WavBuilder() {
    put_id(b, "RIFF");
    put_u32(b, 0);
    put_id(b, "WAVE");
  }
  // size is both the length the chunk claims and the length it gets, so a fixture can have too
  // short or too long a fmt body. A sub_format must point to 16 bytes and is used only from size
  // 40 up.
  WavBuilder& fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  std::uint32_t size = 16, const std::uint8_t* sub_format = nullptr) {
    put_id(b, "fmt ");
    put_u32(b, size);
    // Kept as an index, not a pointer, since later appends may reallocate the vector.
    const std::size_t start = b.size();
    put_u16(b, tag);
    put_u16(b, channels);
    put_u32(b, rate);
    put_u32(b, rate * channels * bits / 8);
    put_u16(b, static_cast<std::uint16_t>(channels * bits / 8));
    put_u16(b, bits);
    while (b.size() - start < size) b.push_back(0);
    // Cuts the body when size is below the 16 bytes just written: a size of 10 keeps tag,
    // channels, rate and two bytes of the byte rate, and loses the bit depth.
    b.resize(start + size);
    if (size >= 40) {
      // The extension length: 40 bytes less the 16 basic ones and this 2-byte field leaves 22. For
      // a size of 18 the field stays zero.
      put_u16_at(start + 16, 22);
      if (sub_format) std::memcpy(&b[start + 24], sub_format, 16);
    }
    return *this;
  }
  void put_u16_at(std::size_t at, std::uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
  }
  // Writes the claimed size whatever the body holds, and adds no pad byte, so a fixture can
  // announce more data than the file contains.
  WavBuilder& chunk(const char* id, const Bytes& body, std::uint32_t claimed) {
    put_id(b, id);
    put_u32(b, claimed);
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
  WavBuilder& chunk(const char* id, const Bytes& body) {
    chunk(id, body, static_cast<std::uint32_t>(body.size()));
    // RIFF chunks start at even offsets. The pad byte isn't counted in the chunk's size.
    if (body.size() & 1) b.push_back(0);
    return *this;
  }
  Bytes done() {
    // Fills in the size on a copy, total length less 8. Tests that cut or extend the returned
    // bytes leave this field as it was, so it no longer agrees with the file length.
    Bytes out = b;
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = (riff >> (8 * i)) & 0xFF;
    return out;
  }
};

// Copies the host's own representation, which matches the file's byte order only on a
// little-endian machine.
Bytes doubles(const std::vector<double>& v) {
  Bytes out(v.size() * 8);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

const std::uint8_t kFloatGuid[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
const std::uint8_t kPcmGuid[16] = {0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// The plan may be left out when only the verdict matters.
WavRewriteStatus inspect(const Bytes& b, WavRewritePlan* plan = nullptr) {
  return wav_rewrite_inspect(b.data(), b.size(), plan);
}

Bytes rewrite(const Bytes& in) {
  WavRewritePlan plan;
  EXPECT_EQ(inspect(in, &plan), WavRewriteStatus::kConvert);
  // The buffer starts as 0xCD and not zero, so a header byte the writer skips can't pass for a
  // zero it should have written.
  Bytes out(plan.output_size, 0xCD);
  EXPECT_EQ(wav_rewrite_write(in.data(), in.size(), plan, out.data()), plan.output_size);
  return out;
}

}  // namespace

TEST(WavRewrite, StereoThousandFramesBecomes8046BytesOfClampedFloat) {
  std::vector<double> samples(2000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.01 * static_cast<double>(i)) * 0.5;
  // Two samples beyond full scale, one on each side, must come out as 1 and -1.
  samples[7] = 1.5;
  samples[9] = -3.0;
  const Bytes in = WavBuilder()
                       .chunk("LIST", Bytes{'a', 'b', 'c'})  // odd size: padded, then dropped
                       .fmt(3, 2, 48000, 64)
                       .chunk("data", doubles(samples))
                       .done();
  const Bytes out = rewrite(in);
  // 2000 samples of 4 bytes plus the header: 12 for RIFF and WAVE, 8 + 18 for fmt and 8 for the
  // data chunk's header make 46.
  ASSERT_EQ(out.size(), 8046u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "RIFF");
  EXPECT_EQ(get_u32(out, 4), 8038u);
  EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(get_u32(out, 16), 18u);
  EXPECT_EQ(get_u16(out, 20), 3);
  EXPECT_EQ(get_u16(out, 22), 2);
  EXPECT_EQ(get_u32(out, 24), 48000u);
  EXPECT_EQ(get_u32(out, 28), 48000u * 8);
  EXPECT_EQ(get_u16(out, 32), 8);
  EXPECT_EQ(get_u16(out, 34), 32);
  EXPECT_EQ(get_u16(out, 36), 0);
  EXPECT_EQ(std::string(out.begin() + 38, out.begin() + 42), "data");
  EXPECT_EQ(get_u32(out, 42), 8000u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double want = samples[i] > 1 ? 1 : (samples[i] < -1 ? -1 : samples[i]);
    ASSERT_EQ(get_f32(out, 46 + 4 * i), static_cast<float>(want)) << i;
  }
}

TEST(WavRewrite, ExtensibleFloatConvertsAndPartialSampleIsDropped) {
  Bytes data = doubles({0.25, -0.25, 0.125});
  data.push_back(0x11);  // a stray byte: samples = floor(size / 8)
  const Bytes in = WavBuilder().fmt(0xFFFE, 1, 44100, 64, 40, kFloatGuid).chunk("data", data).done();
  const Bytes out = rewrite(in);
  // 25 data bytes hold three whole doubles, and the odd byte is left out of the output.
  ASSERT_EQ(out.size(), 46u + 12);
  EXPECT_EQ(get_u16(out, 22), 1);
  EXPECT_EQ(get_f32(out, 46), 0.25f);
  EXPECT_EQ(get_f32(out, 54), 0.125f);
}

// The first pair describes 16-bit PCM, which would pass through, so the convert verdict already
// shows that the later pair was used.
TEST(WavRewrite, LastFmtAndDataChunksWin) {
  const Bytes in = WavBuilder()
                       .fmt(1, 2, 44100, 16)
                       .chunk("data", Bytes(16, 0))
                       .fmt(3, 1, 22050, 64)
                       .chunk("data", doubles({0.5, 0.75}))
                       .done();
  WavRewritePlan plan;
  ASSERT_EQ(inspect(in, &plan), WavRewriteStatus::kConvert);
  EXPECT_EQ(plan.channels, 1);
  EXPECT_EQ(plan.sample_rate, 22050u);
  EXPECT_EQ(plan.samples, 2u);
}

TEST(WavRewrite, OtherFilesPassUnchanged) {
  // This file and the next would convert but for the four bytes overwritten, so only the changed
  // id can explain their passing through.
  Bytes not_riff = WavBuilder().fmt(3, 2, 44100, 64).chunk("data", doubles({0, 0, 0})).done();
  std::memcpy(not_riff.data(), "RIFX", 4);
  Bytes not_wave = WavBuilder().fmt(3, 2, 44100, 64).chunk("data", doubles({0, 0, 0})).done();
  std::memcpy(not_wave.data() + 8, "AVI ", 4);
  const Bytes tiny = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"16-bit PCM", WavBuilder().fmt(1, 2, 44100, 16).chunk("data", Bytes(400, 1)).done()},
      {"32-bit float", WavBuilder().fmt(3, 2, 44100, 32).chunk("data", Bytes(400, 0)).done()},
      {"24-bit extensible PCM", WavBuilder().fmt(0xFFFE, 2, 48000, 24, 40, kPcmGuid).chunk("data", Bytes(60, 0)).done()},
      {"no data chunk", WavBuilder().fmt(3, 2, 44100, 64).chunk("LIST", Bytes(40, 0)).done()},
      {"no fmt chunk", WavBuilder().chunk("data", doubles({0, 0, 0, 0, 0})).done()},
      {"not RIFF", not_riff},
      {"not WAVE", not_wave},
      {"under 44 bytes", tiny},
  };
  for (const auto& c : cases) EXPECT_EQ(inspect(c.bytes), WavRewriteStatus::kPassThrough) << c.name;
  // An empty input with null pointers must be answered without touching either pointer.
  EXPECT_EQ(wav_rewrite_inspect(nullptr, 0, nullptr), WavRewriteStatus::kPassThrough);
}

// Damaged is a different verdict from pass through: it is for a fmt chunk that can't be read whole
// or that contradicts itself. The PCM sub-format passes at 24 bits in the test above but is
// damaged here, where the header says 64 bits.
TEST(WavRewrite, DamagedHeadersAreReportedNotReadPastTheEnd) {
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"10-byte fmt", WavBuilder().fmt(3, 2, 44100, 64, 10).chunk("data", doubles({0, 0, 0, 0})).done()},
      {"fmt past the end", WavBuilder().chunk("LIST", Bytes(30, 0)).chunk("fmt ", Bytes(8, 0), 16).done()},
      {"extensible, PCM sub-format", WavBuilder().fmt(0xFFFE, 2, 44100, 64, 40, kPcmGuid).chunk("data", doubles({0, 0})).done()},
      {"extensible without sub-format", WavBuilder().fmt(0xFFFE, 2, 44100, 64, 18).chunk("data", doubles({0, 0})).done()},
      {"no channels", WavBuilder().fmt(3, 0, 44100, 64).chunk("data", doubles({0, 0, 0})).done()},
  };
  for (const auto& c : cases) EXPECT_EQ(inspect(c.bytes), WavRewriteStatus::kDamaged) << c.name;
}

// A cut recording, a data size larger than the file and bytes after the samples all leave the
// samples readable: 64-bit files convert what is there (whole samples), others pass to the decoder.
TEST(WavRewrite, CutAndTrailingFilesKeepTheSamplesThatAreThere) {
  std::vector<double> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.01 * static_cast<double>(i);
  Bytes cut = WavBuilder().fmt(3, 2, 44100, 64).chunk("data", doubles(ramp)).done();
  cut.resize(cut.size() - 300);  // 500 of 800 data bytes stay: 62 whole samples and 4 stray bytes
  Bytes trailing = WavBuilder().fmt(3, 1, 8000, 64).chunk("data", doubles({0.5, -0.5, 0.25})).done();
  // Three bytes are too few for the 8-byte header of another chunk.
  trailing.insert(trailing.end(), {'j', 'u', 'n'});
  Bytes trailing_chunk = WavBuilder().fmt(3, 1, 8000, 64).chunk("data", doubles({0.5, -0.5, 0.25})).done();
  // This chunk claims 65535 bytes and has three. It comes after the samples, so it must not spoil
  // the verdict.
  trailing_chunk.insert(trailing_chunk.end(), {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0, 0, 'a', 'b', 'c'});
  // The claimed size 0xFFFFFFF0 also tests the arithmetic: added to the data offset 44 in 32 bits
  // it would wrap to 28, a position inside the file. The count has to come from the 16 bytes that
  // remain, hence 2 samples.
  const struct {
    const char* name;
    Bytes bytes;
    std::size_t samples;
  } converts[] = {
      {"cut 64-bit data", cut, 62},
      {"64-bit data size past the end",
       WavBuilder().fmt(3, 2, 44100, 64).chunk("data", doubles({0.75, -0.75}), 0xFFFFFFF0u).done(), 2},
      {"64-bit with trailing bytes", trailing, 3},
      {"64-bit with a cut chunk after the data", trailing_chunk, 3},
  };
  for (const auto& c : converts) {
    // Names the case in failures raised inside rewrite() too.
    SCOPED_TRACE(c.name);
    WavRewritePlan plan;
    ASSERT_EQ(inspect(c.bytes, &plan), WavRewriteStatus::kConvert);
    EXPECT_EQ(plan.samples, c.samples);
    const Bytes out = rewrite(c.bytes);
    ASSERT_EQ(out.size(), 46 + 4 * c.samples);
    // The new data size states what was written, not what the source claimed.
    EXPECT_EQ(get_u32(out, 42), 4 * c.samples);
  }
  const Bytes out = rewrite(cut);
  for (std::size_t i = 0; i < 62; ++i) ASSERT_EQ(get_f32(out, 46 + 4 * i), static_cast<float>(ramp[i])) << i;

  // The same kinds of damage on 16-bit files: nothing is to be converted, so they pass through and
  // aren't reported as damaged.
  Bytes short_pcm = WavBuilder().fmt(1, 2, 44100, 16).chunk("data", Bytes(400, 0)).done();
  short_pcm.resize(short_pcm.size() - 100);
  Bytes pcm_trailing = WavBuilder().fmt(1, 2, 44100, 16).chunk("data", Bytes(400, 0)).done();
  pcm_trailing.insert(pcm_trailing.end(), {1, 2, 3});
  Bytes pcm_garbage = WavBuilder().fmt(1, 2, 44100, 16).chunk("data", Bytes(400, 0)).done();
  for (const char c : std::string("garbage bytes after the data")) pcm_garbage.push_back(static_cast<std::uint8_t>(c));
  const struct {
    const char* name;
    Bytes bytes;
  } passes[] = {
      {"cut PCM data", short_pcm},
      {"PCM data size past the end", WavBuilder().fmt(1, 2, 44100, 16).chunk("data", Bytes(400, 0), 0x7FFFFFF0u).done()},
      {"PCM with trailing bytes", pcm_trailing},
      {"PCM with garbage after the data", pcm_garbage},
  };
  for (const auto& c : passes) EXPECT_EQ(inspect(c.bytes), WavRewriteStatus::kPassThrough) << c.name;
}

TEST(WavRewrite, OddLastChunkWithoutPadByteIsAccepted) {
  Bytes in = WavBuilder().fmt(3, 1, 8000, 64).chunk("data", doubles({0.5, 0.5, 0.5, 0.5})).chunk("note", Bytes{'x'}).done();
  // The file now ends right after the one-byte body, so a reader that insists on the pad byte
  // would look one past the end.
  in.pop_back();  // the pad byte the writer added
  WavRewritePlan plan;
  EXPECT_EQ(inspect(in, &plan), WavRewriteStatus::kConvert);
  EXPECT_EQ(plan.samples, 4u);
}

TEST(WavRewrite, WriteRefusesAPlanThatDoesNotFitTheBytes) {
  const Bytes in = WavBuilder().fmt(3, 1, 8000, 64).chunk("data", doubles({0.5, 0.5})).done();
  WavRewritePlan plan;
  ASSERT_EQ(inspect(in, &plan), WavRewriteStatus::kConvert);
  // 1000 samples would need 8000 source bytes where only 16 exist. The output buffer is sized for
  // the altered count, so the refusal must come from checking the plan against the input.
  plan.samples = 1000;
  Bytes out(46 + 4000);
  EXPECT_EQ(wav_rewrite_write(in.data(), in.size(), plan, out.data()), 0u);
}

TEST(ClickGuard, RaisedCosineOverFiveMilliseconds) {
  // The length is the rate times 5 ms, rounded, and never more than the frames available, as the
  // third case shows with 100.
  EXPECT_EQ(click_guard_frames(48000, kClickGuardSeconds, 100000), 240u);
  EXPECT_EQ(click_guard_frames(44100, kClickGuardSeconds, 100000), 221u);  // 220.5 rounds up
  EXPECT_EQ(click_guard_frames(48000, kClickGuardSeconds, 100), 100u);
  std::vector<float> ch(1000, 0.5f);
  // The gain at frame i is (1 - cos(pi * i / 240)) / 2: 0 at the start, 0.25 at 80 where the
  // cosine is 0.5, and 0.5 at 120. Frame 240 is the first one left untouched.
  click_guard_apply(ch.data(), 240);
  EXPECT_EQ(ch[0], 0.0f);
  EXPECT_NEAR(ch[80], 0.5 * 0.25, 1e-7);
  EXPECT_NEAR(ch[120], 0.5 * 0.5, 1e-7);
  EXPECT_EQ(ch[240], 0.5f);
  // Strictly rising up to the last faded frame, so the ramp has no flat step or overshoot.
  for (int i = 1; i < 240; ++i) EXPECT_GT(ch[i], ch[i - 1]) << i;
}
