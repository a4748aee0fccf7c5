// Decoding an audio file the web view cannot read (CAF above all) into a WAV it can: libsndfile
// reads the file (any format it knows: CAF with PCM 16/24/32 or float, AIFF, FLAC, ...) and the
// result is a canonical 32-bit IEEE float WAV of all channels at the file's own sample rate
// ("fmt " of 18 bytes, a "fact" chunk, then "data"). Integer samples are scaled to -1..1. A file
// outside the page's channel and rate bounds (vlm/io/audio_sniff.h), or one that yields no frames,
// is an error: the page never gets a WAV it would have to refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.h"

namespace vlm::host {

// Decodes the open file `fd` (left open); `path` names it in errors.
Result<std::vector<uint8_t>> decode_to_float_wav(int fd, const std::string& path);

}  // namespace vlm::host
