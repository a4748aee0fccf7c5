// The automation editor's shared state and its geometry: which lane is edited, the grids, zoom and
// scroll, the selection and drag state the gestures keep and the drawing reads, the pointer <-> lane
// mapping, the grid positions and snapping. Pure maths apart from reading the canvas size and the
// tempo and tail controls.

var activeAutomParam = 'volume';   // the lane on the canvas (never an alias)
var selectedAutomModule = 'master'; // the module shown in the parameter panel
var automGridOn = false;           // X grid shown
var automSnapOn = false;           // X snap to the grid
var automDivision = 4;             // X grid divisions per bar: 1, 2, 4, 8, 16 or 32
var automTriplet = false;          // X grid in triplets (1.5 x the divisions)
var automYGridOn = false;          // Y grid shown
var automYGridDivs = 12;           // Y grid divisions: 4, 8, 12, 24 or 48
var automYSnapOn = false;          // Y snap to the grid
var _automDrawShape = 'flat';      // step painting: "flat", "ramp_up" or "ramp_down"
var _automStepSlew = 0;            // step painting glide, fraction of a cell: 0, 0.05, 0.2 or 0.5
var _automDefaultCurveType = 'power'; // curve type stamped on every new point
var _automZoom = 1;                // horizontal zoom, 1..16
var _automScrollX = 0;             // envelope time at the canvas's left edge, 0..1 - 1/zoom
var _automShowAllOverlay = false;  // overlays of every module's enabled lanes, not only the active module's
var _automFullscreen = false;      // the editor column shown as a full-window card
var _automCssW = 0;                // canvas width in CSS px, set when the canvases are sized
var _automCssH = 0;                // canvas height in CSS px, set when the canvases are sized
var _automChildWaveform = null;   // pop-out window: the last waveform snapshot received, or null

// Selection and drag state of the gestures (standard mode): indices into the active point list,
// rectangles in envelope x and display level.
var _automSelectedNodes = new Set(); // selected point indices
var _automMarquee = null;          // { x0, v0, x1, v1 } while a marquee is dragged
var _automGroupDrag = null;        // { px, py, starts: Map(index -> { x, y }) } while a group moves
var _automDragIndex = -1;          // the dragged point, -1 when none
var _automTensionDrag = null;      // { seg, base, bases: Map(index -> tension) } while a diamond is dragged
var _automHandleDrag = null;       // { point, side: "in" | "out" } while a tangent handle is dragged
// The same for attractor nodes.
var _automAttrSelectedNodes = new Set(); // selected node indices
var _automAttrMarquee = null;      // { x0, v0, x1, v1 } while a marquee is dragged
var _automAttrGroupDrag = null;    // { px, py, starts: Map(index -> { x, y, sigma, strength }) }
var _automAttrDrag = null;         // { index, mode: "xy" | "sigma" | "strength", base: { x, y, sigma, strength }, py }
var _automAttrHover = -1;          // node under the pointer, -1 when none
var _automAttrEditorIndex = -1;    // node shown in the node editor, -1 when closed

var AUTOM_CANVAS_CSS_H = 280;      // canvas height outside fullscreen, CSS px
var AUTOM_PAD_FRAC = 0.15;         // room above and below the 0..1 band, fraction of the height
var AUTOM_ZOOM_MAX = 16;
var AUTOM_TENSION_V = 0.12;        // display level a diamond rises per unit of tension
var AUTOM_MIN_ARM = 0.022;         // x: the shortest arm a handle's slope is measured over
var AUTOM_TIMELINE_FALLBACK_S = 8; // a pop-out's timeline before any snapshot arrived
var AUTOM_ATTR_COLORS = ['#00c878', '#ff6644', '#ffaa00', '#44aaff', '#cc44ff', '#ff44cc', '#44ffee', '#ffee44'];
var AUTOM_HINT_STANDARD = 'Click: add/drag node | Ctrl+drag: marquee-select | Drag selection: move group | '
  + 'Dbl-click node: set value | ◆ up/down: tension | Dbl-click ◆: tangent handles | Right-click: remove';
var AUTOM_HINT_ATTRACTOR = 'Click: add/drag node | Alt+drag node: width | Shift+drag node: strength | '
  + 'Ctrl+drag: marquee-select | Dbl-click node: edit | Right-click: remove';

function _automInPopOut() {
  return document.documentElement.classList.contains('vlm-child-window');
}

function _automIsAttractor(key) {
  return _automCurveSubModes[key] === 'attractor';
}

