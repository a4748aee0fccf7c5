// The position remapper's page-wide state (one instance), its switches, modes, the position-curve
// shapes and attractor layouts, and the resets. The slot arrays of the slicer are declared here; their
// editing lives in slicer.js, the stored forms in posmap-record.js. Redraw, re-apply and undo are
// reached by name: the canvas, the re-apply and the global undo are other subsystems.

// ---- Switches and modes -----------------------------------------------------------------------

var _posMapEnabled = false;        // the render remaps only when on
var _posMapMode = 'slicer';        // 'curve' or 'slicer'
var _posMapAfterBuild = true;      // Slice After Build: the remap covers only what follows the reverse build
var _origBypassRemapper = false;   // the dry signal is added after the remap, at its natural position
var _pmCurveSubMode = 'standard';  // curve style: 'standard' (point nodes) or 'attractor' (gaussian nodes)
var _posMapNodes = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }]; // standard curve: {x out time, y source pos, curve?, bias?}
var _pmAttrNodes = [];             // attractor curve: {x, y, sigma, strength?, colorIdx?}
var _posMapZoom = 1.0;             // horizontal zoom of the curve canvas, 1 to 16
var _posMapScrollX = 0.0;          // left edge of the curve canvas in curve time, 0 to 1 - 1/zoom
var _pmGridOn = false;             // tempo grid on the time axis shown
var _pmSnapOn = false;             // curve nodes snap to the tempo grid
var _pmYGridOn = false;            // position grid shown
var _pmYSnapOn = false;            // node y snaps to the position grid
var _slicerDivision = 8;           // slot count: 4, 8, 16 or 32
var _slicerLoopEnabled = false;    // slices loop in exported sampler instruments

// ---- Slot arrays (one entry per output slot, length n = _slicerMap.length) ----------------------

// Range and default of each per-slot effect list; the lists start at the default division.
var _SLICER_FX_LISTS = Object.freeze({
  _slicerHpfStart: { min: 20, max: 20000, def: 20 },     // high-pass cutoff at slot start, Hz
  _slicerHpfEnd: { min: 20, max: 20000, def: 20 },       // high-pass cutoff at slot end, Hz
  _slicerLpfStart: { min: 20, max: 20000, def: 20000 },  // low-pass cutoff at slot start, Hz
  _slicerLpfEnd: { min: 20, max: 20000, def: 20000 },    // low-pass cutoff at slot end, Hz
  _slicerRateStart: { min: 1, max: 64, def: 1 },         // sample-and-hold divisor at slot start
  _slicerRateEnd: { min: 1, max: 64, def: 1 },           // sample-and-hold divisor at slot end
  _slicerWidthStart: { min: 0, max: 2, def: 1.0 },       // stereo width at slot start (0 mono, 1 as is, 2 wide)
  _slicerWidthEnd: { min: 0, max: 2, def: 1.0 },         // stereo width at slot end
  _slicerHpfCurve: { min: -0.45, max: 0.45, def: 0 },    // bow of the high-pass ramp (0 straight)
  _slicerLpfCurve: { min: -0.45, max: 0.45, def: 0 },    // bow of the low-pass ramp
  _slicerRateCurve: { min: -0.45, max: 0.45, def: 0 },   // bow of the Rate ramp
  _slicerWidthCurve: { min: -0.45, max: 0.45, def: 0 },  // bow of the width ramp
  _slicerHpfQ: { min: 0.5, max: 12, def: 0.707 },        // high-pass resonance Q
  _slicerLpfQ: { min: 0.5, max: 12, def: 0.707 },        // low-pass resonance Q
});

// A per-slot effect list of n slots at its default.
function _slicerFxListAt(name, n) { return new Array(n).fill(_SLICER_FX_LISTS[name].def); }

