// Pointer gestures on the slicer's canvases (the remapper canvas in slicer mode and the full view):
// the strip clicks and bar drags of the arrange view, and the ramp, curve, Q and sweep drags of the
// effect lanes. Every drag holds _pmDragActive from press to release, is one global undo step and
// re-applies on release; a release outside the window, a cancelled pointer or a lost window focus
// ends it the same way.

var _slicerDrag = null;  // the drag in progress: { which, kind, ... }; null when none

// ---- positions ----------------------------------------------------------------------------------

// The pointer in the layout's CSS pixels.
function _slicerPointer(e, canvas, L) {
  const r = canvas.getBoundingClientRect();
  return {
    x: (e.clientX - r.left) * (L.W / (r.width || L.W)),
    y: (e.clientY - r.top) * (L.H / (r.height || L.H)),
  };
}

function _slicerSlotAt(L, x) {
  return _slicerClamp(Math.floor(x / L.W * L.n), 0, L.n - 1);
}

// The ×N strip zone under x in slot o: 'T', 'D' or 'C' (centre).
function _slicerMultZone(L, o, x) {
  const f = (x - o * L.slotW) / L.slotW;
  const zf = _slicerZoneW(L.slotW) / L.slotW;
  if (f < zf) return 'T';
  if (f > 1 - zf) return 'D';
  return 'C';
}

// Lane height 0..1 of y in the ramp area.
function _slicerRampNorm(L, y) {
  return _slicerClamp((L.rampBottom - y) / L.rampH, 0, 1);
}

// The layout of a canvas as last drawn, drawing it first when it has not been yet.
function _slicerLayoutFor(which, kind) {
  let L = _slicerLayouts[which];
  if (!L || L.kind !== kind) {
    _drawSlicerCanvas();
    L = _slicerLayouts[which];
  }
  return L && L.kind === kind ? L : null;
}

// ---- drag hold ----------------------------------------------------------------------------------

function _slicerBeginDrag(d) {
  _guCapture();
  _pmDragActive = true;
  _slicerDrag = d;
}

// Ends the drag in progress: names the edited slot, commits the undo step and re-applies.
function _slicerEndDrag() {
  const d = _slicerDrag;
  if (!d) return;
  _slicerDrag = null;
  _pmDragActive = false;
  // A single column or slot names itself; a paint, a sweep or an all-slot Q change names none, so
  // that playback switches at its current position instead of jumping back.
  if (d.kind === 'bar') _slicerLastEditedSlot = d.axis === 'h' ? -1 : d.col;
  else if (d.kind === 'sweep' || (d.kind === 'q' && d.all)) _slicerLastEditedSlot = -1;
  else _slicerLastEditedSlot = d.slot;
  _guCommit();
  _schedulePosmapUpdate();
  drawPosMapCanvas();
}

// ---- arrange view -------------------------------------------------------------------------------

function _slicerArrangePress(e, which, canvas) {
  const L = _slicerLayoutFor(which, 'arrange');
  if (!L) return false;
  const p = _slicerPointer(e, canvas, L);
  if (p.y < L.top) return false;
  const o = _slicerSlotAt(L, p.x);
  _slicerKeySlot = o;
  if (p.y < L.revY) {
    // While the full view is open it takes the bar drags.
    if (which === 'small' && _slicerFsIsOpen()) return false;
    _slicerBeginDrag({ which, canvas, kind: 'bar', col: o, src0: _slicerMap[o], x0: p.x, y0: p.y, axis: null, last: o });
    drawPosMapCanvas();
    return true;
  }
  if (p.y < L.multY) _slicerToggleReverse(o);
  else if (p.y < L.exportY) _slicerRepeatEdit(o, _slicerMultZone(L, o, p.x));
  else if (p.y < L.numY) _exportSliceToWAV(o);
  else return false;
  drawPosMapCanvas();
  return true;
}

function _slicerBarMove(d, p) {
  const L = _slicerLayouts[d.which];
  const n = _slicerMap.length;
  const dx = p.x - d.x0;
  const dy = p.y - d.y0;
  if (!d.axis) {
    if (Math.max(Math.abs(dx), Math.abs(dy)) <= 4) return;
    d.axis = Math.abs(dx) > Math.abs(dy) ? 'h' : 'v';
  }
  if (d.axis === 'v') {
    const step = Math.max(8, L.DH / n);
    _slicerMap[d.col] = _slicerClamp(d.src0 + Math.round(-dy / step), 0, n - 1);
    return;
  }
  // Every column between the last position and this one, so a fast move leaves no gaps.
  const c = _slicerSlotAt(L, p.x);
  const value = _slicerMap[d.col];
  const lo = Math.min(c, d.last);
  const hi = Math.max(c, d.last);
  for (let k = lo; k <= hi; k++) _slicerMap[k] = value;
  d.last = c;
}

