// The preset record: collecting the whole sound from the page and applying it back.
//
// Every key of a record is one row of PRESET_KEYS: its group, its reading rule and where its value
// lives (a control of the key's id, a toggle button, a page variable, a setter). Collecting walks
// the table; applying walks it in the fixed order of loadCustomPreset, one step per group of rows.
// A key whose control or setter is not on the page (a module not built yet) is carried: the value
// the record gave it is kept and written into every record collected afterwards, so a load and a
// save never lose what a file held.

var _presetCarried = Object.create(null); // key -> value of a key whose control or setter is missing
var _PRESET_MISSING = Symbol('missing');  // a holder's control, variable or setter is not on the page
var _PRESET_KEEP = Symbol('keep');        // the rule leaves the current value as it is
var _PRESET_MIDDLE = Symbol('middle');    // the rule puts the control at the middle of its range
var _PRESET_TOO_DEEP = Symbol('too deep'); // a stored preset nests deeper than any record may
var _PRESET_BATCH_SNAP = '__batchChainSnap__'; // the batch chain's own snapshot name: not remembered as "Last"
var _PRESET_LAST_KEY = '_lastLoadedPreset';    // local-storage key of the last applied preset's name
var _PRESET_LIBRARY_DROP = ['_name', '_folder', '_curveAlgoVersion', '_migrationNote'];
var _PRESET_DELAY_MIN = 0.01;             // delay time range, seconds
var _PRESET_DELAY_MAX = 2;
var _PRESET_TAIL_MAX = 32;                // tail length range of the tempo rescale, seconds
var _PRESET_SILENCE_MAX = 8;              // silence tail range of the tempo rescale, seconds
var _PRESET_BPM_TOLERANCE = 0.5;          // tempo difference that needs no rescale, bpm
var _PRESET_AUTOM_SUBMODES = ['standard', 'attractor'];
var _PRESET_MAX_DEPTH = VLM_JSON_MAX_DEPTH - 1; // deepest record: it sits one level inside its store

// Button-group setters and page-variable setters by name.
var _PRESET_SETTERS = {
  setDelayFilterPoles: (v) => setDelayFilterPoles(v),
  setPitchEnvRange: (v) => setPitchEnvRange(v),
  setChorusRateSync: (v) => setChorusRateSync(v),
  setChorusShape: (v) => setChorusShape(v),
  setChorusPhase: (v) => setChorusPhase(v),
  setRingShape: (v) => setRingShape(v),
  setRingLfoSync: (v) => setRingLfoSync(v),
  setVowelFilterMode: (v) => setVowelFilterMode(v),
  setSweepDirection: (v) => setSweepDirection(v),
  setSweepTarget: (v) => setSweepTarget(v),
  setSweepShape: (v) => setSweepShape(v),
  setSweepOscSync: (v) => setSweepOscSync(v),
  setSpatialSync: (v) => setSpatialSync(v),
  setModRateSync: (v) => setModRateSync(v),
  setSpatialWave: (v) => setSpatialWave(v),
  setReverbAlgo: (v) => setReverbAlgo(v),
  setBodeSideband: (v) => setBodeSideband(v),
  setBodeDelaySync: (v) => setBodeDelaySync(v),
  setBodeLfoSync: (v) => setBodeLfoSync(v),
  setBodeFreqEnvRange: (v) => setBodeFreqEnvRange(v),
  setSFLfoShape: (v) => setSFLfoShape(v),
};

// ---- The key table ----------------------------------------------------------------------------
// Row fields: group; key; read (the reading rule); d (the rule's default, in the stored form);
// setter (a name of _PRESET_SETTERS); choices (every value the setter takes, as the group's buttons
// carry them: any other value is dropped as if the key were absent); num (the value is a number);
// toggle (the value is a button's `active` state, by that button's id); v (a page variable holding
// the value) or getter (a function reading it). Without toggle, v or getter the value is the
// control whose id is the key.
//
// Reading rules: plain, or, absent, present (see _PRESET_RULES); classic (pitchTiming); tilt
// (shimmerTilt); positive (filter cutoffs in Hz); list (legacy point lists); and the rules of keys
// with their own step: tempo, delay, beats, layers, order, autom, remap, masterEQ, masterDyn,
// macros, fx.

function _presetRows(group, keys, read, extra) {
  return keys.split(' ').map((key) => Object.assign({ group, key, read }, extra || {}));
}

// A tempo-sync group's choices: its lead choices ("off", "free"), then the beat counts of the grid
// the panels build the group's buttons from, less those the group leaves out.
function _presetSyncChoices(lead, omit = []) {
  return lead.split(' ').concat(VLM_SYNC_GRID.map(([beats]) => beats).filter((beats) => !omit.includes(beats)));
}

