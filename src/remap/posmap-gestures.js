// Pointer and wheel gestures on the remapper canvas in curve mode: standard-curve nodes, shape
// handles, step painting and panning; attractor nodes, their width, selection and group drags.
// Every gesture holds _pmDragActive, is one global undo step, and re-applies on its release,
// wherever and however the pointer lets go.

var PM_HIT_PX = 12;                // standard nodes and shape handles
var PM_ATTR_HIT_PX = 14;           // attractor nodes
var PM_ATTR_WHEEL_PX = 28;         // attractor width wheel reach
var PM_SIGMA_PER_PX = 0.0025;      // attractor width change per pixel of vertical drag
var PM_END_EPS = 0.0005;           // a standard node this close to 0 or 1 is an end node

var _pmGesture = null;             // the gesture in progress: {kind, ...}, null when none
var _pmAttrDragMode = 'xy';        // attractor drag: 'xy' or 'sigma'

function _pmIsEndNode(n) { return n.x <= PM_END_EPS || n.x >= 1 - PM_END_EPS; }

// Pointer position in canvas CSS px.
function _pmPointer(e) {
  const canvas = _vlmEl('posMapCanvas');
  const rect = canvas.getBoundingClientRect();
  const g = _pmGeom();
  return {
    px: (e.clientX - rect.left) * (rect.width > 0 ? g.W / rect.width : 1),
    py: (e.clientY - rect.top) * (rect.height > 0 ? g.H / rect.height : 1),
  };
}

function _pmDist(px, py, x, y, g) {
  return Math.hypot(_pmXToPx(x, g) - px, _pmYToPy(y, g) - py);
}

function _pmNearestNode(list, p, g, reach) {
  let best = -1;
  let bestD = reach;
  list.forEach((n, i) => {
    if (!n || !Number.isFinite(n.x) || !Number.isFinite(n.y)) return;
    const d = _pmDist(p.px, p.py, n.x, n.y, g);
    if (d <= bestD) {
      best = i;
      bestD = d;
    }
  });
  return best;
}

function _pmSortNodes() {
  _posMapNodes.sort((a, b) => a.x - b.x);
}

// ---- the gesture frame --------------------------------------------------------------------------

function _pmInstallGestures(canvas) {
  canvas.addEventListener('pointerdown', _pmOnPointerDown);
  canvas.addEventListener('pointermove', _pmOnHover);
  canvas.addEventListener('pointerleave', () => {
    if (_pmAttrHoverIdx !== -1 && !_pmGesture) {
      _pmAttrHoverIdx = -1;
      drawPosMapCanvas();
    }
  });
  canvas.addEventListener('dblclick', _pmOnDoubleClick);
  canvas.addEventListener('contextmenu', (e) => { if (_posMapMode === 'curve') e.preventDefault(); });
  canvas.addEventListener('wheel', _pmOnWheel, { passive: false });
  canvas.tabIndex = 0;
  canvas.addEventListener('keydown', _pmOnKey);
  // The picked node shows only while the canvas has focus, and stays picked across its popup.
  canvas.addEventListener('blur', () => { if (_pmKeyNode >= 0) drawPosMapCanvas(); });
  canvas.addEventListener('focus', () => { if (_pmKeyNode >= 0) drawPosMapCanvas(); });
  window.addEventListener('pointermove', _pmOnDragMove);
  window.addEventListener('pointerup', _pmEndGesture);
  window.addEventListener('pointercancel', _pmEndGesture);
  window.addEventListener('blur', _pmEndGesture);
  canvas.addEventListener('lostpointercapture', _pmEndGesture);
}

function _pmBeginGesture(e, gesture) {
  _pmGesture = gesture;
  _pmDragActive = true;
  if (gesture.edits) _guCapture();
  const canvas = _vlmEl('posMapCanvas');
  try {
    if (canvas && e.pointerId !== undefined) canvas.setPointerCapture(e.pointerId);
  } catch (err) { /* a synthetic pointer cannot be captured; the window listeners still end it */ }
}

