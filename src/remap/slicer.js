// The slicer's operations on the arrangement: the slot count, resets, randomise, the slice-order
// presets, the repeat and reverse edits of one slot, and the slot-effect switches and views. Each
// operation ends with a redraw and a scheduled re-apply; the button operations are one undo step.

// Repeat values per mode, in cycling order.
var _MULT_CYCLES = Object.freeze({
  normal: Object.freeze([1, 2, 4, 8, 16, 32]),
  triplet: Object.freeze([3, 6, 12, 24]),
  dotted: Object.freeze([2, 4, 8, 16]),
});

var _slicerRandTriplet = false;    // randomise draws triplet repeats (not stored)
var _slicerRandFx = false;         // randomise also draws the effect ramps (not stored)

var SLICER_DIVISIONS = Object.freeze([4, 8, 16, 32]);
var SLICER_FX_KEYS = Object.freeze(['hpf', 'lpf', 'rate', 'width']);
var SLICER_FX_NAMES = Object.freeze({ hpf: 'HPF', lpf: 'LPF', rate: 'RATE', width: 'WIDTH' });

// Per effect: its off-switch and the lists a reset returns to their defaults.
var _SLICER_FX = Object.freeze({
  hpf: { bypass: '_slicerHpfBypass', lists: ['_slicerHpfStart', '_slicerHpfEnd', '_slicerHpfCurve', '_slicerHpfQ'] },
  lpf: { bypass: '_slicerLpfBypass', lists: ['_slicerLpfStart', '_slicerLpfEnd', '_slicerLpfCurve', '_slicerLpfQ'] },
  rate: { bypass: '_slicerRateBypass', lists: ['_slicerRateStart', '_slicerRateEnd', '_slicerRateCurve'] },
  width: { bypass: '_slicerWidthBypass', lists: ['_slicerWidthStart', '_slicerWidthEnd', '_slicerWidthCurve'] },
});

// Slice-order presets: button label and title.
var SLICER_PRESETS = Object.freeze({
  normal: { label: '→ Normal', title: 'Normal: slices play in order' },
  reverse: { label: '⇐ Reverse', title: 'Reverse: slices play backwards' },
  repeat1: { label: '⟳ Slice 1', title: 'Repeat first slice the whole time' },
  rep_each2: { label: '×2 Each', title: 'Repeat each slice twice' },
  rep_each4: { label: '×4 Each', title: 'Repeat each slice four times' },
  pingpong: { label: '⇆ Ping-Pong', title: 'Forward then backward' },
  odd_even: { label: '⥮ Odd/Even', title: 'Odd slices first, then even' },
  rotate2: { label: '⤿ Rotate 2', title: 'Shift slices by 2 positions' },
  rotate4: { label: '⤿ Rotate 4', title: 'Shift slices by 4 positions' },
  interleave: { label: '⇌ Interleave', title: 'Interleave: 1,5,2,6,3,7,4,8' },
  shuffle: { label: '⇀ Shuffle', title: 'Pseudo-random shuffle' },
  rep_half1: { label: '⟳ 1st Half', title: 'Repeat first half of audio only' },
  rep_half2: { label: '⟳ 2nd Half', title: 'Repeat second half of audio only' },
});

var SLICER_STATUS_EFFECTS = 'Drag in slot: left half = start value, right half = end value | Buttons below: toggle each effect on/off';

// ---- Pure helpers -----------------------------------------------------------------------------

function _slicerIdentity(n) {
  return Array.from({ length: n }, (_, i) => i);
}

// The value of values nearest to v; the first of equally near ones.
function _slicerNearest(v, values) {
  let best = values[0];
  for (const c of values) {
    if (Math.abs(c - v) < Math.abs(best - v)) best = c;
  }
  return best;
}

