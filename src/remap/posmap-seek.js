// The remapper's seek strip and playhead: a transparent overlay canvas over the remapper canvas (and
// over the slicer full view's arrange canvas while that view is open) redrawn every playhead frame,
// and the strip's press-and-drag seek, shared by both remapper modes.

var _pmSeekDrag = null;            // {canvas} while a seek-strip drag is held

function _pmEnsureOverlay(wrap) {
  if (!_vlmEl('posMapCanvasBack')) {
    const back = document.createElement('canvas');
    back.id = 'posMapCanvasBack';
    back.className = 'pm-canvas-back';
    back.setAttribute('aria-hidden', 'true');
    wrap.insertBefore(back, wrap.firstChild);
  }
  let overlay = _vlmEl('posMapCanvasOverlay');
  if (overlay) return overlay;
  overlay = document.createElement('canvas');
  overlay.id = 'posMapCanvasOverlay';
  overlay.className = 'pm-canvas-overlay';
  overlay.setAttribute('aria-hidden', 'true');
  wrap.appendChild(overlay);
  return overlay;
}

// The processed render's region: start r and length N in samples, or null with no render.
function _pmSeekRegion() {
  const buffer = typeof processedBuffer !== 'undefined' ? processedBuffer : null;
  if (!buffer || !(buffer.length > 0)) return null;
  const N = buffer.length;
  return { N, r: N > 1 ? _posmapRegionStart(N) : 0, sr: buffer.sampleRate };
}

// Playback position 0..1 of the playing buffer, or null when nothing is playing.
function _pmPlayPosition() {
  if (_vlmIsChildWindow()) {
    const f = typeof _childPosmapPhFrac === 'number' ? _childPosmapPhFrac : -1;
    return f >= 0 ? f : null;
  }
  const p = typeof _playback !== 'undefined' ? _playback : null;
  if (!p || !p.source || !p.buffer || p.startTime === null || !audioContext) return null;
  return _playProgressNow().progress;
}

// What the strip shows: {build} (0..1 through the reverse build) or {frac} in the region, null when idle.
function _pmPlayheadState() {
  const pos = _pmPlayPosition();
  if (pos === null) return null;
  const g = _pmSeekRegion();
  if (!g || g.r <= 0) return { frac: _pmClamp01(pos) };
  const at = pos * g.N;
  if (at < g.r) return { build: _pmClamp01(at / g.r) };
  return { frac: _pmClamp01((at - g.r) / Math.max(1, g.N - g.r)) };
}

function _pmSeekFrac() {
  const g = _pmSeekRegion();
  if (!g) return 0;
  return _pmClamp01((_procSeekOffset * g.sr - g.r) / Math.max(1, g.N - g.r));
}

// The fraction of the region being read for a playhead fraction.
function _pmReadFrac(frac) {
  if (_posMapMode === 'curve') return _pmClamp01(_loopSyncT(frac));
  return _posmapFxLoopInSlicer() ? _pmClamp01(_fxLoopWrapT(frac)) : frac;
}

// A filled triangle pointing down at (x, tip), its flat top `half` either side of x at y `top`.
function _pmFillDownTriangle(ctx, x, top, tip, half) {
  ctx.beginPath();
  ctx.moveTo(x - half, top);
  ctx.lineTo(x + half, top);
  ctx.lineTo(x, tip);
  ctx.closePath();
  ctx.fill();
}

