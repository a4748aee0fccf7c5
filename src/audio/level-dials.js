// The In Gain and Out Gain dials beside the two waveforms, and the dial painting the Master Controls
// pane shares. In Gain trims the source before the render and at source playback; Out Gain is a
// live trim of the result at playback (baked only at export). Each change redraws its dial and
// the waveform it shows on.

var inputGainDb = 0;              // In Gain, dB (-36..+36)
var outputGainDb = 0;             // Out Gain, dB (-36..+36)
var OUTPUT_GAIN_WARN_DB = 6;      // Out Gain (dB) from which a preset load asks before the next play
var LEVEL_GAIN_MIN_DB = -36;      // range of both trims, dB
var LEVEL_GAIN_MAX_DB = 36;
var _LEVEL_DRAG_DB_PER_PX = 0.4;  // dB per pixel of upward drag
var _LEVEL_WHEEL_DB = 0.5;        // dB per wheel notch
var _LEVEL_ZERO_DB = 0.05;        // within this of 0 dB a trim reads as neutral (no sign, grey, no fill)
var _LEVEL_LIVE_TRIM_S = 0.01;    // time constant (s) of a live Out Gain change, so a drag does not click
var _LEVEL_DIAL_START = 0.75 * Math.PI; // 7 o'clock, in canvas angles (clockwise from 3 o'clock)
var _LEVEL_DIAL_SWEEP = 1.5 * Math.PI;  // 270 degrees
var _LEVEL_DIAL_COLOURS = { in: '#4da6ff', out: '#a678ff', cut: '#ff6b6b', zero: '#8a919e' }; // arc fills

// ---- pure helpers ---------------------------------------------------------------------------------

// A trim clamped into range, kept to a thousandth of a dB so that stored values read cleanly;
// NaN for anything that is not a finite number.
function _levelClampDb(db) {
  if (!_vlmFinite(db)) return NaN;
  return Math.round(_vlmClamp(db, LEVEL_GAIN_MIN_DB, LEVEL_GAIN_MAX_DB) * 1000) / 1000;
}

// "+3.0 dB", "-2.4 dB", "0.0 dB": one decimal, "+" above the neutral band.
function _levelDbText(db) {
  if (Math.abs(db) < _LEVEL_ZERO_DB) return '0.0 dB';
  return (db > _LEVEL_ZERO_DB ? '+' : '') + db.toFixed(1) + ' dB';
}

// 'boost', 'cut' or 'zero': which colour a trim is shown in.
function _levelDbKind(db) {
  if (db > _LEVEL_ZERO_DB) return 'boost';
  if (db < -_LEVEL_ZERO_DB) return 'cut';
  return 'zero';
}

// ---- painting -------------------------------------------------------------------------------------

// Sizes a dial canvas to its displayed size and returns its context scaled to CSS pixels, with its
// CSS size; null when the canvas is not laid out.
function _levelDialContext(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const cssW = canvas.clientWidth || canvas.width;
  const cssH = canvas.clientHeight || canvas.height;
  if (!(cssW > 0 && cssH > 0)) return null;
  const w = Math.round(cssW * ratio);
  const h = Math.round(cssH * ratio);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, cssW, cssH);
  return { ctx, w: cssW, h: cssH };
}

// A 270-degree dial starting at 7 o'clock: frac (0..1) places the pointer; fromCentre fills from
// 12 o'clock (fill false: no fill at all), else from 7 o'clock.
function _levelPaintDial(canvas, frac, colour, fromCentre, fill) {
  if (!canvas) return;
  const d = _levelDialContext(canvas);
  if (!d) return;
  const { ctx, w, h } = d;
  const cx = w / 2;
  const cy = h / 2;
  const r = Math.max(2, Math.min(w, h) / 2 - 3);
  const at = _LEVEL_DIAL_START + _vlmClamp(frac, 0, 1) * _LEVEL_DIAL_SWEEP;
  ctx.lineCap = 'round';
  ctx.lineWidth = 3;
  ctx.strokeStyle = 'rgba(255,255,255,0.14)';
  ctx.beginPath();
  ctx.arc(cx, cy, r, _LEVEL_DIAL_START, _LEVEL_DIAL_START + _LEVEL_DIAL_SWEEP);
  ctx.stroke();
  if (fill) {
    const from = fromCentre ? _LEVEL_DIAL_START + _LEVEL_DIAL_SWEEP / 2 : _LEVEL_DIAL_START;
    ctx.strokeStyle = colour;
    ctx.beginPath();
    ctx.arc(cx, cy, r, Math.min(from, at), Math.max(from, at));
    ctx.stroke();
  }
  ctx.lineWidth = 2;
  ctx.strokeStyle = '#e8eaee';
  ctx.beginPath();
  ctx.moveTo(cx + Math.cos(at) * r * 0.25, cy + Math.sin(at) * r * 0.25);
  ctx.lineTo(cx + Math.cos(at) * r * 0.85, cy + Math.sin(at) * r * 0.85);
  ctx.stroke();
}

// A dB dial: fills from 12 o'clock in the boost colour (side 'in' or 'out') or the cut colour.
function _levelPaintDbDial(canvas, db, lo, hi, side) {
  const kind = _levelDbKind(db);
  const colour = kind === 'boost' ? _LEVEL_DIAL_COLOURS[side] : _LEVEL_DIAL_COLOURS[kind];
  _levelPaintDial(canvas, (db - lo) / (hi - lo), colour, true, kind !== 'zero');
}

// A dial's value label: its text and one colour class of level-boost, level-cut, level-zero.
function _levelShowLabel(el, db) {
  if (!el) return;
  el.textContent = _levelDbText(db);
  const kind = _levelDbKind(db);
  for (const k of ['boost', 'cut', 'zero']) el.classList.toggle('level-' + k, k === kind);
}