var PRESET_KEYS = [].concat(
  _presetRows('Timing', 'bpm', 'tempo'),
  _presetRows('Timing', 'tailLength', 'plain'),
  _presetRows('Timing', 'silenceTail', 'or', { d: '0' }),
  _presetRows('Reverb', 'decay density reverbMix', 'plain'),
  _presetRows('Reverb', 'reverseBuild', 'or', { d: '100' }),
  _presetRows('Reverb', 'buildShape', 'or', { d: '50' }),
  _presetRows('Reverb', 'preDelay', 'or', { d: '0' }),
  _presetRows('Reverb', 'diffusion', 'or', { d: '50' }),
  _presetRows('Reverb', 'reverbMod', 'or', { d: '0' }),
  _presetRows('Reverb', 'highDamp', 'or', { d: '30' }),
  _presetRows('Reverb', 'lowDamp', 'or', { d: '10' }),
  _presetRows('Delay', 'delayTime', 'delay'),
  _presetRows('Delay', 'delayTimeBeats', 'beats'),
  _presetRows('Delay', 'feedback delayMix', 'plain'),
  _presetRows('Delay', 'pingPong', 'or', { d: '0' }),
  _presetRows('Delay', 'pingPongLRC reversedTaps', 'present'),
  _presetRows('Delay', 'delayHpf', 'absent', { d: '20' }),
  _presetRows('Delay', 'delayHpfRes delayLpfRes', 'absent', { d: '0' }),
  _presetRows('Delay', 'delayLpf', 'absent', { d: '1000' }),
  _presetRows('Delay', 'delayFilterPoles', 'absent',
    { d: 2, num: true, v: '_delayFilterPoles', setter: 'setDelayFilterPoles', choices: [1, 2, 4] }),
  _presetRows('Granular', 'grainSize grainDensity grainRandom granularMix', 'plain'),
  _presetRows('Granular', 'grainReverse grainPitchScatter grainPanSpread grainSpray', 'present'),
  _presetRows('Pitch', 'pitchShift timeStretch pitchMix', 'plain'),
  _presetRows('Pitch', 'pitchGrainSize pitchOverlap pitchWindow', 'present'),
  _presetRows('Pitch', 'pitchTiming', 'classic'),
  _presetRows('Pitch', 'pitchStepMode', 'present', { toggle: 'pitchStepModeToggle' }),
  _presetRows('Pitch', 'pitchEnvRange', 'present',
    { num: true, v: 'pitchEnvRange', setter: 'setPitchEnvRange', choices: [6, 12, 24] }),
  _presetRows('Pitch', 'pitchViewCenterSt', 'absent', { d: 0, num: true, v: '_pitchViewCenterSt' }),
  _presetRows('Pitch', 'pitchEnvelope timeStretchEnvelope', 'list'),
  _presetRows('Comb', 'combFreq', 'or', { d: '200' }),
  _presetRows('Comb', 'combResonance combFeedback', 'or', { d: '50' }),
  _presetRows('Comb', 'combMix', 'or', { d: '30' }),
  _presetRows('Comb', 'combEnvelope', 'list'),
  _presetRows('Shimmer', 'shimmerPitch shimmerDecay shimmerDensity shimmerFeedback shimmerMix', 'present'),
  _presetRows('Shimmer', 'shimmerTilt', 'tilt'),
  _presetRows('Distortion', 'distortion', 'plain'),
  _presetRows('Distortion', 'distortionType distortionTone distortionDownsample distortionGain distortionMix',
    'present'),
  _presetRows('Distortion', 'distortionWetLevel', 'absent', { d: '100' }),
  _presetRows('HyperComb', 'ultraFlangeDelay ultraShiftDelay ultraShiftHz ultraDispersion ultraDispFreq ' +
    'ultraResonance ultraFeedback ultraMix hyperLfoShape hyperLfoSync hyperLfoRate hyperLfoAmtA hyperLfoAmtB',
  'present'),
  _presetRows('HyperComb', 'hyperLfoPhase hyperPathASpread hyperPathBSpread hyperCrossFb', 'absent', { d: '0' }),
  _presetRows('Chorus', 'chorusRate chorusDepth chorusVoices chorusWidth chorusPreDelay chorusMix chorusFeedback ' +
    'chorusTone', 'present'),
  _presetRows('Chorus', 'chorusRateSync', 'or',
    { d: 'free', setter: 'setChorusRateSync', choices: _presetSyncChoices('free') }),
  _presetRows('Chorus', 'chorusShape', 'or',
    { d: 'sine', setter: 'setChorusShape', choices: ['sine', 'triangle', 'random'] }),
  _presetRows('Chorus', 'chorusPhaseMode', 'or',
    { d: 'normal', setter: 'setChorusPhase', choices: ['normal', 'inverted', 'quadrature'] }),
  _presetRows('Ring modulator', 'ringFreq ringLfoRate ringLfoDepth ringMix ringStereo', 'present'),
  _presetRows('Ring modulator', 'ringShape', 'or',
    { d: 'sine', setter: 'setRingShape', choices: ['sine', 'square', 'saw', 'tri'] }),
  _presetRows('Ring modulator', 'ringLfoSync', 'or',
    { d: 'off', setter: 'setRingLfoSync', choices: _presetSyncChoices('off free') }),
  _presetRows('Vowel filter', 'vowelPos vowelFormantShift vowelCentreFreq vowelResonance vowelFeedback ' +
    'vowelStereoSpread vowelMix', 'present'),
  _presetRows('Vowel filter', 'vowelFilterMode', 'or',
    { d: 'peaking', v: '_vowelFilterMode', setter: 'setVowelFilterMode', choices: ['peaking', 'bandpass'] }),
  _presetRows('Filters', 'hpf lpf', 'positive'),
  _presetRows('Filters', 'filterSweep', 'plain'),
  _presetRows('Filters', 'filterStereoSpread hpfResonance lpfResonance sweepOscRate', 'present'),
  _presetRows('Filters', 'sweepDirection', 'or', { d: 'in', setter: 'setSweepDirection', choices: ['in', 'out'] }),
  _presetRows('Filters', 'sweepTarget', 'or',
    { d: 'both', setter: 'setSweepTarget', choices: ['both', 'hpf', 'lpf'] }),
  _presetRows('Filters', 'sweepShape', 'or',
    { d: 'quad', setter: 'setSweepShape', choices: ['log', 'lin', 'quad', 'cubic', 'scurve'] }),
  _presetRows('Filters', 'sweepOscSync', 'or',
    { d: 'off', setter: 'setSweepOscSync', choices: _presetSyncChoices('off free', ['0.75']) }),
  _presetRows('Spatial', 'stereoWidth spatialMove modDepth modRate', 'plain'),
  _presetRows('Spatial', 'spatialMoveRate spatialMovePhase', 'present'),
  _presetRows('Spatial', 'spatialMoveSync', 'or',
    { d: 'free', setter: 'setSpatialSync', choices: _presetSyncChoices('free') }),
  _presetRows('Spatial', 'modRateSync', 'or',
    { d: 'free', setter: 'setModRateSync', choices: _presetSyncChoices('free') }),
  _presetRows('Spatial', 'spatialMoveWave', 'or', { d: 'sine', setter: 'setSpatialWave',
    choices: ['sine', 'triangle', 'sawUp', 'sawDown', 'square', 'randHold'] }),
  _presetRows('Master', 'masterVolume originalMix', 'plain'),
  _presetRows('Chain', 'layerStates', 'layers'),
  _presetRows('Chain', 'processOrder', 'order'),
  _presetRows('Automation', 'automEnvelopes', 'autom', { v: 'automEnvelopes' }),
  _presetRows('Automation', 'automEnabled', 'autom', { v: 'automEnabled' }),
  _presetRows('Automation', 'automAttrNodes', 'autom', { v: 'automAttrNodes' }),
  _presetRows('Automation', 'automCurveSubModes', 'autom', { v: '_automCurveSubModes' }),
  _presetRows('Reverb engine', 'reverbAlgo', 'or',
    { d: 'schroeder', getter: () => _reverbActiveAlgo(), setter: 'setReverbAlgo', choices: ['schroeder', 'fdn', 'plate', 'ir'] }),
  _presetRows('Reverb engine', 'irLength irAttack irDecay irHiShelf irLoShelf', 'present'),
  _presetRows('Bode shifter', 'bodeFreq bodeDelay bodeFeedback bodeSmear bodeCross bodeHpf bodeLpf bodeLfoRate ' +
    'bodeLfoDepth bodeMix', 'present'),
  _presetRows('Bode shifter', 'bodeSideband', 'or',
    { d: 'up', setter: 'setBodeSideband', choices: ['up', 'down', 'both'] }),
  _presetRows('Bode shifter', 'bodeDelaySync', 'or',
    { d: 'off', setter: 'setBodeDelaySync', choices: ['off', '0.25', '0.5', '1', '1.5', '2', '3', '4'] }),
  _presetRows('Bode shifter', 'bodeLfoSync', 'or',
    { d: 'off', setter: 'setBodeLfoSync', choices: ['off', 'free', '1', '2', '4', '8', '16', '32'] }),
  _presetRows('Bode shifter', 'bodeFreqEnvRange', 'present',
    { v: '_bodeFreqEnvRange', setter: 'setBodeFreqEnvRange', choices: ['low', 'med', 'high'] }),
  _presetRows('Spectral freeze', 'sfBand1Freeze', 'absent', { d: '0' }),
  _presetRows('Spectral freeze', 'sfBand2Freeze sfBand3Freeze', 'absent', { d: '80' }),
  _presetRows('Spectral freeze', 'sfBand4Freeze', 'absent', { d: '40' }),
  _presetRows('Spectral freeze', 'sfLfoRate', 'absent', { d: '0.2' }),
  _presetRows('Spectral freeze', 'sfLfoDepth', 'absent', { d: '0' }),
  _presetRows('Spectral freeze', 'sfPhaseDrift', 'absent', { d: '50' }),
  _presetRows('Spectral freeze', 'sfBleedRate sfTransThresh sfFeedback', 'absent', { d: '0' }),
  _presetRows('Spectral freeze', 'sfFeedbackShift', 'absent', { d: '2' }),
  _presetRows('Spectral freeze', 'sfMix', 'absent', { d: '100' }),
  _presetRows('Spectral freeze', 'sfLfoShape', 'or',
    { d: 'sine', setter: 'setSFLfoShape', choices: ['sine', 'triangle', 'square', 'saw'] }),
  _presetRows('Remapper', 'posMapEnabled posMapMode origBypassRemapper posMapAfterBuild posMapNodes ' +
    'pmCurveSubMode pmAttrNodes posMapZoom posMapScrollX', 'remap'),
  _presetRows('Slicer', 'slicerDivision slicerMap slicerMultipliers slicerMultMode slicerReverse slicerHpfBypass ' +
    'slicerLpfBypass slicerRateBypass slicerWidthBypass slicerHpfStart slicerHpfEnd slicerHpfCurve slicerHpfQ ' +
    'slicerLpfStart slicerLpfEnd slicerLpfCurve slicerLpfQ slicerRateStart slicerRateEnd slicerRateCurve ' +
    'slicerWidthStart slicerWidthEnd slicerWidthCurve', 'remap'),
  _presetRows('Master stages', 'masterEQ', 'masterEQ'),
  _presetRows('Master stages', 'masterDyn', 'masterDyn'),
  _presetRows('Macros', 'macros', 'macros'),
  _presetRows('Carried', '_fx', 'fx'),
);

