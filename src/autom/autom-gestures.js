// Pointer gestures on the automation canvas: adding, dragging, selecting and removing points,
// bending segments with tension diamonds and tangent handles, painting grid cells, panning and
// zooming, and in attractor mode placing and shaping gaussian nodes. The selection and drag state
// the drawing reads lives in autom-view.js; what only the gestures need lives here.

var _automPan = null;              // { px, scroll } while the view is panned (middle button or Alt + drag)
var _automPaint = null;            // { cell } while Shift + drag paints grid cells: the last cell painted
var _automDragPoint = null;        // the point record dragged (its index moves when the list is re-sorted)
var _automGestureUndone = false;   // the gesture under way has recorded its undo step
var _automGestureEdits = false;    // the gesture under way changed an envelope: its release asks for a render
var _automGesturesInstalled = false; // the handlers are in place (they are installed once)

var AUTOM_HIT_POINT = 16;          // px: press, Ctrl + click and right-click on a point
var AUTOM_HIT_POINT_DBL = 18;      // px: double-click on a point
var AUTOM_HIT_DIAMOND = 18;        // px: press and right-click on a curved diamond
var AUTOM_HIT_DIAMOND_FLAT = 10;   // px: press on a straight diamond
var AUTOM_HIT_DIAMOND_DBL = 22;    // px: double-click on a diamond
var AUTOM_HIT_HANDLE = 22;         // px: press on a tangent handle's square
var AUTOM_HIT_HANDLE_ARM = 24;     // px: press on a tangent handle's arm
var AUTOM_HIT_HANDLE_CLICK = 28;   // px: double- and right-click on a tangent handle
var AUTOM_HIT_POINT_OVER_HANDLE = 11; // px: a point this close beats a handle that is not clearly nearer
var AUTOM_HANDLE_TIE = 7;          // px: an in- and out-handle closer than this in distance split at the segment's middle
var AUTOM_HIT_NODE = 18;           // px: attractor nodes
var AUTOM_WHEEL_ZOOM = 1.35;       // zoom factor per Ctrl + wheel notch

// ---- Pointer and geometry ---------------------------------------------------------------------

// The pointer in canvas CSS px and on the lane: { px, py, x, v, g }.
function _automPointerAt(e) {
  const canvas = document.getElementById('automCanvas');
  const g = _automGeom();
  const r = canvas.getBoundingClientRect();
  const sx = r.width > 0 ? g.W / r.width : 1;
  const sy = r.height > 0 ? g.H / r.height : 1;
  const px = (e.clientX - r.left) * sx;
  const py = (e.clientY - r.top) * sy;
  return { px, py, x: _automPxToX(px, g), v: _automPyToV(py, g), g, inside: px >= 0 && py >= 0 && px <= g.W && py <= g.H };
}

// Pixel distance from (px, py) to the line from (ax, ay) to (bx, by).
function _automSegDist(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 > 0 ? Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / len2)) : 0;
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The nearest point within radius: { index, dist } or null.
function _automNearestPoint(pts, key, pos, radius) {
  let best = null;
  for (let i = 0; i < pts.length; i++) {
    const d = _automHitDist(pts[i].x, _automYToV(key, pts[i].y), pos.x, pos.v, pos.g);
    if (d <= radius && (!best || d < best.dist)) best = { index: i, dist: d };
  }
  return best;
}

// The nearest diamond ({ seg, dist } or null) of a power segment, or with withHermite of any
// segment (a Hermite one's hidden diamond); radius(tension) gives its reach.
function _automNearestDiamond(pts, key, pos, radius, withHermite) {
  let best = null;
  for (let i = 0; i < pts.length - 1; i++) {
    if (!(pts[i + 1].x - pts[i].x > 0) || (!withHermite && _automIsHermite(pts[i], pts[i + 1]))) continue;
    const d = _automSegmentDiamond(pts, i, key);
    const dist = _automHitDist(d.x, d.v, pos.x, pos.v, pos.g);
    if (dist <= radius(_automTension(pts[i])) && (!best || dist < best.dist)) best = { seg: i, dist };
  }
  return best;
}

