// The chorus layer: the "Chorus / Ensemble" panel's value labels, its rate-sync, shape and phase
// button groups, and the render stage. The voices run in the DSP core on the wire in place.

// The render arrays the stage reads (the record and lane table follow the declaration).
var VLM_CHORUS_LANES = ['chorusRate', 'chorusDepth', 'chorusFeedback', 'chorusTone', 'chorusWidth', 'chorusMix'];
var VLM_CHORUS_SHAPES = ['sine', 'triangle', 'random'];          // chorusShape values, by core code
var VLM_CHORUS_PHASES = ['normal', 'inverted', 'quadrature'];    // chorusPhaseMode values, by core code

// ---- Panel ------------------------------------------------------------------------------------

// The tone label: kHz with one decimal from 10 kHz, two below.
function _chorusToneLabel(hz) {
  const khz = hz / 1000;
  return khz.toFixed(hz >= 10000 ? 1 : 2) + ' kHz';
}

function updateChorusRateDisplay() {
  vlmWriteRateLabels({ choice: vlmChoice('chorusRateSync', 'free'), freeHz: vlmControlValue('chorusRate', 0.5),
    valueId: 'chorusRateValue', displayId: 'chorusRateDisplay', buttonClass: 'chorus-rate-sync-btn' });
}

function updateChorusToneDisplay() {
  if (document.getElementById('chorusTone')) {
    vlmSetText('chorusToneValue', _chorusToneLabel(vlmControlValue('chorusTone', 20000)));
  }
  _drawChorusSig();
}

function _chorusValueDisplays() {
  if (!document.getElementById('chorusControls')) return;
  updateChorusRateDisplay();
  vlmSetPercentLabels(['chorusDepth', 'chorusWidth', 'chorusFeedback', 'chorusMix']);
  if (document.getElementById('chorusVoices')) {
    vlmSetText('chorusVoicesValue', String(Math.round(vlmControlValue('chorusVoices', 4))));
  }
  if (document.getElementById('chorusPreDelay')) {
    vlmSetText('chorusPreDelayValue', vlmControlValue('chorusPreDelay', 10).toFixed(1) + ' ms');
  }
  updateChorusToneDisplay();
}

function setChorusRateSync(value) {
  vlmSetButtonGroup('chorusRateSync', 'chorus-rate-sync-btn', 'sync', value);
  vlmShowRow('chorusRateSliderRow', String(value) === 'free');
  updateChorusRateDisplay();
}

function setChorusShape(value) {
  vlmSetButtonGroup('chorusShape', 'chorus-shape-btn', 'shape', value);
  _drawChorusSig();
}

function setChorusPhase(value) {
  vlmSetButtonGroup('chorusPhaseMode', 'chorus-phase-btn', 'phase', value);
  _drawChorusSig();
}

function _chorusInstallPanel() {
  vlmWireButtonGroup('chorus-rate-sync-btn', 'sync', setChorusRateSync);
  vlmWireButtonGroup('chorus-shape-btn', 'shape', setChorusShape);
  vlmWireButtonGroup('chorus-phase-btn', 'phase', setChorusPhase);
  // The signature shows the feedback's echo line, also while a macro moves the slider.
  const feedback = document.getElementById('chorusFeedback');
  if (feedback) feedback.addEventListener('input', () => _drawChorusSig());
}

vlmRegisterValueDisplays(_chorusValueDisplays);
vlmPanelSetups.push(_chorusInstallPanel);

// ---- Render stage -----------------------------------------------------------------------------

