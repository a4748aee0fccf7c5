// "⇦ Flatten" in the Vorlith view: a ghost of the processed panel slides into the original panel,
// turning from violet to teal, while the tunnel draws a band of waves along its way; then Flatten
// runs. One fly-over at a time, and Flatten runs exactly once for it: a second press while one
// runs is ignored, and a failure on the way runs Flatten at once (never again when its timer ends).

var VORLITH_FLYOVER_MS = 900;            // the slide, and the wait before Flatten runs
var _VORLITH_FLYOVER_HUE_DEG = -120;     // violet turned to teal
var _VORLITH_FLYOVER_OPACITY = 0.85;     // the ghost's opacity when it arrives

var _vorlithFlyoverBusy = false;         // a fly-over runs or its Flatten has not settled yet

window._wavesFlyover = null;             // { t0 (ms), dur (ms), x0, x1, yTop, h (CSS px) } while one runs

// The ghost over the processed panel: its area of the panel canvas, copied.
function _vorlithFlyoverGhost(canvas, rects) {
  const { canvas: lay, proc } = rects;
  const sx = Math.floor(lay.x0Proc);
  const sy = Math.floor(lay.yTop);
  const sw = Math.max(1, Math.ceil(lay.x0Proc + lay.wfW) - sx);
  const sh = Math.max(1, Math.ceil(lay.yTop + lay.wfH) - sy);
  const ghost = document.createElement('canvas');
  ghost.className = 'vorlith-flatten-ghost';
  ghost.width = sw;
  ghost.height = sh;
  ghost.getContext('2d').drawImage(canvas, sx, sy, sw, sh, 0, 0, sw, sh);
  // Laid over the panel's copied pixels, in the view's CSS px.
  const k = proc.width / lay.wfW;
  ghost.style.left = sx * k + 'px';
  ghost.style.top = sy * k + 'px';
  ghost.style.width = sw * k + 'px';
  ghost.style.height = sh * k + 'px';
  ghost.style.filter = 'hue-rotate(0deg)';
  return ghost;
}

// The slide into the original panel (the stylesheet's transitions animate it).
function _vorlithFlyoverSlide(ghost, dx) {
  ghost.style.transform = 'translateX(' + dx + 'px)';
  ghost.style.opacity = String(_VORLITH_FLYOVER_OPACITY);
  ghost.style.filter = 'hue-rotate(' + _VORLITH_FLYOVER_HUE_DEG + 'deg)';
}

// Flatten behind the fly-over; resolves with Flatten's answer (false when it was refused, failed,
// or this call was ignored because a fly-over already runs).
function _vorlithFlattenWithFlyover() {
  if (_vorlithFlyoverBusy) return Promise.resolve(false);
  _vorlithFlyoverBusy = true;
  return new Promise((resolve) => {
    let ran = false;
    let timer = 0;
    let ghost = null;
    const flatten = () => {
      if (ran) return;
      ran = true;
      clearTimeout(timer);
      if (ghost) ghost.remove();
      Promise.resolve()
        .then(() => sendBufferToOriginalAndReset())
        .catch((err) => {
          console.error('[Flatten]', err);
          return false;
        })
        .then((ok) => {
          _vorlithFlyoverBusy = false;
          resolve(ok === true);
        });
    };
    try {
      const rects = window._vorlithWfRects;
      const canvas = _vlmEl('vorlithSpectrumBg');
      const overlay = _vlmEl('vorlithOverlay');
      if (!rects || !canvas || !overlay || !(canvas.width > 0) || !_vorlithHasRender()) {
        flatten();
        return;
      }
      ghost = _vorlithFlyoverGhost(canvas, rects);
      overlay.appendChild(ghost);
      // Its first style is taken now, so that the slide starts from it.
      void ghost.offsetWidth;
      const { orig, proc } = rects;
      window._wavesFlyover = { t0: performance.now(), dur: VORLITH_FLYOVER_MS, x0: orig.left, x1: proc.left + proc.width,
        yTop: proc.top, h: proc.height };
      timer = setTimeout(flatten, VORLITH_FLYOVER_MS);
      const dx = orig.left - proc.left;
      requestAnimationFrame(() => {
        if (ran) return;
        try {
          _vorlithFlyoverSlide(ghost, dx);
        } catch (err) {
          console.warn('[Flatten] fly-over:', err);
          flatten();
        }
      });
    } catch (err) {
      console.warn('[Flatten] fly-over:', err);
      flatten();
    }
  });
}
