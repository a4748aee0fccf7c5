// Column peaks of a waveform drawing: a signal of `frames` frames split into `columns` columns,
// and for each column the lowest and the highest sample (NaN samples are skipped). Column x covers
// frames floor(x * frames / columns) up to max(that + 1, ceil((x + 1) * frames / columns)), end
// excluded and clipped to `frames`; neighbouring columns may share a frame, and with more columns
// than frames they repeat frames.
//
// Two ways to read a signal: over every channel given (the lowest and highest of all of them), or
// "loudest" over a pair, where each frame contributes the sample of the larger magnitude (left on
// ties), so that a drawing of the pair keeps the shape of the channel that leads at each moment.
//
// The signal may arrive in consecutive blocks, so that a caller can feed a long signal through a
// small buffer: reset the peaks once, add every block in any order, then finish. One pass over the
// frames.
#pragma once

#include <cstddef>

namespace vlm::dsp {

// Marks every column of lo and hi (each `columns` values) as having seen no sample yet.
void column_peaks_reset(float* lo, float* hi, std::size_t columns);

// Adds the frames [start, start + count) of a signal of `frames` frames: channels[c][i] is frame
// start + i of channel c. Frames at or beyond `frames` are ignored.
void column_peaks_add(const float* const* channels, std::size_t channel_count, std::size_t start, std::size_t count,
                      std::size_t frames, std::size_t columns, float* lo, float* hi);

// As column_peaks_add for a pair of channels read as one: per frame, left[i] when
// |left[i]| >= |right[i]|, else right[i].
void column_peaks_add_loudest(const float* left, const float* right, std::size_t start, std::size_t count,
                              std::size_t frames, std::size_t columns, float* lo, float* hi);

// After the last block: a column that saw no sample (an empty signal, or only NaN) reads 0.
void column_peaks_finish(float* lo, float* hi, std::size_t columns);

}  // namespace vlm::dsp