// The active lane's point list and attractor nodes, made (flat, or empty) when missing.
function _automActiveLane() {
  const key = activeAutomParam;
  if (!Array.isArray(automEnvelopes[key])) automEnvelopes[key] = _automFlatLane(AUTOM_PARAMS[key] ? AUTOM_PARAMS[key].defaultY : 0.5);
  return automEnvelopes[key];
}

function _automActiveNodes() {
  const key = activeAutomParam;
  if (!Array.isArray(automAttrNodes[key])) automAttrNodes[key] = [];
  return automAttrNodes[key];
}

// ---- Canvas geometry -------------------------------------------------------------------------

// Width, height, padding and the drawn band's height, CSS px (800 x 280 before the first sizing).
function _automGeom() {
  const W = _automCssW > 0 ? _automCssW : 800;
  const H = _automCssH > 0 ? _automCssH : AUTOM_CANVAS_CSS_H;
  const PAD = AUTOM_PAD_FRAC * H;
  return { W, H, PAD, DH: H - 2 * PAD };
}

function _automXToPx(x, g) { return (x - _automScrollX) * _automZoom * g.W; }
function _automVToPx(v, g) { return g.PAD + (1 - v) * g.DH; }
function _automPxToX(px, g) { return _automScrollX + (px / g.W) / _automZoom; }
function _automPyToV(py, g) { return ((1 - py / g.H) - AUTOM_PAD_FRAC) / (1 - 2 * AUTOM_PAD_FRAC); }

// Pixel distance between an envelope position and a pointer position (x, display level).
function _automHitDist(x0, v0, x1, v1, g) {
  const dx = (x1 - x0) * g.W * _automZoom;
  const dy = (v1 - v0) * g.DH;
  return Math.hypot(dx, dy);
}

// ---- View transform (lane level y <-> display level v) ---------------------------------------

function _automCombNoteMode() {
  return !!_combFreqChromatic;
}

function _automPitchScaleMode() {
  return !!_pitchChromatic;
}

// The view window of a lane, or null when it is shown whole.
function _automViewWindow(key) {
  const win = (bot, top) => {
    const b = typeof bot === 'number' && Number.isFinite(bot) ? bot : 0;
    const t = typeof top === 'number' && Number.isFinite(top) ? top : 1;
    return t > b ? { bot: b, top: t } : null;
  };
  if (key === 'pitch') {
    return win(_pitchViewBotY, _pitchViewTopY);
  }
  if (key === 'combFreq' && _automCombNoteMode()) {
    return win(_combFreqViewBotY, _combFreqViewTopY);
  }
  return null;
}

function _automYToV(key, y) {
  const w = _automViewWindow(key);
  return w ? (y - w.bot) / (w.top - w.bot) : y;
}

function _automVToY(key, v) {
  const w = _automViewWindow(key);
  return w ? w.bot + v * (w.top - w.bot) : v;
}

// How far the lane level moves for one unit of display level.
function _automViewSpan(key) {
  const w = _automViewWindow(key);
  return w ? w.top - w.bot : 1;
}

// ---- Diamonds and tangent handles ---------------------------------------------------------------

// The tension a power segment starting at point p bends with (a missing one is 1, as evaluated).
function _automTension(p) {
  return typeof p.curve === 'number' ? p.curve : 1.0;
}

// Where segment i's tension diamond sits, { x, v } in envelope x and display level; for a Hermite
// segment where the left point's tension would put it (the hidden diamond a right-click finds).
// Null without a segment.
function _automSegmentDiamond(pts, i, key) {
  const a = pts[i];
  const b = pts[i + 1];
  if (!a || !b) return null;
  return { x: (a.x + b.x) / 2, v: (_automYToV(key, a.y) + _automYToV(key, b.y)) / 2 + _automTension(a) * AUTOM_TENSION_V };
}

// The diamond drawn for segment i: power segments only.
function _automDiamondPos(pts, i, key) {
  const a = pts[i];
  const b = pts[i + 1];
  if (!a || !b || _automIsHermite(a, b)) return null;
  return _automSegmentDiamond(pts, i, key);
}

// A tangent handle's horizontal arm for a Hermite segment dx long in x.
function _automHandleArm(dx) {
  return Math.max(0.33 * dx, Math.min(AUTOM_MIN_ARM, 0.48 * dx));
}

