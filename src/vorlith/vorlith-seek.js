// Seeking on the Vorlith view's panels: a left press on the view itself (not on one of its
// controls) inside a panel that holds audio seeks there, and dragging moves the seek point. The
// pointer shows a column-resize cursor over such a panel.

var _vorlithSeeking = null;    // the running seek: { pointerId, rect }, null when none
var _vorlithSeekCursor = '';   // the cursor last set on the view

// Which panel with audio lies under the point: { isOriginal, rect }, or null.
function _vorlithPanelAt(x, y) {
  const rects = window._vorlithWfRects;
  if (!rects) return null;
  const inside = (r) => x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
  if (_vorlithHasSource() && inside(rects.orig)) return { isOriginal: true, rect: rects.orig };
  if (_vorlithHasRender() && inside(rects.proc)) return { isOriginal: false, rect: rects.proc };
  return null;
}

function _vorlithSeekFraction(rect, x) {
  return _vlmClamp((x - rect.left) / rect.width, 0, 1);
}

function _vorlithSeekDown(e) {
  const overlay = e.currentTarget;
  if (e.button !== 0 || e.target !== overlay || _vorlithSeeking) return;
  const hit = _vorlithPanelAt(e.clientX, e.clientY);
  if (!hit) return;
  if (!window._waveSeekBegin(hit.isOriginal, _vorlithSeekFraction(hit.rect, e.clientX))) return;
  e.preventDefault();
  _vorlithSeeking = { pointerId: e.pointerId, rect: hit.rect };
  if (overlay.setPointerCapture) overlay.setPointerCapture(e.pointerId);
}

function _vorlithSeekMove(e) {
  const s = _vorlithSeeking;
  if (s && e.pointerId === s.pointerId) {
    window._waveSeekMove(_vorlithSeekFraction(s.rect, e.clientX));
    return;
  }
  const cursor = e.target === e.currentTarget && _vorlithPanelAt(e.clientX, e.clientY) ? 'col-resize' : '';
  if (cursor !== _vorlithSeekCursor) {
    _vorlithSeekCursor = cursor;
    e.currentTarget.style.cursor = cursor;
  }
}

// The release ends the seek (a side that was playing plays on from the new point).
function _vorlithSeekUp(e) {
  const s = _vorlithSeeking;
  if (!s || e.pointerId !== s.pointerId) return;
  _vorlithSeeking = null;
  _waveSeekEnd();
}

function _vorlithInstallSeek() {
  const overlay = _vlmEl('vorlithOverlay');
  if (!overlay) return;
  overlay.addEventListener('pointerdown', _vorlithSeekDown);
  overlay.addEventListener('pointermove', _vorlithSeekMove);
  overlay.addEventListener('pointerup', _vorlithSeekUp);
  overlay.addEventListener('pointercancel', _vorlithSeekUp);
}

document.addEventListener('DOMContentLoaded', _vorlithInstallSeek);