function _pmDrawSeekOn(canvas, state) {
  const cssW = canvas.clientWidth || (canvas === _vlmEl('posMapCanvasOverlay') ? _pmCssW : 0) || PM_FALLBACK_W;
  const cssH = canvas.clientHeight || (canvas === _vlmEl('posMapCanvasOverlay') ? _pmCssH : 0) || PM_FALLBACK_H;
  const ratio = canvas.width / cssW;
  const ctx = canvas.getContext('2d');
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  const W = cssW;
  const H = POSMAP_SEEK_H;
  ctx.fillStyle = 'rgba(8, 10, 14, 0.92)';
  ctx.fillRect(0, 0, W, H);
  const seek = _pmSeekFrac();
  if (state && state.build !== undefined) {
    ctx.fillStyle = 'rgba(255, 170, 0, 0.45)';
    ctx.fillRect(0, 0, W * state.build, H);
  } else {
    const upTo = state ? state.frac : seek;
    ctx.fillStyle = 'rgba(0, 200, 120, 0.35)';
    ctx.fillRect(0, 0, W * upTo, H);
  }
  ctx.strokeStyle = 'rgba(255,255,255,0.25)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let q = 1; q < 4; q++) {
    const x = Math.round(W * q / 4) + 0.5;
    ctx.moveTo(x, H - 5);
    ctx.lineTo(x, H);
  }
  ctx.stroke();
  ctx.font = '9px sans-serif';
  ctx.textBaseline = 'middle';
  ctx.fillStyle = 'rgba(255,255,255,0.55)';
  ctx.textAlign = 'left';
  ctx.fillText('SEEK', 12, H / 2 + 0.5);
  if (state && state.build !== undefined) {
    ctx.textAlign = 'right';
    ctx.fillStyle = '#ffcc55';
    ctx.fillText('BUILD ' + Math.round(state.build * 100) + '%', W - 4, H / 2 + 0.5);
  }
  const sx = Math.min(W - 4, Math.max(4, seek * W));
  ctx.fillStyle = '#e8f4ff';
  _pmFillDownTriangle(ctx, sx, 1, 8, 4);
  if (state && state.frac !== undefined) {
    const x = _pmReadFrac(state.frac) * W;
    ctx.fillStyle = 'rgba(0, 255, 150, 0.18)';
    ctx.fillRect(x - 3, 0, 6, cssH);
    ctx.fillStyle = '#00ff96';
    ctx.fillRect(x - 0.75, 0, 1.5, cssH);
    _pmFillDownTriangle(ctx, x, 0, 7, 5);
  }
}

function _drawPosmapOverlay() {
  const state = _pmPlayheadState();
  const overlay = _vlmEl('posMapCanvasOverlay');
  // A folded panel shows no strip: the playhead loop need not paint it every frame.
  const panel = _vlmEl('posmapPanel');
  const folded = !!panel && panel.classList.contains('panel-collapsed');
  if (overlay && overlay.width > 0 && !folded) _pmDrawSeekOn(overlay, state);
  const fs = _vlmEl('slicerFsOverlay');
  const fsCanvas = _vlmEl('slicerFsCanvasOverlay');
  if (fs && fsCanvas && !fs.classList.contains('slicer-fs-hidden') && fsCanvas.width > 0) _pmDrawSeekOn(fsCanvas, state);
}

// ---- seeking ------------------------------------------------------------------------------------

function _pmSeekTo(f) {
  const g = _pmSeekRegion();
  if (!g) return;
  _procSeekOffset = (g.r + _pmClamp01(f) * (g.N - g.r)) / g.sr;
}

function _pmStripFrac(e, canvas) {
  const rect = canvas.getBoundingClientRect();
  return rect.width > 0 ? _pmClamp01((e.clientX - rect.left) / rect.width) : 0;
}

// A press on a canvas whose top POSMAP_SEEK_H px are a seek strip: false below the strip, else the
// whole seek gesture is handled here (press seeks, restarting a running playback there; a drag moves
// the seek point; the release anywhere ends it).
function _pmSeekStripPress(e, canvas) {
  const rect = canvas.getBoundingClientRect();
  const scale = rect.height > 0 && canvas.clientHeight > 0 ? canvas.clientHeight / rect.height : 1;
  if ((e.clientY - rect.top) * scale > POSMAP_SEEK_H) return false;
  if (e.button !== undefined && e.button !== 0) return true;
  e.preventDefault();
  _pmStripSeek('seek', _pmStripFrac(e, canvas));
  _drawPosmapOverlay();
  const move = (ev) => {
    if (!_pmSeekDrag) return;
    _pmSeekDrag.frac = _pmStripFrac(ev, _pmSeekDrag.canvas);
    _pmStripSeek('seekScrub', _pmSeekDrag.frac);
    _drawPosmapOverlay();
  };
  const end = () => {
    if (!_pmSeekDrag) return;
    // A pop-out tells the main window where the drag ended.
    if (_vlmIsChildWindow()) _pmStripSeek('seek', _pmSeekDrag.frac);
    _pmSeekDrag = null;
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', end);
    window.removeEventListener('pointercancel', end);
    window.removeEventListener('blur', end);
    _drawPosmapOverlay();
  };
  _pmSeekDrag = { canvas, frac: _pmStripFrac(e, canvas) };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', end);
  window.addEventListener('pointercancel', end);
  window.addEventListener('blur', end);
  return true;
}
