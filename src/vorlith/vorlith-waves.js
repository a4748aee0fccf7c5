// The frame loop's WebGL pass: advances the tunnel's clock and the smoothed bands, hands the
// spectrum and the waveform to the shader as two 256-byte textures, draws the tunnel quad, then the
// optional spectral waves and the Flatten fly-over's wave band in the same context.

var _VORLITH_DT_MAX = 0.05;          // s; a longer gap (a stall, a closed view) counts as this
var _VORLITH_R_STOPPED = 0.05;       // the time-rate the tunnel slows to when nothing plays
var _VORLITH_WAVES_MIN = 0.004;      // the spectral waves are not drawn below this opacity
var _VORLITH_BAND_AMP = 0.9;         // the fly-over band's wave amplitude

// The mean of bins [from, to) ÷ 255, 0 for an empty range.
function _vorlithBandMean(freq, from, to) {
  if (to <= from) return 0;
  let sum = 0;
  for (let i = from; i < to; i++) sum += freq[i];
  return sum / ((to - from) * 255);
}

// Whether any byte of the spectrum is above 0 or of the waveform away from 128.
function _vorlithGLAwayFromRest(s) {
  for (let i = 0; i < _VORLITH_GL_TEX; i++) {
    if (s.spectrum[i] > 0 || s.waveform[i] !== 128) return true;
  }
  return false;
}

// One frame of the pass's state, without drawing: the clock, the bands and, when `textures`, the
// two arrays (copied while playing, decayed to rest otherwise). Returns whether the textures need
// uploading. `freq` is the analyser's bytes (or null), `wave` its first 256 time-domain bytes (or
// null), dt in seconds.
function _vorlithGLAdvance(s, freq, wave, playing, dt, textures) {
  s.r += ((playing ? 1 : _VORLITH_R_STOPPED) - s.r) * (playing ? 0.08 : 0.008);
  s.shaderTime += dt * s.r;

  const n = freq ? freq.length : 0;
  const b1 = Math.floor(0.05 * n);
  const b2 = Math.floor(0.25 * n);
  const follow = playing ? 0.35 : 0.012;
  s.bass += (_vorlithBandMean(freq, 0, b1) - s.bass) * follow;
  s.mid += (_vorlithBandMean(freq, b1, b2) - s.mid) * follow;
  s.high += (_vorlithBandMean(freq, b2, n) - s.high) * follow;
  s.level += (_vorlithBandMean(freq, 0, n) - s.level) * follow;

  if (!textures) return false;
  // The last decayed step is uploaded too, so the textures reach rest exactly.
  const wasAway = !playing && _vorlithGLAwayFromRest(s);
  const bins = s.spectrum;
  const wf = s.waveform;
  if (playing && n > 0) {
    const step = Math.max(1, Math.floor(n / _VORLITH_GL_TEX));
    for (let i = 0; i < _VORLITH_GL_TEX; i++) bins[i] = freq[Math.min(i * step, n - 1)];
  } else {
    for (let i = 0; i < _VORLITH_GL_TEX; i++) bins[i] = Math.max(0, Math.floor(0.93 * bins[i]) - 1);
  }
  if (playing && wave) {
    wf.set(wave.subarray(0, _VORLITH_GL_TEX));
  } else {
    for (let i = 0; i < _VORLITH_GL_TEX; i++) {
      const d = wf[i] - 128;
      if (d > 0) wf[i] = 128 + Math.max(0, Math.floor(0.93 * d) - 1);
      else if (d < 0) wf[i] = 128 + Math.min(0, Math.ceil(0.93 * d) + 1);
    }
  }
  return playing || wasAway;
}

// Spectrum-only mode: The Vorlith is active with SPECTRUM ONLY on (ribbon forced on, no ring).
function _vorlithSpectrumOnly() {
  return !!window._vorlithLiteActive && !!window._vorlithSettings.spectrumOnly;
}

function _vorlithGLPass(freq, wave, nowMs) {
  const st = _vorlithGL;
  const gl = st.gl;
  if (!gl || !st.program || gl.isContextLost()) return;
  const set = window._vorlithSettings;
  const lite = !!window._vorlithLiteActive;
  const specOnly = _vorlithSpectrumOnly();
  const showSpec = !!set.spectrum || specOnly;
  const playing = _vorlithPlaying();
  const dt = st.prevMs ? Math.min(_VORLITH_DT_MAX, Math.max(0, (nowMs - st.prevMs) / 1000)) : 0;
  st.prevMs = nowMs;

  const upload = _vorlithGLAdvance(st, freq, wave, playing, dt, showSpec);
  if (upload) {
    const format = st.isGL2 ? gl.RED : gl.LUMINANCE;
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, st.texSpec);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, _VORLITH_GL_TEX, 1, format, gl.UNSIGNED_BYTE, st.spectrum);
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, st.texWave);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, _VORLITH_GL_TEX, 1, format, gl.UNSIGNED_BYTE, st.waveform);
  }

  const W = gl.drawingBufferWidth;
  const H = gl.drawingBufferHeight;
  const k = set.reactivity;
  const loc = st.loc;
  gl.viewport(0, 0, W, H);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.useProgram(st.program);
  _vorlithGLBindQuad(gl);
  gl.uniform2f(loc.u_res, W, H);
  gl.uniform1f(loc.u_time, st.shaderTime);
  gl.uniform1f(loc.u_speed, 0.4 + 1.6 * set.speed);
  gl.uniform1f(loc.u_bright, 0.30 + 0.55 * set.glow);
  gl.uniform1f(loc.u_showSpec, showSpec ? 1 : 0);
  gl.uniform1f(loc.u_bgOff, lite ? 1 : 0);
  gl.uniform1f(loc.u_hideScope, specOnly ? 1 : 0);
  gl.uniform1f(loc.u_bass, st.bass * k);
  gl.uniform1f(loc.u_mid, st.mid * k);
  gl.uniform1f(loc.u_high, st.high * k);
  gl.uniform1f(loc.u_level, st.level * k);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);

  _vorlithWavesPass(gl, W, H, playing, lite, !!set.waves);
  _vorlithFlyoverBand(gl, W, H, nowMs);
  gl.flush();
  st.frames++;
}