var _slicerMap = [0, 1, 2, 3, 4, 5, 6, 7];        // source slot played in each output slot
var _slicerMultipliers = [1, 1, 1, 1, 1, 1, 1, 1]; // repeat count (xN) of each slot
var _slicerMultMode = ['normal', 'normal', 'normal', 'normal', 'normal', 'normal', 'normal', 'normal']; // 'normal', 'triplet' or 'dotted'
var _slicerReverse = [false, false, false, false, false, false, false, false]; // slot plays backwards
// The per-slot effect lists, each at its default (ranges and meaning in _SLICER_FX_LISTS).
var _slicerHpfStart = _slicerFxListAt('_slicerHpfStart', 8);
var _slicerHpfEnd = _slicerFxListAt('_slicerHpfEnd', 8);
var _slicerLpfStart = _slicerFxListAt('_slicerLpfStart', 8);
var _slicerLpfEnd = _slicerFxListAt('_slicerLpfEnd', 8);
var _slicerRateStart = _slicerFxListAt('_slicerRateStart', 8);
var _slicerRateEnd = _slicerFxListAt('_slicerRateEnd', 8);
var _slicerWidthStart = _slicerFxListAt('_slicerWidthStart', 8);
var _slicerWidthEnd = _slicerFxListAt('_slicerWidthEnd', 8);
var _slicerHpfCurve = _slicerFxListAt('_slicerHpfCurve', 8);
var _slicerLpfCurve = _slicerFxListAt('_slicerLpfCurve', 8);
var _slicerRateCurve = _slicerFxListAt('_slicerRateCurve', 8);
var _slicerWidthCurve = _slicerFxListAt('_slicerWidthCurve', 8);
var _slicerHpfQ = _slicerFxListAt('_slicerHpfQ', 8);
var _slicerLpfQ = _slicerFxListAt('_slicerLpfQ', 8);

// One off-switch per slot effect, for all slots (true = the effect is off).
var _slicerHpfBypass = true;
var _slicerLpfBypass = true;
var _slicerRateBypass = true;
var _slicerWidthBypass = true;

// ---- Editing state other subsystems read --------------------------------------------------------

var _slicerLastEditedSlot = -1;    // last edited output slot; -1 after a change to the whole buffer
var _slicerBufferDirty = false;    // a re-applied buffer waits to be switched in at a slot boundary
var _pmDragActive = false;         // a remapper drag is held; re-application waits for its release
var _slicerView = 'arrange';       // slicer canvas view: 'arrange' or 'effects'
var _slicerFxSelected = 'hpf';     // effect the effects view shows: 'hpf', 'lpf', 'rate' or 'width'
var _slicerWaveCache = null;       // slicer waveform cache {key, slices}; null = rebuild at the next draw

// Transient curve-editor state (never stored): what the resets and the style switch clear.
var _pmAttrSelection = new Set();  // indices of selected attractor nodes
var _pmAttrDragIdx = -1;           // attractor node being dragged, -1 none
var _pmAttrHoverIdx = -1;          // attractor node under the pointer, -1 none
var _pmAttrGroupDrag = null;       // origin of a group drag of selected attractor nodes
var _pmAttrPopupIdx = -1;          // attractor node whose popup is open, -1 closed
var _pmDragNodeIdx = -1;           // standard-curve node being dragged, -1 none
var _pmShiftPaintCell = null;      // cell of a Shift-paint in progress, null when not painting

// The pre-remap cache (_prePosmapL and the rest) is declared with the render that writes it.

// ---- Texts ------------------------------------------------------------------------------------

var PM_TEXT = Object.freeze({
  slicerStatus: 'Drag bar: assign source slice | ×N strip: click to cycle repeats (×1 to ×32, no pitch change) | Rev strip: toggle reverse',
  slicerInfo: 'Slicer mode: audio divided into equal slices. Drag a column up/down to choose which source slice plays there. No pitch change.',
  curveStatus: 'Click: add/drag node | Right-click: remove | Shift+drag: paint step | Dbl-click: set value | Ctrl+drag: pan',
  curveInfo: 'Curve mode: X = output time, Y = source position. Diagonal = normal. Flat = stutter. Downward slope = reverse.',
  attractorInfo: 'Attractor mode: click to add nodes. Each node pulls the curve toward its position with a gaussian influence. Drag = move, Option+drag = resize influence, Scroll = resize influence, Dbl-click = edit, Right-click = delete.',
  bypassOnTitle: 'Original signal bypasses remapper. Plays at its natural position',
  bypassOffTitle: 'Original signal is remapped along with the processed signal',
  bypassOnLabel: 'Original plays freely',
  bypassOffLabel: 'Original follows remapper',
  afterBuildOnTitle: 'Slice after build: the remapper starts where the source does; the reverse build before it plays untouched',
  afterBuildOffTitle: 'The remapper covers the whole render, the reverse build included',
});