// Ends whatever gesture is held: the hold clears, the undo step closes, the remap re-applies.
function _pmEndGesture() {
  const gesture = _pmGesture;
  if (!gesture) return;
  _pmGesture = null;
  _pmDragNodeIdx = -1;
  _pmAttrDragIdx = -1;
  _pmAttrGroupDrag = null;
  _pmShiftPaintCell = null;
  _pmAttrDragMode = 'xy';
  _pmDragActive = false;
  if (gesture.edits) _guCommit();
  drawPosMapCanvas();
  _schedulePosmapUpdate();
}

function _pmOnPointerDown(e) {
  const canvas = _vlmEl('posMapCanvas');
  if (_pmSeekStripPress(e, canvas)) return;
  if (_posMapMode !== 'curve') return;
  if (_pmGesture) _pmEndGesture();
  e.preventDefault();
  const p = _pmPointer(e);
  if (_pmCurveSubMode === 'attractor') _pmAttrPress(e, p);
  else _pmStandardPress(e, p);
  drawPosMapCanvas();
}

function _pmOnDragMove(e) {
  const gesture = _pmGesture;
  if (!gesture) return;
  const p = _pmPointer(e);
  const g = _pmGeom();
  switch (gesture.kind) {
    case 'pan':
      _posMapScrollX = gesture.scroll - (p.px - gesture.px) / g.W / _posMapZoom;
      _pmClampScroll();
      break;
    case 'node': _pmMoveNode(gesture, p, g); break;
    case 'shape': _pmMoveShape(gesture, p, g); break;
    case 'paint': _pmPaintAt(p, g); break;
    case 'attr': _pmMoveAttr(gesture, p, g); break;
    case 'group': _pmMoveGroup(gesture, p, g); break;
    default: return;
  }
  drawPosMapCanvas();
}

// ---- standard style -----------------------------------------------------------------------------

function _pmStandardPress(e, p) {
  const g = _pmGeom();
  const ctrl = e.ctrlKey || e.metaKey;
  if (e.button === 1 || (e.button === 0 && ctrl)) {
    _pmBeginGesture(e, { kind: 'pan', px: p.px, scroll: _posMapScrollX, edits: false });
    return;
  }
  if (e.button === 2) {
    const i = _pmNearestNode(_posMapNodes, p, g, PM_HIT_PX);
    if (i < 0 || _pmIsEndNode(_posMapNodes[i])) return;
    _pmBeginGesture(e, { kind: 'remove', edits: true });
    _posMapNodes.splice(i, 1);
    return;
  }
  if (e.button !== 0) return;
  if (e.shiftKey) {
    _pmBeginGesture(e, { kind: 'paint', edits: true });
    _pmPaintAt(p, g);
    return;
  }
  // Shape handles come before nodes.
  _pmSortNodes();
  const pts = _posMapNodes;
  for (let i = 0; i + 1 < pts.length; i++) {
    const d = _pmDiamondPos(pts, i);
    if (_pmDist(p.px, p.py, d.x, d.y, g) <= PM_HIT_PX) {
      _pmBeginGesture(e, { kind: 'shape', a: pts[i], b: pts[i + 1], edits: true });
      return;
    }
  }
  let i = _pmNearestNode(pts, p, g, PM_HIT_PX);
  if (i < 0) {
    const node = {
      x: Math.min(0.999, Math.max(0.001, _pmSnapX(_pmPxToX(p.px, g)))),
      y: _pmClamp01(_pmSnapY(_pmClamp01(_pmPyToY(p.py, g)))),
      curve: 0,
    };
    _guCapture();
    pts.push(node);
    _pmSortNodes();
    i = _posMapNodes.indexOf(node);
  }
  const node = _posMapNodes[i];
  _pmBeginGesture(e, { kind: 'node', node, end: _pmIsEndNode(node), edits: true });
  _pmDragNodeIdx = i;
}

