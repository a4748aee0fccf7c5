// The settings snapshot: every setting of the editor as one record (a project's settings, a global
// undo step, and, reduced to what differs, the update a pop-out window exchanges), collected as
// deep copies and applied whole or as a delta. Values read from a record are checked before they
// reach a control or a page variable; a refused value leaves the setting as it was.
//
// Subsystems that are not on the page yet lose nothing: a key whose page variable, control or
// setter does not exist keeps the value last applied (else its documented default) and writes it
// into the next snapshot, so a project opened and saved again still holds it.

var _guBlocked = false;  // global undo capture is blocked while a restore applies settings
var _projCarried = { state: Object.create(null), inputs: Object.create(null) }; // values kept for missing variables and controls

// The sixteen hidden inputs of the button groups: element id -> the setter that restores the group.
// Their choices are the preset table's (presetKeyChoices): a stored value outside them is dropped.
var _PROJ_HIDDEN_SETTERS = Object.freeze({
  sweepDirection: 'setSweepDirection', sweepTarget: 'setSweepTarget', sweepShape: 'setSweepShape',
  sweepOscSync: 'setSweepOscSync', spatialMoveSync: 'setSpatialSync', spatialMoveWave: 'setSpatialWave',
  modRateSync: 'setModRateSync', chorusRateSync: 'setChorusRateSync', chorusShape: 'setChorusShape',
  chorusPhaseMode: 'setChorusPhase', ringShape: 'setRingShape', ringLfoSync: 'setRingLfoSync',
  bodeSideband: 'setBodeSideband', bodeDelaySync: 'setBodeDelaySync', bodeLfoSync: 'setBodeLfoSync',
  sfLfoShape: 'setSFLfoShape',
});

// The same setters as calls, each naming its function literally.
var _PROJ_HIDDEN_SETTER_CALLS = Object.freeze({
  sweepDirection: (v) => setSweepDirection(v),
  sweepTarget: (v) => setSweepTarget(v),
  sweepShape: (v) => setSweepShape(v),
  sweepOscSync: (v) => setSweepOscSync(v),
  spatialMoveSync: (v) => setSpatialSync(v),
  spatialMoveWave: (v) => setSpatialWave(v),
  modRateSync: (v) => setModRateSync(v),
  chorusRateSync: (v) => setChorusRateSync(v),
  chorusShape: (v) => setChorusShape(v),
  chorusPhaseMode: (v) => setChorusPhase(v),
  ringShape: (v) => setRingShape(v),
  ringLfoSync: (v) => setRingLfoSync(v),
  bodeSideband: (v) => setBodeSideband(v),
  bodeDelaySync: (v) => setBodeDelaySync(v),
  bodeLfoSync: (v) => setBodeLfoSync(v),
  sfLfoShape: (v) => setSFLfoShape(v),
});

var _PROJ_SKIPPED_TYPES = ['file', 'button', 'submit', 'reset', 'image', 'hidden']; // input types a snapshot never holds
// The export name becomes part of a path later: never from a record. The Master Controls' Microfade
// box only shows _origMicrofade, which the snapshot holds under its own key.
var _PROJ_EXCLUDED_IDS = ['exportFilenameInput', 'mstrMicrofadeChk'];
// Controls that are views of state stored elsewhere (the automation editor mirrors the effect controls
// and the lanes' switches; the Vorlith view mirrors the editor's controls, and the macro panel's
// name fields show the knobs' labels, stored with the knobs), or belong to the preferences or to the
// help video player.
var _PROJ_VIEW_SELECTOR = '#prefsOverlay, #automPanel, #automEditorCol, #automNodeInput, #automAttrNodeEditor, '
  + '#vorlithOverlay, #vorlithMacroAssign, #helpVideoOverlay';
var _PROJ_CUTOFF_IDS = ['hpf', 'lpf'];             // stored as their cutoff in Hz, not as slider units
var _PROJ_LOOP_STEPS = [1, 2, 3, 4, 6, 8, 12, 16]; // the loop counts the steppers offer
var _PROJ_FLAT_GAIN_ENV = [{ x: 0, y: 24 / 84, curve: 0 }, { x: 1, y: 24 / 84 }]; // 0 dB line