// The layer's stage, in place on the wire. A synced rate is resolved here at the page's tempo; the
// random shape draws from the render's seed.
async function applyChorus(wire, sampleRate) {
  const synced = vlmSyncRateHz(vlmChoice('chorusRateSync', 'free'));
  const shape = vlmChoiceCode(VLM_CHORUS_SHAPES, 'chorusShape');
  const phase = vlmChoiceCode(VLM_CHORUS_PHASES, 'chorusPhaseMode');
  await vlmWithAllocationsAsync(async (take) => {
    const { job } = vlmEffectCoreArgs('chorus', take, { sampleRate }, VLM_CHORUS_LANES);
    const st = await vlmCoreRun('vlm_chorus_process', [...vlmJobPair(wire), ...job, vlmRenderSeed >>> 0, shape,
      phase, synced === null ? 0 : synced]);
    if (st !== 0) throw new VLMOutOfMemory(_chorusLineBytes(sampleRate));
  });
}

// Core memory the voices' lines take at sr at most (what a failed run asked for): eight stereo lines
// of the longest pre-delay and the full swing.
function _chorusLineBytes(sr) {
  return 8 * 2 * 4 * (Math.round(0.030 * sr) + Math.round(0.012 * sr) + 8);
}

// ---- Signature --------------------------------------------------------------------------------

var VLM_CHORUS_SIG_RGB = [51, 221, 255];
var VLM_CHORUS_SIG_ECHO = [0, 255, 200];   // the feedback's echo line

// The LFO's shape at phase theta as the signature draws it: sine, the stage's triangle, or for
// the random shape a fixed blend of three sines that stands in for its smoothed steps.
function _chorusSigShape(shape, theta) {
  if (shape === 'triangle') {
    const t = (((theta % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI)) / (2 * Math.PI);
    return t < 0.5 ? 4 * t - 1 : 3 - 4 * t;
  }
  if (shape === 'random') {
    return Math.sin(theta) * 0.6 + Math.sin(2.7 * theta + 1.1) * 0.25 + Math.sin(5.3 * theta + 2.3) * 0.15;
  }
  return Math.sin(theta);
}

// The voices' delay sweeps, each a curve that opens from the left (the reversed build) with its own
// phase offset as the phase mode places it, fainter voice by voice; with feedback an echo line
// behind the first voice.
function _drawChorusSig() {
  const sig = vlmSigCanvas('chorusSig');
  if (!sig) return;
  const { ctx, W, H, cy } = sig;
  const rate = vlmControlValue('chorusRate', 0.5);
  const depth = vlmControlValue('chorusDepth', 40) / 100;
  const voices = Math.round(vlmControlValue('chorusVoices', 4));
  const mix = vlmControlValue('chorusMix', 70) / 100;
  const feedback = vlmControlValue('chorusFeedback', 0) / 100;
  const shape = VLM_CHORUS_SHAPES[vlmChoiceCode(VLM_CHORUS_SHAPES, 'chorusShape')];
  const mode = VLM_CHORUS_PHASES[vlmChoiceCode(VLM_CHORUS_PHASES, 'chorusPhaseMode')];
  const cycles = 1 + (5 * rate) / 8;
  const amp = depth * 0.38 * H * (1 + 0.4 * feedback);
  const curve = (phase, a) => vlmSigColumns(W, (t) =>
    cy + _chorusSigShape(shape, 2 * Math.PI * t * cycles + phase) * a * Math.sqrt(t));
  for (let v = 0; v < voices; v++) {
    let phase = (2 * Math.PI * v) / voices;
    if (mode === 'inverted' && v % 2 === 1) phase = -phase;
    if (mode === 'quadrature') phase += (v / voices) * (Math.PI / 2);
    const alpha = mix * (0.62 - 0.07 * v);
    if (alpha < 0.05) break;
    if (v === 0 && feedback > 0.1) {
      vlmSigStroke(ctx, curve(phase + 0.18 * feedback, amp * 0.7 * feedback), 1,
        vlmSigRgba(VLM_CHORUS_SIG_ECHO, 0.35 * feedback));
    }
    vlmSigStroke(ctx, curve(phase, amp), v === 0 ? 1.5 : 1, vlmSigRgba(VLM_CHORUS_SIG_RGB, alpha));
  }
}