// Position-curve shapes: button label and title; nodes are built by _pmShapeNodes.
var PM_SHAPES = Object.freeze({
  diagonal: { label: '→ Normal', title: 'Normal playback: diagonal from start to finish' },
  reverse: { label: '⇐ Reverse', title: 'Reverse: plays audio backwards' },
  loop2: { label: 'Loop ×2', title: 'Play the whole sound twice, at double speed' },
  loop4: { label: 'Loop ×4', title: 'Play the whole sound four times, at four times the speed' },
  pingpong: { label: '⇆ Ping-Pong', title: 'Forward then reverse: ping-pong loop' },
  skip4: { label: 'Skip ×4', title: 'Skip through 4 equal sections' },
  warp: { label: '⌾ Warp', title: 'S-curve warp: slow start and end, fast middle' },
});

// Attractor layouts: label, title and nodes as [x, y, sigma, strength, colorIdx].
var PM_ATTR_PRESETS = Object.freeze({
  gravity: { label: '⊙ Gravity', title: 'Two deep attractors pulling toward the centre. Creates a time-collapse effect',
    nodes: [[0.25, 0.50, 0.20, 1.6, 3], [0.75, 0.50, 0.20, 1.6, 4]] },
  bounce: { label: '↕ Bounce', title: 'Alternating forward/backward pulls. Playhead bounces',
    nodes: [[0.12, 0.25, 0.07, 1.8, 0], [0.30, 0.16, 0.07, 1.8, 2], [0.50, 0.63, 0.07, 1.8, 0],
      [0.70, 0.54, 0.07, 1.8, 2], [0.88, 0.96, 0.07, 1.8, 0]] },
  wave: { label: '～ Wave', title: 'Gentle sinusoidal undulation around the diagonal',
    nodes: [[0.10, 0.22, 0.09, 1.0, 2], [0.30, 0.18, 0.09, 1.0, 5], [0.50, 0.62, 0.09, 1.0, 2],
      [0.70, 0.58, 0.09, 1.0, 5], [0.90, 0.98, 0.09, 1.0, 2]] },
  scatter: { label: '✦ Scatter', title: 'Irregular small perturbations. Subtle random-feeling drift',
    nodes: [[0.08, 0.20, 0.05, 1.3, 5], [0.23, 0.14, 0.04, 1.1, 1], [0.42, 0.56, 0.06, 1.4, 7],
      [0.58, 0.44, 0.04, 1.2, 2], [0.74, 0.84, 0.05, 1.3, 6], [0.90, 0.78, 0.04, 1.0, 0]] },
  stutter: { label: '⧖ Stutter', title: 'Backward-pull zones that freeze and repeat moments',
    nodes: [[0.17, 0.07, 0.055, 2.2, 1], [0.42, 0.32, 0.055, 2.2, 5], [0.67, 0.57, 0.055, 2.2, 1],
      [0.90, 0.80, 0.055, 2.2, 5]] },
  vortex: { label: '◌ Vortex', title: 'Escalating distortion. Wider and stronger toward the end',
    nodes: [[0.15, 0.06, 0.06, 1.4, 4], [0.30, 0.42, 0.07, 1.6, 6], [0.45, 0.27, 0.08, 1.8, 4],
      [0.62, 0.74, 0.09, 2.0, 6], [0.78, 0.53, 0.10, 2.2, 4], [0.92, 0.95, 0.11, 2.4, 6]] },
});

// ---- Helpers ----------------------------------------------------------------------------------

function _pmSetText(id, text) {
  const el = _vlmEl(id);
  if (el) el.textContent = text;
}

function _pmMarkActive(id, on) {
  const el = _vlmEl(id);
  if (!el) return;
  el.classList.toggle('active', !!on);
  if (el.hasAttribute('aria-pressed')) el.setAttribute('aria-pressed', on ? 'true' : 'false');
}

function _pmShow(id, shown) {
  const el = _vlmEl(id);
  if (el) el.hidden = !shown;
}

function _pmRedraw() { drawPosMapCanvas(); }

function _pmReapply() { _schedulePosmapUpdate(); }

