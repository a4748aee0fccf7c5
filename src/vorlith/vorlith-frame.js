// The Vorlith view's master frame loop: one animation frame draws every layer of the view except
// the cymatics sphere and the aurora, which run loops of their own. No frame is asked for while the
// view is closed or the page is hidden; showing the page again restarts the loop.

var _VORLITH_STALL_MS = 40;        // a gap longer than this (and shorter than 2 s) is logged as a stall
var _VORLITH_STALL_MAX_MS = 2000;  // longer gaps are a hidden page or a debugger, not a stall
var _VORLITH_WAVE_BYTES = 256;     // time-domain bytes handed to the tunnel

// Buffers read from the analyser each frame; the frequency buffer follows the analyser's bin count.
var _vorlithFrameState = {
  prevMs: 0,                                    // wall-clock time of the previous frame, 0 before the first
  freq: null,                                   // Uint8Array of the analyser's bins, null before one existed
  wave: new Uint8Array(_VORLITH_WAVE_BYTES),    // the first 256 time-domain bytes
  hasAudio: false,                              // this frame read an analyser
};

// How far the playing buffer has got, 0..1; 0 when nothing plays.
function _vorlithPlayProgress() {
  if (!_vorlithPlaying() || !playingBuffer || !audioContext) return 0;
  const d = playingBuffer.duration;
  if (!(d > 0)) return 0;
  return _vlmClamp((audioContext.currentTime - playStartTime) / d, 0, 1);
}

function _vorlithReadAnalyser() {
  const st = _vorlithFrameState;
  const an = analyserNode;
  st.hasAudio = !!an;
  if (!an) return;
  if (!st.freq || st.freq.length !== an.frequencyBinCount) st.freq = new Uint8Array(an.frequencyBinCount);
  an.getByteFrequencyData(st.freq);
  if (an.fftSize >= _VORLITH_WAVE_BYTES) an.getByteTimeDomainData(st.wave);
}

function _vorlithLogStall(now) {
  const st = _vorlithFrameState;
  const gap = st.prevMs ? now - st.prevMs : 0;
  if (gap > _VORLITH_STALL_MS && gap < _VORLITH_STALL_MAX_MS) {
    console.log('[VLM perf] vorlith frame stall ' + Math.round(gap) + 'ms at t=' + (now / 1000).toFixed(1) + 's');
  }
}

function _vorlithFrame() {
  _vorlithFrameId = 0;
  if (!_vorlithOpen || document.hidden) return;
  _vorlithFrameId = requestAnimationFrame(_vorlithFrame);
  const st = _vorlithFrameState;
  const now = performance.now();
  _vorlithLogStall(now);
  const dt = st.prevMs ? Math.min(0.05, (now - st.prevMs) / 1000) : 0;
  st.prevMs = now;
  _vorlithReadAnalyser();
  const freq = st.hasAudio ? st.freq : null;
  _pmeterFrame('vorlith');
  _vorlithGLPass(freq, st.hasAudio ? st.wave : null, now);
  if (window._vorlithSettings.particles && !window._vorlithLiteActive) _vorlithParticlesFrame();
  if (window._vorlithLiteActive) {
    const t = now / 1000;
    _vorlithLiteRender(freq, dt, t);
    const level = typeof window._plSBass === 'number'
      ? (window._plSBass + window._plSMid + window._plSHigh) / 3 : 0;
    _vorlithLiteDrawWaves(t, level);
  }
  _drawWaveformPanels();
  _vorlithBgFrame();
}