// ---- Checks -------------------------------------------------------------------------------------
// Each takes a stored value and gives the value to apply, or undefined when it is refused.

function _projBool(v) { return typeof v === 'boolean' ? v : undefined; }
function _projNumIn(lo, hi) { return (v) => (_vlmFinite(v) ? Math.min(hi, Math.max(lo, v)) : undefined); }
function _projOneOf(list) { return (v) => (list.includes(v) ? v : undefined); }
function _projNonNegative(v) { return _vlmFinite(v) && v >= 0 ? v : undefined; }
function _projFiniteValue(v) { return _vlmFinite(v) ? v : undefined; }
function _projPositive(v) { return _vlmFinite(v) && v > 0 ? v : undefined; }
function _projSemitoneClass(v) { return Number.isInteger(v) && v >= 0 && v <= 11 ? v : undefined; }

// A scale key (null for all notes); checked against the scale table once the lanes define it.
function _projScaleKey(v) {
  if (v === null || v === '') return null;
  if (typeof v !== 'string') return undefined;
  if (typeof _COMB_SCALES !== 'undefined' && !_vlmHasOwn(_COMB_SCALES, v)) return undefined;
  return v;
}

function _projAutomKey(v) { return typeof v === 'string' && _AUTOM_PARAM_LIST.includes(v) ? v : undefined; }
function _projBodeRange(v) { return typeof v === 'string' && _vlmHasOwn(_BODE_FREQ_RANGES, v) ? v : undefined; }
function _projReverbAlgo(v) { return typeof v === 'string' && _vlmHasOwn(VLM_REVERB_ALGOS, v) ? v : undefined; }

// A gain envelope is repaired point by point (entries that are not records with a finite x and y
// dropped, x, y and curve kept in range, sorted by x) and refused when fewer than two points remain.
function _projGainEnvPoints(list) {
  const pts = _vlmPointList(list, ['curve']);
  if (!pts || pts.length < 2) return undefined;
  for (const p of pts) if (_vlmHasOwn(p, 'curve')) p.curve = Math.min(1, Math.max(-1, p.curve));
  return pts.sort((a, b) => a.x - b.x);
}

// ---- Page state without a control of its own ---------------------------------------------------
// Snapshot key -> { v: the page variable, def: its documented default, check }.