// Point-list rows keep their list in the page variable of the key's own name.
for (const row of PRESET_KEYS) if (row.read === 'list') row.v = row.key;

// The stored value a rule asks for, from the record; _PRESET_KEEP leaves the current value and
// _PRESET_MIDDLE asks for the middle of the control's range.
var _PRESET_RULES = {
  plain: (row, has, v) => (has ? v : _PRESET_MIDDLE),
  or: (row, has, v) => (!has || v === '' || v === null || v === 0 ? row.d : v),
  absent: (row, has, v) => (has ? v : row.d),
  present: (row, has, v) => (has ? v : _PRESET_KEEP),
  classic: (row, has, v) => (v === 'precise' ? 'precise' : 'classic'),
  tilt: (row, has, v, rec) => {
    if (has) return v;
    return _vlmHasOwn(rec, 'shimmerFeedback') ? rec.shimmerFeedback : _PRESET_KEEP;
  },
  positive: (row, has, v) => (has && _vlmStoredNumber(v) > 0 ? v : _PRESET_KEEP),
  list: (row, has, v) => {
    const list = has ? _presetPointList(v) : null;
    return list ? list : _PRESET_KEEP;
  },
};

// Apply steps of the table's own rows, by group.
var _PRESET_STEP_GROUPS = {
  effects: ['Timing', 'Reverb', 'Delay', 'Granular', 'Pitch', 'Comb', 'Shimmer', 'Distortion', 'HyperComb', 'Chorus',
    'Ring modulator', 'Vowel filter'],
  filtersSpatialMaster: ['Filters', 'Spatial', 'Master'],
  engines: ['Reverb engine', 'Bode shifter', 'Spectral freeze'],
};