// Every tangent handle in reach: [{ point, side, seg, dist }], dist measured to the square.
// withArm also counts a pointer near the handle's arm.
function _automHandlesInReach(pts, key, pos, radius, withArm) {
  const g = pos.g;
  const out = [];
  for (let i = 0; i < pts.length; i++) {
    for (const side of ['in', 'out']) {
      const h = _automHandlePos(pts, i, side, key);
      if (!h) continue;
      const hx = _automXToPx(h.x, g);
      const hy = _automVToPx(h.v, g);
      const dist = Math.hypot(pos.px - hx, pos.py - hy);
      let reach = dist <= radius;
      if (!reach && withArm) {
        const armDist = _automSegDist(pos.px, pos.py, _automXToPx(pts[i].x, g), _automVToPx(_automYToV(key, pts[i].y), g), hx, hy);
        reach = armDist <= AUTOM_HIT_HANDLE_ARM;
      }
      if (reach) out.push({ point: i, side, seg: side === 'out' ? i : i - 1, dist });
    }
  }
  return out;
}

// The handle a press takes: the nearest in reach; an out- and in-handle of one segment about as
// near split at the segment's middle.
function _automPickHandle(pts, key, pos, radius, withArm) {
  const list = _automHandlesInReach(pts, key, pos, radius, withArm);
  if (!list.length) return null;
  list.sort((a, b) => a.dist - b.dist);
  const best = list[0];
  const twin = list.find((h) => h !== best && h.seg === best.seg && h.side !== best.side);
  if (twin && Math.abs(twin.dist - best.dist) <= AUTOM_HANDLE_TIE) {
    const mid = (pts[best.seg].x + pts[best.seg + 1].x) / 2;
    const want = pos.x < mid ? 'out' : 'in';
    return best.side === want ? best : twin;
  }
  return best;
}

// What a pointer at pos is over, by the press priorities: a handle (unless a point lies within
// 11 px and no farther than the handle plus 2 px), then the nearer of point and diamond.
function _automHitTarget(pts, key, pos, radii) {
  const handle = _automPickHandle(pts, key, pos, radii.handle, radii.arm);
  const point = _automNearestPoint(pts, key, pos, radii.point);
  if (handle) {
    const close = _automNearestPoint(pts, key, pos, AUTOM_HIT_POINT_OVER_HANDLE);
    if (!(close && close.dist <= handle.dist + 2)) return { kind: 'handle', handle };
  }
  const diamond = _automNearestDiamond(pts, key, pos, radii.diamond, radii.hermite);
  if (point && (!diamond || point.dist <= diamond.dist)) return { kind: 'point', index: point.index };
  if (diamond) return { kind: 'diamond', seg: diamond.seg };
  return null;
}

// ---- Edits ------------------------------------------------------------------------------------

// Records the gesture's one undo step, before its first change.
function _automGestureChange() {
  if (!_automGestureUndone) {
    _automPushUndo();
    _automGestureUndone = true;
  }
  _automGestureEdits = true;
}

function _automGestRedraw() {
  drawAutomCanvas();
}

// Re-sorts a point list by x (points sharing an x keep their order) and remaps the selection.
function _automSortPoints(pts) {
  let sorted = true;
  for (let i = 1; i < pts.length; i++) if (pts[i].x < pts[i - 1].x) sorted = false;
  if (sorted) return;
  const selected = new Set([..._automSelectedNodes].map((i) => pts[i]).filter(Boolean));
  const order = pts.map((p, i) => ({ p, i })).sort((a, b) => a.p.x - b.p.x || a.i - b.i).map((e) => e.p);
  pts.splice(0, pts.length, ...order);
  _automSelectedNodes.clear();
  pts.forEach((p, i) => { if (selected.has(p)) _automSelectedNodes.add(i); });
}

// The level Shift-painting uses: the lane's note snap where one applies, else the Y grid only
// while it is shown and snapping.
function _automPaintLevel(key, v) {
  const y = _automClamp01(_automVToY(key, v));
  if ((key === 'combFreq' && _automCombNoteMode()) || (key === 'pitch' && _automPitchScaleMode())) return _automSnapLevel(key, y);
  return automYGridOn && automYSnapOn ? _automSnapYGrid(y) : y;
}

