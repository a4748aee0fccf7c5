// Envelope operations of the automation editor: the editor's own undo history, the whole-envelope
// transforms (reset, reverse, invert, double and halve speed, randomise), copy and paste, step
// painting, the editor's keys, the tail-length remap and the reset of all automation.

// A snapshot copies every lane (about 120, most of two points: some 20 kB); 60 of them stay near
// a megabyte unless many lanes hold long drawn or random-step envelopes.
var AUTOM_UNDO_MAX = 60;          // steps kept on the undo stack
var AUTOM_LABEL_MS = 1300;        // how long "✓ Copied" / "✓ Pasted" stays on its button
var _automUndoStack = [];         // snapshots before each edit, oldest first
var _automRedoStack = [];         // snapshots undone, oldest first
var _automClipboard = null;       // { points, sourceParam } once something was copied
var _automRandShape = 'steps';    // randomise: "steps", "ramps", "curves" or "mixed"
var _automTailRef = null;         // tail length (s) the points are laid out for; null until installed
var _automOpsInstalled = false;   // buttons, keys and the tail listener are wired
var _automLabelTimers = {};       // button id -> timer that puts its label back
var AUTOM_STEP_EPS = 0.0005;      // a point this close to 0 or 1 is the lane's end point
var AUTOM_STEP_MIN = 0.00005;     // the narrowest glide between two painted cells
var AUTOM_STEP_FUZZ = 0.000025;   // tolerance of a cell's edges

var AUTOM_RAND_TIP = 'Generate random envelope\n• X positions: grid divisions if X grid is on, otherwise 8 random points'
  + '\n• Y values: snapped to Y grid if Y snap is on, otherwise fully random';

function _automOpsCopyList(list) {
  return Array.isArray(list) ? list.map((p) => Object.assign({}, p)) : [];
}

function _automOpsRedraw() {
  drawAutomCanvas();
}

// ---- Undo ------------------------------------------------------------------------------------

// Every lane's points, node list and curve mode: a lane without nodes or mode is held as an empty
// list and "standard", so that undoing its first node or mode switch takes it away again.
function _automUndoSnapshot() {
  const keys = new Set(_AUTOM_PARAM_LIST);
  for (const k of Object.keys(automEnvelopes)) keys.add(k);
  for (const k of Object.keys(automAttrNodes)) keys.add(k);
  for (const k of Object.keys(_automCurveSubModes)) keys.add(k);
  const snap = { __attrNodes: {}, __subModes: {} };
  for (const key of keys) {
    if (Array.isArray(automEnvelopes[key])) snap[key] = _automOpsCopyList(automEnvelopes[key]);
    snap.__attrNodes[key] = _automOpsCopyList(automAttrNodes[key]);
    snap.__subModes[key] = _automCurveSubModes[key] === 'attractor' ? 'attractor' : 'standard';
  }
  return snap;
}

function _automUndoRestore(snap) {
  for (const key of Object.keys(snap)) {
    if (key === '__attrNodes' || key === '__subModes') continue;
    automEnvelopes[key] = _automOpsCopyList(snap[key]);
  }
  for (const key of Object.keys(snap.__attrNodes)) {
    const nodes = snap.__attrNodes[key];
    if (nodes.length) automAttrNodes[key] = _automOpsCopyList(nodes);
    else delete automAttrNodes[key];
  }
  for (const key of Object.keys(snap.__subModes)) {
    if (snap.__subModes[key] === 'attractor') _automCurveSubModes[key] = 'attractor';
    else delete _automCurveSubModes[key];
  }
}

function _updateAutomUndoButtons() {
  const undo = document.getElementById('automUndoBtn');
  if (undo) undo.disabled = _automUndoStack.length === 0;
  const redo = document.getElementById('automRedoBtn');
  if (redo) redo.disabled = _automRedoStack.length === 0;
}

// Records the state before an edit.
function _automPushUndo() {
  _automUndoStack.push(_automUndoSnapshot());
  while (_automUndoStack.length > AUTOM_UNDO_MAX) _automUndoStack.shift();
  _automRedoStack.length = 0;
  _updateAutomUndoButtons();
  _markDirty();
}