// The map of a slice-order preset at n slots (the identity for any other name).
function _slicerPresetMap(name, n) {
  const map = _slicerIdentity(n);
  const h = Math.floor(n / 2);
  switch (name) {
    case 'reverse': return map.map((i) => n - 1 - i);
    case 'repeat1': return map.map(() => 0);
    case 'rep_each2': return map.map((i) => Math.min(Math.ceil(n / 2) - 1, Math.floor(i / 2)));
    case 'rep_each4': return map.map((i) => Math.min(Math.ceil(n / 4) - 1, Math.floor(i / 4)));
    case 'pingpong':
      return map.map((i) => (i < h
        ? Math.round(i / Math.max(h - 1, 1) * (n - 1))
        : Math.round((n - 1) - (i - h) / Math.max(n - h - 1, 1) * (n - 1))));
    case 'odd_even': return map.filter((i) => i % 2 === 1).concat(map.filter((i) => i % 2 === 0));
    case 'rotate2': return map.map((i) => (i + 2) % n);
    case 'rotate4': return map.map((i) => (i + 4) % n);
    case 'interleave':
      return map.map((i) => (i % 2 === 0 ? Math.min(i / 2, h - 1) : Math.min(h + Math.floor(i / 2), n - 1)));
    case 'shuffle':
      // A fixed shuffle, the same at every call.
      for (let i = n - 1; i >= 1; i--) {
        const s = Math.abs(Math.sin(i * 7.3 + 2.1) * 43758.5453);
        const j = Math.floor((s - Math.floor(s)) * (i + 1));
        [map[i], map[j]] = [map[j], map[i]];
      }
      return map;
    case 'rep_half1': return map.map((i) => i % Math.max(1, h));
    case 'rep_half2': {
      const half = Math.max(1, h);
      return map.map((i) => (n - half) + (i % half));
    }
    default: return map;
  }
}

// The slot's repeats after a click in zone 'T' (triplet toggle), 'D' (dotted toggle) or 'C' (next
// value of its cycle), as { mult, mode }.
function _slicerRepeatNext(mult, mode, zone) {
  const m = _MULT_CYCLES[mode] ? mode : 'normal';
  if (zone === 'T' || zone === 'D') {
    const target = zone === 'T' ? 'triplet' : 'dotted';
    const next = m === target ? 'normal' : target;
    return { mult: _slicerNearest(mult, _MULT_CYCLES[next]), mode: next };
  }
  const cycle = _MULT_CYCLES[m];
  const at = cycle.indexOf(mult);
  return { mult: at < 0 ? cycle[0] : cycle[(at + 1) % cycle.length], mode: m };
}

// ---- State ------------------------------------------------------------------------------------

// Every slot array at its defaults and the identity arrangement at n slots; the switches stay.
function _slicerResetArrays(n) {
  _slicerDivision = n;
  _slicerMap = _slicerIdentity(n);
  _slicerMultipliers = new Array(n).fill(1);
  _slicerMultMode = new Array(n).fill('normal');
  _slicerReverse = new Array(n).fill(false);
  for (const name of Object.keys(_SLICER_FX_LISTS)) window[name] = _slicerFxListAt(name, n);
}

// Rebuilds every slot array at n slots: new slot i inherits from the old slot that starts its
// stretch; the arrangement restarts as the identity (a proportional map would group slots).
function _slicerResize(n) {
  const oldN = _slicerMap.length;
  const src = (i) => Math.min(oldN - 1, Math.floor(i * oldN / n));
  const inherit = (old, def) => Array.from({ length: n }, (_, i) => {
    const v = oldN > 0 && Array.isArray(old) ? old[src(i)] : undefined;
    return v === undefined ? def : v;
  });
  _slicerMultipliers = inherit(_slicerMultipliers, 1);
  _slicerMultMode = inherit(_slicerMultMode, 'normal');
  _slicerReverse = inherit(_slicerReverse, false);
  for (const name of Object.keys(_SLICER_FX_LISTS)) window[name] = inherit(window[name], _SLICER_FX_LISTS[name].def);
  _slicerMap = _slicerIdentity(n);
  _slicerDivision = n;
}

function _slicerFxBypassed(fx) { return !!window[_SLICER_FX[fx].bypass]; }

// ---- Displays ---------------------------------------------------------------------------------