// Runs fn as one step of the global undo: the snapshot before, the commit after (also on failure).
function _pmUndoStep(fn) {
  _guCapture();
  try {
    return fn();
  } finally {
    _guCommit();
  }
}

function _pmDiagonal() { return [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }]; }

// The zoom label: no decimals below 2, one from 2, then "×".
function _pmZoomLabelText(zoom) {
  return (zoom < 2 ? zoom.toFixed(0) : zoom.toFixed(1)) + '×';
}

function _pmCloseAttrPopup() {
  _pmAttrPopupIdx = -1;
  const popup = _vlmEl('pmAttrNodeEditor');
  if (popup) popup.hidden = true;
}

function _pmClearAttrEditing() {
  _pmAttrSelection = new Set();
  _pmAttrDragIdx = -1;
  _pmAttrHoverIdx = -1;
  _pmAttrGroupDrag = null;
}

// ---- Displays ---------------------------------------------------------------------------------

function _syncPosMapToggleUI() {
  _pmMarkActive('posMapToggle', _posMapEnabled);
  _pmMarkActive('posMapToggleFs', _posMapEnabled);
}

function _syncOrigBypassRemapperUI() {
  const btn = _vlmEl('origBypassRemapperBtn');
  if (btn) {
    btn.classList.toggle('active', _origBypassRemapper);
    btn.title = _origBypassRemapper ? PM_TEXT.bypassOnTitle : PM_TEXT.bypassOffTitle;
  }
  _pmSetText('origBypassRemapperLabel', _origBypassRemapper ? PM_TEXT.bypassOnLabel : PM_TEXT.bypassOffLabel);
}

function _syncPosMapAfterBuildUI() {
  const btn = _vlmEl('posMapAfterBuildBtn');
  if (!btn) return;
  btn.classList.toggle('active', _posMapAfterBuild);
  btn.title = _posMapAfterBuild ? PM_TEXT.afterBuildOnTitle : PM_TEXT.afterBuildOffTitle;
}

function _syncPosMapModeUI() {
  const curve = _posMapMode === 'curve';
  _pmMarkActive('posMapModeCurve', curve);
  _pmMarkActive('posMapModeSlicer', !curve);
  _pmShow('posMapCurveControls', curve);
  _pmShow('posMapSlicerControls', !curve);
  _pmSetText('posMapStatus', curve ? PM_TEXT.curveStatus : PM_TEXT.slicerStatus);
  _pmSetText('posMapInfoText', curve ? PM_TEXT.curveInfo : PM_TEXT.slicerInfo);
}

function _syncPmCurveSubModeUI() {
  const attr = _pmCurveSubMode === 'attractor';
  _pmMarkActive('pmStyleStandard', !attr);
  _pmMarkActive('pmStyleAttractor', attr);
  _pmShow('pmDrawShapeGroup', !attr);
  _pmShow('pmDrawShapeSep', !attr);
  _pmShow('pmAttrPresetsGroup', attr);
  _pmShow('pmAttrPresetsSep', attr);
}

function _syncPosMapZoomUI() {
  _pmSetText('posMapZoomLabel', _pmZoomLabelText(_posMapZoom));
}

// ---- Switches ---------------------------------------------------------------------------------

function togglePosMap() {
  _posMapEnabled = !_posMapEnabled;
  _syncPosMapToggleUI();
  _slicerLastEditedSlot = -1;
  _pmReapply();
}

function toggleOrigBypassRemapper() {
  _origBypassRemapper = !_origBypassRemapper;
  _syncOrigBypassRemapperUI();
  _slicerLastEditedSlot = -1;
  _pmReapply();
}

function togglePosMapAfterBuild() {
  _guCapture();
  _posMapAfterBuild = !_posMapAfterBuild;
  _syncPosMapAfterBuildUI();
  // The slices are cut from another region now.
  _slicerWaveCache = null;
  _guCommit();
  _slicerLastEditedSlot = -1;
  _pmRedraw();
  _pmReapply();
}

function setPosMapMode(mode) {
  _posMapMode = mode;
  _syncPosMapModeUI();
  _pmRedraw();
  _slicerLastEditedSlot = -1;
  _pmReapply();
}