function _automUndoStep(from, to) {
  if (from.length === 0) return false;
  to.push(_automUndoSnapshot());
  _automUndoRestore(from.pop());
  _automClearSelections();
  _automCloseAttrNodeEditor();
  _updateAutomUndoButtons();
  _markDirty();
  setAutomParam(activeAutomParam);
  _automOpsRedraw();
  return true;
}

function automUndo() { return _automUndoStep(_automUndoStack, _automRedoStack); }

function automRedo() { return _automUndoStep(_automRedoStack, _automUndoStack); }

// ---- Whole-envelope operations ---------------------------------------------------------------

function resetAutomEnvelope() {
  _automPushUndo();
  const e = AUTOM_PARAMS[activeAutomParam];
  automEnvelopes[activeAutomParam] = _automFlatLane(e ? e.defaultY : 0.5);
  _automSelectedNodes.clear();
  _automOpsRedraw();
}

// Mirrors the envelope in time. A segment keeps its tension (a power curve keeps its bow when
// mirrored) and takes the mirrored bias; Hermite slopes swap ends and change sign.
function _automReversePoints(pts) {
  const order = pts.slice().sort((a, b) => a.x - b.x);
  const segs = order.map((p) => ({
    curve: typeof p.curve === 'number' ? p.curve : 1.0,
    bias: typeof p.bias === 'number' ? p.bias : 0.5,
    curveType: p.curveType,
  }));
  for (const p of pts) {
    p.x = 1 - p.x;
    const out = p.slOut;
    const inn = p.slIn;
    delete p.slOut;
    delete p.slIn;
    if (typeof inn === 'number') p.slOut = -inn;
    if (typeof out === 'number') p.slIn = -out;
  }
  pts.sort((a, b) => a.x - b.x);
  const n = pts.length;
  for (let i = 0; i <= n - 2; i++) {
    const s = segs[n - 2 - i];
    pts[i].curve = s.curve;
    pts[i].bias = 1 - s.bias;
    if (s.curveType === undefined) delete pts[i].curveType;
    else pts[i].curveType = s.curveType;
  }
  return pts;
}

function _automInvertPoints(pts) {
  for (const p of pts) {
    p.y = 1 - p.y;
    const t = typeof p.curve === 'number' ? p.curve : 1.0;
    p.curve = t === 0 ? 0 : -t;
    if (typeof p.slOut === 'number') p.slOut = -p.slOut;
    if (typeof p.slIn === 'number') p.slIn = -p.slIn;
  }
  return pts;
}

// Two passes of the envelope in its length. The first pass ends on a copy of the last point at
// x 0.5 so that it reaches its end level before the second begins; that copy is left out when the
// level would not change there (the flat default stays three points).
function _automDoublePoints(pts) {
  const order = pts.slice().sort((a, b) => a.x - b.x);
  if (order.length === 0) return [];
  const first = order.slice(0, -1).map((p) => Object.assign({}, p, { x: p.x * 0.5 }));
  const last = order[order.length - 1];
  if (order.length > 1 && last.y !== order[0].y) first.push(Object.assign({}, last, { x: 0.5 }));
  const second = order.map((p) => Object.assign({}, p, { x: p.x * 0.5 + 0.5 }));
  return first.concat(second);
}

function _automHalvePoints(pts) {
  const order = pts.slice().sort((a, b) => a.x - b.x);
  const kept = [];
  for (const p of order) {
    if (2 * p.x <= 1 + 1e-9) kept.push(Object.assign({}, p, { x: Math.min(1, 2 * p.x) }));
  }
  if (kept.length === 0) return kept;
  const end = kept[kept.length - 1];
  if (end.x < 0.9999) {
    let y = end.y;
    for (let i = 0; i < order.length - 1; i++) {
      const a = order[i];
      const b = order[i + 1];
      if (a.x <= 0.5 && 0.5 <= b.x) {
        y = b.x > a.x ? a.y + (b.y - a.y) * (0.5 - a.x) / (b.x - a.x) : a.y;
        break;
      }
    }
    kept.push({ x: 1, y, curve: 0 });
  }
  return kept;
}

function reverseAutomEnvelope() {
  _automPushUndo();
  _automReversePoints(_automActiveLane());
  _automSelectedNodes.clear();
  _automOpsRedraw();
}

