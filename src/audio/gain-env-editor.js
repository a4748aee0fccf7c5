// The gain-envelope editors over the two waveforms: nodes, curves, grid, snap and step painting.
// One editor serves both envelopes; each side names its state variables (page-wide, in
// gain-env.js), its canvas, its buttons and its timeline.

var GAIN_ENV_NODE_HIT_PX = 9;      // a node is hit within this many canvas pixels
var GAIN_ENV_DIAMOND_HIT_PX = 11;  // a curve diamond within this many
var GAIN_ENV_DIAMOND_RAISE = 0.15; // a diamond sits curve x this fraction of the height above its segment's middle
var GAIN_ENV_EDGE_X = 0.001;       // nodes other than the two end points stay inside (edge, 1 - edge)
var GAIN_ENV_DIVISIONS = [1, 2, 4, 8, 16, 32];
var GAIN_ENV_SHAPES = ['flat', 'rampUp', 'rampDown'];
var GAIN_ENV_SLEWS = [0, 0.05, 0.2, 0.5];
var _GE_MIN_GLIDE = 0.00005;       // narrowest glide at the end of a painted step (fraction of the buffer)
var _GE_CELL_SLACK = 0.000025;     // a painted cell takes the points this close before its edges
var _GE_END_SLACK = 0.0005;        // points this close to 0 or 1 count as the end points

// The two envelopes: their state variables, canvas and button ids, timeline and waveform.
var _GE_SIDES = {
  master: {
    vars: { points: 'masterGainEnvPoints', enabled: 'masterGainEnvEnabled', visible: '_gainEnvVisible',
      grid: '_geGridOn', snap: '_geSnapOn', division: '_geDivision', shape: '_geDrawShape', slew: '_geStepSlew' },
    canvasId: 'masterGainEnvCanvas',
    idPrefix: 'gainEnv',
    total: () => getAutomTotalDuration(),
    redraw: () => drawMasterGainEnv(),
  },
  orig: {
    vars: { points: 'origGainEnvPoints', enabled: 'origGainEnvEnabled', visible: '_origGainEnvVisible',
      grid: '_origGeGridOn', snap: '_origGeSnapOn', division: '_origGeDivision', shape: '_origGeDrawShape',
      slew: '_origGeStepSlew' },
    canvasId: 'origGainEnvCanvas',
    idPrefix: 'origGainEnv',
    total: () => {
      const src = typeof originalBuffer !== 'undefined' ? originalBuffer : null;
      const loops = typeof audioLoopCount === 'number' && audioLoopCount > 1 ? audioLoopCount : 1;
      return src ? src.duration * loops : 8;
    },
    redraw: () => drawOrigGainEnv(),
  },
};

// Gesture state of each editor: wired once; the drag in progress ({ kind: 'node' | 'curve' |
// 'paint', ... }) or null; whether the gesture changed anything.
var _geEditors = {
  master: { wired: false, drag: null, changed: false },
  orig: { wired: false, drag: null, changed: false },
};

function _geGet(side, name) {
  return window[_GE_SIDES[side].vars[name]];
}

function _geSet(side, name, value) {
  window[_GE_SIDES[side].vars[name]] = value;
}

function _geButton(side, suffix) {
  return document.getElementById(_GE_SIDES[side].idPrefix + suffix);
}

// ---- grid and snap (pure) -------------------------------------------------------------------------

function _geTempo() {
  const el = document.getElementById('bpm');
  const bpm = el ? parseFloat(el.value) : NaN;
  return Number.isFinite(bpm) && bpm > 0 ? bpm : 120;
}

// One grid division as a fraction of the timeline: a bar of 4 beats divided by `division`.
function _gainEnvGridStep(total, bpm, division) {
  if (!(total > 0)) return 1;
  return (240 / bpm) / division / total;
}