function setPmCurveSubMode(mode) {
  const leavingAttractor = _pmCurveSubMode === 'attractor' && mode !== 'attractor';
  _pmCurveSubMode = mode;
  _syncPmCurveSubModeUI();
  if (leavingAttractor) _pmCloseAttrPopup();
  _pmAttrSelection = new Set();
  _pmAttrGroupDrag = null;
  _pmSetText('posMapInfoText', mode === 'attractor' ? PM_TEXT.attractorInfo : PM_TEXT.curveInfo);
  _pmRedraw();
  _slicerLastEditedSlot = -1;
  _pmReapply();
}

// ---- Shapes and layouts -----------------------------------------------------------------------

// The nodes of a named shape (the diagonal for any other name).
function _pmShapeNodes(name) {
  const nodes = [];
  switch (name) {
    case 'reverse':
      return [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 0 }];
    case 'loop2':
      return [{ x: 0, y: 0, curve: 0 }, { x: 0.499, y: 1, curve: 0 }, { x: 0.5, y: 0, curve: 0 }, { x: 1, y: 1 }];
    case 'loop4':
      for (let i = 0; i < 4; i++) {
        nodes.push({ x: i * 0.25, y: 0, curve: 0 });
        if (i < 3) nodes.push({ x: (i + 1) * 0.25 - 0.001, y: 1, curve: 0 });
      }
      nodes.push({ x: 1, y: 1 });
      return nodes;
    case 'pingpong':
      return [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: 1, curve: 0 }, { x: 1, y: 0 }];
    case 'skip4':
      for (let i = 0; i < 4; i++) {
        nodes.push({ x: i / 4, y: i / 4, curve: 0 });
        if (i < 3) nodes.push({ x: (i + 0.8) / 4, y: (i + 0.8) / 4, curve: 0 });
      }
      nodes.push({ x: 1, y: 1 });
      return nodes;
    case 'warp':
      return [{ x: 0, y: 0, curve: -0.8 }, { x: 0.5, y: 0.5, curve: 0 }, { x: 1, y: 1 }];
    default:
      return _pmDiagonal();
  }
}

function applyPosMapShape(name) {
  _posMapNodes = _pmShapeNodes(name);
  _pmRedraw();
  _pmReapply();
}

function applyAttrPreset(name) {
  if (!Object.prototype.hasOwnProperty.call(PM_ATTR_PRESETS, name)) return;
  _pmUndoStep(() => {
    _pmAttrNodes = PM_ATTR_PRESETS[name].nodes.map(([x, y, sigma, strength, colorIdx]) =>
      ({ x, y, sigma, strength, colorIdx }));
    _pmAttrHoverIdx = -1;
    _pmCloseAttrPopup();
    _pmRedraw();
    _pmReapply();
  });
}

// ---- Resets -----------------------------------------------------------------------------------

function resetPosMap() {
  _posMapNodes = _pmDiagonal();
  _pmAttrNodes = [];
  _pmClearAttrEditing();
  _pmDragNodeIdx = -1;
  _posMapZoom = 1;
  _posMapScrollX = 0;
  _syncPosMapZoomUI();
  _pmRedraw();
  _pmReapply();
}

// Full Reset, Flatten and the reset of all automation envelopes: the remapper and slicer back to
// their defaults; mode, curve style, zoom and grids stay. Flatten asks for no re-apply: it leaves no
// result to remap.
function _resetPosmapAndSlicer({ reapply = true } = {}) {
  _posMapEnabled = false;
  _syncPosMapToggleUI();
  _posMapAfterBuild = true;
  _syncPosMapAfterBuildUI();
  _origBypassRemapper = false;
  _syncOrigBypassRemapperUI();
  _posMapNodes = _pmDiagonal();
  _pmAttrNodes = [];
  _pmClearAttrEditing();
  _pmDragNodeIdx = -1;
  _slicerResetArrays(_slicerDivision || 8);
  _slicerHpfBypass = true;
  _slicerLpfBypass = true;
  _slicerRateBypass = true;
  _slicerWidthBypass = true;
  _slicerView = 'arrange';
  _syncSlicerViewUI();
  if (_posMapMode === 'slicer') _pmSetText('posMapStatus', PM_TEXT.slicerStatus);
  _pmShiftPaintCell = null;
  _slicerLastEditedSlot = -1;
  _updateSlicerFxBtns();
  _pmRedraw();
  if (reapply) _pmReapply();
}
