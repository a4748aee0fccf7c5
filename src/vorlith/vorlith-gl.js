// The Vorlith view's WebGL layer: one context on `vorlithShader` (WebGL 2, else WebGL 1) holding the
// tunnel program, the full-canvas quad, the spectrum and waveform textures and, built on first use,
// the spectral-waves program. Built on the view's first opening and kept; a lost context is given
// back by the browser and rebuilt. Without WebGL the layer draws nothing and the view works on.

var _VORLITH_GL_TEX = 256;          // width of the spectrum and waveform textures, bytes
var _VORLITH_GL_SCALE = 0.75;       // the tunnel renders at three quarters of the window's pixels
var _VORLITH_GL_POS = 0;            // the quad's attribute location, shared by every program here

// Everything the layer keeps, in one place (tests read it).
var _vorlithGL = {
  gl: null,                 // the context, null before the first opening or without WebGL
  isGL2: false,             // the context is WebGL 2
  unavailable: false,       // no context could be had; logged once, never asked again
  program: null,            // the tunnel program, null until built (and after a loss)
  loc: null,                // its uniform locations by name
  quad: null,               // the quad's vertex buffer
  vao: null,                // its vertex-array object (WebGL 2 only)
  texSpec: null,            // 256 × 1 spectrum texture, unit 0
  texWave: null,            // 256 × 1 waveform texture, unit 1
  waves: null,              // the spectral-waves program { program, loc }, built on first use
  wavesFailed: false,       // its build failed: the waves and the fly-over band stay off
  wavesOpacity: 0,          // the spectral waves' opacity, 0..0.75
  wavesViewport: null,      // [x, y, w, h] of the last spectral-waves draw, GL pixels
  bandViewport: null,       // [x, y, w, h] of the last fly-over band draw, GL pixels
  shaderTime: 0,            // s; never goes backwards, kept across openings
  r: 0.05,                  // the time-rate: 1 while playing, easing to 0.05 when stopped
  prevMs: 0,                // wall-clock time of the previous pass, 0 before the first
  bass: 0,                  // smoothed bands, 0..1
  mid: 0,
  high: 0,
  level: 0,
  spectrum: new Uint8Array(_VORLITH_GL_TEX),                 // what the spectrum texture holds
  waveform: new Uint8Array(_VORLITH_GL_TEX).fill(128),       // what the waveform texture holds (128 = rest)
  frames: 0,                // passes drawn (tests wait on it)
};

// WebGL 2 first, else WebGL 1 (which takes no power preference).
function _vorlithGLContext(canvas) {
  const base = { antialias: false, alpha: true, premultipliedAlpha: false };
  const gl2 = canvas.getContext('webgl2', { ...base, powerPreference: 'high-performance' });
  if (gl2) return { gl: gl2, isGL2: true };
  const gl1 = canvas.getContext('webgl', base);
  return gl1 ? { gl: gl1, isGL2: false } : null;
}

// Builds the layer on the first call; later calls (every opening) only follow the window's size.
function _initGL() {
  const st = _vorlithGL;
  const canvas = document.getElementById('vorlithShader');
  if (!canvas) return;
  if (st.gl || st.unavailable) {
    _vorlithGLSize();
    return;
  }
  const got = _vorlithGLContext(canvas);
  if (!got) {
    st.unavailable = true;
    console.warn('[Vorlith] WebGL unavailable');
    return;
  }
  st.gl = got.gl;
  st.isGL2 = got.isGL2;
  canvas.addEventListener('webglcontextlost', _vorlithGLLost);
  canvas.addEventListener('webglcontextrestored', _vorlithGLRestored);
  window.addEventListener('resize', _vorlithGLSize);
  _vorlithGLBuild();
}

// The canvas covers the window and renders at round(0.75 × window) each way.
function _vorlithGLSize() {
  const canvas = document.getElementById('vorlithShader');
  if (!canvas || !_vorlithGL.gl) return;
  const w = Math.max(1, Math.round(_VORLITH_GL_SCALE * window.innerWidth));
  const h = Math.max(1, Math.round(_VORLITH_GL_SCALE * window.innerHeight));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
}

