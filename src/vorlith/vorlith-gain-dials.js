// The Vorlith view's IN GAIN and OUT GAIN dials: the same input and output trims as the editor's
// dials, painted with the editor's dial painter. The view holds its values to half-decibel steps;
// a move of IN GAIN asks for a render from the view once the dial rests.

var VORLITH_GAIN_STEP_DB = 0.5;      // the view's dials hold their values in these steps
var VORLITH_GAIN_POLL_MS = 500;      // a dial whose value changed elsewhere is redrawn this often
var VORLITH_GAIN_FIRST_DRAW_MS = 200; // first drawing after the page starts
var _VORLITH_GAIN_COLOURS = { in: '#00d4ff', out: '#8a50ff', cut: '#ff6060' };
var _VORLITH_GAIN_DIALS = Object.freeze({
  in: { canvasId: 'vorlithInGainCanvas', valueId: 'vorlithInGainVal' },
  out: { canvasId: 'vorlithOutGainCanvas', valueId: 'vorlithOutGainVal' },
});
var _vorlithGainDrawn = { in: NaN, out: NaN }; // the value each view dial last showed (dB)

// A value as the view's dials hold it: clamped to the trims' range, to the nearest half decibel.
function _vorlithGainHeld(db) {
  const v = _vlmClamp(Number(db), LEVEL_GAIN_MIN_DB, LEVEL_GAIN_MAX_DB);
  return Math.round(v / VORLITH_GAIN_STEP_DB) * VORLITH_GAIN_STEP_DB;
}

function _vorlithGainSideOf(canvasId) {
  return canvasId === _VORLITH_GAIN_DIALS.out.canvasId ? 'out' : 'in';
}

// Draws one view dial: bipolar from 12 o'clock, no fill within the neutral band, the boost colour
// of its side or the cut colour; the value text under it.
function _drawVorlithGainDial(canvasId, valueId, db) {
  const v = _vlmFinite(db) ? db : 0;
  const side = _vorlithGainSideOf(canvasId);
  const kind = _levelDbKind(v);
  const colour = kind === 'cut' ? _VORLITH_GAIN_COLOURS.cut : _VORLITH_GAIN_COLOURS[side];
  const frac = (v - LEVEL_GAIN_MIN_DB) / (LEVEL_GAIN_MAX_DB - LEVEL_GAIN_MIN_DB);
  _levelPaintDial(document.getElementById(canvasId), frac, colour, true, kind !== 'zero');
  const val = document.getElementById(valueId);
  if (val) {
    const text = _levelDbText(v);
    if (val.textContent !== text) val.textContent = text;
  }
  if (canvasId === _VORLITH_GAIN_DIALS[side].canvasId) _vorlithGainDrawn[side] = v;
}
window._drawVorlithGainDial = _drawVorlithGainDial;

function _vorlithGainValue(side) {
  return side === 'in' ? inputGainDb : outputGainDb;
}

function _vorlithDrawGainSide(side) {
  const d = _VORLITH_GAIN_DIALS[side];
  _drawVorlithGainDial(d.canvasId, d.valueId, _vorlithGainValue(side));
}

// Sets a trim from the view. IN re-renders 600 ms after the last change (with AUTO and a source);
// OUT acts on playback only.
function _vorlithSetGain(side, db) {
  const v = _vorlithGainHeld(db);
  if (!Number.isFinite(v)) return;
  if (side === 'in') {
    const changed = setInputGainDb(v);
    if (changed) _vorlithAutoRender(true);
  } else {
    setOutputGainDb(v);
  }
}

// A finished edit: the project has an unsaved change; Out Gain left below the warning level drops
// the high-gain question of the last preset load.
function _vorlithGainEdited(side) {
  if (side === 'out') _levelSettleOutput();
  if (typeof _projMarkDirty === 'function') _projMarkDirty();
}

function _vorlithWireGainSide(side) {
  const canvas = document.getElementById(_VORLITH_GAIN_DIALS[side].canvasId);
  _levelWireDial(canvas, {
    get: () => _vorlithGainValue(side),
    step: _LEVEL_DRAG_DB_PER_PX,
    set: (db) => _vorlithSetGain(side, db),
    wheelStep: (dir) => {
      _vorlithSetGain(side, _vorlithGainValue(side) + dir * _LEVEL_WHEEL_DB);
      _vorlithGainEdited(side);
    },
    reset: () => {
      _vorlithSetGain(side, 0);
      _vorlithGainEdited(side);
    },
    onRelease: (moved) => {
      if (moved) _vorlithGainEdited(side);
    },
  });
}

// While the view shows, a dial whose trim was changed elsewhere catches up.
function _vorlithGainPoll() {
  if (!_vorlithShowing()) return;
  for (const side of ['in', 'out']) {
    if (_vorlithGainValue(side) !== _vorlithGainDrawn[side]) _vorlithDrawGainSide(side);
  }
}

function _vorlithInstallGainDials() {
  _vorlithWireGainSide('in');
  _vorlithWireGainSide('out');
  setTimeout(() => {
    _vorlithDrawGainSide('in');
    _vorlithDrawGainSide('out');
  }, VORLITH_GAIN_FIRST_DRAW_MS);
  setInterval(_vorlithGainPoll, VORLITH_GAIN_POLL_MS);
}

document.addEventListener('DOMContentLoaded', _vorlithInstallGainDials);
