// Column peaks of a waveform drawing: a signal of `frames` frames split into `columns` columns,
// and for each column the lowest and the highest sample over every channel, starting from 0 (so
// lo <= 0 <= hi; NaN samples are skipped). Column x covers frames floor(x * frames / columns) up
// to max(that + 1, ceil((x + 1) * frames / columns)), end excluded and clipped to `frames`;
// neighbouring columns may share a frame, and with more columns than frames they repeat frames.
//
// The signal may arrive in consecutive blocks, so that a caller can feed a long signal through a
// small buffer: reset the peaks once, then add every block in any order. One pass over the frames.
#pragma once

#include <cstddef>

namespace vlm::dsp {

// Sets lo and hi (each `columns` values) to 0.
void column_peaks_reset(float* lo, float* hi, std::size_t columns);

// Adds the frames [start, start + count) of a signal of `frames` frames: channels[c][i] is frame
// start + i of channel c. Frames at or beyond `frames` are ignored.
void column_peaks_add(const float* const* channels, std::size_t channel_count, std::size_t start, std::size_t count,
                      std::size_t frames, std::size_t columns, float* lo, float* hi);

}  // namespace vlm::dsp
