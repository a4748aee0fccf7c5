// The HyperComb layer: the "HyperComb" panel's value labels, its LFO display and signature, and the
// render stage. The three paths run in the DSP core on the wire in place.

// The render arrays the stage reads (the record and lane table follow the declaration).
var VLM_HYPERCOMB_LANES = ['ultraFlangeDelay', 'ultraShiftDelay', 'ultraShiftHz', 'ultraDispersion', 'ultraDispFreq',
  'ultraResonance', 'ultraFeedback', 'hyperLfoRate', 'hyperLfoAmtA', 'hyperLfoAmtB', 'hyperLfoPhase',
  'hyperPathASpread', 'hyperPathBSpread', 'hyperCrossFb', 'ultraMix'];
// hyperLfoShape values, by core code.
var VLM_HYPERCOMB_SHAPES = ['sine', 'triangle', 'saw', 'saw_down', 'square', 'random'];
var VLM_HYPERCOMB_SIG_RGB = [68, 255, 238]; // the signature's stroke colour

// ---- Panel ------------------------------------------------------------------------------------

function _hyperMsLabel(id, fallback) {
  vlmSetText(id + 'Value', vlmControlValue(id, fallback).toFixed(1) + ' ms');
}

// The LFO rate in force: the free slider's (1 Hz when unreadable) or the synced choice's at the
// page's tempo.
function _hyperLfoRateHz() {
  const synced = vlmSyncRateHz(vlmChoice('hyperLfoSync', 'free'));
  return synced === null ? vlmControlValue('hyperLfoRate', 1) : synced;
}

// The LFO and stereo rows: the rate row in Free, the synced rate's display otherwise, and the
// depth, phase, spread and cross-feedback labels.
function updateHyperLfoDisplay() {
  const sync = document.getElementById('hyperLfoSync');
  const choice = vlmChoice('hyperLfoSync', 'free');
  const hz = vlmSyncRateHz(choice);
  vlmShowRow('hyperLfoRateRow', hz === null);
  vlmShowRow('hyperLfoSyncDisplay', hz !== null);
  if (hz !== null) {
    const option = sync && sync.selectedOptions && sync.selectedOptions[0];
    const text = option ? option.textContent.trim() : choice;
    vlmSetText('hyperLfoSyncHz', text + ': ' + hz.toFixed(3) + ' Hz');
  }
  if (document.getElementById('hyperLfoRate')) {
    vlmSetText('hyperLfoRateValue', vlmControlValue('hyperLfoRate', 1).toFixed(2) + ' Hz');
  }
  for (const id of ['hyperLfoAmtA', 'hyperLfoAmtB', 'hyperPathASpread', 'hyperPathBSpread']) {
    if (document.getElementById(id)) _hyperMsLabel(id, 0);
  }
  if (document.getElementById('hyperLfoPhase')) vlmSetText('hyperLfoPhaseValue', vlmControlValue('hyperLfoPhase', 0) + '°');
  vlmSetPercentLabels(['hyperCrossFb']);
}

function _hypercombValueDisplays() {
  if (!document.getElementById('hypercombControls')) return;
  for (const id of ['ultraFlangeDelay', 'ultraShiftDelay']) {
    if (document.getElementById(id)) _hyperMsLabel(id, 5);
  }
  if (document.getElementById('ultraShiftHz')) {
    vlmSetText('ultraShiftHzValue', vlmSignedLabel(vlmControlValue('ultraShiftHz', 0), ' Hz').replace(/^(\d)/, '+$1'));
  }
  if (document.getElementById('ultraDispersion')) {
    vlmSetText('ultraDispersionValue', vlmControlValue('ultraDispersion', 4) + ' stages');
  }
  if (document.getElementById('ultraDispFreq')) {
    vlmSetText('ultraDispFreqValue', vlmHzLabel(vlmControlValue('ultraDispFreq', 800)));
  }
  vlmSetPercentLabels(['ultraResonance', 'ultraFeedback', 'ultraMix']);
  updateHyperLfoDisplay();
}

function _hypercombInstallPanel() {
  for (const id of ['hyperLfoShape', 'hyperLfoSync']) {
    const el = document.getElementById(id);
    if (!el) continue;
    el.addEventListener('change', () => {
      updateHyperLfoDisplay();
      _vlmArmAutoProcess();
    });
  }
}

vlmRegisterValueDisplays(_hypercombValueDisplays);
vlmPanelSetups.push(_hypercombInstallPanel);

// ---- Signature --------------------------------------------------------------------------------

// Layered waves that grow from the left: more layers with path B's feedback, more cycles with the
// shift, taller with path A's resonance, all scaled by the mix (nothing at mix 0).
function _drawHyperCombSig() {
  const sig = vlmSigCanvas('hyperCombSig');
  if (!sig) return;
  const { ctx, W, H, cy } = sig;
  const res = vlmControlValue('ultraResonance', 0) / 99;
  const feedback = vlmControlValue('ultraFeedback', 0) / 99;
  const shift = vlmControlValue('ultraShiftHz', 0);
  const mix = vlmControlValue('ultraMix', 70) / 100;
  const layers = 2 + Math.round(4 * feedback);
  for (let i = 0; i < layers; i++) {
    const phase = 2 * Math.PI * i / layers;
    const cycles = 3 + 0.65 * i + 2.5 * Math.abs(shift) / 500;
    const amplitude = mix * 0.38 * H * (1 - 0.16 * i) * (0.7 * res + 0.3);
    const alpha = mix * (0.65 - 0.09 * i);
    if (alpha < 0.05 || amplitude < 1) break;
    ctx.beginPath();
    for (let x = 0; x <= W; x++) {
      const t = x / W;
      const y = cy + Math.sin(2 * Math.PI * t * cycles + phase) * amplitude * Math.pow(t, 0.55);
      if (x === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.strokeStyle = vlmSigRgba(VLM_HYPERCOMB_SIG_RGB, alpha);
    ctx.lineWidth = i === 0 ? 1.5 : 1;
    ctx.stroke();
  }
}

// ---- Render stage -----------------------------------------------------------------------------

// The layer's stage, in place on the output pair; it does nothing while its panel switch is dark.
// The synced LFO rate is resolved here at the page's tempo; the sample-and-hold shape draws from
// the render's seed.
async function applyHyperComb(input, output, sampleRate) {
  const toggle = document.getElementById('hypercombToggle');
  if (toggle && !toggle.classList.contains('active')) return;
  vlmStageOutput(input, output);
  const shape = vlmChoiceCode(VLM_HYPERCOMB_SHAPES, 'hyperLfoShape');
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('hypercomb', take, { sampleRate, lfoRateHz: _hyperLfoRateHz() },
      VLM_HYPERCOMB_LANES);
    const st = await vlmCoreRun('vlm_hypercomb_process', [...vlmJobPair(output), ...job, shape, vlmRenderSeed >>> 0]);
    if (st !== 0) throw new VLMOutOfMemory(vlmCore.exports.vlm_hypercomb_memory_bytes(sampleRate));
  });
}