var _PROJ_STATE = {
  inputGainDb: { v: 'inputGainDb', def: 0, check: _projNumIn(-36, 36) },
  outputGainDb: { v: 'outputGainDb', def: 0, check: _projNumIn(-36, 36) },
  audioLoopCount: { v: 'audioLoopCount', def: 1, check: _projOneOf(_PROJ_LOOP_STEPS) },
  audioLoopPalindrome: { v: 'audioLoopPalindrome', def: false, check: _projBool },
  audioLoopPerLoop: { v: 'audioLoopPerLoop', def: false, check: _projBool },
  fxLoopCount: { v: 'fxLoopCount', def: 1, check: _projOneOf(_PROJ_LOOP_STEPS) },
  fxLoopPalindrome: { v: 'fxLoopPalindrome', def: false, check: _projBool },
  fxLoopIncludeSlicer: { v: 'fxLoopIncludeSlicer', def: false, check: _projBool },
  loopPlayback: { v: '_loopPlayback', def: false, check: _projBool },
  masterGainEnvEnabled: { v: 'masterGainEnvEnabled', def: false, check: _projBool },
  _origFadeInSec: { v: '_origFadeInSec', def: 0, check: _projNonNegative },
  _origFadeOutSec: { v: '_origFadeOutSec', def: 0, check: _projNonNegative },
  _origMicrofade: { v: '_origMicrofade', def: false, check: _projBool },
  masterGainEnvPoints: { v: 'masterGainEnvPoints', def: _PROJ_FLAT_GAIN_ENV, check: _projGainEnvPoints },
  _bodeFreqEnvRange: { v: '_bodeFreqEnvRange', def: 'high', check: _projBodeRange },
  vowelFilterMode: { v: '_vowelFilterMode', def: 'peaking', check: _projOneOf(presetKeyChoices('vowelFilterMode')) },
  automGridOn: { v: 'automGridOn', def: false, check: _projBool },
  automSnapOn: { v: 'automSnapOn', def: false, check: _projBool },
  automDivision: { v: 'automDivision', def: 4, check: _projOneOf([1, 2, 4, 8, 16, 32]) },
  automTriplet: { v: 'automTriplet', def: false, check: _projBool },
  automYGridOn: { v: 'automYGridOn', def: false, check: _projBool },
  automYGridDivs: { v: 'automYGridDivs', def: 12, check: _projOneOf([4, 8, 12, 24, 48]) },
  automYSnapOn: { v: 'automYSnapOn', def: false, check: _projBool },
  activeAutomParam: { v: 'activeAutomParam', def: 'volume', check: _projAutomKey },
  pitchEnvRange: { v: 'pitchEnvRange', def: 24, check: _projOneOf(presetKeyChoices('pitchEnvRange')) },
  _pitchViewCenterSt: { v: '_pitchViewCenterSt', def: 0, check: _projFiniteValue },
  _pitchViewBotY: { v: '_pitchViewBotY', def: 0, check: _projNumIn(0, 1) },
  _pitchViewTopY: { v: '_pitchViewTopY', def: 1, check: _projNumIn(0, 1) },
  _pitchChromatic: { v: '_pitchChromatic', def: false, check: _projBool },
  _pitchRoot: { v: '_pitchRoot', def: 0, check: _projSemitoneClass },
  _pitchScale: { v: '_pitchScale', def: null, check: _projScaleKey },
  _combFreqChromatic: { v: '_combFreqChromatic', def: false, check: _projBool },
  _combFreqRoot: { v: '_combFreqRoot', def: 0, check: _projSemitoneClass },
  _combFreqScale: { v: '_combFreqScale', def: null, check: _projScaleKey },
};

// The automation maps: snapshot key -> page variable and the check of one parameter's entry.
var _PROJ_AUTOM_MAPS = {
  automEnvelopes: { v: 'automEnvelopes', check: (l) => _vlmPointList(l, ['curve', 'slOut', 'slIn', 'bias']) },
  automEnabled: { v: 'automEnabled', check: _projBool },
  automAttrNodes: { v: 'automAttrNodes', check: (l) => (Array.isArray(l) ? _pmCopyAttrNodes(l) : undefined) },
  automCurveSubModes: { v: '_automCurveSubModes', check: _projOneOf(['standard', 'attractor']) },
};

// Writes key on obj as an own property, whatever its name ("__proto__" included).
function _projPut(obj, key, value) {
  Object.defineProperty(obj, key, { value, enumerable: true, writable: true, configurable: true });
}

function _projStateRead(key) {
  const row = _PROJ_STATE[key];
  if (row.v in window) return _vlmJsonCopy(window[row.v]);
  return _vlmJsonCopy(key in _projCarried.state ? _projCarried.state[key] : row.def);
}

function _projStateWrite(key, value) {
  const row = _PROJ_STATE[key];
  if (row.v in window) window[row.v] = value;
  else _projCarried.state[key] = _vlmJsonCopy(value);
}

// The checked value of key in s when s holds it and it passes its check, else undefined.
function _projStateValue(s, key) {
  if (!_vlmHasOwn(s, key)) return undefined;
  return _PROJ_STATE[key].check(s[key]);
}

// Applies key when s holds a usable value; true when it did.
function _projApplyState(s, key) {
  const v = _projStateValue(s, key);
  if (v === undefined) return false;
  _projStateWrite(key, v);
  return true;
}

// ---- Controls -----------------------------------------------------------------------------------