// ---- Checked values ---------------------------------------------------------------------------

// An envelope point list as the page keeps it: points with a finite x and y (both clamped into
// 0..1) in x order, with their optional shape fields when usable; null when fewer than two remain.
function _presetPointList(list) {
  const out = _vlmPointList(list, ['curve', 'slOut', 'slIn', 'bias']);
  if (!out || out.length < 2) return null;
  return out.sort((a, b) => a.x - b.x); // stable: points on one x keep their order
}

// Attractor nodes with a finite x and y; an unusable sigma or strength takes the evaluator's own.
function _presetAttrNodes(list) {
  if (!Array.isArray(list)) return null;
  const out = [];
  for (const n of list) {
    if (!_vlmIsRecord(n) || !_vlmFinite(n.x) || !_vlmFinite(n.y)) continue;
    out.push({ x: _vlmClamp(n.x, 0, 1), y: _vlmClamp(n.y, 0, 1),
      sigma: _vlmFinite(n.sigma) && n.sigma > 0 ? n.sigma : PM_DEFAULT_SIGMA,
      strength: _vlmFinite(n.strength) ? n.strength : 1.0 });
  }
  return out;
}

// The value a key the page cannot hold yet carries, checked as far as the table knows the key's
// kind; undefined when the value is not one the key could hold.
function _presetCarriedValue(row, v) {
  if (row.read === 'list') return Array.isArray(v) ? v : undefined;
  if (row.toggle) return typeof v === 'boolean' ? v : undefined;
  if (row.setter) return _presetChoice(row, v);
  if (row.num) return Number.isFinite(_vlmStoredNumber(v)) ? _vlmStoredNumber(v) : undefined;
  return typeof v === 'string' || typeof v === 'boolean' || _vlmFinite(v) ? v : undefined;
}

// A value the key could not hold leaves the carried one, as a control keeps its value.
function _presetCarry(row, v) {
  const value = _presetCarriedValue(row, v);
  if (value !== undefined) _presetCarried[row.key] = _vlmJsonCopy(value);
}

