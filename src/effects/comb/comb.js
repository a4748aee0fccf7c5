// The comb-filter layer: the "Comb Filter" panel's value labels and note buttons, and the render
// stage. The comb runs in the DSP core on the wire in place.

var VLM_COMB_LANES = ['combFreq', 'combResonance', 'combFeedback', 'combMix']; // render arrays the stage reads

// ---- Panel ------------------------------------------------------------------------------------

function _combValueDisplays() {
  if (!document.getElementById('combFreq')) return;
  vlmSetText('combFreqValue', vlmControlValue('combFreq', 200) + ' Hz');
  vlmSetPercentLabels(['combResonance', 'combMix']);
  // The sign shows, so a negative (odd-harmonic) loop is plain to see.
  vlmSetText('combFeedbackValue', vlmSignedLabel(vlmControlValue('combFeedback', 50), '%'));
}

function _combInstallPanel() {
  for (const btn of document.querySelectorAll('[data-comb-note]')) {
    btn.addEventListener('click', () => setCombFreqByNote(btn.dataset.combNote));
  }
}

vlmRegisterValueDisplays(_combValueDisplays);
vlmPanelSetups.push(_combInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

// The layer's stage, in place on the output pair. tailSamples is not used.
async function applyCombFilter(input, output, sampleRate, tailSamples) {
  vlmStageOutput(input, output);
  vlmWithAllocations((take) => {
    const { params, table } = vlmEffectCoreArgs('comb', take, { sampleRate }, VLM_COMB_LANES);
    const st = vlmCore.exports.vlm_comb_process(output.L, output.R, output.n, params, table);
    if (st !== 0) throw new VLMOutOfMemory(_combLineBytes(sampleRate));
  });
}

// Core memory the comb's two lines take at sr (what a failed run asked for).
function _combLineBytes(sr) {
  return 2 * 4 * (Math.ceil(sr / 20) + 2);
}