// True for the controls a snapshot holds (and so the only ones it may set).
function _projIsSnapshotControl(el) {
  if (!el || !el.id || _PROJ_EXCLUDED_IDS.includes(el.id)) return false;
  const tag = el.tagName;
  if (tag !== 'INPUT' && tag !== 'SELECT' && tag !== 'TEXTAREA') return false;
  if (el.closest(_PROJ_VIEW_SELECTOR)) return false;
  if (tag === 'INPUT' && _PROJ_SKIPPED_TYPES.includes(el.type)) {
    return el.type === 'hidden' && _vlmHasOwn(_PROJ_HIDDEN_SETTERS, el.id);
  }
  return true;
}

function _projCutoffsLive() { return typeof window._filtHz === 'function' && typeof window._setFiltHz === 'function'; }

// A stored control entry reduced to its two fields; null when it has neither in a usable type.
function _projInputEntry(e) {
  if (!_vlmIsRecord(e)) return null;
  const out = {};
  if (_vlmHasOwn(e, 'checked') && typeof e.checked === 'boolean') out.checked = e.checked;
  if (_vlmHasOwn(e, 'value') && (typeof e.value === 'string' || _vlmFinite(e.value))) out.value = String(e.value);
  return Object.keys(out).length ? out : null;
}

function _projCollectInputs() {
  const out = {};
  for (const el of document.querySelectorAll('input[id], select[id], textarea[id]')) {
    if (_vlmHasOwn(out, el.id) || !_projIsSnapshotControl(el)) continue;
    if (_PROJ_CUTOFF_IDS.includes(el.id)) {
      if (_projCutoffsLive()) _projPut(out, el.id, { value: String(_filtHz(el.id)) });
      continue;
    }
    const entry = el.type === 'checkbox' || el.type === 'radio' ? { checked: !!el.checked, value: el.value } : { value: el.value };
    _projPut(out, el.id, entry);
  }
  for (const id of Object.keys(_projCarried.inputs)) {
    const el = document.getElementById(id);
    if (_vlmHasOwn(out, id) || (el && !_projIsSnapshotControl(el))) continue;
    _projPut(out, id, _vlmJsonCopy(_projCarried.inputs[id]));
  }
  return out;
}

// False for a button group's stored value that is none of its choices: the group keeps its value.
function _projGroupChoiceOk(id, entry) {
  return !_vlmHasOwn(_PROJ_HIDDEN_SETTERS, id) || presetKeyChoices(id).includes(entry.value);
}

function _projFireInputEvents(el) {
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
}

// Stored controls, then the button groups through their setters.
function _projApplyInputs(inputs, whole) {
  if (!_vlmIsRecord(inputs)) return;
  if (whole) _projCarried.inputs = Object.create(null);
  const groups = [];
  for (const id of Object.keys(inputs)) {
    const entry = _projInputEntry(inputs[id]);
    if (!entry || !_projGroupChoiceOk(id, entry)) continue;
    const el = document.getElementById(id);
    const cutoff = _PROJ_CUTOFF_IDS.includes(id);
    if (!el || (cutoff && !_projCutoffsLive())) {
      // Kept for the control that is not on the page yet, unless it names one a record never sets.
      if (!_PROJ_EXCLUDED_IDS.includes(id)) _projCarried.inputs[id] = entry;
      continue;
    }
    if (!_projIsSnapshotControl(el)) continue;
    let set = false;
    if (cutoff) {
      const hz = _vlmStoredNumber(entry.value);
      if (Number.isFinite(hz) && hz > 0) {
        _setFiltHz(id, hz);
        set = true;
      }
    } else if (el.type === 'checkbox' || el.type === 'radio') {
      set = _vlmHasOwn(entry, 'checked') && _vlmSetControlValue(el, entry.checked);
    } else {
      set = _vlmHasOwn(entry, 'value') && _vlmSetControlValue(el, entry.value);
    }
    if (!set) continue;
    _projFireInputEvents(el);
    if (_vlmHasOwn(_PROJ_HIDDEN_SETTERS, id)) groups.push([id, entry.value]);
  }
  for (const [id, value] of groups) _PROJ_HIDDEN_SETTER_CALLS[id](value);
}

// ---- Collect --------------------------------------------------------------------------------------