function invertAutomEnvelope() {
  _automPushUndo();
  _automInvertPoints(_automActiveLane());
  _automOpsRedraw();
}

function doubleAutomEnvelope() {
  _automPushUndo();
  automEnvelopes[activeAutomParam] = _automDoublePoints(_automActiveLane());
  _automClearSelections();
  _automOpsRedraw();
}

function halveAutomEnvelope() {
  _automPushUndo();
  const next = _automHalvePoints(_automActiveLane());
  if (next.length) automEnvelopes[activeAutomParam] = next;
  _automClearSelections();
  _automOpsRedraw();
}

// ---- Randomise -------------------------------------------------------------------------------

function setAutomRandShape(shape) {
  if (!['steps', 'ramps', 'curves', 'mixed'].includes(shape)) return;
  _automRandShape = shape;
  for (const btn of document.querySelectorAll('[data-rand-shape]')) {
    btn.classList.toggle('active', btn.dataset.randShape === shape);
  }
}

// The random envelope's times: the grid when shown, else 0, six random times and 1 with
// near-duplicates (0.02 or closer) dropped.
function _automRandomTimes(random) {
  if (automGridOn) {
    const grid = _automGridPositions();
    if (grid.length >= 2) return grid;
  }
  const raw = [0, 1];
  for (let i = 0; i < 6; i++) raw.push(random());
  raw.sort((a, b) => a - b);
  const out = [raw[0]];
  for (let i = 1; i < raw.length; i++) {
    if (raw[i] - raw[i - 1] > 0.02) out.push(raw[i]);
  }
  if (out[out.length - 1] < 1) out.push(1);
  return out;
}

function _automRandomPoints(shape, random) {
  const times = _automRandomTimes(random);
  const level = () => (automYSnapOn && automYGridDivs > 0
    ? Math.min(1, Math.floor(random() * (automYGridDivs + 1)) / automYGridDivs) : random());
  const kinds = ['steps', 'ramps', 'curves'];
  const out = [];
  times.forEach((x, i) => {
    const y = level();
    const kind = shape === 'mixed' ? kinds[Math.min(2, Math.floor(random() * 3))] : shape;
    out.push({ x, y, curve: kind === 'curves' ? 0.55 : 0 });
    if (kind === 'steps' && i < times.length - 1) out.push({ x: Math.min(1, times[i + 1] - 0.00005), y, curve: 0 });
  });
  return out;
}

function randomiseAutomEnvelope() {
  _automPushUndo();
  automEnvelopes[activeAutomParam] = _automRandomPoints(_automRandShape, Math.random);
  _automClearSelections();
  _automOpsRedraw();
}

// ---- Clipboard -------------------------------------------------------------------------------

// Shows a confirmation on a button for a moment, then its own label again.
function _automOpsFlashLabel(id, text, back) {
  const btn = document.getElementById(id);
  if (!btn) return;
  clearTimeout(_automLabelTimers[id]);
  btn.textContent = text;
  _automLabelTimers[id] = setTimeout(() => { btn.textContent = back; }, AUTOM_LABEL_MS);
}

function copyAutomEnvelope() {
  _automClipboard = { points: _automOpsCopyList(_automActiveLane()), sourceParam: activeAutomParam };
  const paste = document.getElementById('automPasteBtn');
  if (paste) paste.disabled = false;
  _automOpsFlashLabel('automCopyBtn', '✓ Copied', '⎘ Copy');
}

function pasteAutomEnvelope() {
  if (!_automClipboard) return false;
  _automPushUndo();
  automEnvelopes[activeAutomParam] = _automOpsCopyList(_automClipboard.points);
  _automClearSelections();
  _automOpsFlashLabel('automPasteBtn', '✓ Pasted', '⎘ Paste');
  _automOpsRedraw();
  return true;
}

// ---- Step painting ---------------------------------------------------------------------------

// The grid cell [x0, x1) under x, or null when the grid has fewer than two positions.
function _automStepCell(x) {
  const pos = _automGridPositions();
  if (pos.length < 2) return null;
  for (let i = 0; i < pos.length - 1; i++) {
    if (pos[i] <= x && x < pos[i + 1]) return { x0: pos[i], x1: pos[i + 1], last: i === pos.length - 2 };
  }
  if (x < pos[0]) return { x0: pos[0], x1: pos[1], last: pos.length === 2 };
  return { x0: pos[pos.length - 2], x1: pos[pos.length - 1], last: true };
}