// Grid line positions (0..1) over a timeline of `total` seconds: every division from 0 while the
// time stays within the total plus 1 % of a division and x within 1.001. The grid always ends
// with a line at exactly 1: a line within 1 % of a division of the end is moved there, else one
// is added (the last cell is then shorter than a division).
function _gainEnvGridLines(total, bpm, division) {
  const lines = [0];
  const step = _gainEnvGridStep(total, bpm, division);
  if (total > 0) {
    const div = (240 / bpm) / division;
    for (let k = 1; ; k++) {
      const t = k * div;
      if (t > total + 0.01 * div) break;
      const x = t / total;
      if (x > 1.001) break;
      lines.push(x);
    }
  }
  if (lines.length > 1 && lines[lines.length - 1] >= 1 - 0.01 * step) lines[lines.length - 1] = 1;
  else lines.push(1);
  return lines;
}

// x rounded to the nearest grid division (step as a fraction), kept in 0..1.
function _gainEnvSnapX(x, step) {
  return _vlmClamp(Math.round(x / step) * step, 0, 1);
}

// Index of the grid cell holding x; at or past the last line, the last cell.
function _gainEnvCellAt(lines, x) {
  for (let i = 0; i < lines.length - 1; i++) if (x < lines[i + 1]) return i;
  return lines.length - 2;
}

// A new point list with cell i of the grid painted as one step at level Y: the shape's entry and
// exit levels, a glide of `slew` of the cell before its end, the points inside the cell replaced
// (the end points of the envelope keep their place and take the entry or exit level).
function _gainEnvPaintCell(points, lines, i, Y, shape, slew) {
  const start = lines[i];
  const end = lines[i + 1];
  const last = i === lines.length - 2;
  const zero = GAIN_ENV_ZERO_DB_Y;
  const entry = shape === 'rampUp' ? zero : Y;
  const exit = shape === 'rampDown' ? zero : Y;
  const glide = Math.max(_GE_MIN_GLIDE, slew * (end - start));
  const lo = start - _GE_CELL_SLACK;
  const hi = last ? 1 + _GE_END_SLACK : end - _GE_CELL_SLACK;
  const out = [];
  for (const p of points) {
    if (p.x < lo || p.x > hi) out.push(p);
    else if (Math.abs(p.x) <= _GE_END_SLACK) out.push(Object.assign({}, p, { y: entry, curve: 0 }));
    else if (Math.abs(p.x - 1) <= _GE_END_SLACK) out.push(Object.assign({}, p, { y: exit }));
  }
  if (start > _GE_END_SLACK) out.push({ x: start, y: entry, curve: 0 });
  const exitX = end - glide;
  if (!last || exitX < 1 - _GE_END_SLACK) out.push({ x: exitX, y: exit, curve: 0 });
  return out.sort((a, b) => a.x - b.x);
}

// The side's grid: lines and snap step over its timeline.
function _geGrid(side) {
  const total = _GE_SIDES[side].total();
  const bpm = _geTempo();
  const division = _geGet(side, 'division');
  return { lines: _gainEnvGridLines(total, bpm, division), step: _gainEnvGridStep(total, bpm, division), division };
}

function _geSnap(side, x) {
  return _geGet(side, 'snap') ? _gainEnvSnapX(x, _geGrid(side).step) : _vlmClamp(x, 0, 1);
}

// ---- hit tests ------------------------------------------------------------------------------------

// The diamond of the segment starting at point i, in normalised canvas units.
function _gainEnvDiamond(points, i) {
  const p = points[i];
  const q = points[i + 1];
  const curve = typeof p.curve === 'number' ? p.curve : 0;
  return { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 - curve * GAIN_ENV_DIAMOND_RAISE };
}