function _levelDrawSide(side) {
  const db = side === 'in' ? inputGainDb : outputGainDb;
  const id = side === 'in' ? 'inputGainDial' : 'outputGainDial';
  _levelPaintDbDial(document.getElementById(id), db, LEVEL_GAIN_MIN_DB, LEVEL_GAIN_MAX_DB, side);
  _levelShowLabel(document.getElementById(id + 'Val'), db);
}

// Each trim shows on three dials: beside its waveform, in Master Controls and in the Vorlith view.
function drawInputGainDial() {
  _levelDrawSide('in');
  _drawMstrInGainDial();
  _drawVorlithGainDial('vorlithInGainCanvas', 'vorlithInGainVal', inputGainDb);
}

function drawOutputGainDial() {
  _levelDrawSide('out');
  _drawMstrOutGainDial();
  _drawVorlithGainDial('vorlithOutGainCanvas', 'vorlithOutGainVal', outputGainDb);
}

// ---- setting the trims ----------------------------------------------------------------------------

function _levelRedrawWaveform(side) {
  try {
    if (side === 'in') {
      if (typeof originalBuffer !== 'undefined' && originalBuffer) drawOriginalWaveform();
    } else {
      drawProcessedWaveform();
    }
  } catch (err) {
    console.error('waveform redraw:', err);
  }
}

// The running result playback follows Out Gain at once.
function _levelLiveOutputTrim() {
  const p = typeof _playback !== 'undefined' ? _playback : null;
  if (!p || p.side !== 'processed' || !p.trimNode || typeof audioContext === 'undefined' || !audioContext) return;
  const g = _playDbGain(outputGainDb);
  p.trimNode.gain.setTargetAtTime(g, audioContext.currentTime, _LEVEL_LIVE_TRIM_S);
}

// Both trims were written from outside the dials (a settings snapshot): dials, waveforms and the
// live trim follow them.
function _levelShowTrims() {
  drawInputGainDial();
  drawOutputGainDial();
  _levelLiveOutputTrim();
  _levelRedrawWaveform('in');
  _levelRedrawWaveform('out');
}

// Sets In Gain (dB); a value that is not a finite number is refused. True when it changed.
function setInputGainDb(db) {
  const v = _levelClampDb(db);
  if (Number.isNaN(v)) return false;
  const changed = v !== inputGainDb;
  inputGainDb = v;
  drawInputGainDial();
  if (changed) _levelRedrawWaveform('in');
  return changed;
}

// Sets Out Gain (dB) and the live trim of a playing result; refused like In Gain.
function setOutputGainDb(db) {
  const v = _levelClampDb(db);
  if (Number.isNaN(v)) return false;
  const changed = v !== outputGainDb;
  outputGainDb = v;
  drawOutputGainDial();
  if (changed) {
    _levelLiveOutputTrim();
    _levelRedrawWaveform('out');
  }
  return changed;
}

function _levelSet(side, db) {
  return side === 'in' ? setInputGainDb(db) : setOutputGainDb(db);
}

// Out Gain left below the warning level: the high-gain question of the last preset load is dropped.
function _levelSettleOutput() {
  if (outputGainDb < OUTPUT_GAIN_WARN_DB) _highGainPresetWarning = false;
}

// A finished edit of a trim: the project has an unsaved change.
function _levelEdited(side) {
  if (side === 'out') _levelSettleOutput();
  if (typeof _projMarkDirty === 'function') _projMarkDirty();
}

// ---- the waveform dials' pointer handling -----------------------------------------------------------

// Drag (upward raises: set(start + pixels * step)), wheel (wheelStep(+1 or -1), one notch per
// event, up raises) and double-click (reset) on a dial canvas; onPress and onRelease(moved) bracket
// a drag. Shared with the Master Controls dials.
function _levelWireDial(canvas, { get, set, step, wheelStep, reset, onPress, onRelease }) {
  if (!canvas) return;
  let drag = null;
  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    drag = { id: e.pointerId, y: e.clientY, start: get(), moved: false };
    try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* the pointer is already gone */ }
    if (onPress) onPress();
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const dy = drag.y - e.clientY;
    if (dy !== 0) drag.moved = true;
    set(drag.start + dy * step);
  });
  const end = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const moved = drag.moved;
    drag = null;
    if (onRelease) onRelease(moved);
  };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
  canvas.addEventListener('wheel', (e) => {
    if (e.deltaY === 0) return;
    e.preventDefault();
    wheelStep(e.deltaY < 0 ? 1 : -1);
  }, { passive: false });
  canvas.addEventListener('dblclick', (e) => {
    e.preventDefault();
    reset();
  });
}

function _levelInstallSide(side) {
  const canvas = document.getElementById(side === 'in' ? 'inputGainDial' : 'outputGainDial');
  const get = () => (side === 'in' ? inputGainDb : outputGainDb);
  _levelWireDial(canvas, {
    get,
    step: _LEVEL_DRAG_DB_PER_PX,
    set: (db) => _levelSet(side, db),
    wheelStep: (dir) => {
      _levelSet(side, get() + dir * _LEVEL_WHEEL_DB);
      _levelEdited(side);
    },
    reset: () => {
      _levelSet(side, 0);
      _levelEdited(side);
    },
    onRelease: (moved) => {
      if (side === 'out') _levelSettleOutput();
      if (moved && typeof _projMarkDirty === 'function') _projMarkDirty();
    },
  });
}

function _levelInstall() {
  _levelInstallSide('in');
  _levelInstallSide('out');
  drawInputGainDial();
  drawOutputGainDial();
}

document.addEventListener('DOMContentLoaded', _levelInstall);
