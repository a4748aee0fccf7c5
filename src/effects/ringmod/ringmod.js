// The ring-modulator layer: the "Ring Modulator" panel (value labels, the carrier-shape and LFO-sync
// button groups, the LFO rate displays) and the render stage. The ring modulator runs in the DSP
// core on the wire in place.

var VLM_RINGMOD_LANES = ['ringFreq', 'ringLfoRate', 'ringStereo', 'ringMix']; // render arrays the stage reads
var VLM_RING_SHAPES = ['sine', 'square', 'saw', 'tri']; // carrier choices, in the order of the core's shape codes

// ---- Panel ------------------------------------------------------------------------------------

function setRingShape(shape) {
  vlmSetButtonGroup('ringShape', 'ring-shape-btn', 'shape', shape);
}

function setRingLfoSync(choice) {
  vlmSetButtonGroup('ringLfoSync', 'ring-lfo-sync-btn', 'sync', choice);
  vlmShowRow('ringLfoSliderRow', String(choice) === 'free');
  updateRingLfoDisplay();
}

// The LFO rate in Hz a sync choice gives: the slider in Free, the tempo's rate for a beat count, and
// 0 (the LFO stands still) when off or for a choice the panel does not offer.
function _ringLfoRateHz(choice) {
  if (choice === 'free') return vlmControlValue('ringLfoRate', 0.5);
  const hz = vlmSyncRateHz(choice);
  return hz === null ? 0 : hz;
}

function updateRingLfoDisplay() {
  vlmWriteRateLabels({ choice: vlmChoice('ringLfoSync', 'off'), freeHz: vlmControlValue('ringLfoRate', 0.5),
    valueId: 'ringLfoRateValue', displayId: 'ringLfoDisplay', buttonClass: 'ring-lfo-sync-btn' });
}

function _ringValueDisplays() {
  if (!document.getElementById('ringFreq')) return;
  vlmSetText('ringFreqValue', vlmControlValue('ringFreq', 200) + ' Hz');
  vlmSetPercentLabels(['ringLfoDepth', 'ringStereo', 'ringMix']);
  updateRingLfoDisplay();
}

function _ringInstallPanel() {
  vlmWireButtonGroup('ring-shape-btn', 'shape', setRingShape);
  vlmWireButtonGroup('ring-lfo-sync-btn', 'sync', setRingLfoSync);
}

vlmRegisterValueDisplays(_ringValueDisplays);
vlmPanelSetups.push(_ringInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

// The layer's stage, in place on the wire. It takes no scratch memory of its own.
async function applyRingMod(wire, sampleRate) {
  const shape = vlmChoiceCode(VLM_RING_SHAPES, 'ringShape');
  const lfoRate = _ringLfoRateHz(vlmChoice('ringLfoSync', 'off'));
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('ringmod', take, { sampleRate }, VLM_RINGMOD_LANES);
    await vlmCoreRun('vlm_ringmod_process', [...vlmJobPair(wire), ...job, shape, lfoRate]);
  });
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_RING_SIG_RGB = [68, 153, 255];
var VLM_RING_SIG_END = [100, 175, 255];   // the colour the line arrives at

// The carrier as a wave that grows from the left, denser for a higher carrier (one cycle at 20 Hz,
// fifteen at 2 kHz); the LFO depth pinches it twice along the way.
function _drawRingSig() {
  const sig = vlmSigCanvas('ringSig');
  if (!sig) return;
  const { ctx, W, H, cy } = sig;
  const freq = vlmControlValue('ringFreq', 200);
  const depth = vlmControlValue('ringLfoDepth', 0) / 100;
  const mix = vlmControlValue('ringMix', 100) / 100;
  const density = 1 + (14 * Math.log10(freq / 20)) / 2;
  const wave = vlmSigColumns(W, (t) => cy + Math.sin(2 * Math.PI * t * density) * mix * 0.42 * H *
    Math.pow(t, 0.55) * (1 - depth * 0.5 * (1 - Math.cos(3 * Math.PI * t))));
  vlmSigStroke(ctx, wave, 1.5, vlmSigGradient(ctx, 0, 0, W, 0, [[0, vlmSigRgba(VLM_RING_SIG_RGB, 0.05)],
    [0.4, vlmSigRgba(VLM_RING_SIG_RGB, 0.48 * mix)], [1, vlmSigRgba(VLM_RING_SIG_END, 0.88 * mix)]]));
}