// Index of the nearest item within `radius` canvas pixels of (px, py), or -1.
function _geNearest(count, at, px, py, w, h, radius) {
  let best = -1;
  let bestD = radius;
  for (let i = 0; i < count; i++) {
    const c = at(i);
    const d = Math.hypot(c.x * w - px, c.y * h - py);
    if (d <= bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

function _geHitNode(points, px, py, w, h) {
  return _geNearest(points.length, (i) => points[i], px, py, w, h, GAIN_ENV_NODE_HIT_PX);
}

function _geHitDiamond(points, px, py, w, h) {
  return _geNearest(points.length - 1, (i) => _gainEnvDiamond(points, i), px, py, w, h, GAIN_ENV_DIAMOND_HIT_PX);
}

// The pointer in canvas pixels and in normalised units.
function _gePointer(canvas, e) {
  const rect = canvas.getBoundingClientRect();
  const sx = rect.width > 0 ? canvas.width / rect.width : 1;
  const sy = rect.height > 0 ? canvas.height / rect.height : 1;
  const px = (e.clientX - rect.left) * sx;
  const py = (e.clientY - rect.top) * sy;
  return { px, py, x: canvas.width > 0 ? px / canvas.width : 0, y: canvas.height > 0 ? py / canvas.height : 0 };
}

// ---- gestures -------------------------------------------------------------------------------------

function _geSortPoints(side) {
  _geGet(side, 'points').sort((a, b) => a.x - b.x);
}

// One undo step around a change of the side's points.
function _geUndoStep(side, fn) {
  _guCapture();
  try {
    fn();
  } finally {
    _guCommit();
  }
  _GE_SIDES[side].redraw();
}

// Paints the cell under the pointer at the pointer's level, and every cell between it and the
// last one painted when the pointer jumped over them.
function _gePaintTo(side, x, y) {
  const ed = _geEditors[side];
  const { lines } = _geGrid(side);
  const cell = _gainEnvCellAt(lines, _vlmClamp(x, 0, 1));
  const prev = ed.drag.cell;
  if (prev === cell) return;
  const from = prev === null ? cell : prev + Math.sign(cell - prev);
  const dir = cell >= from ? 1 : -1;
  const Y = _vlmClamp(y, 0, 1);
  let points = _geGet(side, 'points');
  for (let i = from; ; i += dir) {
    points = _gainEnvPaintCell(points, lines, i, Y, _geGet(side, 'shape'), _geGet(side, 'slew'));
    if (i === cell) break;
  }
  _geSet(side, 'points', points);
  ed.drag.cell = cell;
  ed.changed = true;
}

function _gePress(side, canvas, e) {
  if (e.button !== 0) return;
  e.preventDefault();
  const ed = _geEditors[side];
  const at = _gePointer(canvas, e);
  _guCapture();
  ed.changed = false;
  ed.drag = null;
  const points = _geGet(side, 'points');
  const w = canvas.width;
  const h = canvas.height;
  if (e.shiftKey && _geGet(side, 'grid') && _geGet(side, 'snap')) {
    ed.drag = { kind: 'paint', cell: null };
    _gePaintTo(side, at.x, at.y);
  } else {
    const node = _geHitNode(points, at.px, at.py, w, h);
    const diamond = node < 0 ? _geHitDiamond(points, at.px, at.py, w, h) : -1;
    if (node >= 0) {
      const x = points[node].x;
      ed.drag = { kind: 'node', index: node, pin: x <= GAIN_ENV_EDGE_X ? 0 : (x >= 1 - GAIN_ENV_EDGE_X ? 1 : null) };
    } else if (diamond >= 0) {
      const p = points[diamond];
      ed.drag = { kind: 'curve', index: diamond, startCurve: typeof p.curve === 'number' ? p.curve : 0, startY: at.y };
    } else {
      const p = { x: _vlmClamp(_geSnap(side, at.x), GAIN_ENV_EDGE_X, 1 - GAIN_ENV_EDGE_X), y: _vlmClamp(at.y, 0, 1), curve: 0 };
      points.push(p);
      ed.drag = { kind: 'node', index: points.length - 1, pin: null };
      ed.changed = true;
    }
  }
  if (canvas.setPointerCapture && e.pointerId !== undefined) canvas.setPointerCapture(e.pointerId);
  _GE_SIDES[side].redraw();
}

function _geMove(side, canvas, e) {
  const ed = _geEditors[side];
  if (!ed.drag) return;
  const at = _gePointer(canvas, e);
  const points = _geGet(side, 'points');
  if (ed.drag.kind === 'paint') {
    _gePaintTo(side, at.x, at.y);
  } else if (ed.drag.kind === 'node') {
    const p = points[ed.drag.index];
    if (!p) return;
    p.x = ed.drag.pin !== null ? ed.drag.pin : _vlmClamp(_geSnap(side, at.x), GAIN_ENV_EDGE_X, 1 - GAIN_ENV_EDGE_X);
    p.y = _vlmClamp(at.y, 0, 1);
    ed.changed = true;
  } else {
    const p = points[ed.drag.index];
    if (!p) return;
    p.curve = _vlmClamp(ed.drag.startCurve + (ed.drag.startY - at.y) / GAIN_ENV_DIAMOND_RAISE, -1, 1);
    ed.changed = true;
  }
  _GE_SIDES[side].redraw();
}

function _geRelease(side) {
  const ed = _geEditors[side];
  if (!ed.drag) return;
  ed.drag = null;
  _geSortPoints(side);
  if (ed.changed) _guCommit();
  ed.changed = false;
  _GE_SIDES[side].redraw();
}

// Double-click: a node back to 0 dB, a diamond back to a straight segment.
function _geDoubleClick(side, canvas, e) {
  const at = _gePointer(canvas, e);
  const points = _geGet(side, 'points');
  const node = _geHitNode(points, at.px, at.py, canvas.width, canvas.height);
  if (node >= 0) {
    _geUndoStep(side, () => { points[node].y = GAIN_ENV_ZERO_DB_Y; });
    return;
  }
  const diamond = _geHitDiamond(points, at.px, at.py, canvas.width, canvas.height);
  if (diamond >= 0) _geUndoStep(side, () => { points[diamond].curve = 0; });
}

// Right-click removes an inner node; the end points stay.
function _geContextMenu(side, canvas, e) {
  e.preventDefault();
  const at = _gePointer(canvas, e);
  const points = _geGet(side, 'points');
  const node = _geHitNode(points, at.px, at.py, canvas.width, canvas.height);
  if (node < 0) return;
  const x = points[node].x;
  if (x > GAIN_ENV_EDGE_X && x < 1 - GAIN_ENV_EDGE_X) _geUndoStep(side, () => { points.splice(node, 1); });
}

// Wires the side's canvas the first time its envelope is switched on.
function _geWire(side) {
  const ed = _geEditors[side];
  const canvas = document.getElementById(_GE_SIDES[side].canvasId);
  if (ed.wired || !canvas) return;
  ed.wired = true;
  canvas.addEventListener('pointerdown', (e) => _gePress(side, canvas, e));
  canvas.addEventListener('pointermove', (e) => _geMove(side, canvas, e));
  canvas.addEventListener('pointerup', () => _geRelease(side));
  canvas.addEventListener('pointercancel', () => _geRelease(side));
  canvas.addEventListener('lostpointercapture', () => _geRelease(side));
  canvas.addEventListener('dblclick', (e) => _geDoubleClick(side, canvas, e));
  canvas.addEventListener('contextmenu', (e) => _geContextMenu(side, canvas, e));
}

// ---- buttons --------------------------------------------------------------------------------------

function _geMark(el, on) {
  if (!el) return;
  el.classList.toggle('active', !!on);
  el.setAttribute('aria-pressed', on ? 'true' : 'false');
}

function _geMarkChoice(side, suffix, value) {
  const group = _geButton(side, suffix);
  if (!group) return;
  for (const btn of group.querySelectorAll('button[data-value]')) _geMark(btn, Number(btn.dataset.value) === value || btn.dataset.value === value);
}

// The switch, the rows it reveals, the overlay's visibility and the grid row's choices, from the state.
function _geSyncControls(side) {
  const on = !!_geGet(side, 'enabled');
  const visible = !!_geGet(side, 'visible');
  if (on) _geWire(side);
  _geMark(_geButton(side, 'Btn'), on);
  for (const suffix of ['ResetBtn', 'ShowBtn', 'GridRow']) {
    const el = _geButton(side, suffix);
    if (el) el.hidden = !on;
  }
  const show = _geButton(side, 'ShowBtn');
  if (show) show.textContent = visible ? '◎ Hide' : '◎ Show';
  _geMark(_geButton(side, 'GridBtn'), _geGet(side, 'grid'));
  _geMark(_geButton(side, 'SnapBtn'), _geGet(side, 'snap'));
  _geMarkChoice(side, 'Divisions', _geGet(side, 'division'));
  _geMarkChoice(side, 'Shapes', _geGet(side, 'shape'));
  _geMarkChoice(side, 'Slews', _geGet(side, 'slew'));
  const canvas = document.getElementById(_GE_SIDES[side].canvasId);
  if (canvas) canvas.hidden = !(on && visible);
}

function _geToggle(side, name) {
  _geSet(side, name, !_geGet(side, name));
  _GE_SIDES[side].redraw();
}

function _geReset(side) {
  _geUndoStep(side, () => _geSet(side, 'points', _gainEnvFlat()));
}

// Sets one of the grid row's choices when the value is one offered.
function _geChoose(side, name, offered, value) {
  const v = typeof offered[0] === 'number' ? Number(value) : value;
  if (!offered.includes(v)) return;
  _geSet(side, name, v);
  _GE_SIDES[side].redraw();
}

function toggleMasterGainEnv() { _geToggle('master', 'enabled'); }
function toggleGainEnvShow() { _geToggle('master', 'visible'); }
function resetMasterGainEnv() { _geReset('master'); }
function toggleGainEnvGrid() { _geToggle('master', 'grid'); }
function toggleGainEnvSnap() { _geToggle('master', 'snap'); }
function setGainEnvDivision(division) { _geChoose('master', 'division', GAIN_ENV_DIVISIONS, division); }
function setGainEnvDrawShape(shape) { _geChoose('master', 'shape', GAIN_ENV_SHAPES, shape); }
function setGainEnvStepSlew(slew) { _geChoose('master', 'slew', GAIN_ENV_SLEWS, slew); }

function toggleOrigGainEnv() { _geToggle('orig', 'enabled'); }
function toggleOrigGainEnvShow() { _geToggle('orig', 'visible'); }
function resetOrigGainEnv() { _geReset('orig'); }
function toggleOrigGainEnvGrid() { _geToggle('orig', 'grid'); }
function toggleOrigGainEnvSnap() { _geToggle('orig', 'snap'); }
function setOrigGainEnvDivision(division) { _geChoose('orig', 'division', GAIN_ENV_DIVISIONS, division); }
function setOrigGainEnvDrawShape(shape) { _geChoose('orig', 'shape', GAIN_ENV_SHAPES, shape); }
function setOrigGainEnvStepSlew(slew) { _geChoose('orig', 'slew', GAIN_ENV_SLEWS, slew); }

// Each side's buttons call its own set of the functions above.
var _GE_BUTTON_CALLS = {
  master: { Btn: toggleMasterGainEnv, ShowBtn: toggleGainEnvShow, ResetBtn: resetMasterGainEnv,
    GridBtn: toggleGainEnvGrid, SnapBtn: toggleGainEnvSnap, Divisions: setGainEnvDivision,
    Shapes: setGainEnvDrawShape, Slews: setGainEnvStepSlew },
  orig: { Btn: toggleOrigGainEnv, ShowBtn: toggleOrigGainEnvShow, ResetBtn: resetOrigGainEnv,
    GridBtn: toggleOrigGainEnvGrid, SnapBtn: toggleOrigGainEnvSnap, Divisions: setOrigGainEnvDivision,
    Shapes: setOrigGainEnvDrawShape, Slews: setOrigGainEnvStepSlew },
};

// Fills a side's empty button group from the one template: each element's id is the side's prefix
// and its data-ge-id.
function _geBuildControls(side) {
  const group = _geButton(side, 'Group');
  const template = document.getElementById('gainEnvButtonsTemplate');
  if (!group || !template || group.firstElementChild) return;
  const controls = template.content.cloneNode(true);
  for (const el of controls.querySelectorAll('[data-ge-id]')) {
    el.id = _GE_SIDES[side].idPrefix + el.dataset.geId;
    el.removeAttribute('data-ge-id');
  }
  group.appendChild(controls);
}

function _geInstallControls() {
  for (const side of Object.keys(_GE_BUTTON_CALLS)) {
    _geBuildControls(side);
    for (const [suffix, fn] of Object.entries(_GE_BUTTON_CALLS[side])) {
      const el = _geButton(side, suffix);
      if (!el) continue;
      if (el.tagName === 'BUTTON') {
        el.addEventListener('click', () => fn());
      } else {
        el.addEventListener('click', (e) => {
          const btn = e.target.closest('button[data-value]');
          if (btn && el.contains(btn)) fn(btn.dataset.value);
        });
      }
    }
    _geSyncControls(side);
  }
}

document.addEventListener('DOMContentLoaded', _geInstallControls);
