// Macro knobs: their state, the target resolver and the stored form. A knob's position 0..1 moves
// each of its mapped targets through the mapping's range and response curve. Positions are never
// stored; a loaded knob stands at its first mapping's default.

var _MACRO_COUNT = 4;            // knobs in the row and in the stored form
var _MACRO_LABEL_MAX = 16;       // characters of a knob label
var _MACRO_LOG_FLOOR = 1e-6;     // smallest value a logarithmic mapping takes the logarithm of
var _macroState = [];            // the four knobs {label, value 0..1, mappings [{paramId, min, max, curve, default}]}
var _macroInputPending = new Set(); // range controls with a marked input event waiting for the next frame

function _macroDefaultLabel(i) {
  return 'MACRO ' + (i + 1);
}

function _macroClamp(v, lo, hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// ---- Pure maths ---------------------------------------------------------------------------------

// The curved position: n^(2^curve) for n in 0..1, n itself for a linear curve.
function _macroCurved(n, curve) {
  return curve === 0 ? n : Math.pow(n, Math.pow(2, curve));
}

// The target value of a mapping {min, max, curve} at position n (0..1).
function _macroMapValue(mapping, n, isLog) {
  const np = _macroCurved(n, _vlmFinite(mapping.curve) ? mapping.curve : 0);
  if (isLog) {
    const lo = Math.log(Math.max(_MACRO_LOG_FLOOR, mapping.min));
    const hi = Math.log(Math.max(_MACRO_LOG_FLOOR, mapping.max));
    return Math.exp(lo + np * (hi - lo));
  }
  return mapping.min + np * (mapping.max - mapping.min);
}

// The position at which a mapping {min, max, curve, default} gives its default.
function _macroNormOfDefault(mapping, isLog) {
  let f;
  if (isLog) {
    const lo = Math.log(Math.max(_MACRO_LOG_FLOOR, mapping.min));
    const span = Math.log(Math.max(_MACRO_LOG_FLOOR, mapping.max)) - lo;
    f = (Math.log(Math.max(_MACRO_LOG_FLOOR, mapping.default)) - lo) / (span === 0 ? 1 : span);
  } else {
    const span = mapping.max - mapping.min;
    f = (mapping.default - mapping.min) / (span === 0 ? 1 : span);
  }
  f = _macroClamp(f, 0, 1);
  const curve = _vlmFinite(mapping.curve) ? mapping.curve : 0;
  return curve === 0 ? f : Math.pow(f, 1 / Math.pow(2, curve));
}

// ---- Targets ------------------------------------------------------------------------------------

// Natural ranges of the master-stage targets, by field.
var _MACRO_EQ_BAND_FIELDS = Object.freeze({
  freq: { min: 20, max: 20000, isLog: true },
  gain: { min: -20, max: 20, isLog: false },
  q: { min: 0.1, max: 18, isLog: false },
});
var _MACRO_EQ_LFO_FIELDS = Object.freeze({
  depth: { min: 0, max: 100 },
  rateHz: { min: 0.01, max: 20 },
});
var _MACRO_DYN_FIELDS = Object.freeze({
  amount: { label: 'Dynamics Amount', min: 0, max: 100 },
  limiterThresh: { label: 'Limiter Ceiling', min: -12, max: 0 },
});

// Entry i of a list of the Master EQ state ("bands" or "lfos"), or null when there is none.
function _macroEqEntry(listName, i) {
  const list = _vlmOwn(meqState, listName);
  if (!Array.isArray(list) || i >= list.length) return null;
  const entry = list[i];
  return _vlmIsRecord(entry) ? entry : null;
}

// get/set over one numeric field of a record found afresh on every call (the carried records are
// replaced whenever a preset or snapshot is applied). A missing record or field reads 0; writes to
// a missing record are ignored; written values are finite and clamped into lo..hi.
function _macroFieldAccess(findRecord, field, lo, hi, refresh) {
  return {
    get() {
      const rec = findRecord();
      const v = _vlmOwn(rec, field);
      return _vlmFinite(v) ? v : 0;
    },
    set(v) {
      const rec = findRecord();
      if (!rec || !_vlmFinite(v)) return;
      rec[field] = _macroClamp(v, lo, hi);
      refresh();
    },
  };
}

function _macroRefreshEqBand(i) {
  // The EQ's tick moves the value into the playing nodes and redraws both curves.
  meqDrawCurve();
  meqUpdateTabVal(i);
  meqSyncBtn();
  if (meqState.selectedBand === i) meqUpdateEditorVals();
}

function _macroRefreshEqLfo() {
  meqUpdateLFOWaves();
}

function _macroRefreshDyn() {
  mdynUpdateUI();
  mdynUpdateBtn();
  _mdynRewireIfPlaying();
}

// The range control of the editor with this id, or null: a macro never drives anything else
// (file inputs, text fields, controls of the preferences).
function _macroRangeControl(id) {
  const el = document.getElementById(id);
  if (!(el instanceof HTMLInputElement) || el.type !== 'range') return null;
  if (el.closest('#prefsOverlay, #helpVideoOverlay')) return null; // settings and the help player's own sliders
  return el;
}

// A control's min or max attribute as a number, the control type's own default when unusable.
function _macroControlBound(text, fallback) {
  const v = parseFloat(text);
  return Number.isFinite(v) ? v : fallback;
}

// Raises one bubbling input event marked _fromMacro on the control at the next animation frame,
// however many writes happen before it.
function _macroQueueInput(el) {
  if (_macroInputPending.has(el)) return;
  _macroInputPending.add(el);
  requestAnimationFrame(() => {
    _macroInputPending.delete(el);
    const ev = new Event('input', { bubbles: true });
    ev._fromMacro = true;
    el.dispatchEvent(ev);
  });
}

function _macroResolveControl(id) {
  const el = _macroRangeControl(id);
  if (!el) return null;
  const prev = el.previousElementSibling;
  const text = prev ? prev.textContent.trim() : '';
  const min = _macroControlBound(el.min, 0);
  const max = _macroControlBound(el.max, 100);
  return {
    label: text || id, isLive: false, isLog: false, min, max,
    get() { return parseFloat(el.value); },
    set(v) {
      if (!_vlmFinite(v)) return;
      const before = el.value;
      el.value = String(_macroClamp(v, min, max));
      if (el.value !== before) _macroQueueInput(el);
    },
  };
}

// paramId → {label, isLive, isLog, min, max, get, set}, or null for an id of no known form.
function _resolveParam(paramId) {
  if (typeof paramId !== 'string') return null;
  let m = /^meq:band:(\d+):(freq|gain|q)$/.exec(paramId);
  if (m) {
    const i = Number(m[1]);
    const field = _MACRO_EQ_BAND_FIELDS[m[2]];
    const access = _macroFieldAccess(() => _macroEqEntry('bands', i), m[2], field.min, field.max,
      () => _macroRefreshEqBand(i));
    return { label: 'EQ Band ' + (i + 1) + ' ' + m[2], isLive: true, isLog: field.isLog,
      min: field.min, max: field.max, get: access.get, set: access.set };
  }
  m = /^meq:lfo:(\d+):(depth|rateHz)$/.exec(paramId);
  if (m) {
    const i = Number(m[1]);
    const field = _MACRO_EQ_LFO_FIELDS[m[2]];
    const access = _macroFieldAccess(() => _macroEqEntry('lfos', i), m[2], field.min, field.max,
      _macroRefreshEqLfo);
    return { label: 'EQ LFO ' + (i + 1) + ' ' + m[2], isLive: true, isLog: false,
      min: field.min, max: field.max, get: access.get, set: access.set };
  }
  m = /^mdyn:(amount|limiterThresh)$/.exec(paramId);
  if (m) {
    const field = _MACRO_DYN_FIELDS[m[1]];
    const access = _macroFieldAccess(() => masterDynState, m[1], field.min, field.max, _macroRefreshDyn);
    return { label: field.label, isLive: true, isLog: false, min: field.min, max: field.max,
      get: access.get, set: access.set };
  }
  if (paramId.startsWith('param:')) return _macroResolveControl(paramId.slice('param:'.length));
  return null;
}

// ---- Knobs --------------------------------------------------------------------------------------

// Moves knob i to position n through every mapping that resolves; true when a target that needs a
// new render (not live) changed its value.
function _macroApplyKnob(i, n) {
  const knob = _macroState[i];
  if (!knob) return false;
  const pos = _macroClamp(_vlmFinite(n) ? n : 0, 0, 1);
  knob.value = pos;
  let renderNeeded = false;
  for (const mapping of knob.mappings) {
    const target = _resolveParam(mapping.paramId);
    if (!target) continue;
    const before = target.get();
    target.set(_macroMapValue(mapping, pos, target.isLog));
    if (!target.isLive && target.get() !== before) renderNeeded = true;
  }
  return renderNeeded;
}

// The position that reproduces knob i's first mapping's default; 0 without one.
function _macroDefaultNorm(i) {
  const knob = _macroState[i];
  const mapping = knob && knob.mappings[0];
  if (!mapping || !_vlmFinite(mapping.default)) return 0;
  const target = _resolveParam(mapping.paramId);
  return _macroNormOfDefault(mapping, !!(target && target.isLog));
}

function _macroCopyMapping(m) {
  return { paramId: m.paramId, min: m.min, max: m.max, curve: m.curve, default: m.default };
}

// The stored form: four {label, mappings} with new mapping records, so that later edits of a knob
// never reach a record taken earlier.
function _macroGetSerializable() {
  return _macroState.map((k) => ({ label: k.label, mappings: k.mappings.map(_macroCopyMapping) }));
}

// Four knobs at 0 with no mappings and their default labels, nothing redrawn.
function _macroResetKnobs() {
  for (let i = 0; i < _MACRO_COUNT; i++) {
    const knob = _macroState[i] || (_macroState[i] = {});
    knob.label = _macroDefaultLabel(i);
    knob.value = 0;
    knob.mappings = [];
  }
}

function _macroClear() {
  _macroResetKnobs();
  _pmacroKnobsReplaced();
}

// A stored label as the knob takes it, or null when it holds no text.
function _macroStoredLabel(v) {
  if (typeof v !== 'string') return null;
  let s = v.trim();
  if (s === '') return null;
  if (s.length > _MACRO_LABEL_MAX) {
    s = s.slice(0, _MACRO_LABEL_MAX);
    const last = s.charCodeAt(s.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) s = s.slice(0, -1); // never keep half a surrogate pair
  }
  return s;
}

// A stored mapping as the knob takes it, or null when it is unusable: a target that resolves (for
// param: ids a range control of the editor), finite numbers, the curve within -1..1.
function _macroStoredMapping(m) {
  if (!_vlmIsRecord(m)) return null;
  const paramId = _vlmOwn(m, 'paramId');
  const min = _vlmOwn(m, 'min');
  const max = _vlmOwn(m, 'max');
  if (typeof paramId !== 'string' || !_vlmFinite(min) || !_vlmFinite(max)) return null;
  if (!_resolveParam(paramId)) return null;
  const curve = _vlmHasOwn(m, 'curve') ? _vlmOwn(m, 'curve') : 0;
  const def = _vlmHasOwn(m, 'default') ? _vlmOwn(m, 'default') : min;
  if (!_vlmFinite(curve) || !_vlmFinite(def)) return null;
  return { paramId, min, max, curve: _macroClamp(curve, -1, 1), default: def };
}

// Replaces the knobs by a stored form (anything but a list leaves four cleared knobs). Entries that
// fail their checks are dropped; a target mapped twice on one knob keeps its first mapping. No
// parameter moves: the record that carries the knobs restores the parameters itself.
function _macroLoadFromPreset(stored) {
  _macroResetKnobs();
  if (Array.isArray(stored)) _macroTakeStored(stored);
  _pmacroKnobsReplaced();
}

function _macroTakeStored(stored) {
  const count = Math.min(_MACRO_COUNT, stored.length);
  for (let i = 0; i < count; i++) {
    const entry = stored[i];
    if (!_vlmIsRecord(entry)) continue;
    const knob = _macroState[i];
    const label = _macroStoredLabel(_vlmOwn(entry, 'label'));
    if (label !== null) knob.label = label;
    const mappings = _vlmOwn(entry, 'mappings');
    if (Array.isArray(mappings)) {
      const seen = new Set();
      for (const raw of mappings) {
        const m = _macroStoredMapping(raw);
        if (!m || seen.has(m.paramId)) continue;
        seen.add(m.paramId);
        knob.mappings.push(m);
      }
    }
    knob.value = _macroDefaultNorm(i);
  }
}

_macroResetKnobs();