// The grid cell holding x (the last cell at or past the last position); -1 without cells.
function _automCellAt(positions, x) {
  if (positions.length < 2) return -1;
  for (let i = 0; i < positions.length - 1; i++) if (x < positions[i + 1]) return i;
  return positions.length - 2;
}

// Paints every cell from the last painted one to the one under the pointer.
function _automPaintTo(pos) {
  const key = activeAutomParam;
  const positions = _automGridPositions();
  const cell = _automCellAt(positions, _automClamp01(pos.x));
  if (cell < 0 || cell === _automPaint.cell) return;
  const level = _automPaintLevel(key, pos.v);
  const from = _automPaint.cell < 0 ? cell : _automPaint.cell + Math.sign(cell - _automPaint.cell);
  const dir = Math.sign(cell - from) || 1;
  for (let c = from; ; c += dir) {
    _automPaintStepCell(positions[c], level);
    if (c === cell) break;
  }
  _automPaint.cell = cell;
  _automGestureEdits = true;
}

function _automCapSlope(left, right, slope) {
  const dx = right.x - left.x;
  if (!(dx > 1e-12)) return slope;
  const cap = Math.max(0.35, 5 * Math.abs((right.y - left.y) / dx) + 0.02);
  return Math.max(-80, Math.min(80, Math.max(-cap, Math.min(cap, slope))));
}

// ---- Standard mode ----------------------------------------------------------------------------

function _automStandardDown(e, pos) {
  const key = activeAutomParam;
  const pts = _automActiveLane();
  const ctrl = e.ctrlKey || e.metaKey;
  if (e.shiftKey && automGridOn && automSnapOn) {
    _automPushUndo();
    _automGestureUndone = true;
    _automPaint = { cell: -1 };
    _automPaintTo(pos);
    return;
  }
  if (ctrl) {
    const hit = _automNearestPoint(pts, key, pos, AUTOM_HIT_POINT);
    if (hit) {
      if (_automSelectedNodes.has(hit.index)) _automSelectedNodes.delete(hit.index);
      else _automSelectedNodes.add(hit.index);
    } else {
      _automMarquee = { x0: pos.x, v0: pos.v, x1: pos.x, v1: pos.v };
    }
    return;
  }
  if (_automSelectedNodes.size >= 2) {
    const hit = _automNearestPoint(pts, key, pos, AUTOM_HIT_POINT);
    if (hit && _automSelectedNodes.has(hit.index)) {
      const starts = new Map();
      for (const i of _automSelectedNodes) if (pts[i]) starts.set(i, { x: pts[i].x, y: pts[i].y });
      _automGroupDrag = { px: pos.x, py: pos.v, starts };
      return;
    }
  }
  const target = _automHitTarget(pts, key, pos,
    { handle: AUTOM_HIT_HANDLE, arm: true, point: AUTOM_HIT_POINT, diamond: (t) => (Math.abs(t) < 0.015 ? AUTOM_HIT_DIAMOND_FLAT : AUTOM_HIT_DIAMOND) });
  if (target && target.kind === 'handle') {
    _automHandleDrag = { point: target.handle.point, side: target.handle.side };
    return;
  }
  if (target && target.kind === 'point') {
    _automSelectedNodes.clear();
    _automDragIndex = target.index;
    _automDragPoint = pts[target.index];
    return;
  }
  if (target && target.kind === 'diamond') {
    const bases = new Map();
    for (const i of _automSelectedNodes) {
      if (i !== target.seg && i < pts.length - 1) bases.set(i, _automTension(pts[i]));
    }
    _automTensionDrag = { seg: target.seg, base: _automTension(pts[target.seg]), bases };
    return;
  }
  // Empty canvas: a new point, dragged until release, unless a vertical step already stands here.
  const x = _automSnapX(pos.x);
  const near = Math.max(0.01, 10 / pos.g.W);
  if (pts.filter((p) => Math.abs(p.x - x) <= near).length >= 2) return;
  _automGestureChange();
  _automSelectedNodes.clear();
  const point = { x, y: _automLevelFromDisplay(key, pos.v), curve: 0, bias: 0.5, curveType: _automDefaultCurveType };
  let at = pts.findIndex((p) => p.x > x);
  if (at < 0) at = pts.length;
  pts.splice(at, 0, point);
  _automDragIndex = at;
  _automDragPoint = point;
}