// A control the record may write: an input or select of the editor, never a file input, the
// export name, a preference, or a hidden input other than a button group's.
function _presetUsableControl(el, row) {
  if (!el || (el.tagName !== 'INPUT' && el.tagName !== 'SELECT')) return false;
  if (el.type === 'file' || el.id === 'exportFilenameInput' || el.closest('#prefsOverlay')) return false;
  return el.type !== 'hidden' || !!row.setter;
}

// The value as one of the row's choices (a number for a number row), or undefined when it is none.
function _presetChoice(row, v) {
  const choices = row.choices || [];
  if (row.num) {
    const n = _vlmStoredNumber(v);
    return choices.includes(n) ? n : undefined;
  }
  if (typeof v !== 'string' && !_vlmFinite(v)) return undefined;
  const text = String(v);
  return choices.includes(text) ? text : undefined;
}

// The choices a key of the table takes (a button group's values as its hidden input holds them),
// or null for a key without a fixed list. Settings snapshots check the same groups against it.
function presetKeyChoices(key) {
  const row = _presetRow(key);
  return row && row.choices ? row.choices.slice() : null;
}

// ---- Where a row's value lives ----------------------------------------------------------------
// get() gives the stored form or _PRESET_MISSING; set(v) gives true (written), false (refused,
// nothing changed) or _PRESET_MISSING.

function _presetControl(row) {
  const el = document.getElementById(row.key);
  return _presetUsableControl(el, row) ? el : null;
}

function _presetHolder(row) {
  if (row.read === 'positive') return _presetCutoffHolder(row);
  if (row.toggle) return _presetToggleHolder(row);
  if (row.v !== undefined || row.getter) return _presetVariableHolder(row);
  return _presetControlHolder(row);
}

function _presetControlHolder(row) {
  const el = _presetControl(row);
  return {
    get: () => (el ? _vlmControlStoredValue(el) : _PRESET_MISSING),
    set: (v) => {
      if (!el) return _PRESET_MISSING;
      if (!row.setter) return _vlmSetControlValue(el, v);
      const value = _presetChoice(row, v);
      if (value === undefined) return false;
      _PRESET_SETTERS[row.setter](value);
      return true;
    },
  };
}

function _presetToggleHolder(row) {
  const el = document.getElementById(row.toggle);
  return {
    get: () => (el ? el.classList.contains('active') : _PRESET_MISSING),
    set: (v) => {
      if (!el) return _PRESET_MISSING;
      if (typeof v !== 'boolean') return false;
      el.classList.toggle('active', v);
      return true;
    },
  };
}

// Page variables and getters; a row with a setter writes through it.
function _presetVariableHolder(row) {
  const read = () => {
    if (row.getter) return row.getter();
    return typeof window[row.v] === 'undefined' ? _PRESET_MISSING : window[row.v];
  };
  return {
    get: () => {
      const v = read();
      return v === _PRESET_MISSING ? v : _vlmJsonCopy(v);
    },
    set: (v) => {
      if (row.setter) {
        const value = _presetChoice(row, v);
        if (value === undefined) return false;
        _PRESET_SETTERS[row.setter](value);
        return true;
      }
      if (read() === _PRESET_MISSING) return _PRESET_MISSING;
      if (row.read === 'list') {
        window[row.v] = v;
        return true;
      }
      const n = _vlmStoredNumber(v);
      if (!Number.isFinite(n)) return false;
      window[row.v] = n;
      return true;
    },
  };
}

// Filter cutoffs travel in Hz as strings; the filter keeps the exact value beside its slider.
function _presetCutoffHolder(row) {
  const el = _presetControl(row);
  return {
    get: () => (el ? String(_filtHz(row.key)) : _PRESET_MISSING),
    set: (v) => {
      if (!el) return _PRESET_MISSING;
      _setFiltHz(row.key, _vlmStoredNumber(v));
      return true;
    },
  };
}

// The middle of a range control: its minimum plus half its span, snapped to its step.
function _presetRangeMiddle(el) {
  if (el.type !== 'range' && el.type !== 'number') return undefined;
  const bound = (text, fallback) => {
    const v = parseFloat(text);
    return Number.isFinite(v) ? v : fallback;
  };
  const lo = bound(el.min, el.type === 'range' ? 0 : NaN);
  const hi = bound(el.max, el.type === 'range' ? 100 : NaN);
  if (!Number.isFinite(lo) || !Number.isFinite(hi) || hi < lo) return undefined;
  const step = bound(el.step, 1);
  let v = lo + (hi - lo) / 2;
  if (step > 0) v = lo + Math.round((v - lo) / step) * step;
  return String(Number(_vlmClamp(v, lo, hi).toFixed(10)));
}

// ---- Collecting -------------------------------------------------------------------------------

function _presetCollectValue(row) {
  const v = _presetHolder(row).get();
  if (v !== _PRESET_MISSING) return v;
  return _vlmHasOwn(_presetCarried, row.key) ? _vlmJsonCopy(_presetCarried[row.key]) : undefined;
}

function _presetCollectAutom(row) {
  const map = window[row.v];
  const out = {};
  if (!_vlmIsRecord(map)) return out;
  for (const key of Object.keys(map)) out[key] = _vlmJsonCopy(map[key]);
  return out;
}