// ---- effect lanes -------------------------------------------------------------------------------

function _slicerLanePress(e, which, canvas, fx) {
  const L = _slicerLayoutFor(which, 'lane');
  if (!L || L.fx !== fx) return false;
  const p = _slicerPointer(e, canvas, L);
  if (p.y < L.top) return false;
  const s = _slicerSlotAt(L, p.x);
  const u = _slicerClamp((p.x - s * L.slotW) / L.slotW, 0, 1);
  const lane = SLICER_LANES[fx];
  _slicerKeySlot = s;
  if (L.hasQ && p.y >= L.qY) {
    const q = window[lane.q];
    const all = !!e.shiftKey;
    _slicerBeginDrag({ which, canvas, kind: 'q', fx, slot: s, all, y0: p.y,
      q0: Array.from({ length: L.n }, (_, k) => _slicerLaneEntry(fx, 'q', k)) });
    if (!Array.isArray(q) || q.length < L.n) window[lane.q] = _slicerDrag.q0.slice();
    drawPosMapCanvas();
    return true;
  }
  const zone = u < 0.3 ? 'start' : u > 0.7 ? 'end' : 'curve';
  if (e.shiftKey && zone !== 'curve') {
    if (which === 'small' && _slicerFsIsOpen()) return false;
    const entry = u < 0.5 ? 'start' : 'end';
    const v = _slicerLaneValue(fx, _slicerRampNorm(L, p.y));
    _slicerBeginDrag({ which, canvas, kind: 'sweep', fx, slot: s, cur: s, entry,
      q: lane.q ? _slicerLaneEntry(fx, 'q', s) : null });
    window[lane.start][s] = v;
    window[lane.end][s] = v;
    drawPosMapCanvas();
    return true;
  }
  _slicerBeginDrag({ which, canvas, kind: zone, fx, slot: s });
  _slicerLaneDragTo(_slicerDrag, p);
  drawPosMapCanvas();
  return true;
}

// A start, end or curve drag: the handle follows the pointer's height.
function _slicerLaneDragTo(d, p) {
  const L = _slicerLayouts[d.which];
  const lane = SLICER_LANES[d.fx];
  const norm = _slicerRampNorm(L, p.y);
  if (d.kind === 'start' || d.kind === 'end') {
    window[lane[d.kind]][d.slot] = _slicerLaneValue(d.fx, norm);
    return;
  }
  const sN = _slicerLaneNorm(d.fx, _slicerLaneEntry(d.fx, 'start', d.slot));
  const eN = _slicerLaneNorm(d.fx, _slicerLaneEntry(d.fx, 'end', d.slot));
  const curve = Math.abs(eN - sN) > 0.01 ? (norm - (sN + eN) / 2) / (eN - sN) : 0;
  window[lane.curve][d.slot] = _slicerClamp(curve, -0.45, 0.45);
}

function _slicerQMove(d, p) {
  const list = window[SLICER_LANES[d.fx].q];
  const change = -(p.y - d.y0) * 0.08;
  if (d.all) {
    for (let k = 0; k < d.q0.length; k++) list[k] = _slicerClamp(d.q0[k] + change, 0.5, 12);
  } else {
    list[d.slot] = _slicerClamp(d.q0[d.slot] + change, 0.5, 12);
  }
}

// A sweep: inside the slot only the exit handle follows; crossing into other slots, the values run
// linearly from the exit value of the slot left to the pointer's value, slot by slot.
function _slicerSweepMove(d, p) {
  const L = _slicerLayouts[d.which];
  const lane = SLICER_LANES[d.fx];
  const start = window[lane.start];
  const end = window[lane.end];
  const qList = lane.q ? window[lane.q] : null;
  const s = _slicerSlotAt(L, p.x);
  const u = _slicerClamp((p.x - s * L.slotW) / L.slotW, 0, 1);
  const v = _slicerLaneValue(d.fx, _slicerRampNorm(L, p.y));
  if (s === d.cur) {
    (d.entry === 'start' ? end : start)[s] = v;
    return;
  }
  const from = _slicerLaneEntry(d.fx, d.entry === 'start' ? 'end' : 'start', d.cur);
  const k = Math.abs(s - d.cur);
  const dir = s > d.cur ? 1 : -1;
  let prev = from;
  for (let j = 1; j <= k; j++) {
    const slot = d.cur + dir * j;
    const val = from + (v - from) * j / k;
    if (j < k) {
      if (dir > 0) { start[slot] = prev; end[slot] = val; } else { end[slot] = prev; start[slot] = val; }
    } else {
      d.entry = u < 0.5 ? 'start' : 'end';
      (d.entry === 'start' ? start : end)[slot] = prev;
      (d.entry === 'start' ? end : start)[slot] = val;
    }
    if (qList && d.q !== null) qList[slot] = d.q;
    prev = val;
  }
  d.cur = s;
}

