// Reads the header of an audio file before any decoder sees it, and refuses values no decoder can
// handle safely: a platform decoder handed a Vorbis header that declares 4294967295 Hz ends the web
// process, and an AIFF that declares 65535 channels, or a COMM chunk larger than the file, never
// finishes decoding. Recognised by content (never by name): WAV (RIFF/WAVE), AIFF and AIFF-C, FLAC
// (after an optional ID3v2 tag), Ogg Vorbis, Ogg Opus and CAF. Anything else (MP3, M4A, RF64...)
// is reported as unknown and left to the decoder.
//
// The input is outside data, seen through two windows: the first bytes of the file and its last
// bytes (the page passes a few tens of KB of each; a small file fits whole in the first). A chunk
// header that lies in neither window ends the walk, and what was not seen is never refused.
//
// Faults, in the order they are checked:
//   kDamaged     a header chunk runs past the end of the file or is too short for its fields;
//   kChannels    0 channels, or more than kSniffMaxChannels;
//   kSampleRate  a rate outside kSniffMinRate..kSniffMaxRate (an Opus header's input rate is only
//                informational, decoders always give 48 kHz, so it is not checked);
//   kNoAudio     the sample chunk (WAV data, AIFF SSND, CAF data) holds no bytes, or a fully seen
//                file has none.
// A sample chunk that runs past the end is not a fault: the samples that are there are read.
//
// WAV files also get a repair plan: a data chunk that runs past the end, or one followed by bytes
// that are not whole chunks, makes GStreamer's WAV reader give up or return no frames. The plan
// keeps the file up to the end of the data's last whole block, with the RIFF and data sizes written
// to match.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm::dsp {

// An AudioBuffer holds at most 32 channels: a file with more can never be opened.
constexpr std::uint32_t kSniffMaxChannels = 32;
constexpr double kSniffMinRate = 1000.0;
constexpr double kSniffMaxRate = 768000.0;

enum class SniffFormat : int { kUnknown = 0, kWav, kAiff, kFlac, kOggVorbis, kOggOpus, kCaf };
enum class SniffFault : int { kNone = 0, kDamaged, kChannels, kSampleRate, kNoAudio };

struct SniffView {
  const std::uint8_t* head = nullptr;  // bytes [0, head_size) of the file
  std::size_t head_size = 0;
  const std::uint8_t* tail = nullptr;  // bytes [file_size - tail_size, file_size) of the file
  std::size_t tail_size = 0;
  std::uint64_t file_size = 0;
};

struct WavRepair {
  bool needed = false;
  std::uint64_t keep_bytes = 0;    // the repaired file is the first keep_bytes bytes ...
  std::uint64_t data_size_at = 0;  // ... with this 32-bit little-endian field set to data_size
  std::uint32_t data_size = 0;     // and the RIFF size (at 4) set to keep_bytes - 8
};

struct SniffReport {
  SniffFormat format = SniffFormat::kUnknown;
  SniffFault fault = SniffFault::kNone;
  std::uint32_t channels = 0;  // as declared (0 when not read)
  double sample_rate = 0.0;    // as declared (0 when not read)
  std::uint16_t wav_format_tag = 0;
  std::uint16_t wav_bits = 0;
  WavRepair wav_repair;
};

SniffReport audio_sniff(const SniffView& view);

}  // namespace vlm::dsp
