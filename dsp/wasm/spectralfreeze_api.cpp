// The spectral freeze layer for the page. The page passes the wire (byte offsets of two float arrays
// of n samples), its parameter record (kSpectralfreezeParamCount doubles: the controls' values in
// declared order), a table of kSpectralfreezeLaneCount lane offsets in declared order (0 = not
// automated) and the LFO shape (0 sine, 1 triangle, 2 square, 3 saw; anything else reads as sine).
// Returns 0 on success and 1 when the core ran out of memory.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/spectralfreeze/spectral_freeze.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_spectralfreeze_process")
int vlm_spectralfreeze_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, int shape) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::SpectralfreezeParams p = d::spectralfreeze_params_from_record(params);
  const d::SpectralfreezeLanes ln =
      d::spectralfreeze_lanes_from_arrays(lane_arrays<d::kSpectralfreezeLaneCount>(lanes).a, count);
  const d::SfLfoShape s = shape >= 0 && shape <= static_cast<int>(d::SfLfoShape::kSaw) ? static_cast<d::SfLfoShape>(shape)
                                                                                      : d::SfLfoShape::kSine;
  return static_cast<int>(d::spectral_freeze_process(l, r, count, p, ln, s));
}