// The snapshot's keys in their stored order (the remapper's come from its own record hook).
var _PROJ_KEY_ORDER = ['domInputs', 'layerStates', 'processOrder', 'inputGainDb', 'outputGainDb', 'audioLoopCount',
  'audioLoopPalindrome', 'audioLoopPerLoop', 'fxLoopCount', 'fxLoopPalindrome', 'fxLoopIncludeSlicer', 'loopPlayback',
  'masterGainEnvEnabled', '_origFadeInSec', '_origFadeOutSec', '_origMicrofade', 'masterGainEnvPoints',
  '_posMapEnabled', '_posMapMode', '_posMapNodes', '_pmCurveSubMode', '_pmAttrNodes', '_origBypassRemapper',
  '_posMapAfterBuild', '_slicerDivision', '_slicerMap', '_slicerMultipliers', '_slicerLoopEnabled', '_slicerMultMode',
  '_slicerReverse', 'automEnvelopes', 'automEnabled', 'automAttrNodes', 'automCurveSubModes', '_bodeFreqEnvRange',
  'reverbAlgo', 'delayFilterPoles', 'vowelFilterMode', 'automGridOn', 'automSnapOn', 'automDivision', 'automTriplet',
  'automYGridOn', 'automYGridDivs', 'automYSnapOn', 'activeAutomParam', 'pitchEnvRange', '_pitchViewCenterSt',
  'pitchCentreInAudio', '_pitchViewBotY', '_pitchViewTopY', '_pitchStepMode', '_pitchChromatic', '_pitchRoot',
  '_pitchScale', '_pmGridOn', '_pmSnapOn', '_pmYGridOn', '_pmYSnapOn', '_combFreqChromatic', '_combFreqRoot',
  '_combFreqScale', '_slicerHpfBypass', '_slicerLpfBypass', '_slicerRateBypass', '_slicerWidthBypass',
  '_slicerHpfStart', '_slicerHpfEnd', '_slicerHpfCurve', '_slicerHpfQ', '_slicerLpfStart', '_slicerLpfEnd',
  '_slicerLpfCurve', '_slicerLpfQ', '_slicerRateStart', '_slicerRateEnd', '_slicerRateCurve', '_slicerWidthStart',
  '_slicerWidthEnd', '_slicerWidthCurve', 'masterEQ', 'masterDyn', 'macros', '_fx', '_lastRmsGain', '_lastSafeGain'];

function _projStepModeEl() { return document.getElementById('pitchStepModeToggle'); }

// A new snapshot. With { copies: false } the large maps are the page's own objects, not copies: for
// a record that is serialised at once and dropped (the undo history's comparisons), never kept.
function _projCollectSettings({ copies = true } = {}) {
  const copy = copies ? _vlmJsonCopy : (v) => v;
  const remap = _posmapCollectSnapshot();
  const readers = {
    domInputs: _projCollectInputs,
    layerStates: () => copy(layerStates),
    processOrder: () => processOrder.slice(),
    reverbAlgo: () => _reverbActiveAlgo(),
    delayFilterPoles: () => _delayFilterPoles,
    pitchCentreInAudio: () => true,
    _pitchStepMode: () => {
      const el = _projStepModeEl();
      if (el) return el.classList.contains('active');
      return '_pitchStepMode' in _projCarried.state ? _projCarried.state._pitchStepMode : false;
    },
    masterEQ: () => _meqStoredForm(),
    masterDyn: () => _mdynStoredForm(),
    macros: () => _macroGetSerializable(),
    _fx: () => copy(_vlmFx),
    _lastRmsGain: () => _lastRmsGain,
    _lastSafeGain: () => _lastSafeGain,
  };
  const snap = {};
  for (const key of _PROJ_KEY_ORDER) {
    let v;
    if (_vlmHasOwn(readers, key)) v = readers[key]();
    else if (_vlmHasOwn(remap, key)) v = remap[key];
    else if (_vlmHasOwn(_PROJ_AUTOM_MAPS, key)) v = copy(window[_PROJ_AUTOM_MAPS[key].v]);
    else v = _projStateRead(key);
    if (v !== undefined) snap[key] = v;
  }
  return snap;
}

