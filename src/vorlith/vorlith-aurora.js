// The aurora: a teal-to-violet glow that flows between the two waveform panels while the audio
// plays, behind the tunnel. It has its own canvas, WebGL 1 context and animation-frame loop, runs
// only while the view is open and the page is shown, and draws on every second frame at three
// quarters of the window's resolution.

var _VORLITH_AURORA_START_MS = 80;    // the loop starts this long after the view opens
var _VORLITH_AURORA_RES = 0.75;       // backing store ÷ window size
var _VORLITH_AURORA_RISE = 0.18;      // opacity smoothing per drawn frame while playing
var _VORLITH_AURORA_FALL = 0.04;      // ... otherwise
var _VORLITH_AURORA_MIN_O = 0.004;    // below this opacity nothing is drawn
var _VORLITH_AURORA_ENERGY = 0.12;    // energy smoothing per drawn frame
var _VORLITH_AURORA_DECAY = 0.95;     // energy kept per drawn frame without an analyser
// Beyond 5 half-heights from the strip's centre line its vertical falloff, exp(−3 (d ÷ 2.5 hh)²) =
// exp(−12), keeps even the brightest glow below half a colour step: those rows are left undrawn.
var _VORLITH_AURORA_REACH = 5;

var _vorlithAuroraGL = null;          // the aurora's WebGL 1 context, null before the first start or without WebGL
var _vorlithAuroraProgram = null;     // its program, null when not built (or lost with the context)
var _vorlithAuroraLoc = null;         // uniform locations of the program
var _vorlithAuroraFailed = false;     // no context or a failed build: the aurora stays out for the page's life
var _vorlithAuroraTimer = 0;          // the pending delayed start, 0 when none
var _vorlithAuroraFrameId = 0;        // the pending animation frame, 0 when none
var _vorlithAuroraOdd = false;        // the last animation frame was one the aurora skipped
var _vorlithAuroraO = 0;              // opacity o, 0..1
var _vorlithAuroraE = 0;              // smoothed energy e, 0..1
var _vorlithAuroraBlank = true;       // the canvas holds nothing (cleared since the last draw)
var _vorlithAuroraFreq = null;        // the analyser's frequency bytes, sized to its bin count

var VORLITH_AURORA_VERT = [
  'attribute vec2 a_pos;',
  'void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }',
].join('\n');

