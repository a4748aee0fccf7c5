// The vowel formant filter layer for the page. The process call takes the wire (byte offsets of two
// float arrays of n samples), its parameter record (kVowelfilterParamCount doubles: the controls'
// values in declared order), a table of kVowelfilterLaneCount lane offsets in declared order (0 = not
// automated) and the topology (1 band-pass, anything else peaking); the layer needs no memory of its
// own. The formants call gives the panel's drawings the formants the layer filters with: at a
// position, a shift in semitones, a spread control value (-24..24) and a resonance in percent it
// writes 12 doubles to out: F1..F4 in Hz, their gains in dB, their Q.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "lane_table.h"
#include "vlm/core/param_convert.h"
#include "vlm/vowelfilter/vowelfilter.h"

namespace d = vlm::dsp;

VLM_EXPORT("vlm_vowelfilter_process")
void vlm_vowelfilter_process(float* l, float* r, int n, const double* params, const uint32_t* lanes, int mode) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const d::VowelfilterParams p = d::vowelfilter_params_from_record(params);
  const d::VowelfilterLanes ln = d::vowelfilter_lanes_from_arrays(lane_arrays<d::kVowelfilterLaneCount>(lanes).a, count);
  d::vowelfilter_process(l, r, count, p, ln, mode == 1 ? d::VowelMode::kBandpass : d::VowelMode::kPeaking);
}

VLM_EXPORT("vlm_vowel_formants")
void vlm_vowel_formants(double pos, double shift_st, double spread, double resonance_pct, double* out) {
  if (!out) return;
  const double ratio = d::convert_param(d::ParamConvert::kSemitoneRatio, shift_st);
  const d::VowelFormants f = d::vowel_formants(pos, ratio, d::vowel_spread_factor(spread));
  const double resonance = d::convert_param(d::ParamConvert::kPercent, resonance_pct);
  for (int j = 0; j < d::kFormantCount; j++) {
    out[j] = f.hz[j];
    out[d::kFormantCount + j] = f.db[j];
    out[2 * d::kFormantCount + j] = d::vowel_q(j, resonance);
  }
}
