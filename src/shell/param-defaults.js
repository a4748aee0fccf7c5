// Parameter defaults: the neutral starting point that New and Full Reset put the main effect
// controls, the timing and the master controls back to. Values are written into the controls
// without firing their events; a control that is not on the page yet is skipped. Every other
// control (engines, IR, delay filters, button-group choices...) keeps its value.

var _PARAM_DEFAULTS = Object.freeze({
  // timing
  tailLength: 0, silenceTail: 0, bpm: 120, bpmInput: '120.000',
  // reverb
  decay: 4, reverseBuild: 70, buildShape: 50, density: 70, preDelay: 0, diffusion: 60, reverbMod: 20,
  highDamp: 40, lowDamp: 10, reverbMix: 80,
  // delay
  delayTime: 0.375, feedback: 40, pingPong: 50, delayMix: 40, reversedTaps: false, pingPongLRC: false,
  // granular
  grainSize: 80, grainDensity: 60, grainRandom: 30, grainReverse: 0, granularMix: 60,
  // pitch
  pitchShift: 0, timeStretch: 100, pitchMix: 50, pitchGrainSize: 46, pitchOverlap: 75, pitchTiming: 'precise',
  // comb
  combFreq: 200, combResonance: 50, combFeedback: 50, combMix: 50,
  // shimmer
  shimmerPitch: 12, shimmerDecay: 3, shimmerDensity: 50, shimmerFeedback: 40, shimmerTilt: 50, shimmerMix: 50,
  // distortion
  distortion: 0, distortionTone: 70, distortionGain: 80, distortionDownsample: 0, distortionMix: 50,
  // HyperComb
  ultraFlangeDelay: 8, ultraShiftDelay: 8, ultraShiftHz: 0, ultraDispersion: 4, ultraDispFreq: 800,
  ultraResonance: 30, ultraFeedback: 30, ultraMix: 60, hyperLfoRate: 0.5, hyperLfoAmtA: 30, hyperLfoAmtB: 30,
  hyperCrossFb: 20,
  // chorus
  chorusRate: 1.5, chorusDepth: 30, chorusMix: 50, chorusVoices: 3, chorusWidth: 80, chorusPreDelay: 8,
  // ring modulator
  ringFreq: 100, ringLfoRate: 0, ringLfoDepth: 0, ringMix: 50, ringStereo: 100,
  // filters (the cutoffs go through their exact-frequency setter)
  filterSweep: 0, filterStereoSpread: 0, hpfResonance: 0, lpfResonance: 0,
  // spatial (the page itself starts the modulation depth at 0)
  stereoWidth: 100, spatialMove: 0, spatialMoveRate: 0.5, modDepth: 20, modRate: 2,
  // master
  masterVolume: 100, originalMix: 0,
});
var _PARAM_DEFAULT_CUTOFFS = Object.freeze({ hpf: 20, lpf: 20000 }); // Hz
var _PARAM_DEFAULT_WET_GAIN_DB = 0;

function _resetAllParamsToDefault() {
  for (const id of Object.keys(_PARAM_DEFAULTS)) {
    const el = document.getElementById(id);
    const value = _PARAM_DEFAULTS[id];
    // A number field given text keeps it as written ("120.000"), as the tempo field shows it.
    if (el && el.type === 'number' && typeof value === 'string') el.value = value;
    else if (el) _vlmSetControlValue(el, value);
  }
  for (const id of Object.keys(_PARAM_DEFAULT_CUTOFFS)) {
    if (document.getElementById(id)) _setFiltHz(id, _PARAM_DEFAULT_CUTOFFS[id]);
  }
  _syncWetGainFromInput(_PARAM_DEFAULT_WET_GAIN_DB);
  for (const key of Object.keys(layerStates)) layerStates[key] = false;
}

// Every lane flat at its default and every lane's automation off. Attractor nodes and the lanes'
// curve modes stay, so a lane left in attractor mode with nodes still drives the render.
function _resetAutomToDefaults() {
  for (const key of Object.keys(automEnvelopes)) {
    const entry = _vlmOwn(AUTOM_PARAMS, key);
    if (entry && !entry.alias) automEnvelopes[key] = _automFlatLane(entry.defaultY);
  }
  for (const key of Object.keys(automEnabled)) automEnabled[key] = false;
  const enable = document.getElementById('automEnableBtn');
  if (enable) enable.classList.remove('active');
  for (const key of Object.keys(AUTOM_PARAMS)) {
    const btn = document.getElementById('automBtn_' + key);
    if (btn) btn.classList.remove('param-on');
  }
}

// The factory preset folders, in the order the preset browsers show them.
var FACTORY_PRESET_FOLDERS = Object.freeze({ Cinematic: [], Atmosphere: [], Experimental: [], Rhythmic: [] });

// Full Reset: the effect parameters, automation, remapper and slicer and the chain order back to
// their defaults after a question. The source, the result, the gains and gain envelopes and the
// master stages stay, nothing renders, and the undo history starts again.
async function globalFullReset() {
  _projCloseMenu();
  const ok = await adConfirm('This will reset all effect parameters, automation envelopes, and the Playback Position '
    + 'Remapper to their defaults.\n\nYour audio file will remain loaded. This cannot be undone.', {
    icon: '⚠', title: 'Full Reset: Are You Sure?', cancelLabel: 'Cancel', confirmLabel: 'Reset Everything',
  });
  if (!ok) return false;
  _resetAllParamsToDefault();
  _resetAutomToDefaults();
  // Full Reset never renders: the remapper's reset re-applies only onto a kept pre-remap result (a
  // quick re-apply), never by starting a render of its own 150 ms later.
  _resetPosmapAndSlicer({ reapply: !!_prePosmapL });
  resetProcessOrder();
  syncLayerStatesToDOM();
  updateAllValueDisplays();
  updateAutomParamPanel();
  updateAutomVisibleParams();
  drawAutomCanvas();
  _guClearHistory();
  _projSetDirty(true);
  _projShowToast('Full Reset complete');
  return true;
}

document.addEventListener('DOMContentLoaded', () => {
  const btn = document.getElementById('mstrFullResetBtn');
  if (btn) btn.addEventListener('click', () => { globalFullReset().catch((err) => console.error('[VLM] Full Reset:', err)); });
});