// Collectors of the rules that are not a control's value; ctx holds what several rows share.
var _PRESET_COLLECT = {
  tempo: (row) => _presetCollectValue(row),
  delay: (row) => _presetCollectValue(row),
  beats: (row, ctx) => {
    const seconds = _vlmStoredNumber(ctx.rec.delayTime);
    const beats = seconds / (60 / vlmCurrentBpm());
    return Number.isFinite(beats) ? beats : undefined;
  },
  layers: () => Object.fromEntries(VLM_LAYER_KEYS.map((k) => [k, !!layerStates[k]])),
  order: () => processOrder.slice(),
  autom: (row) => _presetCollectAutom(row),
  remap: (row, ctx) => {
    if (!ctx.remap) ctx.remap = _posmapCollectPresetKeys();
    return _vlmJsonCopy(_vlmOwn(ctx.remap, row.key));
  },
  masterEQ: () => _meqStoredForm(),
  masterDyn: () => _mdynStoredForm(),
  macros: () => _macroGetSerializable(),
  fx: () => _vlmJsonCopy(_vlmFx),
};

// A new presetRecord from the page: every key of the table, lists and maps as copies.
function _collectPresetSettings() {
  const rec = {};
  const ctx = { rec, remap: null };
  for (const row of PRESET_KEYS) {
    const collect = _PRESET_COLLECT[row.read] || _presetCollectValue;
    const v = collect(row, ctx);
    if (v !== undefined) rec[row.key] = v;
  }
  return rec;
}

// ---- Applying ---------------------------------------------------------------------------------

// One table row through its rule; a key the page cannot hold keeps the value it was given. A value
// outside the row's choices is dropped: the rule reads the key as absent.
function _presetApplyRow(row, rec) {
  const has = _vlmHasOwn(rec, row.key) && (!row.choices || _presetChoice(row, rec[row.key]) !== undefined);
  const want = _PRESET_RULES[row.read](row, has, has ? rec[row.key] : undefined, rec);
  if (want === _PRESET_KEEP) return;
  const holder = _presetHolder(row);
  if (want === _PRESET_MIDDLE) {
    const el = _presetControl(row);
    const middle = el ? _presetRangeMiddle(el) : undefined;
    if (!el) delete _presetCarried[row.key];
    else if (middle !== undefined) _vlmSetControlValue(el, middle);
    return;
  }
  if (holder.set(want) === _PRESET_MISSING) _presetCarry(row, want);
}

function _presetApplyGroups(groups, rec) {
  for (const row of PRESET_KEYS) {
    if (groups.includes(row.group) && _PRESET_RULES[row.read] && row.read !== 'list') _presetApplyRow(row, rec);
  }
}

function _presetRow(key) {
  return PRESET_KEYS.find((r) => r.key === key);
}

// The tempo the page runs at: the `bpm` control's number, 120 when it is not one.
function _presetCurrentBpm() {
  const el = document.getElementById('bpm');
  const v = el ? parseFloat(el.value) : NaN;
  return Number.isFinite(v) ? v : 120;
}

// The delay keeps its length in beats across tempos.
function _presetApplyDelay(rec, c) {
  const row = _presetRow('delayTime');
  let beats = NaN;
  if (_vlmHasOwn(rec, 'delayTimeBeats')) {
    beats = _vlmFinite(rec.delayTimeBeats) ? rec.delayTimeBeats : NaN;
  } else if (_vlmHasOwn(rec, 'bpm')) {
    const stored = _vlmStoredNumber(rec.bpm);
    const s = Number.isFinite(stored) && stored > 0 ? stored : 120;
    beats = _vlmStoredNumber(_vlmOwn(rec, 'delayTime')) / (60 / s);
  }
  let want;
  if (Number.isFinite(beats)) want = String(_vlmClamp(beats * 60 / c, _PRESET_DELAY_MIN, _PRESET_DELAY_MAX));
  else if (_vlmHasOwn(rec, 'delayTime')) want = rec.delayTime;
  else return;
  if (_presetHolder(row).set(want) === _PRESET_MISSING) _presetCarry(row, want);
}

// The legacy comb, pitch and time-stretch point lists.
function _presetApplyLists(rec) {
  for (const row of PRESET_KEYS) if (row.read === 'list') _presetApplyRow(row, rec);
}

// Stored power states overwrite the modules they name; the panels open and follow.
function _presetApplyLayers(rec) {
  const stored = _vlmOwn(rec, 'layerStates');
  if (_vlmIsRecord(stored)) {
    for (const key of VLM_LAYER_KEYS) {
      if (_vlmHasOwn(stored, key) && typeof stored[key] === 'boolean') layerStates[key] = stored[key];
    }
  }
  syncLayerStatesToDOM();
}

// A stored chain order, or null when it is not a list of distinct module keys.
function _presetCheckedOrder(list) {
  if (!Array.isArray(list)) return null;
  const seen = new Set();
  for (const key of list) {
    if (typeof key !== 'string' || !VLM_LAYER_KEYS.includes(key) || seen.has(key)) return null;
    seen.add(key);
  }
  return list.slice();
}

