// The fade handles over the Vorlith view's panels and its MICROFADE box. The output handles (over
// PROCESSED) set the render's fades and rebuild the playable render on release, as the editor's
// handles do; the input handles (over ORIGINAL) set the source's fades as one undo step and render
// again on release with AUTO. Pointer events cover mouse and touch alike.

var _vorlithFadeDrag = null;   // the running drag: { kind 'out'|'in', side 'in'|'out', pointerId, startX, start, width, duration }

var _VORLITH_FADE_HANDLES = Object.freeze([
  { id: 'vorlithFadeIn', kind: 'out', side: 'in' },
  { id: 'vorlithFadeOut', kind: 'out', side: 'out' },
  { id: 'vorlithOrigFadeIn', kind: 'in', side: 'in' },
  { id: 'vorlithOrigFadeOut', kind: 'in', side: 'out' },
]);

function _vorlithFadeDown(h, e) {
  if (e.button !== 0 || _vorlithFadeDrag) return;
  const rects = window._vorlithWfRects;
  if (!rects) return;
  let duration;
  let start;
  if (h.kind === 'out') {
    if (!_vorlithHasRender()) return;
    duration = processedBuffer.duration;
    start = h.side === 'in' ? _fadeInSec : _fadeOutSec;
  } else {
    if (!_vorlithHasSource()) return;
    duration = _origEffDuration();
    start = h.side === 'in' ? _origFadeInEff() : _origFadeOutEff();
  }
  if (!(duration > 0)) return;
  e.preventDefault();
  e.stopPropagation();
  const panel = h.kind === 'out' ? rects.proc : rects.orig;
  if (h.kind === 'in') _guCapture();
  _vorlithFadeDrag = { kind: h.kind, side: h.side, pointerId: e.pointerId, startX: e.clientX,
    start: Math.min(start, duration / 2), width: Math.max(1, panel.width), duration, moved: false };
  if (e.currentTarget.setPointerCapture) e.currentTarget.setPointerCapture(e.pointerId);
}

function _vorlithFadeMove(e) {
  const d = _vorlithFadeDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  const value = _vlmFadeDragValue(d, e.clientX);
  if (d.kind === 'out') {
    if (d.side === 'in') _fadeInSec = value;
    else _fadeOutSec = value;
    _updateFadeHandleUI();
  } else if (d.side === 'in') {
    _origFadeInSec = value;
  } else {
    _origFadeOutSec = value;
  }
  d.moved = true;
  _vorlithPlaceFadeHandles();
}

function _vorlithFadeUp(e) {
  const d = _vorlithFadeDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  _vorlithFadeDrag = null;
  if (d.kind === 'out') {
    // The render rebuilt from its fade-free copy with the new fades; playback follows it.
    if (d.moved) _fadeCommit().catch((err) => console.error('Vorlith fade:', err));
  } else {
    drawOriginalWaveform();
    _updateOrigFadeUI();
    _guCommit();
    if (d.moved) _vorlithAutoRender(false);
  }
}

function _vorlithInstallFades() {
  for (const h of _VORLITH_FADE_HANDLES) {
    const el = _vlmEl(h.id);
    if (!el) continue;
    el.addEventListener('pointerdown', (e) => _vorlithFadeDown(h, e));
    el.addEventListener('pointermove', _vorlithFadeMove);
    el.addEventListener('pointerup', _vorlithFadeUp);
    el.addEventListener('pointercancel', _vorlithFadeUp);
  }
  // The source fades' own listener (on the document) applies MICROFADE first; this one, on the
  // window, runs after it and renders the changed source.
  window.addEventListener('change', (e) => {
    if (!e.target || e.target.id !== 'vorlithMicrofadeChk') return;
    _vorlithAutoRender(false);
  });
}

document.addEventListener('DOMContentLoaded', _vorlithInstallFades);