function _updateSlicerFxBtns() {
  for (const fx of SLICER_FX_KEYS) {
    const on = !_slicerFxBypassed(fx);
    for (const prefix of ['slicerFxPower-', 'slicerFsPower-', 'slicerFxSelect-']) _pmMarkActive(prefix + fx, on);
    const select = _vlmEl('slicerFxSelect-' + fx);
    if (select) select.classList.toggle('selected', fx === _slicerFxSelected);
  }
}

function _syncSlicerViewUI() {
  const effects = _slicerView === 'effects';
  _pmMarkActive('slicerViewArrange', !effects);
  _pmMarkActive('slicerViewEffects', effects);
  _pmShow('slicerArrangeOnlyControls', !effects);
  _pmShow('slicerEffectsOnlyControls', effects);
}

function _syncSlicerRandUI() {
  _pmMarkActive('slicerRandTripletBtn', _slicerRandTriplet);
  _pmMarkActive('slicerRandTripletBtnFs', _slicerRandTriplet);
  _pmMarkActive('slicerRandFxBtn', _slicerRandFx);
  _pmMarkActive('slicerRandFxBtnFs', _slicerRandFx);
}

function _syncSlicerDivisionUI() {
  for (const id of ['slicerDivisionSelect', 'slicerFsDivSelect']) {
    const sel = _vlmEl(id);
    if (sel) sel.value = String(_slicerDivision);
  }
}

// A whole-buffer change is done: the live refresh switches at the playing position.
function _slicerWholeBufferDone() {
  _slicerLastEditedSlot = -1;
  _pmRedraw();
  _pmReapply();
}

// ---- Operations -------------------------------------------------------------------------------

function onSlicerDivisionChange() {
  const sel = _vlmEl('slicerDivisionSelect');
  const v = sel ? parseInt(sel.value, 10) : NaN;
  const n = SLICER_DIVISIONS.includes(v) ? v : 8;
  // Space plays again instead of reopening the select.
  if (sel) sel.blur();
  _pmUndoStep(() => {
    _slicerResize(n);
    _syncSlicerDivisionUI();
    _slicerWholeBufferDone();
  });
}

function resetSlicer() {
  _pmUndoStep(() => {
    _slicerResetArrays(_slicerDivision);
    _syncSlicerDivisionUI();
    _slicerWholeBufferDone();
  });
}

// Draws, in this order: the arrangement, the repeats, the reverse flags, then (with the FX option)
// the effect ramps per slot, from Math.random.
function randomiseSlicer() {
  _pmUndoStep(() => {
    const n = _slicerDivision;
    const map = _slicerIdentity(n);
    for (let i = 0; i < n; i++) {
      if (Math.random() < 0.5) map[i] = Math.floor(Math.random() * n);
    }
    const mode = _slicerRandTriplet ? 'triplet' : 'normal';
    const cycle = _MULT_CYCLES[mode];
    const k = cycle.length - 1;
    const mults = new Array(n);
    for (let i = 0; i < n; i++) {
      const r = Math.random();
      mults[i] = r < 0.5 ? cycle[0] : cycle[1 + Math.min(Math.floor((r - 0.5) / (0.5 / k)), k - 1)];
    }
    const reverse = new Array(n);
    for (let i = 0; i < n; i++) reverse[i] = Math.random() < 0.25;
    _slicerMap = map;
    _slicerMultipliers = mults;
    _slicerMultMode = new Array(n).fill(mode);
    _slicerReverse = reverse;
    if (_slicerRandFx) _slicerRandomiseFx(n);
    _slicerWholeBufferDone();
  });
}