// ---- listeners ----------------------------------------------------------------------------------

function _slicerOnMove(e) {
  const d = _slicerDrag;
  if (!d) return;
  const L = _slicerLayouts[d.which];
  if (!L) return;
  const p = _slicerPointer(e, d.canvas, L);
  if (d.kind === 'bar') _slicerBarMove(d, p);
  else if (d.kind === 'q') _slicerQMove(d, p);
  else if (d.kind === 'sweep') _slicerSweepMove(d, p);
  else _slicerLaneDragTo(d, p);
  drawPosMapCanvas();
}

function _slicerOnSmallDown(e) {
  if (_posMapMode !== 'slicer' || e.button !== 0 || _slicerDrag) return;
  const canvas = e.currentTarget;
  const handled = _slicerView === 'effects'
    ? _slicerLanePress(e, 'small', canvas, _slicerFxSelected)
    : _slicerArrangePress(e, 'small', canvas);
  if (handled) e.preventDefault();
}

function _slicerOnFsArrangeDown(e) {
  if (e.button !== 0 || _slicerDrag) return;
  const canvas = e.currentTarget;
  const L = _slicerLayoutFor('fs', 'arrange');
  if (!L) return;
  if (_slicerPointer(e, canvas, L).y < SLICER_SEEK_H) {
    _pmSeekStripPress(e, canvas);
    return;
  }
  if (_slicerArrangePress(e, 'fs', canvas)) e.preventDefault();
}

function _slicerOnFsLaneDown(e, fx) {
  if (e.button !== 0 || _slicerDrag) return;
  if (_slicerLanePress(e, 'fs-' + fx, e.currentTarget, fx)) e.preventDefault();
}

function _slicerInstallGestures() {
  const small = _vlmEl('posMapCanvas');
  if (!small || small.dataset.slicerGestures) return;
  small.dataset.slicerGestures = '1';
  small.addEventListener('pointerdown', _slicerOnSmallDown);
  const big = _vlmEl('slicerFsCanvas');
  if (big) big.addEventListener('pointerdown', _slicerOnFsArrangeDown);
  for (const fx of SLICER_FX_KEYS) {
    const c = _vlmEl('slicerFsLane-' + fx);
    if (!c) continue;
    c.addEventListener('pointerdown', (e) => _slicerOnFsLaneDown(e, fx));
    // Leaving a lane of the full view ends its drag.
    c.addEventListener('pointerleave', () => {
      if (_slicerDrag && _slicerDrag.which === 'fs-' + fx) _slicerEndDrag();
    });
  }
  window.addEventListener('pointermove', _slicerOnMove);
  window.addEventListener('pointerup', _slicerEndDrag);
  window.addEventListener('pointercancel', _slicerEndDrag);
  window.addEventListener('blur', _slicerEndDrag);
}

vlmPanelSetups.push(_slicerInstallGestures);

// ---- keyboard -----------------------------------------------------------------------------------
// The same edits from the keyboard on a focused slicer canvas, on the slot under the key cursor:
// arrange: ←/→ slot, ↑/↓ source slot, R reverse, Enter or Space next ×N, T triplet, D dotted,
// E export; lanes: ←/→ slot, ↑/↓ start value, Shift+↑/↓ end value, Alt+↑/↓ curve, PageUp/PageDown
// Q. Each key edit is one undo step and is re-applied at once.

var _slicerKeySlot = 0;  // output slot under the key cursor
var SLICER_KEY_HELP = Object.freeze({
  arrange: 'Slicer arrangement. Left/Right: slot, Up/Down: source slice, R: reverse, Enter: repeats, T: triplet, D: dotted, E: export',
  lane: 'Slot effect lane. Left/Right: slot, Up/Down: start value, Shift+Up/Down: end value, Alt+Up/Down: curve, Page Up/Down: Q',
});

