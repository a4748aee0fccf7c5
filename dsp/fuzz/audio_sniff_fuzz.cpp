// Feeds arbitrary bytes to the header sniffer, seen whole and through a head and a tail window cut
// at a point the input chooses: no read may leave either window, and a repair plan must lie inside
// the file it repairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vlm/io/audio_sniff.h"

namespace {

void check(const vlm::dsp::SniffReport& r, std::uint64_t size) {
  const auto& p = r.wav_repair;
  if (!p.needed) return;
  if (p.keep_bytes > size || p.data_size_at + 4 > p.keep_bytes ||
      p.data_size > p.keep_bytes - p.data_size_at - 4)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split =
      data[0] % 4 == 0 ? size - 1 : (static_cast<std::size_t>(data[0]) * (size - 1)) / 255;
  const std::vector<std::uint8_t> file(data + 1, data + size);
  // Exact-size heap blocks, so that AddressSanitizer catches a read past either window.
  const std::vector<std::uint8_t> head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(split / 2));
  const std::vector<std::uint8_t> tail(
      file.end() - static_cast<std::ptrdiff_t>((file.size() - head.size()) / 2), file.end());

  vlm::dsp::SniffView whole;
  whole.head = file.data();
  whole.head_size = file.size();
  whole.file_size = file.size();
  check(vlm::dsp::audio_sniff(whole), file.size());

  vlm::dsp::SniffView windows;
  windows.head = head.data();
  windows.head_size = head.size();
  windows.tail = tail.data();
  windows.tail_size = tail.size();
  windows.file_size = file.size();
  check(vlm::dsp::audio_sniff(windows), file.size());
  return 0;
}