// Modules added after a record was made join its order: vowel filter and Bode shifter just before
// the filters, the filters and spectral freeze at the end, any other missing module after them.
function _presetCompleteOrder(order) {
  for (const key of ['vowelfilter', 'bodeshift']) {
    if (order.includes(key)) continue;
    const at = order.indexOf('filters');
    if (at < 0) order.push(key);
    else order.splice(at, 0, key);
  }
  for (const key of ['filters', 'spectralfreeze']) if (!order.includes(key)) order.push(key);
  for (const key of VLM_LAYER_KEYS) if (!order.includes(key)) order.push(key);
  return order;
}

// The chain order, completed and replaced in place (the render holds the same array); a stored
// order that cannot become one of each module leaves the chain as it is.
function _presetApplyOrder(rec) {
  if (!_vlmHasOwn(rec, 'processOrder')) return;
  const checked = _presetCheckedOrder(rec.processOrder);
  const order = checked && vlmChainPermutation(_presetCompleteOrder(checked));
  if (!order) return;
  processOrder.splice(0, processOrder.length, ...order);
  applyProcessOrderToDOM();
}

// Every lane flat and off, then the stored lanes of the parameters the registry knows.
function _presetApplyAutomation(rec) {
  for (const key of Object.keys(automEnvelopes)) {
    const p = _vlmOwn(AUTOM_PARAMS, key);
    const dy = p && _vlmFinite(p.defaultY) ? p.defaultY : 0;
    automEnvelopes[key] = [{ x: 0, y: dy, curve: 0 }, { x: 1, y: dy }];
  }
  for (const key of Object.keys(automEnabled)) automEnabled[key] = false;
  const known = (key) => _vlmHasOwn(AUTOM_PARAMS, key);
  const each = (name, take) => {
    const map = _vlmOwn(rec, name);
    if (!_vlmIsRecord(map)) return;
    for (const key of Object.keys(map)) if (known(key)) take(key, map[key]);
  };
  each('automEnvelopes', (key, v) => {
    const list = _presetPointList(v);
    if (list) automEnvelopes[key] = list;
  });
  each('automEnabled', (key, v) => {
    if (typeof v === 'boolean') automEnabled[key] = v;
  });
  each('automAttrNodes', (key, v) => {
    const nodes = _presetAttrNodes(v);
    if (nodes) automAttrNodes[key] = nodes;
  });
  each('automCurveSubModes', (key, v) => {
    if (_PRESET_AUTOM_SUBMODES.includes(v)) _automCurveSubModes[key] = v;
  });
  for (const key of Object.keys(AUTOM_PARAMS)) {
    const btn = document.getElementById('automBtn_' + key);
    if (btn) btn.classList.toggle('param-on', !!automEnabled[key]);
  }
  const enable = document.getElementById('automEnableBtn');
  if (enable && typeof activeAutomParam === 'string') enable.classList.toggle('active', !!automEnabled[activeAutomParam]);
  updateAutomParamPanel();
  updateAutomVisibleParams();
  drawAutomCanvas();
}

// The remapper and slicer keys of the table, and nothing else of the record.
function _presetApplyRemapper(rec) {
  const keys = {};
  for (const row of PRESET_KEYS) {
    if (row.read === 'remap' && _vlmHasOwn(rec, row.key)) keys[row.key] = _vlmJsonCopy(rec[row.key]);
  }
  _posmapApplyPresetKeys(keys);
}

// The looped source and its displays (the record holds no loop settings).
function _presetRefreshSourceLoop() {
  buildLoopedBuffer();
  _updateLoopUI();
  if (_vlmSourceLoaded()) drawOriginalWaveform();
}

// The automatic render, armed as an edit would arm it.
function _presetArmAutoProcess() {
  const on = typeof _autoProcessEnabled !== 'undefined' && !!_autoProcessEnabled;
  if (on && _vlmSourceLoaded()) _vlmArmAutoProcess();
}

// A preset made at another tempo offers to scale the tail lengths by the tempo ratio.
async function _presetTempoCheck(rec, c) {
  const s = _vlmStoredNumber(_vlmOwn(rec, 'bpm'));
  if (!Number.isFinite(s) || s <= 0 || Math.abs(s - c) <= _PRESET_BPM_TOLERANCE) return;
  const automatic = !!window._vorlithPresetLoad || _VLMPrefs.get('autoRescaleBpm') === true;
  if (!automatic) {
    const yes = await adConfirm('Preset was saved at ' + s.toFixed(2) + ' BPM. Current BPM is ' + c.toFixed(2) +
      '.\n\nRescale tail lengths to match? (Delay time is already scaled automatically.)', {
      icon: '♩', title: 'BPM Mismatch', confirmLabel: 'Rescale to ' + c.toFixed(2) + ' BPM',
      cancelLabel: 'Keep as Saved',
    });
    if (yes !== true) return;
  }
  const r = s / c;
  const scale = (id, max) => {
    const el = document.getElementById(id);
    if (el) _vlmSetControlValue(el, _vlmClamp(vlmControlValue(id, 0) * r, 0, max));
  };
  scale('tailLength', _PRESET_TAIL_MAX);
  scale('silenceTail', _PRESET_SILENCE_MAX);
  updateAllValueDisplays();
}

