// WAV file writing for the export: a stereo RIFF/WAVE file, 16-bit or 24-bit integer PCM or
// 32-bit IEEE float, optionally with an "acid" tempo chunk, plus the gain bake that runs before it.
// All fields are little-endian. Layout:
//   "RIFF" size "WAVE" | "fmt " 16: format (1 PCM, 3 float), 2 channels, rate, byte rate, block
//   align, bits | ["acid" 24: flags, root note, 0x8000, 0.0f, beats, meter 4/4, tempo] | "data".
// The header is 44 bytes, or 76 with the tempo chunk (written only for a finite tempo above 0).
// Sample coding: float is stored unclamped; integers are clamped to -1..1, scaled by 2^(b-1) below
// zero and 2^(b-1) - 1 otherwise, and rounded down. NaN is written as silence.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm::dsp {

constexpr std::size_t kWavPlainHeaderBytes = 44;
constexpr std::size_t kWavAcidChunkBytes = 32;  // id, size and 24 bytes of data
constexpr std::size_t kWavTempoHeaderBytes = kWavPlainHeaderBytes + kWavAcidChunkBytes;

// Bytes per sample for 16, 24 or 32 bits; 0 for any other depth.
std::size_t wav_bytes_per_sample(int bits);

// True when the tempo goes into the file (a finite number above 0).
bool wav_has_tempo(double bpm);

// Beats in the tempo chunk: max(1, round(frames / rate * bpm / 60)), halves rounded up.
std::uint32_t wav_acid_beats(std::size_t frames, std::uint32_t sample_rate, double bpm);

// Size of the whole file, or 0 when the depth is unsupported, the rate is 0 or the data
// would not fit the format's 32-bit sizes.
std::size_t wav_file_size(std::size_t frames, int bits, double bpm);

// Writes the header for a file of `frames` stereo frames; returns the header bytes (0 on bad
// arguments, as for wav_file_size). `out` must hold kWavTempoHeaderBytes.
std::size_t wav_write_header(std::size_t frames, std::uint32_t sample_rate, int bits, double bpm,
                             std::uint8_t* out);

// Interleaves and codes the samples (left then right per frame); returns the bytes written.
std::size_t wav_write_samples(const float* left, const float* right, std::size_t frames, int bits,
                              std::uint8_t* out);

// The whole file into `out` (wav_file_size bytes); returns the bytes written, 0 on bad arguments.
std::size_t wav_encode(const float* left, const float* right, std::size_t frames, std::uint32_t sample_rate,
                       int bits, double bpm, std::uint8_t* out);

// Multiplies the signal by a gain table laid evenly over it: sample i reads the table at
// p = i / (n - 1) * (table_size - 1) (0 for a single sample), linearly interpolated between
// entries k = min(table_size - 2, floor(p)) and k + 1. Needs table_size >= 2.
void apply_gain_table(float* samples, std::size_t n, const float* table, std::size_t table_size);

}  // namespace vlm::dsp