function _vorlithGLCompile(gl, type, src, tag) {
  return _vorlithCompileShader(gl, type, src, (log) => {
    console.error('[Vorlith] ' + tag + ' shader: ' + log);
    _setStatus('Shader error: ' + tag + ': ' + log, 0);
  });
}

// The program and the objects it draws with. A build failure is shown in the status line (without
// fading) and leaves the program out, so the pass draws nothing.
function _vorlithGLBuild() {
  const st = _vorlithGL;
  const gl = st.gl;
  if (!gl || gl.isContextLost()) return false;
  const vs = _vorlithGLCompile(gl, gl.VERTEX_SHADER, VORLITH_TUNNEL_VERT, 'VERT');
  const fs = vs && _vorlithGLCompile(gl, gl.FRAGMENT_SHADER, VORLITH_TUNNEL_FRAG, 'FRAG');
  if (!vs || !fs) {
    if (vs) gl.deleteShader(vs);
    _setStatus('Shader error: compile failed', 0);
    return false;
  }
  const program = _vorlithLinkProgram(gl, vs, fs, _VORLITH_GL_POS, (log) => {
    console.error('[Vorlith] shader link: ' + log);
    _setStatus('Shader error: link: ' + log, 0);
  });
  if (!program) return false;
  const loc = {};
  for (const name of VORLITH_TUNNEL_UNIFORMS) loc[name] = gl.getUniformLocation(program, name);

  st.quad = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, st.quad);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  if (st.isGL2) {
    st.vao = gl.createVertexArray();
    gl.bindVertexArray(st.vao);
  }
  gl.enableVertexAttribArray(_VORLITH_GL_POS);
  gl.vertexAttribPointer(_VORLITH_GL_POS, 2, gl.FLOAT, false, 0, 0);

  gl.enable(gl.BLEND);
  gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  st.texSpec = _vorlithGLTexture(gl, 0, st.spectrum);
  st.texWave = _vorlithGLTexture(gl, 1, st.waveform);

  gl.useProgram(program);
  gl.uniform1i(loc.u_spec, 0);
  gl.uniform1i(loc.u_wave, 1);
  st.program = program;
  st.loc = loc;
  _vorlithGLSize();
  document.getElementById('vorlithShader').classList.add('shader-ready');
  return true;
}

// A 256 × 1 single-channel byte texture on `unit`, allocated once with `data`; later frames replace
// its bytes with texSubImage2D.
function _vorlithGLTexture(gl, unit, data) {
  const tex = gl.createTexture();
  gl.activeTexture(gl.TEXTURE0 + unit);
  gl.bindTexture(gl.TEXTURE_2D, tex);
  // The red channel in WebGL 2; WebGL 1 has no single red channel, luminance reads the same in .r.
  const internal = _vorlithGL.isGL2 ? gl.R8 : gl.LUMINANCE;
  const format = _vorlithGL.isGL2 ? gl.RED : gl.LUMINANCE;
  gl.texImage2D(gl.TEXTURE_2D, 0, internal, _VORLITH_GL_TEX, 1, 0, format, gl.UNSIGNED_BYTE, data);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return tex;
}

// Every object of the lost context is gone; the pass draws nothing until the context comes back.
function _vorlithGLDrop() {
  const st = _vorlithGL;
  st.program = null;
  st.loc = null;
  st.quad = null;
  st.vao = null;
  st.texSpec = null;
  st.texWave = null;
  st.waves = null;
  st.wavesFailed = false;
}

function _vorlithGLLost(e) {
  // Accepting the loss is what lets the browser give the context back.
  e.preventDefault();
  _vorlithGLDrop();
  console.warn('[Vorlith] WebGL context lost — will reinitialise on next frame');
}

function _vorlithGLRestored() {
  console.log('[Vorlith] WebGL context restored — reinitialising shader');
  _vorlithGLBuild();
}