function _automStandardMove(pos) {
  const key = activeAutomParam;
  const pts = _automActiveLane();
  if (_automMarquee) {
    _automMarquee.x1 = pos.x;
    _automMarquee.v1 = pos.v;
    return true;
  }
  if (_automGroupDrag) {
    const dx = pos.x - _automGroupDrag.px;
    const dy = (pos.v - _automGroupDrag.py) * _automViewSpan(key);
    _automGestureChange();
    for (const [i, s] of _automGroupDrag.starts) {
      const p = pts[i];
      if (!p) continue;
      if (i !== 0 && i !== pts.length - 1) p.x = _automSnapX(_automClamp01(s.x + dx));
      p.y = _automSnapLevel(key, _automClamp01(s.y + dy));
    }
    return true;
  }
  if (_automHandleDrag) {
    const { point, side } = _automHandleDrag;
    const p = pts[point];
    const left = side === 'out' ? p : pts[point - 1];
    const right = side === 'out' ? pts[point + 1] : p;
    if (!p || !left || !right) return false;
    const arm = Math.max(_automHandleArm(right.x - left.x), AUTOM_MIN_ARM);
    const slope = (_automVToY(key, pos.v) - p.y) / arm;
    _automGestureChange();
    if (side === 'out') {
      p.slOut = _automCapSlope(left, right, slope);
      delete p.curve;
      delete p.bias;
    } else {
      p.slIn = _automCapSlope(left, right, -slope);
    }
    return true;
  }
  if (_automTensionDrag) {
    const seg = _automTensionDrag.seg;
    const a = pts[seg];
    const b = pts[seg + 1];
    if (!a || !b) return false;
    const mid = (_automYToV(key, a.y) + _automYToV(key, b.y)) / 2;
    const t = Math.max(-1, Math.min(1, (pos.v - mid) / AUTOM_TENSION_V));
    const delta = t - _automTensionDrag.base;
    _automGestureChange();
    a.curve = t;
    for (const [i, base] of _automTensionDrag.bases) {
      if (pts[i]) pts[i].curve = Math.max(-1, Math.min(1, base + delta));
    }
    return true;
  }
  if (_automDragPoint) {
    const p = _automDragPoint;
    const i = pts.indexOf(p);
    if (i < 0) return false;
    _automGestureChange();
    if (i !== 0 && i !== pts.length - 1) p.x = _automSnapX(pos.x);
    p.y = _automLevelFromDisplay(key, pos.v);
    _automSortPoints(pts);
    _automDragIndex = pts.indexOf(p);
    return true;
  }
  return false;
}

// A marquee's rectangle as x and display-level ranges.
function _automMarqueeBox(m) {
  return { xa: Math.min(m.x0, m.x1), xb: Math.max(m.x0, m.x1), va: Math.min(m.v0, m.v1), vb: Math.max(m.v0, m.v1) };
}

function _automStandardUp() {
  const key = activeAutomParam;
  const pts = _automActiveLane();
  if (_automMarquee) {
    const b = _automMarqueeBox(_automMarquee);
    pts.forEach((p, i) => {
      const v = _automYToV(key, p.y);
      if (p.x >= b.xa && p.x <= b.xb && v >= b.va && v <= b.vb) _automSelectedNodes.add(i);
    });
    _automMarquee = null;
  }
  if (_automGroupDrag) _automSortPoints(pts);
  _automGroupDrag = null;
  _automHandleDrag = null;
  _automTensionDrag = null;
  _automDragIndex = -1;
  _automDragPoint = null;
}

function _automStandardDblClick(e, pos) {
  const key = activeAutomParam;
  const pts = _automActiveLane();
  const target = _automHitTarget(pts, key, pos,
    { handle: AUTOM_HIT_HANDLE_CLICK, arm: false, point: AUTOM_HIT_POINT_DBL, diamond: () => AUTOM_HIT_DIAMOND_DBL, hermite: true });
  if (!target) return;
  if (target.kind === 'handle') {
    _automPushUndo();
    const p = pts[target.handle.point];
    if (target.handle.side === 'out') p.slOut = 0;
    else p.slIn = 0;
  } else if (target.kind === 'point') {
    automNodeInput(target.index, e.clientX, e.clientY);
    return;
  } else {
    _automPushUndo();
    _automToHermite(pts, target.seg);
  }
  _automMarkEdited();
  _automGestRedraw();
}

