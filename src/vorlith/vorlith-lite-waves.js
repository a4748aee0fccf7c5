// The Vorlith's band of spectral waves behind the artwork, on a WebGL context of its own at half the
// window's resolution (the element is scaled back up by CSS). The waves flow slowly at the ends
// of the track and fastest at its middle, and swell with the music's level. Without WebGL, or when
// the shader does not build, the band is left out and the rest of the view carries on.

var PL_WAVE = Object.freeze({
  amplitude: 0.65,   // base amplitude of the waves
  reaction: 1.5,     // added amplitude at full level
  speed: 0.9,        // shader time per second of wave time
  frequency: 12.0,   // sine frequency across the band
  thickness: 0.05,   // base line thickness
  hueOffset: 0.9,    // palette offset
  hueDrift: 0.5,     // palette drift per unit of shader time
  layers: 11,        // wave lines
  opacity: 1.0,
  band: true,        // band mask, not the round one
});

var _PL_WAVE_SLOW = 0.35;      // rate without a source and at the ends of the track
var _PL_WAVE_SWELL = 0.65;     // added rate at the middle of the track, × 0.5
var _PL_WAVE_MAX_DT = 0.05;    // longest step of wave time, s (a stalled frame does not jump)
var _PL_WAVE_RES = 0.5;        // backing store per window pixel

// The shader's constants for this band: those of the shared waves shader's variant, as set here.
var _PL_WAVE_VARIANT = Object.freeze({
  ...VORLITH_WAVES_LITE,
  freq: PL_WAVE.frequency,
  thick: PL_WAVE.thickness,
  hueOffset: PL_WAVE.hueOffset,
  hueDrift: PL_WAVE.hueDrift,
  layers: PL_WAVE.layers,
});

var _plWave = {
  gl: null,          // the context, null before the first draw or after a loss
  program: null,     // { program, loc } of the waves shader
  quad: null,        // the full-canvas quad's buffer
  failed: false,     // no context or no shader: the waves stay out for good
  listening: false,  // the context loss handlers are installed
  time: 0,           // the waves' own time, s
  prevT: null,       // wall-clock time of the previous draw, s
  rate: _PL_WAVE_SLOW, // the rate of the last step
};

// The wave rate: slow without a source; with one, rising from the ends of the track to its middle
// while it plays.
function _plWaveRate(hasSource, position) {
  if (!hasSource) return _PL_WAVE_SLOW;
  const p = position === null ? 0 : position;
  return _PL_WAVE_SLOW + _PL_WAVE_SWELL * 0.5 * (1 - 2 * Math.abs(p - 0.5));
}

function _plWaveListen(canvas) {
  if (_plWave.listening) return;
  _plWave.listening = true;
  canvas.addEventListener('webglcontextlost', (e) => {
    e.preventDefault();
    _plWave.gl = null;
    _plWave.program = null;
    _plWave.quad = null;
    console.log('[Vorlith Lite Waves] WebGL context lost');
  });
  canvas.addEventListener('webglcontextrestored', () => {
    console.log('[Vorlith Lite Waves] WebGL context restored');
  });
}

// The context with its program and quad, built on first use; null while they cannot be had.
function _plWaveGL(canvas) {
  if (_plWave.failed) return null;
  if (_plWave.gl && _plWave.program) return _plWave.gl;
  _plWaveListen(canvas);
  const gl = canvas.getContext('webgl', { alpha: true, premultipliedAlpha: true, antialias: false,
    depth: false, stencil: false });
  if (!gl) {
    _plWave.failed = true;
    console.warn('[Vorlith Lite Waves] WebGL not available');
    return null;
  }
  if (gl.isContextLost()) return null;
  try {
    _plWave.program = _vorlithBuildWavesProgram(gl, 0);
  } catch (err) {
    _plWave.failed = true;
    const msg = String(err && err.message || err);
    if (msg.startsWith('link: ')) console.warn('[Vorlith Lite Waves] link error:', msg.slice(6));
    else console.warn('[Vorlith Lite Waves] shader error:', msg.replace(/^shader: /, ''));
    return null;
  }
  _plWave.quad = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, _plWave.quad);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  _plWave.gl = gl;
  return gl;
}

// Keeps the backing store at half the window in each direction.
function _plWaveSize(canvas) {
  const w = Math.max(1, Math.round(_PL_WAVE_RES * window.innerWidth));
  const h = Math.max(1, Math.round(_PL_WAVE_RES * window.innerHeight));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
}

// t: wall-clock time in seconds; level: the mean of the smoothed bands, 0..1.
window._vorlithLiteDrawWaves = function (t, level) {
  const canvas = document.getElementById('plWaves');
  if (!canvas) return;
  if (!window._vorlithLiteActive) {
    canvas.hidden = true;
    return;
  }
  canvas.hidden = false;
  const st = _plWave;
  const dt = st.prevT === null ? 0 : _vlmClamp(t - st.prevT, 0, _PL_WAVE_MAX_DT);
  st.prevT = t;
  st.rate = _plWaveRate(_vlmSourceLoaded(), _plPlayPosition());
  st.time += dt * st.rate * 0.5;

  _plWaveSize(canvas);
  const gl = _plWaveGL(canvas);
  if (!gl) return;
  const w = canvas.width, h = canvas.height;
  gl.viewport(0, 0, w, h);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE);
  gl.useProgram(st.program.program);
  gl.bindBuffer(gl.ARRAY_BUFFER, st.quad);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  _vorlithSetWavesUniforms(gl, st.program.loc, _PL_WAVE_VARIANT, {
    x: 0, y: 0, w, h,
    time: st.time * PL_WAVE.speed,
    amp: PL_WAVE.amplitude + PL_WAVE.reaction * (_vlmFinite(level) ? level : 0),
    opacity: PL_WAVE.opacity,
    band: PL_WAVE.band,
  });
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
};