// ---- Apply ----------------------------------------------------------------------------------------

// The automation maps, each entry of a parameter the registry knows, checked.
function _projApplyAutomation(s) {
  for (const [key, map] of Object.entries(_PROJ_AUTOM_MAPS)) {
    if (!_vlmHasOwn(s, key) || !_vlmIsRecord(s[key])) continue;
    const target = window[map.v];
    for (const param of Object.keys(s[key])) {
      if (!_vlmHasOwn(AUTOM_PARAMS, param)) continue;
      const v = map.check(s[key][param]);
      if (v !== undefined) target[param] = v;
    }
  }
  if (!_vlmHasOwn(s, 'automEnabled') || !_vlmIsRecord(s.automEnabled)) return;
  for (const param of _AUTOM_PARAM_LIST) {
    const ghost = document.getElementById('automGhost-' + param);
    if (ghost) ghost.style.display = automEnabled[param] ? '' : 'none';
  }
  _automForgetGhostStyles();
  updateAutomVisibleParams();
}

var _PROJ_AUTOM_FLAG_BUTTONS = { automGridOn: 'automGridBtn', automSnapOn: 'automSnapBtn', automYGridOn: 'automYGridBtn',
  automYSnapOn: 'automYSnapBtn', automTriplet: 'automTripletBtn' };

function _projMarkButton(id, on) {
  const btn = document.getElementById(id);
  if (btn) btn.classList.toggle('active', !!on);
}

// Grid flags with their buttons, the divisions, then the active parameter.
function _projApplyAutomEditor(s) {
  for (const [key, btn] of Object.entries(_PROJ_AUTOM_FLAG_BUTTONS)) {
    if (_projApplyState(s, key)) _projMarkButton(btn, _projStateRead(key));
  }
  if (_projApplyState(s, 'automDivision')) setAutomDivision(_projStateRead('automDivision'));
  if (_projApplyState(s, 'automYGridDivs')) setAutomYDivision(_projStateRead('automYGridDivs'));
  if (_projApplyState(s, 'activeAutomParam')) {
    setAutomParam(_projStateRead('activeAutomParam'));
  } else {
    _projMarkButton('automEnableBtn', automEnabled[_projStateRead('activeAutomParam')]);
  }
}

// A lane's chromatic switch: toggled through its operation only when it differs.
function _projApplyChromatic(s, key, toggle) {
  const v = _projStateValue(s, key);
  if (v === undefined) return;
  if (_projStateRead(key) !== v) toggle();
  if (_projStateRead(key) !== v) _projStateWrite(key, v);
}

// A lane's scale: into its select, then its setter ("" for all notes).
function _projApplyScale(s, key, selectId, setter) {
  if (!_vlmHasOwn(s, key)) return;
  const v = _projScaleKey(s[key]);
  if (v === undefined) return;
  _projStateWrite(key, v);
  const sel = document.getElementById(selectId);
  if (sel) _vlmSetControlValue(sel, v || '');
  setter(v || '');
}

// The pitch lane.
function _projApplyPitchLane(s, whole) {
  _projApplyState(s, 'pitchEnvRange');
  if (_vlmHasOwn(s, '_pitchViewCenterSt')) {
    const inAudio = !whole || (_vlmHasOwn(s, 'pitchCentreInAudio') && s.pitchCentreInAudio === true);
    if (inAudio) _projApplyState(s, '_pitchViewCenterSt');
    else _projStateWrite('_pitchViewCenterSt', 0);
  }
  _projApplyState(s, '_pitchViewBotY');
  _projApplyState(s, '_pitchViewTopY');
  const step = _vlmHasOwn(s, '_pitchStepMode') ? _projBool(s._pitchStepMode) : undefined;
  if (step !== undefined) {
    const el = _projStepModeEl();
    if (el) el.classList.toggle('active', step);
    else _projCarried.state._pitchStepMode = step;
  }
  _projApplyChromatic(s, '_pitchChromatic', () => togglePitchChromatic());
  if (_projApplyState(s, '_pitchRoot')) setPitchRoot(_projStateRead('_pitchRoot'));
  _projApplyScale(s, '_pitchScale', 'pitchScaleSelect', (v) => setPitchScale(v));
}