// A power segment becomes a Hermite one with the power curve's end slopes (the left point loses its
// tension and bias); a Hermite segment gets zero slopes.
function _automToHermite(pts, seg) {
  const a = pts[seg];
  const b = pts[seg + 1];
  if (_automIsHermite(a, b)) {
    a.slOut = 0;
    b.slIn = 0;
    return;
  }
  const slOut = _automLegacySlopeAtEnd(a, b, true);
  const slIn = _automLegacySlopeAtEnd(a, b, false);
  a.slOut = slOut;
  b.slIn = slIn;
  delete a.curve;
  delete a.bias;
}

// Segment seg back to the power blend as a straight line.
function _automToStraight(pts, seg) {
  const a = pts[seg];
  const b = pts[seg + 1];
  delete a.slOut;
  delete b.slIn;
  a.curve = 0;
  a.bias = 0.5;
}

function _automStandardContext(pos) {
  const key = activeAutomParam;
  const pts = _automActiveLane();
  const handle = _automPickHandle(pts, key, pos, AUTOM_HIT_HANDLE_CLICK, false);
  const point = _automNearestPoint(pts, key, pos, AUTOM_HIT_POINT);
  const close = _automNearestPoint(pts, key, pos, AUTOM_HIT_POINT_OVER_HANDLE);
  if (handle && !(close && close.dist <= handle.dist + 2)) {
    _automPushUndo();
    _automToStraight(pts, handle.seg);
    return true;
  }
  const diamond = _automNearestDiamond(pts, key, pos, () => AUTOM_HIT_DIAMOND, true);
  if (point && (!diamond || point.dist <= diamond.dist)) {
    if (pts.length <= 2) return false;
    _automPushUndo();
    pts.splice(point.index, 1);
    _automSelectedNodes.clear();
    return true;
  }
  if (diamond) {
    _automPushUndo();
    const a = pts[diamond.seg];
    if (_automIsHermite(a, pts[diamond.seg + 1])) {
      _automToStraight(pts, diamond.seg);
    } else {
      a.curve = 0;
      a.bias = 0.5;
    }
    return true;
  }
  return false;
}

// ---- Attractor mode ---------------------------------------------------------------------------

function _automNearestNode(nodes, pos) {
  let best = null;
  for (let i = 0; i < nodes.length; i++) {
    const d = _automHitDist(nodes[i].x, _automYToV(activeAutomParam, nodes[i].y), pos.x, pos.v, pos.g);
    if (d <= AUTOM_HIT_NODE && (!best || d < best.dist)) best = { index: i, dist: d };
  }
  return best;
}

function _automNodeBase(n) {
  return { x: n.x, y: n.y, sigma: n.sigma, strength: typeof n.strength === 'number' ? n.strength : 1 };
}

function _automAttrModeOf(e) {
  if (e.altKey) return 'sigma';
  if (e.shiftKey) return 'strength';
  return 'xy';
}

function _automAttrDown(e, pos) {
  const key = activeAutomParam;
  const nodes = _automActiveNodes();
  const hit = _automNearestNode(nodes, pos);
  if (e.ctrlKey || e.metaKey) {
    if (hit) {
      if (_automAttrSelectedNodes.has(hit.index)) _automAttrSelectedNodes.delete(hit.index);
      else _automAttrSelectedNodes.add(hit.index);
    } else {
      _automAttrMarquee = { x0: pos.x, v0: pos.v, x1: pos.x, v1: pos.v };
    }
    return;
  }
  if (hit && _automAttrSelectedNodes.size >= 2 && _automAttrSelectedNodes.has(hit.index)) {
    const starts = new Map();
    for (const i of _automAttrSelectedNodes) if (nodes[i]) starts.set(i, _automNodeBase(nodes[i]));
    _automAttrGroupDrag = { px: pos.x, py: pos.v, mode: _automAttrModeOf(e), starts };
    return;
  }
  if (hit) {
    _automAttrSelectedNodes.clear();
    _automAttrDrag = { index: hit.index, mode: _automAttrModeOf(e), base: _automNodeBase(nodes[hit.index]), py: pos.v };
    return;
  }
  _automGestureChange();
  _automAttrSelectedNodes.clear();
  nodes.push({ x: _automSnapX(pos.x), y: _automLevelFromDisplay(key, pos.v), sigma: 0.08, strength: 1.0 });
  const index = nodes.length - 1;
  _automAttrDrag = { index, mode: 'xy', base: _automNodeBase(nodes[index]), py: pos.v };
}