// Paints the grid cell under x at level v with the draw shape and slew: the cell's own points are
// replaced by an entry and an exit point, the lane's end points take the painted levels.
function _automPaintStepCell(x, level) {
  const cell = _automStepCell(x);
  if (!cell) return false;
  const { x0, x1 } = cell;
  const v = _automClamp01(level);
  const entryY = _automDrawShape === 'ramp_up' ? 0 : v;
  const exitY = _automDrawShape === 'ramp_down' ? 0 : v;
  const vstep = Math.max(AUTOM_STEP_MIN, _automStepSlew * (x1 - x0));
  const entry = x0;
  const exit = x1 >= 1 ? 1 : x1 - vstep;
  const hi = cell.last ? 1 + AUTOM_STEP_EPS : x1 - AUTOM_STEP_FUZZ;
  const pts = _automActiveLane();
  const kept = [];
  for (const p of pts) {
    if (p.x < x0 - AUTOM_STEP_FUZZ || p.x > hi) {
      kept.push(p);
    } else if (p.x <= AUTOM_STEP_EPS) {
      p.y = entryY;
      p.curve = 0;
      p.bias = 0.5;
      delete p.slOut;
      delete p.slIn;
      kept.push(p);
    } else if (p.x >= 1 - AUTOM_STEP_EPS) {
      p.y = exitY;
      delete p.slOut;
      delete p.slIn;
      kept.push(p);
    }
  }
  if (entry > AUTOM_STEP_EPS) kept.push({ x: entry, y: entryY, curve: 0, bias: 0.5 });
  if (exit < 1 - AUTOM_STEP_EPS) kept.push({ x: exit, y: exitY, curve: 0, bias: 0.5 });
  kept.sort((a, b) => a.x - b.x);
  automEnvelopes[activeAutomParam] = kept;
  _automSelectedNodes.clear();
  _automOpsRedraw();
  return true;
}

// ---- Keys ------------------------------------------------------------------------------------

function _automOpsPanelOpen() {
  const panel = document.getElementById('automPanel');
  return !!panel && !panel.classList.contains('panel-collapsed');
}

function _automDeleteSelection() {
  const pts = _automActiveLane();
  const remaining = pts.length - _automSelectedNodes.size;
  if (remaining >= 2) {
    _automPushUndo();
    automEnvelopes[activeAutomParam] = pts.filter((p, i) => !_automSelectedNodes.has(i));
  }
  _automSelectedNodes.clear();
  _automOpsRedraw();
}

// ---- Tail-length remap -----------------------------------------------------------------------

// Moves every lane's points so that each keeps its time from the start of the music when the
// tail grows from tOld to tNew seconds. Attractor nodes stay where they are.
function _automRemapForTail(tOld, tNew) {
  const src = typeof originalBuffer !== 'undefined' && originalBuffer ? originalBuffer : null;
  const d = src ? src.duration : 8;
  const n = src && typeof audioLoopCount === 'number' && audioLoopCount > 1 ? audioLoopCount : 1;
  const S = vlmControlValue('silenceTail', 0);
  const dOld = d * n + tOld + S;
  const dNew = d * n + tNew + S;
  if (!(dOld > 0) || !(dNew > 0) || !(Math.abs(tNew - tOld) > 0.0001)) return false;
  for (const key of Object.keys(automEnvelopes)) {
    const pts = automEnvelopes[key];
    if (!Array.isArray(pts)) continue;
    automEnvelopes[key] = pts.map((p) => Object.assign({}, p,
      { x: _automClamp01((p.x * dOld - tOld + tNew) / dNew) }));
  }
  return true;
}

// The tail slider moved: the points follow (a whole-settings apply only sets the tail).
function _automOnTailInput(e) {
  if (!e.target || e.target.id !== 'tailLength') return;
  const tNew = vlmControlValue('tailLength', 0);
  const held = typeof _vlmRefreshHold === 'number' && _vlmRefreshHold > 0;
  if (!held && _automTailRef !== null && _automRemapForTail(_automTailRef, tNew)) _automOpsRedraw();
  _automTailRef = tNew;
}