// The comb lane.
function _projApplyCombLane(s) {
  _projApplyChromatic(s, '_combFreqChromatic', () => toggleCombFreqChromatic());
  if (_projApplyState(s, '_combFreqRoot')) setCombFreqRoot(_projStateRead('_combFreqRoot'));
  _projApplyScale(s, '_combFreqScale', 'combFreqScaleSelect', (v) => setCombFreqScale(v));
}

// The steps of an apply, in order; each takes (s, whole).
var _PROJ_APPLY_STEPS = [
  // 4: controls and button groups
  (s, whole) => { if (_vlmHasOwn(s, 'domInputs')) _projApplyInputs(s.domInputs, whole); },
  // 5: module power
  (s) => {
    if (!_vlmHasOwn(s, 'layerStates') || !_vlmIsRecord(s.layerStates)) return;
    for (const key of VLM_LAYER_KEYS) {
      if (_vlmHasOwn(s.layerStates, key) && typeof s.layerStates[key] === 'boolean') layerStates[key] = s.layerStates[key];
    }
    // Only the power displays: an undo or a pop-out's change leaves collapsed panels as they are.
    for (const key of VLM_LAYER_KEYS) _vlmSetPowerIndications(key, !!layerStates[key]);
  },
  // 6: chain order, changed in place; applied only as one of each module (no completion, unlike presets)
  (s) => {
    const order = _vlmHasOwn(s, 'processOrder') ? vlmChainPermutation(s.processOrder) : null;
    if (!order) return;
    processOrder.splice(0, processOrder.length, ...order);
    applyProcessOrderToDOM();
  },
  // 7: gains
  (s) => {
    const a = _projApplyState(s, 'outputGainDb');
    const b = _projApplyState(s, 'inputGainDb');
    if (a || b) _levelShowTrims();
  },
  // 8: loops
  (s) => {
    const keys = ['audioLoopCount', 'audioLoopPalindrome', 'audioLoopPerLoop', 'fxLoopCount', 'fxLoopPalindrome',
      'fxLoopIncludeSlicer'];
    let any = false;
    for (const key of keys) any = _projApplyState(s, key) || any;
    if (_projApplyState(s, 'loopPlayback')) _playSetLoopButtons();
    if (any) {
      buildLoopedBuffer();
      _updateLoopUI();
      _updateFxLoopUI();
      if (originalBuffer) {
        drawOriginalWaveform();
        updateFileInfoDisplay();
      }
    }
  },
  // 9: gain envelope and input fades
  (s) => {
    const env = _projApplyState(s, 'masterGainEnvEnabled');
    if (_projApplyState(s, 'masterGainEnvPoints') || env) drawMasterGainEnv();
    const fadeIn = _projApplyState(s, '_origFadeInSec');
    const fadeOut = _projApplyState(s, '_origFadeOutSec');
    if (fadeIn || fadeOut) {
      if (originalBuffer) drawOriginalWaveform();
      else _updateOrigFadeUI();
    }
    if (_projApplyState(s, '_origMicrofade')) _setOrigMicrofade(_projStateRead('_origMicrofade'));
  },
  // 10, 11, 17, 19: the remapper and slicer, through their own record hook
  (s, whole) => _posmapApplySnapshot(s, whole),
  // 12: automation
  (s) => _projApplyAutomation(s),
  // 13: Bode automation range
  (s) => { if (_projApplyState(s, '_bodeFreqEnvRange')) _bodeShowFreqRange(_projStateRead('_bodeFreqEnvRange')); },
  // 14: engine, delay poles, vowel mode (defaults for a whole snapshot)
  (s, whole) => {
    let algo = _vlmHasOwn(s, 'reverbAlgo') ? _projReverbAlgo(s.reverbAlgo) : undefined;
    if (algo === undefined && whole && !_vlmHasOwn(s, 'reverbAlgo')) algo = 'schroeder';
    if (algo !== undefined) setReverbAlgo(algo);
    const polesOf = _projOneOf(presetKeyChoices('delayFilterPoles'));
    let poles = _vlmHasOwn(s, 'delayFilterPoles') ? polesOf(s.delayFilterPoles) : undefined;
    if (poles === undefined && whole && !_vlmHasOwn(s, 'delayFilterPoles')) poles = 2;
    if (poles !== undefined) setDelayFilterPoles(poles);
    const mode = whole && !_vlmHasOwn(s, 'vowelFilterMode') ? { vowelFilterMode: 'peaking' } : s;
    if (_projApplyState(mode, 'vowelFilterMode')) setVowelFilterMode(_projStateRead('vowelFilterMode'));
  },
  // 15: automation editor
  (s) => _projApplyAutomEditor(s),
  // 16: pitch lane
  (s, whole) => _projApplyPitchLane(s, whole),
  // 18: comb lane
  (s) => _projApplyCombLane(s),
  // 20, 21: master stages
  (s) => {
    if (_vlmHasOwn(s, 'masterEQ')) meqApplyFromData(s.masterEQ);
    if (_vlmHasOwn(s, 'masterDyn')) _mdynApplyStored(s.masterDyn, false);
  },
  // 22: macros (a whole snapshot without them leaves four cleared knobs)
  (s, whole) => {
    if (_vlmHasOwn(s, 'macros')) _macroLoadFromPreset(s.macros);
    else if (whole) _macroClear();
  },
  // Slice levels of the render the snapshot was taken with
  (s) => {
    const rms = _vlmHasOwn(s, '_lastRmsGain') ? _projPositive(s._lastRmsGain) : undefined;
    if (rms !== undefined) _lastRmsGain = rms;
    const safe = _vlmHasOwn(s, '_lastSafeGain') ? _projPositive(s._lastSafeGain) : undefined;
    if (safe !== undefined) _lastSafeGain = safe;
  },
  // 23: every value display
  () => updateAllValueDisplays(),
];