// Width and strength follow the pointer's change in display level dv.
function _automShapeNode(n, base, mode, dv) {
  if (mode === 'sigma') n.sigma = Math.max(0.01, Math.min(0.5, base.sigma - 0.7 * dv));
  else n.strength = Math.max(0.05, Math.min(3.0, base.strength + 2.95 * dv));
}

function _automAttrMove(pos) {
  const key = activeAutomParam;
  const nodes = _automActiveNodes();
  if (_automAttrMarquee) {
    _automAttrMarquee.x1 = pos.x;
    _automAttrMarquee.v1 = pos.v;
    return true;
  }
  if (_automAttrGroupDrag) {
    const gd = _automAttrGroupDrag;
    const dx = pos.x - gd.px;
    const dv = pos.v - gd.py;
    _automGestureChange();
    for (const [i, s] of gd.starts) {
      const n = nodes[i];
      if (!n) continue;
      if (gd.mode === 'xy') {
        n.x = _automSnapX(Math.max(0.01, Math.min(0.99, s.x + dx)));
        n.y = _automSnapLevel(key, _automClamp01(s.y + dv * _automViewSpan(key)));
      } else {
        _automShapeNode(n, s, gd.mode, dv);
      }
    }
    _automRefreshAttrNodeEditor();
    return true;
  }
  if (_automAttrDrag) {
    const d = _automAttrDrag;
    const n = nodes[d.index];
    if (!n) return false;
    _automGestureChange();
    if (d.mode === 'xy') {
      n.x = _automSnapX(pos.x);
      n.y = _automLevelFromDisplay(key, pos.v);
    } else {
      _automShapeNode(n, d.base, d.mode, pos.v - d.py);
    }
    _automRefreshAttrNodeEditor();
    return true;
  }
  const hover = pos.inside ? _automNearestNode(nodes, pos) : null;
  const index = hover ? hover.index : -1;
  if (index === _automAttrHover) return false;
  _automAttrHover = index;
  return true;
}

function _automAttrUp() {
  if (_automAttrMarquee) {
    const key = activeAutomParam;
    const b = _automMarqueeBox(_automAttrMarquee);
    _automActiveNodes().forEach((n, i) => {
      const v = _automYToV(key, n.y);
      if (n.x >= b.xa && n.x <= b.xb && v >= b.va && v <= b.vb) _automAttrSelectedNodes.add(i);
    });
    _automAttrMarquee = null;
  }
  _automAttrGroupDrag = null;
  _automAttrDrag = null;
}

// ---- Handlers ---------------------------------------------------------------------------------

function _automGestureActive() {
  return !!(_automPan || _automPaint || _automMarquee || _automGroupDrag || _automHandleDrag || _automTensionDrag
    || _automDragPoint || _automAttrMarquee || _automAttrGroupDrag || _automAttrDrag);
}

function _automOnPointerDown(e) {
  if (e.pointerType === 'touch' && !e.isPrimary) return;
  const pos = _automPointerAt(e);
  const attractor = _automIsAttractor(activeAutomParam);
  if (e.button === 0) _autoProcessDragActive = true;
  _automGestureUndone = false;
  _automGestureEdits = false;
  const onNode = attractor && !!_automNearestNode(_automActiveNodes(), pos);
  if (e.button === 1 || (e.button === 0 && e.altKey && _automZoom > 1.001 && !onNode)) {
    e.preventDefault();
    _automPan = { px: pos.px, scroll: _automScrollX };
  } else if (e.button === 0) {
    if (attractor) _automAttrDown(e, pos);
    else _automStandardDown(e, pos);
  } else {
    return;
  }
  if (e.currentTarget.setPointerCapture) {
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch (err) {
      // A pointer that is already gone cannot be captured; the window handlers still see it.
    }
  }
  _automGestRedraw();
}