var VORLITH_AURORA_FRAG = [
  'precision highp float;',
  'uniform vec2 u_res;         // canvas W, H (px)',
  'uniform float u_time;       // seconds since the page started',
  'uniform float u_bright;     // 0.85 × opacity',
  'uniform float u_energy;     // smoothed energy e',
  'uniform vec4 u_strip;       // left, right, centre y (from the top), half-height (px)',
  'const vec3 COL_A = vec3(0.0, 0.80, 1.0);',
  'const vec3 COL_B = vec3(0.54, 0.31, 1.0);',
  'const float TAU = 6.28318530718;',
  '// The gradient at a lattice corner, (cos θ sin φ, sin θ cos φ, cos φ) with φ = acos(2 h.x − 1)',
  '// and θ = 2π h.y; cos φ and sin φ come straight from h.x (φ lies in 0..π), sparing the acos.',
  'vec3 cornerGrad(vec3 c) {',
  '  vec3 q = vec3(dot(c, vec3(127.1, 311.7, 234.6)), dot(c, vec3(269.5, 183.3, 198.3)),',
  '                dot(c, vec3(169.5, 283.3, 156.9)));',
  '  vec3 h = fract(sin(q) * 43758.5453123);',
  '  float cosPhi = 2.0 * h.x - 1.0;',
  '  float sinPhi = sqrt(max(0.0, 1.0 - cosPhi * cosPhi));',
  '  float theta = TAU * h.y;',
  '  return vec3(cos(theta) * sinPhi, sin(theta) * cosPhi, cosPhi);',
  '}',
  'float gnoise(vec3 p) {',
  '  vec3 i = floor(p);',
  '  vec3 f = p - i;',
  '  vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);',
  '  float n000 = dot(cornerGrad(i), f);',
  '  float n100 = dot(cornerGrad(i + vec3(1.0, 0.0, 0.0)), f - vec3(1.0, 0.0, 0.0));',
  '  float n010 = dot(cornerGrad(i + vec3(0.0, 1.0, 0.0)), f - vec3(0.0, 1.0, 0.0));',
  '  float n110 = dot(cornerGrad(i + vec3(1.0, 1.0, 0.0)), f - vec3(1.0, 1.0, 0.0));',
  '  float n001 = dot(cornerGrad(i + vec3(0.0, 0.0, 1.0)), f - vec3(0.0, 0.0, 1.0));',
  '  float n101 = dot(cornerGrad(i + vec3(1.0, 0.0, 1.0)), f - vec3(1.0, 0.0, 1.0));',
  '  float n011 = dot(cornerGrad(i + vec3(0.0, 1.0, 1.0)), f - vec3(0.0, 1.0, 1.0));',
  '  float n111 = dot(cornerGrad(i + vec3(1.0, 1.0, 1.0)), f - vec3(1.0, 1.0, 1.0));',
  '  float x00 = mix(n000, n100, u.x), x10 = mix(n010, n110, u.x);',
  '  float x01 = mix(n001, n101, u.x), x11 = mix(n011, n111, u.x);',
  '  return mix(mix(x00, x10, u.y), mix(x01, x11, u.y), u.z);',
  '}',
  '// Three octaves from amplitude 0.6 and frequency 3.5, each halving the one and doubling the',
  '// other (in x and y only).',
  'float fbm(vec2 p, float t) {',
  '  float sum = 0.0, amp = 0.6, freq = 3.5;',
  '  for (int k = 0; k < 3; k++) {',
  '    sum += amp * gnoise(vec3(p * freq, t));',
  '    amp *= 0.5;',
  '    freq *= 2.0;',
  '  }',
  '  return sum;',
  '}',
  'float glow(vec2 uv, float t, float s) {',
  '  float n = fbm(2.5 * uv, t);',
  '  return 0.3 * max(exp(s * (1.0 - 1.1 * abs(n + 10.0 * uv.y - 5.0))), 0.0);',
  '}',
  'void main() {',
  '  float W = u_res.x, H = u_res.y;',
  '  vec2 p = gl_FragCoord.xy;',
  '  float left = u_strip.x, right = u_strip.y, cy = u_strip.z, hh = u_strip.w;',
  '  if (p.x < left || p.x > right) { gl_FragColor = vec4(0.0); return; }',
  '  float yTop = H - p.y;',
  '  float xf = (p.x - left) / (right - left);',
  '  float endFade = smoothstep(0.0, 0.04, xf) * smoothstep(1.0, 0.96, xf);',
  '  float ringR = 0.28 * H;',
  '  float dist = length(vec2(p.x - 0.5 * W, yTop - 0.40 * H));',
  '  float ringDim = 0.20 + 0.80 * smoothstep(0.72 * ringR, ringR, dist);',
  '  float tau = u_time;',
  '  vec2 uv = p / H;',
  '  uv.x -= 0.06 * tau;',
  '  uv.y += 0.5 - (H - cy) / H;',
  '  float t = 0.5 * 0.4 * tau + 0.06 * tau;',
  '  float s = 2.0 + 1.5 * u_energy;',
  '  float g1 = glow(uv, t, s);',
  '  float g2 = glow(uv, t + 1.8, 0.7 * s);',
  '  vec3 p1 = 0.5 + 0.5 * cos(TAU * (xf + 0.1 * 0.8 * tau + vec3(0.3, 0.2, 0.2)));',
  '  vec3 p2 = 0.5 + 0.5 * cos(TAU * (vec3(2.0, 1.0, 0.0) * (xf + 0.05 * 0.8 * tau) + vec3(0.5, 0.2, 0.25)));',
  '  vec3 col = 0.99 * g1 * mix(COL_A, COL_B, xf) * p1 + 0.99 * g2 * mix(COL_B, COL_A, xf) * p2;',
  '  float dy = abs(yTop - cy) / (2.5 * hh);',
  '  col *= u_bright * (1.0 + 1.2 * u_energy) * endFade * ringDim * exp(-3.0 * dy * dy);',
  '  gl_FragColor = vec4(col, min(1.0, length(col)));',
  '}',
].join('\n');

