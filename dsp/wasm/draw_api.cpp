// Waveform drawing scans the page calls on signals already in core memory.
#include "vlm/draw/column_peaks.h"

#include "export.h"

namespace {
constexpr int kMaxChannels = 32;  // the most channels a Web Audio buffer can have
}

VLM_EXPORT("vlm_column_peaks_reset") void vlm_column_peaks_reset(float* lo, float* hi, int columns) {
  if (columns > 0) vlm::dsp::column_peaks_reset(lo, hi, columns);
}

// `block` holds channel_count channels of `count` frames each, one after the other: frames
// [start, start + count) of a signal of `frames` frames. 0 on success, -1 on bad arguments.
VLM_EXPORT("vlm_column_peaks_add")
int vlm_column_peaks_add(const float* block, int channel_count, int start, int count, int frames, int columns, float* lo,
                         float* hi) {
  if (channel_count < 0 || channel_count > kMaxChannels || start < 0 || count < 0 || frames < 0 || columns < 0) return -1;
  const float* channels[kMaxChannels];
  for (int c = 0; c < channel_count; ++c) channels[c] = block + static_cast<long>(c) * count;
  vlm::dsp::column_peaks_add(channels, channel_count, start, count, frames, columns, lo, hi);
  return 0;
}

// `block` holds the left then the right channel, `count` frames each, read as one by the larger
// magnitude. 0 on success, -1 on bad arguments.
VLM_EXPORT("vlm_column_peaks_add_loudest")
int vlm_column_peaks_add_loudest(const float* block, int start, int count, int frames, int columns, float* lo,
                                 float* hi) {
  if (start < 0 || count < 0 || frames < 0 || columns < 0) return -1;
  vlm::dsp::column_peaks_add_loudest(block, block + count, start, count, frames, columns, lo, hi);
  return 0;
}

VLM_EXPORT("vlm_column_peaks_finish") void vlm_column_peaks_finish(float* lo, float* hi, int columns) {
  if (columns > 0) vlm::dsp::column_peaks_finish(lo, hi, columns);
}