function _automOnPointerMove(e) {
  const canvas = document.getElementById('automCanvas');
  if (!canvas || (!_automGestureActive() && !_automIsAttractor(activeAutomParam))) return;
  const pos = _automPointerAt(e);
  let changed = false;
  if (_automPan) {
    _automScrollX = _automPan.scroll - ((pos.px - _automPan.px) / pos.g.W) / _automZoom;
    _automClampScroll();
    changed = true;
  } else if (_automPaint) {
    _automPaintTo(pos);
    changed = true;
  } else if (_automIsAttractor(activeAutomParam)) {
    changed = _automAttrMove(pos);
  } else {
    changed = _automStandardMove(pos);
  }
  if (changed) _automGestRedraw();
}

function _automOnPointerUp() {
  if (!_automGestureActive()) return;
  _automPan = null;
  _automPaint = null;
  _automStandardUp();
  _automAttrUp();
  _automAttrEditorCheck();
  const edited = _automGestureEdits;
  _automGestureEdits = false;
  _automGestureUndone = false;
  _automGestRedraw();
  if (edited) _triggerAutoProcess();
}

function _automMarkEdited() {
  _autoProcessDragActive = true;
  _triggerAutoProcess();
}

function _automOnDblClick(e) {
  const pos = _automPointerAt(e);
  if (_automIsAttractor(activeAutomParam)) {
    const hit = _automNearestNode(_automActiveNodes(), pos);
    if (hit) automAttrNodeEditor(hit.index, e.clientX, e.clientY);
    return;
  }
  _automStandardDblClick(e, pos);
}

function _automOnContextMenu(e) {
  e.preventDefault();
  const pos = _automPointerAt(e);
  let changed = false;
  if (_automIsAttractor(activeAutomParam)) {
    const nodes = _automActiveNodes();
    const hit = _automNearestNode(nodes, pos);
    if (hit) {
      _automPushUndo();
      nodes.splice(hit.index, 1);
      _automAttrSelectedNodes.clear();
      _automAttrHover = -1;
      if (_automAttrEditorIndex === hit.index) _automCloseAttrNodeEditor();
      else if (_automAttrEditorIndex > hit.index) _automShowAttrNodeEditorIndex(_automAttrEditorIndex - 1);
      changed = true;
    }
  } else {
    changed = _automStandardContext(pos);
  }
  if (changed) {
    _automMarkEdited();
    _automGestRedraw();
  }
}

function _automOnWheel(e) {
  const pos = _automPointerAt(e);
  if (e.ctrlKey || e.metaKey) {
    e.preventDefault();
    if (!e.deltaY) return;
    const z = e.deltaY < 0 ? _automZoom * AUTOM_WHEEL_ZOOM : _automZoom / AUTOM_WHEEL_ZOOM;
    _automSetZoom(z, pos.px / pos.g.W);
    return;
  }
  // Unzoomed there is nothing to scroll: the page keeps the wheel.
  if (_automZoom <= 1.001) return;
  e.preventDefault();
  const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
  _automScrollX += delta / pos.g.W / _automZoom;
  _automClampScroll();
  _automGestRedraw();
}

// Installs the canvas's pointer handlers (once).
function _automInstallGestures() {
  if (_automGesturesInstalled) return;
  const canvas = document.getElementById('automCanvas');
  if (!canvas) return;
  _automGesturesInstalled = true;
  canvas.addEventListener('pointerdown', _automOnPointerDown);
  canvas.addEventListener('dblclick', _automOnDblClick);
  canvas.addEventListener('contextmenu', _automOnContextMenu);
  canvas.addEventListener('wheel', _automOnWheel, { passive: false });
  window.addEventListener('pointermove', _automOnPointerMove);
  window.addEventListener('pointerup', _automOnPointerUp);
  window.addEventListener('pointercancel', _automOnPointerUp);
  window.addEventListener('pointerdown', _automCloseEditorsOnPress, true);
}