function _pmMoveNode(gesture, p, g) {
  const n = gesture.node;
  // Snapping may land on 0 or 1: clamp again so a dragged node never becomes an end node.
  if (!gesture.end) n.x = Math.min(0.999, Math.max(0.001, _pmSnapX(Math.min(0.999, Math.max(0.001, _pmPxToX(p.px, g))))));
  n.y = _pmSnapY(_pmClamp01(_pmPyToY(p.py, g)));
  _pmSortNodes();
  _pmDragNodeIdx = _posMapNodes.indexOf(n);
}

function _pmMoveShape(gesture, p, g) {
  const { a, b } = gesture;
  const mid = (a.y + b.y) / 2;
  a.curve = Math.min(1, Math.max(-1, (_pmPyToY(p.py, g) - mid) / 0.12));
  const width = b.x - a.x;
  if (width > 0.001) a.bias = Math.min(0.95, Math.max(0.05, (_pmPxToX(p.px, g) - a.x) / width));
}

// The step-paint cell under curve time x: [x0, x1) and whether it is the last.
function _pmPaintCell(x) {
  let bounds = _pmGridPositions();
  if (bounds.length < 2) bounds = Array.from({ length: 9 }, (_, k) => k / 8);
  const count = bounds.length - 1;
  let k = 0;
  while (k < count - 1 && x >= bounds[k + 1]) k++;
  return { k, x0: bounds[k], x1: bounds[k + 1], last: k === count - 1 };
}

function _pmPaintAt(p, g) {
  const x = _pmClamp01(_pmPxToX(p.px, g));
  const y = _pmSnapY(_pmClamp01(_pmPyToY(p.py, g)));
  const cell = _pmPaintCell(x);
  _pmShiftPaintCell = cell.k;
  const entry = _pmDrawShape === 'ramp_up' ? 0 : y;
  const exit = _pmDrawShape === 'ramp_down' ? 0 : y;
  const lo = cell.x0 - 0.000025;
  const hi = cell.last ? 1.0005 : cell.x1 - 0.000025;
  const kept = [];
  let start = null;
  let end = null;
  for (const n of _posMapNodes) {
    if (n.x <= PM_END_EPS) start = start || n;
    else if (n.x >= 1 - PM_END_EPS) end = end || n;
    if (n.x >= lo && n.x <= hi && !_pmIsEndNode(n)) continue;
    kept.push(n);
  }
  if (start && start.x >= lo && start.x <= hi) {
    start.y = entry;
    start.curve = 0;
  }
  if (end && end.x >= lo && end.x <= hi) end.y = exit;
  if (cell.x0 > PM_END_EPS) kept.push({ x: cell.x0, y: entry, curve: 0 });
  const ex = cell.x1 - 0.001;
  if (ex < 1 - PM_END_EPS) kept.push({ x: ex, y: exit, curve: 0 });
  if (!start) kept.push({ x: 0, y: 0, curve: 0 });
  if (!end) kept.push({ x: 1, y: 1 });
  _posMapNodes = kept.sort((a, b) => a.x - b.x);
}

// ---- attractor style ----------------------------------------------------------------------------

