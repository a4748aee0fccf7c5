// The four macro knobs of the Vorlith view's row: drawing, and the gestures that move them (drag,
// wheel, double-click). Knobs whose mappings all act live on playback never start a render; a knob
// that drives an editor control asks for one when its drag is released.

var PMACRO_DRAG_PX = 150;          // px of vertical travel for the whole 0..1 range
var PMACRO_WHEEL_STEP = 0.01;      // position change per wheel event
var PMACRO_START_DEG = 135;        // where the arc begins, clockwise from the positive x axis (y down)
var PMACRO_SWEEP_DEG = 270;        // how far the arc runs
var PMACRO_FILL_MIN = 0.005;       // below this position no filled arc is drawn
var PMACRO_FIRST_DRAW_MS = 300;    // the first drawing, after the page has laid out
var PMACRO_AMBER = '#ffd850';      // the filled arc of a knob with mappings

var _pmacroDrag = null;            // the knob drag under way: { i, pointerId, y0, v0, moved }
var _pmacroDrawFrame = 0;          // the pending coalesced redraw, 0 when none

// ---- drawing --------------------------------------------------------------------------------------

function _pmacroHasMappings(i) {
  const knob = _macroState[i];
  return !!(knob && knob.mappings.length);
}

// True when a release should ask for a render: a mapping that is not live or no longer resolves.
function _pmacroNeedsRender(i) {
  const knob = _macroState[i];
  if (!knob) return false;
  return knob.mappings.some((m) => {
    const target = _resolveParam(m.paramId);
    return !target || !target.isLive;
  });
}

function _pmacroDeg(deg) {
  return deg * Math.PI / 180;
}

// Gives a canvas a backing store of its CSS size times the pixel ratio and returns its context
// scaled to CSS px, with the CSS size.
function _pmacroPrepareCanvas(canvas, cssW, cssH) {
  const dpr = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(cssW * dpr));
  const h = Math.max(1, Math.round(cssH * dpr));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  canvas.style.width = cssW + 'px';
  canvas.style.height = cssH + 'px';
  const ctx = canvas.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, cssW, cssH);
  return ctx;
}

// A knob face: the dim 270° track, the filled part up to the position and the pointer line.
// Shared by the row's knobs and the assignment panel's mini knobs.
function _pmacroDrawFace(ctx, w, h, value, assigned) {
  const cx = w / 2;
  const cy = h / 2;
  const r = Math.min(w, h) / 2 - 5;
  const a0 = _pmacroDeg(PMACRO_START_DEG);
  const a = _pmacroDeg(PMACRO_START_DEG + _macroClamp(value, 0, 1) * PMACRO_SWEEP_DEG);
  ctx.lineCap = 'round';
  ctx.lineWidth = 3;
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.1)';
  ctx.beginPath();
  ctx.arc(cx, cy, r, a0, _pmacroDeg(PMACRO_START_DEG + PMACRO_SWEEP_DEG));
  ctx.stroke();
  if (value > PMACRO_FILL_MIN) {
    ctx.strokeStyle = assigned ? PMACRO_AMBER : 'rgba(255, 255, 255, 0.2)';
    ctx.beginPath();
    ctx.arc(cx, cy, r, a0, a);
    ctx.stroke();
  }
  ctx.lineWidth = 2;
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.88)';
  ctx.beginPath();
  ctx.moveTo(cx + Math.cos(a) * (r - 9), cy + Math.sin(a) * (r - 9));
  ctx.lineTo(cx + Math.cos(a) * (r + 0.5), cy + Math.sin(a) * (r + 0.5));
  ctx.stroke();
}

// Draws knob i of the row with its value text, its label (as text) and its wrapper's state.
function _pmacroDrawKnob(i) {
  const knob = _macroState[i];
  if (!knob) return;
  const assigned = knob.mappings.length > 0;
  const canvas = document.getElementById('pmacroCanvas' + i);
  if (canvas) _pmacroDrawFace(_pmacroPrepareCanvas(canvas, 60, 60), 60, 60, knob.value, assigned);
  const val = document.getElementById('pmacroVal' + i);
  const text = assigned ? Math.round(knob.value * 100) + '%' : '–';
  if (val && val.textContent !== text) val.textContent = text;
  const label = document.getElementById('pmacroLabel' + i);
  if (label && label.textContent !== knob.label) label.textContent = knob.label;
  const wrap = document.getElementById('pmacroWrap' + i);
  if (wrap) {
    wrap.classList.toggle('pmacro-has-assign', assigned);
    wrap.classList.toggle('pmacro-empty', !assigned);
    wrap.setAttribute('aria-disabled', String(!assigned));
  }
  if (canvas) {
    canvas.setAttribute('aria-valuenow', String(Math.round(knob.value * 100)));
    canvas.setAttribute('aria-valuetext', text);
  }
}