// Where point i's tangent handle on side "out" (towards i + 1) or "in" (towards i - 1) sits:
// { x, v, arm } in envelope x and display level (the level clamped to 0..1 as drawn), or null when
// that side's segment is not a Hermite one.
function _automHandlePos(pts, i, side, key) {
  const left = side === 'out' ? pts[i] : pts[i - 1];
  const right = side === 'out' ? pts[i + 1] : pts[i];
  if (!left || !right || !_automIsHermite(left, right)) return null;
  const arm = _automHandleArm(right.x - left.x);
  const s = _automEffectiveHermiteSlopes(left, right);
  const p = pts[i];
  const y = _automClamp01(side === 'out' ? p.y + s.sl0 * arm : p.y - s.sl1 * arm);
  return { x: side === 'out' ? p.x + arm : p.x - arm, v: _automYToV(key, y), arm };
}

// ---- Timeline, grid and snapping -------------------------------------------------------------

// The timeline length in seconds: a pop-out takes it from the last snapshot.
function _automTimelineSeconds() {
  if (_automInPopOut()) {
    const s = _automChildWaveform;
    return s && s.totalDur > 0 ? s.totalDur : AUTOM_TIMELINE_FALLBACK_S;
  }
  return getAutomTotalDuration();
}

// One grid division in seconds (0 when the tempo gives none).
function _automDivisionSeconds() {
  const bar = 4 * 60 / vlmCurrentBpm();
  return bar / (automTriplet ? automDivision * 1.5 : automDivision);
}

// The X grid positions in envelope x, from 0 to exactly 1.
function _automGridPositions() {
  const d = _automDivisionSeconds();
  const total = _automTimelineSeconds();
  const out = [];
  if (!(d > 0) || !(total > 0)) return out;
  for (let i = 0; ; i++) {
    const t = i * d;
    if (t > total + 0.01 * d) break;
    const x = t / total;
    if (x > 1.001) break;
    out.push(Math.min(1, x));
  }
  if (out.length) out[out.length - 1] = 1;
  return out;
}

function _automSnapX(x) {
  if (automSnapOn) {
    const d = _automDivisionSeconds();
    const total = _automTimelineSeconds();
    if (d > 0 && total > 0) {
      const step = d / total;
      x = Math.round(x / step) * step;
    }
  }
  return _automClamp01(x);
}

// Y snap (when on) to the Y grid, else a clamp.
function _automSnapYGrid(y) {
  if (automYSnapOn && automYGridDivs > 0) y = Math.round(y * automYGridDivs) / automYGridDivs;
  return _automClamp01(y);
}

// A lane level snapped as the lane asks: to the nearest note (comb note mode), the nearest allowed
// semitone (pitch scale mode), else by Y snap.
function _automSnapLevel(key, y) {
  y = _automClamp01(y);
  if (key === 'combFreq' && _automCombNoteMode()) {
    const r = _combFreqSnapY(y);
    if (r && typeof r.y === 'number') return _automClamp01(r.y);
  }
  if (key === 'pitch' && _automPitchScaleMode()) {
    const r = _pitchSnapY(y);
    if (r && typeof r.y === 'number') return _automClamp01(r.y);
  }
  return _automSnapYGrid(y);
}

// The lane level under a pointer at display level v.
function _automLevelFromDisplay(key, v) {
  return _automSnapLevel(key, _automClamp01(_automVToY(key, v)));
}

// ---- Zoom --------------------------------------------------------------------------------------

function _automClampScroll() {
  _automScrollX = Math.min(Math.max(0, 1 - 1 / _automZoom), Math.max(0, _automScrollX));
}

// Sets the zoom and keeps the time at canvas fraction focus where it is.
function _automSetZoom(z, focus) {
  const f = typeof focus === 'number' && Number.isFinite(focus) ? focus : 0.5;
  const time = _automScrollX + f / _automZoom;
  _automZoom = Math.min(AUTOM_ZOOM_MAX, Math.max(1, Number.isFinite(z) ? z : 1));
  _automScrollX = time - f / _automZoom;
  _automClampScroll();
  const label = document.getElementById('automZoomLabel');
  if (label) label.textContent = _automZoomLabelText(_automZoom);
  drawAutomCanvas();
}

function _automZoomLabelText(z) {
  if (z <= 1.001) return '1×';
  const whole = Math.abs(z - Math.round(z)) < 0.05;
  return (whole ? String(Math.round(z)) : z.toFixed(1)) + '×';
}

// ---- Selection ---------------------------------------------------------------------------------

// Clears both selections, the marquees, the group drags and any drag in progress.
function _automClearSelections() {
  _automSelectedNodes.clear();
  _automMarquee = null;
  _automGroupDrag = null;
  _automDragIndex = -1;
  _automTensionDrag = null;
  _automHandleDrag = null;
  _automAttrSelectedNodes.clear();
  _automAttrMarquee = null;
  _automAttrGroupDrag = null;
  _automAttrDrag = null;
  _automAttrHover = -1;
}