function _pmAttrPress(e, p) {
  const g = _pmGeom();
  const nodes = _pmAttrNodes;
  const ctrl = e.ctrlKey || e.metaKey;
  const i = _pmNearestNode(nodes, p, g, PM_ATTR_HIT_PX);
  if (e.button === 1 || (e.button === 0 && ctrl && i < 0)) {
    _pmBeginGesture(e, { kind: 'pan', px: p.px, scroll: _posMapScrollX, edits: false });
    return;
  }
  if (e.button === 2) {
    if (i < 0) return;
    _pmBeginGesture(e, { kind: 'remove', edits: true });
    nodes.splice(i, 1);
    _pmAttrSelection = new Set();
    _pmAttrHoverIdx = -1;
    if (_pmAttrPopupIdx === i) _pmCloseAttrPopup();
    else if (_pmAttrPopupIdx > i) _pmAttrPopupIdx--;
    return;
  }
  if (e.button !== 0) return;
  if (ctrl) {
    const sel = new Set(_pmAttrSelection);
    if (sel.has(i)) sel.delete(i);
    else sel.add(i);
    _pmAttrSelection = sel;
    return;
  }
  const mode = e.altKey ? 'sigma' : 'xy';
  if (i >= 0 && _pmAttrSelection.has(i) && _pmAttrSelection.size >= 2) {
    const origin = [..._pmAttrSelection].filter((k) => nodes[k]).map((k) => ({ k, x: nodes[k].x, y: nodes[k].y, sigma: _pmSigmaOf(nodes[k]) }));
    _pmAttrGroupDrag = { px: p.px, py: p.py, mode, origin };
    _pmBeginGesture(e, { kind: 'group', edits: true });
    return;
  }
  _pmAttrSelection = new Set();
  let k = i;
  if (k < 0) {
    _guCapture();
    nodes.push({
      x: Math.min(0.99, Math.max(0.01, _pmSnapX(_pmPxToX(p.px, g)))),
      y: _pmClamp01(_pmSnapY(_pmPyToY(p.py, g))),
      sigma: 0.08, strength: 1.0, colorIdx: _pmNextColour(),
    });
    k = nodes.length - 1;
  }
  _pmAttrDragIdx = k;
  _pmAttrDragMode = mode;
  _pmBeginGesture(e, { kind: 'attr', k, py: p.py, sigma: _pmSigmaOf(nodes[k]), edits: true });
}

function _pmMoveAttr(gesture, p, g) {
  const n = _pmAttrNodes[gesture.k];
  if (!n) return;
  if (_pmAttrDragMode === 'sigma') {
    n.sigma = Math.min(0.5, Math.max(0.01, gesture.sigma - (p.py - gesture.py) * PM_SIGMA_PER_PX));
    return;
  }
  n.x = Math.min(0.99, Math.max(0.01, _pmSnapX(_pmPxToX(p.px, g))));
  n.y = _pmClamp01(_pmPyToY(p.py, g));
}

function _pmMoveGroup(gesture, p, g) {
  const d = _pmAttrGroupDrag;
  if (!d) return;
  const dx = (p.px - d.px) / g.W / _posMapZoom;
  const dy = -(p.py - d.py) / g.DH;
  for (const o of d.origin) {
    const n = _pmAttrNodes[o.k];
    if (!n) continue;
    if (d.mode === 'sigma') {
      n.sigma = Math.min(0.5, Math.max(0.01, o.sigma - (p.py - d.py) * PM_SIGMA_PER_PX));
    } else {
      n.x = Math.min(0.99, Math.max(0.01, _pmSnapX(o.x + dx)));
      n.y = _pmClamp01(o.y + dy);
    }
  }
}

function _pmOnHover(e) {
  if (_pmGesture || _posMapMode !== 'curve' || _pmCurveSubMode !== 'attractor') return;
  const i = _pmNearestNode(_pmAttrNodes, _pmPointer(e), _pmGeom(), PM_ATTR_HIT_PX);
  if (i !== _pmAttrHoverIdx) {
    _pmAttrHoverIdx = i;
    drawPosMapCanvas();
  }
}

// ---- double-click and wheel ---------------------------------------------------------------------

function _pmOnDoubleClick(e) {
  if (_posMapMode !== 'curve') return;
  const p = _pmPointer(e);
  if (p.py <= POSMAP_SEEK_H) return;
  const g = _pmGeom();
  if (_pmCurveSubMode === 'attractor') {
    const i = _pmNearestNode(_pmAttrNodes, p, g, PM_ATTR_HIT_PX);
    if (i >= 0) openPmAttrNodeEditor(i, e.clientX, e.clientY);
    return;
  }
  const i = _pmNearestNode(_posMapNodes, p, g, PM_HIT_PX);
  if (i >= 0) openPmNodeEditor(i, e.clientX, e.clientY);
}

