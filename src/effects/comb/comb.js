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
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('comb', take, { sampleRate }, VLM_COMB_LANES);
    const st = await vlmCoreRun('vlm_comb_process', [...vlmJobPair(output), ...job]);
    if (st !== 0) throw new VLMOutOfMemory(_combLineBytes(sampleRate));
  });
}

// Core memory the comb's two lines take at sr (what a failed run asked for).
function _combLineBytes(sr) {
  return 2 * 4 * (Math.ceil(sr / 20) + 2);
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_COMB_SIG_RGB = [102, 255, 0];
var VLM_COMB_SIG_HARMONICS = 16;   // harmonics drawn at most

// The comb's peaks as bars on a log axis from 20 Hz to 20 kHz: the harmonics of the frequency,
// each lower than the last, taller with resonance; a negative feedback (odd harmonics only)
// lowers the even ones.
function _drawCombSig() {
  const sig = vlmSigCanvas('combSig');
  if (!sig) return;
  const { ctx, W, H } = sig;
  const freq = vlmControlValue('combFreq', 200);
  const res = vlmControlValue('combResonance', 50) / 100;
  const feedback = vlmControlValue('combFeedback', 50) / 100;
  const mix = vlmControlValue('combMix', 30) / 100;
  const width = Math.max(2, 0.013 * W);
  for (let n = 1; n <= VLM_COMB_SIG_HARMONICS; n++) {
    const f = n * freq;
    if (f > 20000) break;
    let h = mix * 0.86 * H * (0.82 * res + 0.18) * Math.pow(0.82, n - 1);
    if (feedback < 0 && n % 2 === 0) h *= Math.max(0, 1 + 0.7 * feedback);
    if (h < 1) break;
    const x = vlmSigLogX(f, 20, 20000, W);
    const alpha = Math.min(0.9, mix * (0.75 + 0.2 * res) * Math.pow(0.85, n - 1));
    ctx.fillStyle = vlmSigGradient(ctx, 0, H - h, 0, H,
      [[0, vlmSigRgba(VLM_COMB_SIG_RGB, alpha)], [1, vlmSigRgba(VLM_COMB_SIG_RGB, 0.04)]]);
    ctx.fillRect(x - width / 2, H - h, width, h);
  }
}