function _vorlithGLBindQuad(gl) {
  const st = _vorlithGL;
  if (st.isGL2) {
    gl.bindVertexArray(st.vao);
    return;
  }
  gl.bindBuffer(gl.ARRAY_BUFFER, st.quad);
  gl.enableVertexAttribArray(_VORLITH_GL_POS);
  gl.vertexAttribPointer(_VORLITH_GL_POS, 2, gl.FLOAT, false, 0, 0);
}

// The waves program, built the first time it is needed; a failure is logged once and kept, so it
// only takes the waves (and the fly-over band) away.
function _vorlithWavesProgram(gl) {
  const st = _vorlithGL;
  if (st.waves || st.wavesFailed) return st.waves;
  try {
    st.waves = _vorlithBuildWavesProgram(gl, _VORLITH_GL_POS);
  } catch (err) {
    st.wavesFailed = true;
    console.error('[Vorlith] spectral waves ' + err.message);
  }
  return st.waves;
}

// The uniforms of one waves draw, filled in place each frame.
var _vorlithWavesU = { x: 0, y: 0, w: 0, h: 0, time: 0, amp: 0, opacity: 0, band: false };

// Writes [x, y, w, h] into the recorded viewport `into` (made on the first draw).
function _vorlithKeepViewport(into, u) {
  const vp = into || [0, 0, 0, 0];
  vp[0] = u.x;
  vp[1] = u.y;
  vp[2] = u.w;
  vp[3] = u.h;
  return vp;
}

// One additive draw of the waves shader with the uniforms `u` (its viewport x, y, w, h); the
// tunnel's blending, program and viewport are put back afterwards.
function _vorlithWavesDraw(gl, W, H, u) {
  const st = _vorlithGL;
  const prog = _vorlithWavesProgram(gl);
  if (!prog) return false;
  gl.viewport(u.x, u.y, u.w, u.h);
  gl.useProgram(prog.program);
  gl.blendFunc(gl.ONE, gl.ONE);
  _vorlithSetWavesUniforms(gl, prog.loc, VORLITH_WAVES_ROUND, u);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
  gl.useProgram(st.program);
  gl.viewport(0, 0, W, H);
  return true;
}


function _vorlithWavesPass(gl, W, H, playing, lite, on) {
  const st = _vorlithGL;
  if (!on) {
    st.wavesOpacity = 0;
    return;
  }
  st.wavesOpacity += ((playing ? 0.75 : 0) - st.wavesOpacity) * (playing ? 0.10 : 0.02);
  if (st.wavesOpacity < _VORLITH_WAVES_MIN) return;
  // A square of round(0.27 H) (round(0.59 H) under The Vorlith) centred on the ring, 40 % down
  // the canvas (y up in GL).
  const side = Math.round((lite ? 0.59 : 0.27) * H);
  const u = _vorlithWavesU;
  u.x = Math.round(0.5 * W - side / 2);
  u.y = Math.round(0.6 * H - side / 2);
  u.w = side;
  u.h = side;
  u.time = st.shaderTime;
  // The amplitude breathes with the level itself, not scaled by AUDIO REACTIVITY.
  u.amp = 0.55 + 1.5 * st.level;
  u.opacity = st.wavesOpacity * (lite ? 0.7 : 1);
  u.band = false;
  if (_vorlithWavesDraw(gl, W, H, u)) st.wavesViewport = _vorlithKeepViewport(st.wavesViewport, u);
}

// The envelope of the fly-over band at progress p (0..1): a quick rise, a fade over the last quarter.
function _vorlithFlyoverEnvelope(p) {
  return Math.max(0, Math.min(1, 6 * p) * (1 - Math.max(0, 4 * (p - 0.75))));
}

// The band of waves that travels with Flatten's ghost, from the original panel's left to the
// processed panel's right, three panel heights tall, its top one height above the panels.
function _vorlithFlyoverBand(gl, W, H, nowMs) {
  const st = _vorlithGL;
  const fly = window._wavesFlyover;
  if (!fly) return;
  const p = (nowMs - fly.t0) / fly.dur;
  if (!(p < 1)) {
    window._wavesFlyover = null;
    return;
  }
  const env = _vorlithFlyoverEnvelope(p);
  if (!(env > 0)) return;
  const k = W / Math.max(1, window.innerWidth);
  const x = Math.round(fly.x0 * k);
  const w = Math.round((fly.x1 - fly.x0) * k);
  const h = Math.round(3 * fly.h * k);
  const top = (fly.yTop - fly.h) * k;
  const y = Math.round(H - top) - h;
  if (!(w > 0 && h > 0) || !Number.isFinite(x) || !Number.isFinite(y)) return;
  const u = _vorlithWavesU;
  u.x = x;
  u.y = y;
  u.w = w;
  u.h = h;
  // Negative time: the band's waves run the other way, with the ghost.
  u.time = -nowMs / 1000;
  u.amp = _VORLITH_BAND_AMP;
  u.opacity = 0.75 * env;
  u.band = true;
  if (_vorlithWavesDraw(gl, W, H, u)) st.bandViewport = _vorlithKeepViewport(st.bandViewport, u);
}