function _pmOnWheel(e) {
  if (_posMapMode !== 'curve') return;
  e.preventDefault();
  const p = _pmPointer(e);
  const g = _pmGeom();
  const vertical = Math.abs(e.deltaY) >= Math.abs(e.deltaX);
  if (_pmCurveSubMode === 'attractor') {
    const i = _pmNearestNode(_pmAttrNodes, p, g, PM_ATTR_WHEEL_PX);
    if (i >= 0 && e.deltaY !== 0) {
      const n = _pmAttrNodes[i];
      _guCapture();
      n.sigma = Math.min(0.5, Math.max(0.01, _pmSigmaOf(n) * (e.deltaY > 0 ? 0.85 : 1.18)));
      // A run of notches is one step.
      _guScheduleCommit();
      drawPosMapCanvas();
      _schedulePosmapUpdate();
    } else if (i < 0 && !vertical) {
      _posMapScrollX += e.deltaX / g.W / _posMapZoom;
      _pmClampScroll();
      drawPosMapCanvas();
    }
    return;
  }
  if (e.ctrlKey || e.metaKey || vertical) {
    if (e.deltaY === 0) return;
    _pmSetZoom(_posMapZoom * (e.deltaY > 0 ? 0.8 : 1.25), Math.min(1, Math.max(0, p.px / g.W)));
    return;
  }
  _posMapScrollX += e.deltaX / g.W / _posMapZoom;
  _pmClampScroll();
  drawPosMapCanvas();
}

// ---- keyboard -----------------------------------------------------------------------------------

var _pmKeyNode = -1;               // node picked with the arrow keys while the canvas has focus, -1 none

function _pmKeyList() { return _pmCurveSubMode === 'attractor' ? _pmAttrNodes : _posMapNodes; }

// Arrow keys pick a node, Enter opens its value popup, Delete removes it (never an end node).
function _pmOnKey(e) {
  if (_posMapMode !== 'curve' || e.ctrlKey || e.metaKey || e.altKey) return;
  const list = _pmKeyList();
  const attractor = _pmCurveSubMode === 'attractor';
  if (!attractor) _pmSortNodes();
  if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
    if (list.length === 0) return;
    e.preventDefault();
    const step = e.key === 'ArrowRight' ? 1 : -1;
    _pmKeyNode = _pmKeyNode < 0 || _pmKeyNode >= list.length
      ? (step > 0 ? 0 : list.length - 1) : (_pmKeyNode + step + list.length) % list.length;
    if (attractor) _pmAttrHoverIdx = _pmKeyNode;
    drawPosMapCanvas();
    return;
  }
  const n = list[_pmKeyNode];
  if (!n) return;
  if (e.key === 'Enter') {
    e.preventDefault();
    const g = _pmGeom();
    const rect = _vlmEl('posMapCanvas').getBoundingClientRect();
    const x = rect.left + _pmXToPx(n.x, g) * rect.width / g.W;
    const y = rect.top + _pmYToPy(n.y, g) * rect.height / g.H;
    if (attractor) openPmAttrNodeEditor(_pmKeyNode, x, y);
    else openPmNodeEditor(_pmKeyNode, x, y);
  } else if (e.key === 'Delete' || e.key === 'Backspace') {
    e.preventDefault();
    if (!attractor && _pmIsEndNode(n)) return;
    _pmUndoStep(() => list.splice(_pmKeyNode, 1));
    if (attractor) {
      _pmAttrSelection = new Set();
      _pmAttrHoverIdx = -1;
      _pmCloseAttrPopup();
    }
    _pmKeyNode = Math.min(_pmKeyNode, list.length - 1);
    drawPosMapCanvas();
    _schedulePosmapUpdate();
  }
}