// Any other way of setting the tail (note value, timing card, preset or project load, tempo
// rescale) ends in a refresh of the value displays: the points stay and the new tail becomes the
// reference of the next slider move.
function _automSyncTailReference() {
  _automTailRef = vlmControlValue('tailLength', 0);
}

// ---- Reset of all automation -----------------------------------------------------------------

function _automShowStandardMode() {
  const std = document.getElementById('automModeStandardBtn');
  if (std) std.classList.add('active');
  const attr = document.getElementById('automModeAttractorBtn');
  if (attr) attr.classList.remove('active');
  const status = document.getElementById('automStatus');
  if (status) status.textContent = AUTOM_HINT_STANDARD;
  const presets = document.getElementById('automAttrPresetsGroup');
  if (presets) presets.hidden = true;
}

async function resetAllAutomEnvelopes() {
  const ok = await adConfirm('This will flatten every envelope across all modules and disable all automation.'
    + '\n\nThis cannot be undone.', { icon: '⚠', title: 'Full Reset: Are You Sure?', cancelLabel: 'Cancel',
    confirmLabel: 'Reset Everything' });
  if (ok !== true) return false;
  for (const key of Object.keys(AUTOM_PARAMS)) {
    const e = AUTOM_PARAMS[key];
    automEnabled[key] = false;
    if (!e.alias) automEnvelopes[key] = _automFlatLane(e.defaultY);
    const btn = document.getElementById('automBtn_' + key);
    if (btn) btn.classList.remove('param-on');
  }
  const enable = document.getElementById('automEnableBtn');
  if (enable) enable.classList.remove('active');
  for (const key of Object.keys(automAttrNodes)) delete automAttrNodes[key];
  for (const key of Object.keys(_automCurveSubModes)) delete _automCurveSubModes[key];
  _automClearSelections();
  _automCloseAttrNodeEditor();
  _automAttrEditorIndex = -1;
  _automShowStandardMode();
  _resetPosmapAndSlicer();
  updateAutomParamPanel();
  updateAutomVisibleParams();
  _automOpsRedraw();
  _guClearHistory();
  _projSetDirty(true);
  return true;
}

// ---- Wiring ----------------------------------------------------------------------------------

function _automOpsOnClick(id, fn) {
  const el = document.getElementById(id);
  if (el) el.addEventListener('click', () => fn());
}

// Wires the operation buttons, the shape row and the tail-length remap (once); the editor's keys
// are the page's shortcuts (shortcuts.js) and the undo keys (global-undo.js).
function _automInstallOps() {
  if (_automOpsInstalled) return;
  _automOpsInstalled = true;
  _automOpsOnClick('automResetBtn', resetAutomEnvelope);
  _automOpsOnClick('automRevBtn', reverseAutomEnvelope);
  _automOpsOnClick('automInvBtn', invertAutomEnvelope);
  _automOpsOnClick('automDoubleBtn', doubleAutomEnvelope);
  _automOpsOnClick('automHalveBtn', halveAutomEnvelope);
  _automOpsOnClick('automUndoBtn', automUndo);
  _automOpsOnClick('automRedoBtn', automRedo);
  _automOpsOnClick('automCopyBtn', copyAutomEnvelope);
  _automOpsOnClick('automPasteBtn', pasteAutomEnvelope);
  _automOpsOnClick('automRandomiseBtn', randomiseAutomEnvelope);
  _automOpsOnClick('automFullResetBtn', resetAllAutomEnvelopes);
  for (const btn of document.querySelectorAll('[data-rand-shape]')) {
    btn.addEventListener('click', () => setAutomRandShape(btn.dataset.randShape));
  }
  const rand = document.getElementById('automRandomiseBtn');
  if (rand) rand.title = AUTOM_RAND_TIP;
  const paste = document.getElementById('automPasteBtn');
  if (paste) paste.disabled = !_automClipboard;
  setAutomRandShape(_automRandShape);
  _updateAutomUndoButtons();
  _automInstallShapes();
  _automTailRef = vlmControlValue('tailLength', 0);
  window.addEventListener('input', _automOnTailInput, true);
  vlmRegisterValueDisplays(_automSyncTailReference);
}