// Applies a whole snapshot ({ whole: true }, project load, undo) or a delta ({ whole: false }, pop-out
// sync). Every step runs even when one fails; undo capture gets its state back, then the first
// failure is thrown.
function _projApplySettings(s, { whole = true } = {}) {
  if (!_vlmIsRecord(s) || Object.keys(s).length === 0) return;
  if (_vlmHasOwn(s, '_fx')) _vlmFx = _vlmJsonCopy(s._fx);
  else if (whole) _vlmFx = undefined;
  const wasBlocked = _guBlocked;
  _guBlocked = true;
  let failure = null;
  try {
    vlmHoldRefreshes(() => {
      for (const step of _PROJ_APPLY_STEPS) {
        try {
          step(s, whole);
        } catch (err) {
          console.error('settings apply:', err);
          if (!failure) failure = err;
        }
      }
    });
  } finally {
    _guBlocked = wasBlocked;
  }
  if (failure) throw failure;
}

// ---- Delta ----------------------------------------------------------------------------------------

// The keys of snap whose JSON differs from base (domInputs compared per element id), or null.
function _projSettingsDelta(base, snap) {
  if (!_vlmIsRecord(snap)) return null;
  const from = _vlmIsRecord(base) ? base : {};
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const delta = {};
  for (const key of Object.keys(snap)) {
    if (key === 'domInputs' && _vlmIsRecord(snap.domInputs)) {
      const old = _vlmOwn(from, 'domInputs');
      const inputs = {};
      for (const id of Object.keys(snap.domInputs)) {
        if (!same(_vlmOwn(old, id), snap.domInputs[id])) _projPut(inputs, id, _vlmJsonCopy(snap.domInputs[id]));
      }
      if (Object.keys(inputs).length) delta.domInputs = inputs;
    } else if (!same(_vlmOwn(from, key), snap[key])) {
      _projPut(delta, key, _vlmJsonCopy(snap[key]));
    }
  }
  return Object.keys(delta).length ? delta : null;
}