// Runs one apply step; a failing step is logged and the load goes on with the next.
function _presetStep(label, fn) {
  try {
    fn();
  } catch (err) {
    console.error('preset load (' + label + '):', err);
  }
}

// The library preset of that name, from the core library and packs once they are loaded.
function _presetLibraryEntry(name) {
  const library = Array.isArray(window._builtinPresets) ? window._builtinPresets : [];
  return library.find((p) => _vlmIsRecord(p) && _vlmOwn(p, '_name') === name) || null;
}

// A copy of the preset of that name: the user's own first, then the library's without its
// descriptive keys; null when neither exists. A preset nested deeper than a record may be is
// _PRESET_TOO_DEEP, checked before anything walks it (the copy would run out of stack).
function _presetFind(name) {
  const own = _vlmOwn(_VLMCache.presets, name);
  const mine = _vlmIsRecord(own);
  const stored = mine ? own : _presetLibraryEntry(name);
  if (!stored) return null;
  if (!vlmJsonDepthWithin(stored, _PRESET_MAX_DEPTH)) return _PRESET_TOO_DEEP;
  const rec = _vlmJsonCopy(stored);
  if (!mine) for (const key of _PRESET_LIBRARY_DROP) delete rec[key];
  return rec;
}

// Applies the preset of that name (nothing happens when there is none); settles once the tempo
// question, when asked, has been answered. options.quiet as in _presetApplyRecord, for a caller
// that renders by itself.
async function loadCustomPreset(name, options = {}) {
  if (typeof name !== 'string') return;
  const rec = _presetFind(name);
  if (!rec) return;
  if (rec === _PRESET_TOO_DEEP) {
    // Not awaited, like the save form's notices: the page stays as it was.
    adAlert('Unrecognised preset format.', { title: 'Load Failed', icon: '⚠' });
    return;
  }
  await _presetApplyRecord(rec, name, { quiet: !!(options && options.quiet) });
}

// Drops the renders an apply leaves waiting: the automatic render and the remapper's re-apply
// (or first render). Whoever applies quietly renders by itself.
function _presetCancelPendingRenders() {
  _cancelAutoProcess();
  _cancelPosmapUpdate();
}

// Applies a record (the caller's own: it is read, never kept) under a name. options.quiet: no
// render follows on its own, neither the automatic one nor the remapper's re-apply, so a caller
// that renders by itself (the batch chain) hears only its own renders.
async function _presetApplyRecord(rec, name, options = {}) {
  const quiet = !!options.quiet;
  const c = _presetCurrentBpm();
  window._vlmFx = _vlmJsonCopy(_vlmOwn(rec, '_fx'));
  _presetStep('source loop', _presetRefreshSourceLoop);
  _presetStep('effects', () => {
    _presetApplyGroups(_PRESET_STEP_GROUPS.effects, rec);
    drawVowelFormantCurve();
  });
  _presetStep('delay time', () => _presetApplyDelay(rec, c));
  _presetStep('point lists', () => _presetApplyLists(rec));
  _presetStep('filters, spatial, master', () => {
    _presetApplyGroups(_PRESET_STEP_GROUPS.filtersSpatialMaster, rec);
    _presetApplyRow(_presetRow('distortion'), rec);
  });
  _presetStep('layer states', () => _presetApplyLayers(rec));
  _presetStep('process order', () => _presetApplyOrder(rec));
  _presetStep('automation', () => _presetApplyAutomation(rec));
  _presetStep('engine, Bode, spectral freeze', () => {
    _presetApplyGroups(_PRESET_STEP_GROUPS.engines, rec);
    updateSFDisplay();
  });
  _presetStep('remapper', () => _presetApplyRemapper(rec));
  _presetStep('master EQ', () => {
    meqReset();
    if (_vlmHasOwn(rec, 'masterEQ')) meqApplyFromData(rec.masterEQ);
  });
  _presetStep('master dynamics', () => _mdynApplyStored(_vlmOwn(rec, 'masterDyn'), true));
  _presetStep('macros', () => _macroLoadFromPreset(_vlmOwn(rec, 'macros')));
  _presetStep('displays', () => {
    updateAllValueDisplays();
    drawDistortionCurve();
    drawVowelFormantCurve();
  });
  // Quiet: every step above may have left a render waiting (the remapper's re-apply, a setter's
  // automatic render); none of them may run.
  _presetStep('auto process', quiet ? _presetCancelPendingRenders : _presetArmAutoProcess);
  _projMarkDirty(); // a new sound in the editor is an unsaved change of the project
  if (name !== _PRESET_BATCH_SNAP) _presetStep('last loaded', () => _presetRememberLoaded(name));
  _presetStep('output gain', () => {
    if (_playOutputGainDb() >= _playGainWarnDb()) _highGainPresetWarning = true;
  });
  await _presetTempoCheck(rec, c);
}