// The canvas the key cursor is drawn on: the focused one.
function _slicerKeyCursorOn(canvas) { return document.activeElement === canvas; }

function _slicerKeyEdit(slot, fn) {
  _pmUndoStep(() => {
    fn();
    _slicerLastEditedSlot = slot;
  });
  _pmDragActive = false;
  _schedulePosmapUpdate();
  drawPosMapCanvas();
}

// One step of a lane value: 1/48 of the lane height (Rate: the next power of two).
function _slicerStepValue(fx, v, dir) {
  if (fx === 'rate') {
    const at = SLICER_RATE_STEPS.indexOf(_slicerNearest(v, SLICER_RATE_STEPS));
    return SLICER_RATE_STEPS[_slicerClamp(at + dir, 0, SLICER_RATE_STEPS.length - 1)];
  }
  return _slicerLaneValue(fx, _slicerLaneNorm(fx, v) + dir / 48);
}

function _slicerOnKey(e, mode, fx) {
  if (_slicerDrag || e.ctrlKey || e.metaKey) return;
  if (mode === 'small' && _posMapMode !== 'slicer') return;
  const n = _slicerMap.length;
  const o = _slicerClamp(_slicerKeySlot, 0, n - 1);
  const lane = mode === 'small' ? (_slicerView === 'effects' ? _slicerFxSelected : null) : fx;
  const k = e.key;
  const dir = k === 'ArrowUp' || k === 'PageUp' ? 1 : k === 'ArrowDown' || k === 'PageDown' ? -1 : 0;
  let done = true;
  if (k === 'ArrowLeft' || k === 'ArrowRight') {
    _slicerKeySlot = _slicerClamp(o + (k === 'ArrowRight' ? 1 : -1), 0, n - 1);
    drawPosMapCanvas();
  } else if (!lane) {
    const key = k.toLowerCase();
    if (dir && k.startsWith('Arrow')) _slicerKeyEdit(o, () => { _slicerMap[o] = _slicerClamp(_slicerMap[o] + dir, 0, n - 1); });
    else if (key === 'r') _slicerToggleReverse(o);
    else if (k === 'Enter' || k === ' ') _slicerRepeatEdit(o, 'C');
    else if (key === 't') _slicerRepeatEdit(o, 'T');
    else if (key === 'd') _slicerRepeatEdit(o, 'D');
    else if (key === 'e') _exportSliceToWAV(o);
    else done = false;
    if (done) drawPosMapCanvas();
  } else if (dir) {
    const info = SLICER_LANES[lane];
    if (k.startsWith('Page')) {
      if (!info.q) return;
      _slicerKeyEdit(o, () => { window[info.q][o] = _slicerClamp(_slicerLaneEntry(lane, 'q', o) + dir * 0.5, 0.5, 12); });
    } else if (e.altKey) {
      _slicerKeyEdit(o, () => { window[info.curve][o] = _slicerClamp(_slicerLaneEntry(lane, 'curve', o) + dir * 0.05, -0.45, 0.45); });
    } else {
      const part = e.shiftKey ? 'end' : 'start';
      _slicerKeyEdit(o, () => { window[info[part]][o] = _slicerStepValue(lane, _slicerLaneEntry(lane, part, o), dir); });
    }
  } else {
    done = false;
  }
  if (done) e.preventDefault();
}

function _slicerInstallKeys() {
  const small = _vlmEl('posMapCanvas');
  const add = (canvas, mode, fx, help) => {
    if (!canvas || canvas.dataset.slicerKeys) return;
    canvas.dataset.slicerKeys = '1';
    if (!canvas.hasAttribute('tabindex')) canvas.tabIndex = 0;
    if (help) canvas.setAttribute('aria-label', help);
    canvas.addEventListener('keydown', (e) => _slicerOnKey(e, mode, fx));
    // The key cursor shows while the canvas has the focus.
    canvas.addEventListener('focus', () => drawPosMapCanvas());
    canvas.addEventListener('blur', () => drawPosMapCanvas());
  };
  add(small, 'small', null, null);
  add(_vlmEl('slicerFsCanvas'), 'fs', null, SLICER_KEY_HELP.arrange);
  for (const fx of SLICER_FX_KEYS) add(_vlmEl('slicerFsLane-' + fx), 'fs', fx, SLICER_KEY_HELP.lane);
}

vlmPanelSetups.push(_slicerInstallKeys);