// The strip between the panels in a W × H canvas (the panels' layout applied to that size): its
// left and right edges, its centre line from the top and its half-height, in that canvas's pixels.
function _vorlithAuroraStrip(W, H) {
  const r0 = 0.285 * Math.min(W, H - 230);
  const R = 1.16 * r0;
  const c = W / 2;
  const wfW = Math.max(50, 0.70 * Math.min(c - R, W - c - R) - 14);
  const wfH = Math.min(0.156 * H, 0.60 * r0, 108);
  const x0Orig = (c - R) / 2 - wfW / 2;
  const x0Proc = c + R + (W - c - R) / 2 - wfW / 2;
  return { left: x0Orig, right: x0Proc + wfW, centreY: 0.40 * H, halfHeight: wfH / 2 };
}

// The canvas's backing store for the current window size.
function _vorlithAuroraSize(canvas) {
  const w = Math.round(_VORLITH_AURORA_RES * window.innerWidth);
  const h = Math.round(_VORLITH_AURORA_RES * window.innerHeight);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
    _vorlithAuroraBlank = true;
  }
}

function _vorlithAuroraCompile(gl, type, src) {
  const sh = gl.createShader(type);
  gl.shaderSource(sh, src);
  gl.compileShader(sh);
  if (!gl.getShaderParameter(sh, gl.COMPILE_STATUS)) {
    const log = gl.getShaderInfoLog(sh) || '';
    gl.deleteShader(sh);
    console.warn('Aurora shader:', log);
    return null;
  }
  return sh;
}

// Builds the program and the quad in the current context; false (logged) on a failure.
function _vorlithAuroraBuild(gl) {
  const vs = _vorlithAuroraCompile(gl, gl.VERTEX_SHADER, VORLITH_AURORA_VERT);
  const fs = vs && _vorlithAuroraCompile(gl, gl.FRAGMENT_SHADER, VORLITH_AURORA_FRAG);
  if (!vs || !fs) return false;
  const program = gl.createProgram();
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.bindAttribLocation(program, 0, 'a_pos');
  gl.linkProgram(program);
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.warn('Aurora link:', gl.getProgramInfoLog(program) || '');
    gl.deleteProgram(program);
    return false;
  }
  const quad = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, quad);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  gl.useProgram(program);
  gl.disable(gl.BLEND);
  gl.clearColor(0, 0, 0, 0);
  _vorlithAuroraProgram = program;
  _vorlithAuroraLoc = {
    res: gl.getUniformLocation(program, 'u_res'),
    time: gl.getUniformLocation(program, 'u_time'),
    bright: gl.getUniformLocation(program, 'u_bright'),
    energy: gl.getUniformLocation(program, 'u_energy'),
    strip: gl.getUniformLocation(program, 'u_strip'),
  };
  _vorlithAuroraBlank = true;
  return true;
}

// The context and program, made on the first start; false when the aurora is left out.
function _vorlithAuroraReady() {
  if (_vorlithAuroraProgram) return true;
  if (_vorlithAuroraFailed) return false;
  const canvas = _vlmEl('vorlithAuroraCanvas');
  if (!canvas) return false;
  if (!_vorlithAuroraGL) {
    const gl = canvas.getContext('webgl', { alpha: true, antialias: false, depth: false, stencil: false });
    if (!gl) {
      _vorlithAuroraFailed = true;
      return false;
    }
    _vorlithAuroraGL = gl;
    // A lost context may come back: keep the canvas, drop what belonged to the old context.
    canvas.addEventListener('webglcontextlost', (e) => {
      e.preventDefault();
      _vorlithAuroraProgram = null;
      _vorlithAuroraLoc = null;
    });
    canvas.addEventListener('webglcontextrestored', () => {
      if (_vorlithAuroraGL && !_vorlithAuroraBuild(_vorlithAuroraGL)) _vorlithAuroraFailed = true;
    });
  }
  if (_vorlithAuroraGL.isContextLost()) return false;
  if (!_vorlithAuroraBuild(_vorlithAuroraGL)) {
    _vorlithAuroraFailed = true;
    return false;
  }
  return true;
}

// Opacity and energy move one step: the aurora's frames do this, every second animation frame.
function _vorlithAuroraStep() {
  const playing = _vorlithPlaying();
  _vorlithAuroraO += ((playing ? 1 : 0) - _vorlithAuroraO) * (playing ? _VORLITH_AURORA_RISE : _VORLITH_AURORA_FALL);
  const an = analyserNode;
  if (an) {
    if (!_vorlithAuroraFreq || _vorlithAuroraFreq.length !== an.frequencyBinCount) {
      _vorlithAuroraFreq = new Uint8Array(an.frequencyBinCount);
    }
    an.getByteFrequencyData(_vorlithAuroraFreq);
    let sum = 0;
    for (let i = 0; i < _vorlithAuroraFreq.length; i++) sum += _vorlithAuroraFreq[i];
    const raw = _vorlithAuroraFreq.length ? sum / _vorlithAuroraFreq.length / 255 : 0;
    _vorlithAuroraE += (raw - _vorlithAuroraE) * _VORLITH_AURORA_ENERGY;
  } else {
    _vorlithAuroraE *= _VORLITH_AURORA_DECAY;
  }
}