function _slicerRandomiseFx(n) {
  for (const name of Object.keys(_SLICER_FX_LISTS)) {
    if (!name.endsWith('Q')) window[name] = _slicerFxListAt(name, n);
  }
  const between = (lo, hi) => lo + Math.random() * (hi - lo);
  const got = { hpf: false, lpf: false, rate: false, width: false };
  for (let i = 0; i < n; i++) {
    if (_slicerMultipliers[i] >= 8) {
      const highPass = Math.random() < 0.5;
      const low = highPass ? between(50, 300) : between(80, 800);
      const high = highPass ? between(2000, 8000) : between(5000, 20000);
      const rising = Math.random() < 0.5;
      const start = highPass ? _slicerHpfStart : _slicerLpfStart;
      const end = highPass ? _slicerHpfEnd : _slicerLpfEnd;
      start[i] = rising ? low : high;
      end[i] = rising ? high : low;
      got[highPass ? 'hpf' : 'lpf'] = true;
    }
    if (Math.random() < 0.2) {
      _slicerRateStart[i] = 1 + Math.floor(Math.random() * 8);
      _slicerRateEnd[i] = 1 + Math.floor(Math.random() * 8);
      got.rate = true;
    }
    if (Math.random() < 0.4) {
      _slicerWidthStart[i] = between(0.2, 2.0);
      _slicerWidthEnd[i] = between(0.2, 2.0);
      got.width = true;
    }
  }
  for (const fx of SLICER_FX_KEYS) window[_SLICER_FX[fx].bypass] = !got[fx];
  _updateSlicerFxBtns();
}

function applySlicerPreset(name) {
  _pmUndoStep(() => {
    const n = _slicerDivision;
    _slicerMap = _slicerPresetMap(name, n);
    _slicerMultipliers = new Array(n).fill(1);
    _slicerMultMode = new Array(n).fill('normal');
    _slicerReverse = new Array(n).fill(false);
    _slicerSanitise();
    _slicerWholeBufferDone();
  });
}

// A strip click is not a drag: the re-apply runs without waiting for a pointer release.
function _slicerSlotEdited(o) {
  _slicerLastEditedSlot = o;
  _pmRedraw();
  _pmDragActive = false;
  _pmReapply();
}

// A click in output slot o's xN strip: zone 'T' (left), 'D' (right) or 'C' (centre).
function _slicerRepeatEdit(o, zone) {
  if (!Number.isInteger(o) || o < 0 || o >= _slicerMap.length) return;
  _pmUndoStep(() => {
    const next = _slicerRepeatNext(_slicerMultipliers[o], _slicerMultMode[o], zone);
    _slicerMultipliers[o] = next.mult;
    _slicerMultMode[o] = next.mode;
    _slicerSlotEdited(o);
  });
}

// A click in output slot o's Rev strip.
function _slicerToggleReverse(o) {
  if (!Number.isInteger(o) || o < 0 || o >= _slicerMap.length) return;
  _pmUndoStep(() => {
    _slicerReverse[o] = !_slicerReverse[o];
    _slicerSlotEdited(o);
  });
}

function toggleSlicerFxPower(fx) {
  if (!_SLICER_FX[fx]) return;
  _pmUndoStep(() => {
    const key = _SLICER_FX[fx].bypass;
    window[key] = !window[key];
    _updateSlicerFxBtns();
    _slicerWholeBufferDone();
  });
}

function resetSlicerFxEnvelope(fx) {
  if (!_SLICER_FX[fx]) return;
  _pmUndoStep(() => {
    const n = _slicerMap.length;
    for (const name of _SLICER_FX[fx].lists) window[name] = _slicerFxListAt(name, n);
    _slicerWholeBufferDone();
  });
}

function selectSlicerFx(fx) {
  if (!_SLICER_FX[fx]) return;
  _slicerFxSelected = fx;
  _updateSlicerFxBtns();
  _pmRedraw();
}

function setSlicerView(view) {
  _slicerView = view === 'effects' ? 'effects' : 'arrange';
  _syncSlicerViewUI();
  if (_slicerView === 'effects') _updateSlicerFxBtns();
  _pmSetText('posMapStatus', _slicerView === 'effects' ? SLICER_STATUS_EFFECTS : PM_TEXT.slicerStatus);
  _pmRedraw();
}

function toggleSlicerRandTriplet() {
  _slicerRandTriplet = !_slicerRandTriplet;
  _syncSlicerRandUI();
}

function toggleSlicerRandFx() {
  _slicerRandFx = !_slicerRandFx;
  _syncSlicerRandUI();
}