// Draws the whole row now, and the assignment panel when it is open.
function _pmacroDrawAll() {
  if (_pmacroDrawFrame) cancelAnimationFrame(_pmacroDrawFrame);
  _pmacroDrawFrame = 0;
  for (let i = 0; i < _MACRO_COUNT; i++) _pmacroDrawKnob(i);
  if (typeof _pmaIsOpen === 'function' && _pmaIsOpen()) _pmaScheduleRefresh();
}

// One redraw at the next animation frame, however many changes come before it.
function _pmacroScheduleDraw() {
  if (_pmacroDrawFrame) return;
  _pmacroDrawFrame = requestAnimationFrame(() => {
    _pmacroDrawFrame = 0;
    _pmacroDrawAll();
  });
}

// The knobs were replaced (a preset, a snapshot, a clear): redraw the row, and let an open panel
// take up the new mappings.
function _pmacroKnobsReplaced() {
  _pmacroDrawAll();
  if (typeof _pmaIsOpen === 'function' && _pmaIsOpen()) _pmaKnobsReplaced();
}

// ---- gestures -------------------------------------------------------------------------------------

function _pmacroInstallKnob(i) {
  const canvas = document.getElementById('pmacroCanvas' + i);
  if (!canvas) return;
  canvas.setAttribute('role', 'slider');
  canvas.setAttribute('aria-label', 'Macro knob ' + (i + 1));
  canvas.setAttribute('aria-valuemin', '0');
  canvas.setAttribute('aria-valuemax', '100');
  canvas.title = 'Drag up/down to turn. Double-click to reset.';
  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || _pmacroDrag) return;
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    _pmacroDrag = { i, pointerId: e.pointerId, y0: e.clientY, v0: _macroState[i].value, moved: false };
  });
  canvas.addEventListener('pointermove', (e) => {
    const d = _pmacroDrag;
    if (!d || d.pointerId !== e.pointerId) return;
    const next = _macroClamp(d.v0 + (d.y0 - e.clientY) / PMACRO_DRAG_PX, 0, 1);
    if (next === _macroState[i].value) return;
    d.moved = true;
    _macroApplyKnob(i, next);
    _pmacroScheduleDraw();
  });
  const end = (e) => {
    const d = _pmacroDrag;
    if (!d || d.pointerId !== e.pointerId) return;
    _pmacroDrag = null;
    _pmacroDrawAll();
    if (d.moved && e.type === 'pointerup' && _pmacroNeedsRender(i)) _vorlithAutoRender(false);
  };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
  canvas.addEventListener('wheel', (e) => {
    if (e.deltaY === 0) return;
    e.preventDefault();
    const step = e.deltaY < 0 ? PMACRO_WHEEL_STEP : -PMACRO_WHEEL_STEP;
    _macroApplyKnob(i, _macroState[i].value + step);
    _pmacroDrawAll();
  }, { passive: false });
  canvas.addEventListener('dblclick', () => {
    _macroApplyKnob(i, _macroDefaultNorm(i));
    _pmacroDrawAll();
  });
}

// A change of the screen's pixel ratio (another monitor, zoom) gets sharp backing stores again.
function _pmacroWatchPixelRatio() {
  if (typeof window.matchMedia !== 'function') return;
  const mq = window.matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)');
  mq.addEventListener('change', () => {
    _pmacroDrawAll();
    _pmacroWatchPixelRatio();
  }, { once: true });
}

function _pmacroInstall() {
  for (let i = 0; i < _MACRO_COUNT; i++) _pmacroInstallKnob(i);
  _pmacroWatchPixelRatio();
  setTimeout(_pmacroDrawAll, PMACRO_FIRST_DRAW_MS);
}

document.addEventListener('DOMContentLoaded', _pmacroInstall);
