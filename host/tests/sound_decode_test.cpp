#include "lib/sound_decode.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "lib/file_service.h"
#include "temp_dir.h"

namespace vlm::host {
namespace {

using testing::TempDir;
using testing::write_text;

struct Decoded {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;  // interleaved
};

// Reads any file libsndfile knows as interleaved floats.
Decoded read_with_sndfile(const std::string& path) {
  Decoded d;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (f == nullptr) return d;
  d.channels = info.channels;
  d.rate = info.samplerate;
  d.samples.resize(static_cast<size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_float(f, d.samples.data(), info.frames), info.frames);
  sf_close(f);
  return d;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

int run(const std::string& command) { return std::system(command.c_str()); }

// Opens the file as the binary channel does, then decodes it.
Result<std::vector<uint8_t>> decode_file(const std::string& path) {
  auto opened = open_for_reading(path);
  if (!opened.ok()) return Error{opened.error()};
  return decode_to_float_wav(opened.value().get(), path);
}

TEST(SoundDecode, CafMatchesSoxSampleBySample) {
  struct Case {
    const char* name;
    const char* encoding;  // sox output options for the CAF
    int channels;
    int rate;
    // Float samples pass unchanged, so the float source itself is the reference; integer ones
    // are checked against sox's own float conversion of the CAF.
    bool float_samples;
  };
  const Case cases[] = {
      {"pcm16_stereo", "-b 16 -e signed-integer", 2, 44100, false},
      {"pcm24_mono", "-b 24 -e signed-integer", 1, 48000, false},
      {"pcm32_stereo", "-b 32 -e signed-integer", 2, 22050, false},
      {"float_three", "-b 32 -e floating-point", 3, 96000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string src = tmp / "src.wav";
    const std::string caf = tmp / "in.caf";
    const std::string ref = tmp / "ref.wav";
    // A chord with a fade, a different tone per channel, so channel order and levels both show.
    std::string synth;
    for (int ch = 0; ch < c.channels; ++ch) synth += " sine " + std::to_string(220 * (ch + 2));
    ASSERT_EQ(
        run("sox -D -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
            " -b 32 -e floating-point '" + src + "' synth 0.37" + synth + " fade 0.05 0.37 0.1 gain -2"),
        0);
    ASSERT_EQ(run("sox -D '" + src + "' " + c.encoding + " '" + caf + "'"), 0);
    if (!c.float_samples) {
      ASSERT_EQ(run("sox -D '" + caf + "' -b 32 -e floating-point '" + ref + "'"), 0);
    }

    auto wav = decode_file(caf);
    ASSERT_TRUE(wav.ok()) << wav.error();
    const auto& b = wav.value();
    ASSERT_GE(b.size(), 58u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u16_at(b, 20), 3);  // IEEE float
    EXPECT_EQ(u16_at(b, 22), c.channels);
    EXPECT_EQ(u32_at(b, 24), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(u16_at(b, 34), 32);

    Decoded expected = read_with_sndfile(c.float_samples ? src : ref);
    ASSERT_EQ(expected.channels, c.channels);
    const size_t frames = expected.samples.size() / static_cast<size_t>(c.channels);
    EXPECT_EQ(u32_at(b, 46), frames);  // fact chunk
    EXPECT_EQ(u32_at(b, 54), expected.samples.size() * 4);
    ASSERT_EQ(b.size(), 58 + expected.samples.size() * 4);
    std::vector<float> got(expected.samples.size());
    std::memcpy(got.data(), &b[58], got.size() * 4);
    size_t mismatches = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] != expected.samples[i] && ++mismatches <= 3) {
        ADD_FAILURE() << "sample " << i << ": " << got[i] << " != " << expected.samples[i];
      }
    }
    EXPECT_EQ(mismatches, 0u);

    // An outside reader accepts the bytes as a float WAV with the same content.
    const std::string out = tmp / "out.wav";
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    Decoded reread = read_with_sndfile(out);
    EXPECT_EQ(reread.rate, c.rate);
    EXPECT_EQ(reread.samples, expected.samples);
    ASSERT_EQ(run("sox --i -e '" + out + "' | grep -q 'Floating Point'"), 0);
  }
}

// Files libsndfile reads but the page could never open end in an error naming the reason, never in
// a WAV of no frames or beyond the page's bounds.
TEST(SoundDecode, EmptyAndOutOfBoundsFilesAreErrors) {
  const struct {
    const char* name;
    const char* sox;  // sox arguments producing the CAF
    const char* reason;
  } cases[] = {
      {"no frames", "-n -r 44100 -c 2 -b 16 OUT trim 0 0", "the file holds no audio"},
      {"33 channels", "-n -r 8000 -c 33 -b 16 OUT synth 0.01 sine 440", "33 channels (files of 1 to 32 channels can be opened)"},
      {"500 Hz", "-n -r 500 -c 1 -b 16 OUT synth 0.1 sine 40", "a sample rate of 500 Hz (rates from 1000 to 768000 Hz can be opened)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string caf = tmp / "in.caf";
    std::string args = c.sox;
    args.replace(args.find("OUT"), 3, "'" + caf + "'");
    ASSERT_EQ(run("sox " + args), 0);
    auto r = decode_file(caf);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cannot decode \"" + caf + "\": " + c.reason);
  }
  // The bounds themselves still decode.
  TempDir tmp;
  const std::string caf = tmp / "edge.caf";
  ASSERT_EQ(run("sox -n -r 1000 -c 32 -b 16 '" + caf + "' synth 0.05 sine 100"), 0);
  auto r = decode_file(caf);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(u16_at(r.value(), 22), 32);
  EXPECT_EQ(u32_at(r.value(), 24), 1000u);
}

TEST(SoundDecode, UnreadableFilesGiveClearErrors) {
  TempDir tmp;
  write_text(tmp / "notes.caf", "this is not audio at all, just words");
  write_text(tmp / "empty.caf", "");
  for (const std::string& path : {tmp / "missing.caf", tmp / "notes.caf", tmp / "empty.caf"}) {
    auto r = decode_file(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_NE(r.error().find(path), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace vlm::host
