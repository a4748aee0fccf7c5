// The output fade handles over the result's waveform. A drag moves its handle live and leaves the
// buffer alone; on release a new result is built from the fade-free copy with the fades laid over
// it, and a running playback continues on it at the same position. The fades themselves
// (_applyOutputFades, _reapplyOutputFades) are the render's. Fade edits are no undo steps and
// start no render.

var _FADE_GRIP_HALF_PX = 9;  // a handle sits this far before its fade's end (half its grip)
var _fadeDrag = null;        // the running drag: { side, pointerId, startX, start, width, duration, moved }

function _fadeResultShown() {
  return typeof processedBuffer !== 'undefined' && !!processedBuffer;
}

// Shows or hides both handles (never shown without a result) and places them.
function _showFadeHandles(show) {
  for (const id of ['fadeHandleIn', 'fadeHandleOut']) {
    const el = document.getElementById(id);
    if (el) el.hidden = !(show && _fadeResultShown());
  }
  _updateFadeHandleUI();
}

// Both fades back to 0 (a new source); the handles hide until the next result.
function _resetFadeHandles() {
  _fadeInSec = 0;
  _fadeOutSec = 0;
  _fadeDrag = null;
  _showFadeHandles(_fadeResultShown());
}

// Places each handle at its length from its edge, shades the faded width and writes its label.
function _updateFadeHandleUI() {
  const wrap = document.getElementById('waveformProcessedWrap');
  if (!wrap) return;
  if (!_fadeResultShown()) {
    for (const id of ['fadeHandleIn', 'fadeHandleOut']) {
      const el = document.getElementById(id);
      if (el) el.hidden = true;
    }
    return;
  }
  const duration = processedBuffer.duration;
  const width = wrap.clientWidth;
  const place = (id, labelId, edge, seconds) => {
    const handle = document.getElementById(id);
    if (!handle) return;
    const len = Math.min(seconds, duration / 2);
    const px = duration > 0 ? (len / duration) * width : 0;
    handle.style[edge] = Math.max(0, px - _FADE_GRIP_HALF_PX) + 'px';
    handle.style.setProperty('--fade-w', px + 'px');
    const label = document.getElementById(labelId);
    // The same format as the input fades' labels.
    if (label) label.textContent = _origFadeLabel(len);
  };
  place('fadeHandleIn', 'fadeHandleInLabel', 'left', _fadeInSec);
  place('fadeHandleOut', 'fadeHandleOutLabel', 'right', _fadeOutSec);
}

// ---- drags ------------------------------------------------------------------------------------

function _fadeDown(side, e) {
  if (e.button !== 0 || _fadeDrag || !_fadeResultShown()) return;
  const wrap = document.getElementById('waveformProcessedWrap');
  const duration = processedBuffer.duration;
  if (!wrap || !(duration > 0)) return;
  e.preventDefault();
  e.stopPropagation();
  const value = side === 'in' ? _fadeInSec : _fadeOutSec;
  _fadeDrag = { side, pointerId: e.pointerId, startX: e.clientX, start: Math.min(value, duration / 2),
    width: Math.max(1, wrap.clientWidth), duration, moved: false };
  if (e.currentTarget && e.currentTarget.setPointerCapture) e.currentTarget.setPointerCapture(e.pointerId);
}

function _fadeMove(e) {
  const d = _fadeDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  const value = _vlmFadeDragValue(d, e.clientX);
  if (d.side === 'in') _fadeInSec = value;
  else _fadeOutSec = value;
  d.moved = true;
  _updateFadeHandleUI();
}

function _fadeUp(e) {
  const d = _fadeDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  _fadeDrag = null;
  if (d.moved) _fadeCommit();
}

// The result rebuilt from its fade-free copy with the current fades; playback follows.
function _fadeCommit() {
  if (!_fadeResultShown()) return Promise.resolve();
  initAudioContext();
  const old = processedBuffer;
  if (!_procChannelData) _procChannelData = _snapshotBuffer(old);
  const buffer = _audioBufferFromChannels(_procChannelData, old.sampleRate);
  _applyOutputFades(buffer, _fadeInSec, _fadeOutSec);
  processedBuffer = buffer;
  lastProcessedBuffer = buffer;
  try { drawProcessedWaveform(); } catch (err) { console.error('drawProcessedWaveform:', err); }
  _updateFadeHandleUI();
  return _followProcessedSwap(old);
}

function _initFadeHandles() {
  for (const side of ['in', 'out']) {
    const grip = document.querySelector(side === 'in' ? '#fadeHandleIn .fade-grip' : '#fadeHandleOut .fade-grip');
    if (!grip) continue;
    grip.addEventListener('pointerdown', (e) => _fadeDown(side, e));
    grip.addEventListener('pointermove', _fadeMove);
    grip.addEventListener('pointerup', _fadeUp);
    grip.addEventListener('pointercancel', _fadeUp);
    grip.addEventListener('click', (e) => e.stopPropagation());
  }
  // The handles sit at pixel offsets: a new waveform width places them again.
  const wrap = document.getElementById('waveformProcessedWrap');
  if (wrap && typeof ResizeObserver === 'function') new ResizeObserver(() => _updateFadeHandleUI()).observe(wrap);
  _updateFadeHandleUI();
}

document.addEventListener('DOMContentLoaded', _initFadeHandles);
