// The import's C interface as the page calls it (and so under the sanitizers too): the header
// report's nine numbers in their order, the bounds, and the cleaning's count.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

extern "C" {
void vlm_audio_sniff(const std::uint8_t* head, std::uint32_t head_size, const std::uint8_t* tail,
                     std::uint32_t tail_size, double file_size, double* out);
void vlm_audio_sniff_limits(double* out);
std::uint32_t vlm_source_clean(float* channel, std::uint32_t frames);
}

namespace {

// A 16-bit mono WAV at 22050 Hz whose data chunk declares 10 bytes, of which 7 are there.
std::vector<std::uint8_t> cut_wav() {
  std::vector<std::uint8_t> b = {'R', 'I', 'F',  'F',  0, 0, 0, 0, 'W', 'A', 'V', 'E',  'f',
                                 'm', 't', ' ',  16,   0, 0, 0, 1, 0,   1,   0,   0x22, 0x56,
                                 0,   0,   0x44, 0xAC, 0, 0, 2, 0, 16,  0,   'd', 'a',  't',
                                 'a', 10,  0,    0,    0, 1, 2, 3, 4,   5,   6,   7};
  return b;
}

TEST(ImportApi, SniffReportValuesInOrder) {
  const auto b = cut_wav();
  // Seen through a 20-byte head and the rest as the tail.
  double out[9];
  vlm_audio_sniff(b.data(), 20, b.data() + 20, static_cast<std::uint32_t>(b.size() - 20),
                  static_cast<double>(b.size()), out);
  // WAV, no fault, 1 channel, 22050 Hz, PCM, 16 bits; keep 44 + 6 bytes (the three whole samples
  // of the seven bytes present), data size at 40 becomes 6.
  const double want[9] = {1, 0, 1, 22050, 1, 16, 50, 40, 6};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], want[i]) << i;

  auto no_channels = b;
  no_channels[22] = 0;
  vlm_audio_sniff(no_channels.data(), static_cast<std::uint32_t>(no_channels.size()), nullptr, 0,
                  static_cast<double>(no_channels.size()), out);
  EXPECT_EQ(out[1], 2);  // kChannels
  EXPECT_EQ(out[6], 0);  // no repair with a fault

  // A size the windows cannot belong to reads nothing.
  vlm_audio_sniff(b.data(), static_cast<std::uint32_t>(b.size()), nullptr, 0,
                  std::numeric_limits<double>::quiet_NaN(), out);
  EXPECT_EQ(out[0], 0);
  vlm_audio_sniff(b.data(), static_cast<std::uint32_t>(b.size()), nullptr, 0, 10.0, out);
  EXPECT_EQ(out[0], 0);
}

TEST(ImportApi, LimitsAndCleaning) {
  double limits[3];
  vlm_audio_sniff_limits(limits);
  EXPECT_EQ(limits[0], 32);
  EXPECT_EQ(limits[1], 1000);
  EXPECT_EQ(limits[2], 768000);
  std::vector<float> ch = {0.5f, std::numeric_limits<float>::quiet_NaN(), 3.4e38f, -1e38f, -31.0f};
  EXPECT_EQ(vlm_source_clean(ch.data(), static_cast<std::uint32_t>(ch.size())), 3u);
  EXPECT_EQ(ch, (std::vector<float>{0.5f, 0.0f, 32.0f, -32.0f, -31.0f}));
}

}  // namespace
