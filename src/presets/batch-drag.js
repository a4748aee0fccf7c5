// Dragging presets into the batch chain and reordering its slots, with pointer events: the host
// handles native drops itself, so in-page drag-and-drop events never arrive there.

var _batchDrag = null;                 // the press being tracked: {element, source, labelStyle, pointerId, x0, y0 (px), label, target}
var _BATCH_DRAG_THRESHOLD_PX = 5;      // movement (|dx| + |dy|) that turns a press into a drag
var _BATCH_LABEL_STYLES = ['user', 'library', 'slot']; // label colours: user presets, library presets, slots

// The chain's name for a drag source: the preset's own, or the name in the dragged slot.
function _batchDragName(source) {
  if (typeof source.preset === 'string') return source.preset;
  const name = _batchChain[source.reorderIdx];
  return typeof name === 'string' ? name : '';
}

// The slot under the pointer (never the dragged element itself), else the drop zone when the
// pointer is inside it, else null.
function _batchDropTarget(x, y, dragged) {
  const hit = document.elementFromPoint(x, y);
  const slot = hit && hit.closest('#batchSlots .batch-slot');
  if (slot && slot !== dragged) return slot;
  const zone = document.getElementById('batchDropZone');
  if (!zone || zone.offsetParent === null) return null;
  const r = zone.getBoundingClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom ? zone : null;
}

function _batchMarkTarget(target) {
  const d = _batchDrag;
  if (d.target === target) return;
  if (d.target) d.target.classList.remove('slot-drag-over', 'drag-over');
  d.target = target;
  if (target) target.classList.add(target.id === 'batchDropZone' ? 'drag-over' : 'slot-drag-over');
}

function _batchStartLabel(d) {
  const label = document.createElement('div');
  label.className = 'batch-drag-label batch-drag-label-' + d.labelStyle;
  label.textContent = _batchDragName(d.source);
  document.body.appendChild(label);
  d.label = label;
  if (d.source.reorderIdx !== undefined) d.element.classList.add('dragging');
  document.documentElement.classList.add('batch-dragging');
}

function _batchMoveLabel(d, x, y) {
  d.label.style.left = x + 'px';
  d.label.style.top = y + 'px';
}

function _batchOnPointerMove(e) {
  const d = _batchDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  if (!d.label) {
    if (Math.abs(e.clientX - d.x0) + Math.abs(e.clientY - d.y0) < _BATCH_DRAG_THRESHOLD_PX) return;
    _batchStartLabel(d);
  }
  _batchMoveLabel(d, e.clientX, e.clientY);
  _batchMarkTarget(_batchDropTarget(e.clientX, e.clientY, d.element));
}

// The click that ends a drag is the browser's, not the user's: it is swallowed once. The next press
// forgets the swallow, should the release have happened where no click follows.
function _batchSwallowNextClick() {
  const swallow = (e) => {
    e.preventDefault();
    e.stopPropagation();
    forget();
  };
  const forget = () => {
    window.removeEventListener('click', swallow, true);
    window.removeEventListener('pointerdown', forget, true);
  };
  window.addEventListener('click', swallow, true);
  window.addEventListener('pointerdown', forget, true);
}

// The drop rules: a preset joins at the end (the zone) or at a slot's place; a slot moves to just
// before the slot it is dropped on.
function _batchDrop(source, target) {
  if (!target) return;
  const t = target.id === 'batchDropZone' ? -1 : Number(target.dataset.index);
  if (typeof source.preset === 'string') {
    if (t < 0) _batchChain.push(source.preset);
    else _batchChain.splice(t, 0, source.preset);
  } else {
    const f = source.reorderIdx;
    if (t < 0 || !Number.isInteger(f) || f < 0 || f >= _batchChain.length || f === t) return;
    const [name] = _batchChain.splice(f, 1);
    _batchChain.splice(f < t ? t - 1 : t, 0, name);
  }
  renderBatchChain();
}

// Ends the tracking; drop: the pointer was released (not cancelled).
function _batchEndDrag(e, drop) {
  const d = _batchDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  _batchDrag = null;
  window.removeEventListener('pointermove', _batchOnPointerMove, true);
  window.removeEventListener('pointerup', _batchOnPointerUp, true);
  window.removeEventListener('pointercancel', _batchOnPointerCancel, true);
  document.documentElement.classList.remove('batch-tracking');
  if (!d.label) return; // a plain click: it goes through
  d.label.remove();
  d.element.classList.remove('dragging');
  document.documentElement.classList.remove('batch-dragging');
  const target = drop ? _batchDropTarget(e.clientX, e.clientY, d.element) : null;
  if (d.target) d.target.classList.remove('slot-drag-over', 'drag-over');
  if (drop) _batchSwallowNextClick();
  _batchDrop(d.source, target);
}

function _batchOnPointerUp(e) { _batchEndDrag(e, true); }
function _batchOnPointerCancel(e) { _batchEndDrag(e, false); }

// Makes an element a drag source for the batch chain. source: {preset: name} for a preset row,
// {reorderIdx: index} for a slot; labelStyle: 'user', 'library' or 'slot' (the label's colour).
function _batchPointerDrag(element, source, labelStyle) {
  if (!element || !source) return;
  const style = _BATCH_LABEL_STYLES.includes(labelStyle) ? labelStyle : 'slot';
  element.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || !e.isPrimary || _batchDrag) return;
    if (e.target instanceof Element && e.target.closest('.batch-slot-remove')) return;
    // No text selection while the pointer is down on the source.
    document.documentElement.classList.add('batch-tracking');
    const sel = window.getSelection();
    if (sel) sel.removeAllRanges();
    _batchDrag = { element, source, labelStyle: style, pointerId: e.pointerId, x0: e.clientX, y0: e.clientY,
      label: null, target: null };
    window.addEventListener('pointermove', _batchOnPointerMove, true);
    window.addEventListener('pointerup', _batchOnPointerUp, true);
    window.addEventListener('pointercancel', _batchOnPointerCancel, true);
  });
}
