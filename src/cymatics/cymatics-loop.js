// The cymatics sphere's own animation-frame loop: it runs from shortly after the view opens until
// it closes, asks for no frame while the page is hidden, and draws nothing while the sphere is
// switched off or its canvas is hidden. A frame swells the sphere in on playback and out after it,
// pulses it on the beat, draws the style and the oscilloscope ring, and writes the canvas's CSS
// scale and filter.

var CYM_START_DELAY_MS = 60;        // the loop starts this long after the view opens

_cym.frameId = 0;                   // the pending animation frame, 0 when none
_cym.startTimer = 0;                // the pending start, 0 when none

window._cymaticsStart = function _cymaticsStart() {
  _cymaticsStop();
  _cym.startTimer = setTimeout(() => {
    _cym.startTimer = 0;
    if (!_vorlithOpen) return;
    _cymRestartBeat(performance.now());
    _cymRequestFrame();
  }, CYM_START_DELAY_MS);
};

window._cymaticsStop = function _cymaticsStop() {
  if (_cym.startTimer) clearTimeout(_cym.startTimer);
  _cym.startTimer = 0;
  if (_cym.frameId) cancelAnimationFrame(_cym.frameId);
  _cym.frameId = 0;
};

function _cymRequestFrame() {
  if (!_cym.frameId && _vorlithOpen && !document.hidden) _cym.frameId = requestAnimationFrame(_cymaticsFrame);
}

function _cymaticsFrame() {
  _cym.frameId = 0;
  if (!_vorlithOpen || document.hidden) return;
  _cym.frameId = requestAnimationFrame(_cymaticsFrame);
  _cymaticsStep(performance.now());
}

// A start, or a seek or restart of the playback: the pattern schedule, the swell and the beat start again.
function _cymPlaybackRestart(nowMs, ctx) {
  const st = _cym;
  _cymRestartBeat(nowMs);
  st.frame = 0;
  ctx.clearRect(0, 0, CYM_SIZE, CYM_SIZE);
  st.level = st.bass = st.mid = st.high = 0;
  st.pulse = 0;
  st.scale = 0;
  _cymScatterCore();
}

function _cymSetStyleText(canvas, transform, filter) {
  if (transform !== _cym.transformText) {
    canvas.style.transform = transform;
    _cym.transformText = transform;
  }
  if (filter !== null && filter !== _cym.filterText) {
    canvas.style.filter = filter;
    _cym.filterText = filter;
  }
}

function _cymTransformText(scale) { return 'translate(-50%, -50%) scale(' + scale.toFixed(4) + ')'; }

// Blur and brightness follow the level and the pulse; the geodesic shell blurs far less.
function _cymFilterText() {
  const st = _cym, geo = st.style === 'geodesic';
  const blur = st.level * (geo ? 0.4 : 3.0) + st.pulse * (geo ? 0.2 : 1.0);
  return 'blur(' + blur.toFixed(2) + 'px) brightness(' + (100 + 50 * st.level + 18 * st.pulse).toFixed(1) + '%)';
}

// One frame of the sphere at wall-clock time nowMs.
function _cymaticsStep(nowMs) {
  const st = _cym;
  if (!window._cymaticsEnabled || st.style === 'vorlith-lite') return;
  const canvas = _cymCanvas();
  if (!canvas || canvas.hidden) return;
  const ctx = _cymContext();
  if (!ctx) return;
  if (st.needsClear) {
    ctx.clearRect(0, 0, CYM_SIZE, CYM_SIZE);
    st.needsClear = false;
  }

  const playing = _vorlithPlaying();
  if (playing && (!st.wasPlaying || playStartTime !== st.playStart)) _cymPlaybackRestart(nowMs, ctx);
  st.wasPlaying = playing;
  st.playStart = playing ? playStartTime : null;

  if (!playing) {
    st.level *= 0.988;
    st.bass *= 0.988;
    st.mid *= 0.988;
    st.high *= 0.988;
    st.pulse *= 0.92;
    st.scale += (0 - st.scale) * 0.025;
    if (st.level < 0.001 && st.pulse < 0.001 && st.scale < 0.002) {
      _cymSetStyleText(canvas, _cymTransformText(0), 'blur(0px) brightness(100%)');
      return;
    }
  } else {
    st.frame++;
    _cymAudioStep();
    _cymBeatStep(nowMs);
    st.scale += (1 - st.scale) * 0.035;
  }
  _cymSetStyleText(canvas, _cymTransformText(st.scale), null);

  st.angle += (st.style === 'geodesic' ? 0.001656 : 0.0006) + 0.004 * st.level + 0.003 * st.pulse;
  st.tilt = 0.32 + 0.06 * Math.sin(0.27 * st.angle) + 0.015 * st.pulse;
  st.hue = st.hue0 + 18 * st.high;

  if (st.style === 'geodesic') _cymDrawGeodesic(ctx);
  else _cymDrawChladni(ctx);
  _cymDrawScopeRing(ctx);
  _cymSetStyleText(canvas, st.transformText, _cymFilterText());
}

// The oscilloscope trace as a ring around the sphere, from 12 o'clock clockwise.
function _cymDrawScopeRing(ctx) {
  const an = analyserNode;
  if (!an) return;
  const st = _cym;
  if (!st.waveBytes || st.waveBytes.length !== an.fftSize) st.waveBytes = new Uint8Array(an.fftSize);
  const w = st.waveBytes;
  an.getByteTimeDomainData(w);
  const R = CYM_R, h = st.hue;
  ctx.beginPath();
  for (let i = 0; i < 256; i++) {
    const ang = -Math.PI / 2 + i * 2 * Math.PI / 256;
    const r = 1.10 * R + 0.10 * R * (w[Math.floor(i / 256 * w.length)] / 128 - 1);
    const x = CYM_CX + r * Math.cos(ang), y = CYM_CX + r * Math.sin(ang);
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.closePath();
  const grad = ctx.createLinearGradient(CYM_CX - 1.2 * R, 0, CYM_CX + 1.2 * R, 0);
  const edge = _cymHsla(h + 180, 80, 70, 0);
  const side = _cymHsla(h, 85, 75, 0.55);
  grad.addColorStop(0, edge);
  grad.addColorStop(0.25, side);
  grad.addColorStop(0.5, _cymHsla(h + 30, 90, 80, 0.70));
  grad.addColorStop(0.75, side);
  grad.addColorStop(1, edge);
  ctx.strokeStyle = grad;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.globalAlpha = 0.20 + 0.15 * st.level;
  ctx.lineWidth = 5;
  ctx.stroke();
  ctx.globalAlpha = 0.55 + 0.30 * st.level + 0.15 * st.pulse;
  ctx.lineWidth = 1.2;
  ctx.stroke();
  ctx.globalAlpha = 1;
}

document.addEventListener('visibilitychange', () => {
  if (_vorlithOpen && !document.hidden && !_cym.startTimer) _cymRequestFrame();
});