function _vorlithAuroraDraw() {
  const gl = _vorlithAuroraGL;
  const canvas = gl.canvas;
  _vorlithAuroraSize(canvas);
  if (_vorlithAuroraO < _VORLITH_AURORA_MIN_O) {
    if (!_vorlithAuroraBlank) {
      gl.viewport(0, 0, canvas.width, canvas.height);
      gl.clear(gl.COLOR_BUFFER_BIT);
      _vorlithAuroraBlank = true;
    }
    return;
  }
  const W = canvas.width, H = canvas.height;
  gl.viewport(0, 0, W, H);
  gl.disable(gl.SCISSOR_TEST);
  gl.clear(gl.COLOR_BUFFER_BIT);
  _vorlithAuroraBlank = true;
  const strip = _vorlithAuroraStrip(W, H);
  if (!(strip.halfHeight > 0) || !(strip.right > strip.left)) return;
  // Only the strip's columns, and the rows its falloff reaches, can show anything.
  const reach = _VORLITH_AURORA_REACH * strip.halfHeight;
  const x0 = Math.max(0, Math.floor(strip.left)), x1 = Math.min(W, Math.ceil(strip.right));
  const yTop = Math.max(0, Math.floor(H - strip.centreY - reach)), yEnd = Math.min(H, Math.ceil(H - strip.centreY + reach));
  if (x1 <= x0 || yEnd <= yTop) return;
  gl.enable(gl.SCISSOR_TEST);
  gl.scissor(x0, yTop, x1 - x0, yEnd - yTop);
  const loc = _vorlithAuroraLoc;
  gl.useProgram(_vorlithAuroraProgram);
  gl.uniform2f(loc.res, W, H);
  gl.uniform1f(loc.time, performance.now() / 1000);
  gl.uniform1f(loc.bright, 0.85 * _vorlithAuroraO);
  gl.uniform1f(loc.energy, _vorlithAuroraE);
  gl.uniform4f(loc.strip, strip.left, strip.right, strip.centreY, strip.halfHeight);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  gl.disable(gl.SCISSOR_TEST);
  _vorlithAuroraBlank = false;
}

function _vorlithAuroraFrame() {
  _vorlithAuroraFrameId = 0;
  if (!_vorlithOpen || document.hidden) return;
  _vorlithAuroraFrameId = requestAnimationFrame(_vorlithAuroraFrame);
  _vorlithAuroraOdd = !_vorlithAuroraOdd;
  if (_vorlithAuroraOdd) return;
  if (!_vorlithAuroraProgram) return;
  _vorlithAuroraStep();
  _vorlithAuroraDraw();
}

function _vorlithAuroraRequest() {
  if (_vorlithAuroraFrameId || !_vorlithOpen || document.hidden) return;
  if (!_vorlithAuroraReady()) return;
  _vorlithAuroraFrameId = requestAnimationFrame(_vorlithAuroraFrame);
}

// The view opened: the loop starts a little later, so the opening's own work comes first.
function _vorlithAuroraStart() {
  _vorlithAuroraStop();
  _vorlithAuroraOdd = true; // the first frame after the start draws
  _vorlithAuroraTimer = setTimeout(() => {
    _vorlithAuroraTimer = 0;
    _vorlithAuroraRequest();
  }, _VORLITH_AURORA_START_MS);
}

// The view closed: no pending start and no further frame.
function _vorlithAuroraStop() {
  if (_vorlithAuroraTimer) clearTimeout(_vorlithAuroraTimer);
  _vorlithAuroraTimer = 0;
  if (_vorlithAuroraFrameId) cancelAnimationFrame(_vorlithAuroraFrameId);
  _vorlithAuroraFrameId = 0;
}

// Hidden pages get no frames; showing the page again resumes the loop while the view is open.
document.addEventListener('visibilitychange', () => {
  if (!document.hidden && _vorlithOpen && !_vorlithAuroraTimer) _vorlithAuroraRequest();
});
