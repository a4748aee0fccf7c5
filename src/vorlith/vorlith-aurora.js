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
var _vorlithAuroraFast = null;        // the gradient-table path { program, loc, grad, gradLoc, tex, fbo, w, h }, null: hashing path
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

var VORLITH_AURORA_HEAD = [
  'precision highp float;',
  'uniform vec2 u_res;         // canvas W, H (px)',
  'uniform float u_time;       // seconds since the page started',
  'uniform float u_bright;     // 0.85 × opacity',
  'uniform float u_energy;     // smoothed energy e',
  'uniform vec4 u_strip;       // left, right, centre y (from the top), half-height (px)',
  'const vec3 COL_A = vec3(0.0, 0.80, 1.0);',
  'const vec3 COL_B = vec3(0.54, 0.31, 1.0);',
  'const float TAU = 6.28318530718;',
].join('\n');

// The gradient at a lattice corner, (cos θ sin φ, sin θ cos φ, cos φ) with φ = acos(2 h.x − 1) and
// θ = 2π h.y; cos φ and sin φ come straight from h.x (φ lies in 0..π), sparing the acos.
var VORLITH_AURORA_HASH = [
  'vec3 hashGrad(vec3 c) {',
  '  vec3 q = vec3(dot(c, vec3(127.1, 311.7, 234.6)), dot(c, vec3(269.5, 183.3, 198.3)),',
  '                dot(c, vec3(169.5, 283.3, 156.9)));',
  '  vec3 h = fract(sin(q) * 43758.5453123);',
  '  float cosPhi = 2.0 * h.x - 1.0;',
  '  float sinPhi = sqrt(max(0.0, 1.0 - cosPhi * cosPhi));',
  '  float theta = TAU * h.y;',
  '  return vec3(cos(theta) * sinPhi, sin(theta) * cosPhi, cosPhi);',
  '}',
].join('\n');

// Gradient noise over the corners of the lattice cell; CORNER(c) gives a corner's gradient. `o` is
// the block of the gradient table the fast path reads (unused by the hashing path).
var VORLITH_AURORA_NOISE = [
  'float gnoise(vec3 p, vec3 o) {',
  '  vec3 i = floor(p);',
  '  vec3 f = p - i;',
  '  vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);',
  '  float n000 = dot(CORNER(i), f);',
  '  float n100 = dot(CORNER(i + vec3(1.0, 0.0, 0.0)), f - vec3(1.0, 0.0, 0.0));',
  '  float n010 = dot(CORNER(i + vec3(0.0, 1.0, 0.0)), f - vec3(0.0, 1.0, 0.0));',
  '  float n110 = dot(CORNER(i + vec3(1.0, 1.0, 0.0)), f - vec3(1.0, 1.0, 0.0));',
  '  float n001 = dot(CORNER(i + vec3(0.0, 0.0, 1.0)), f - vec3(0.0, 0.0, 1.0));',
  '  float n101 = dot(CORNER(i + vec3(1.0, 0.0, 1.0)), f - vec3(1.0, 0.0, 1.0));',
  '  float n011 = dot(CORNER(i + vec3(0.0, 1.0, 1.0)), f - vec3(0.0, 1.0, 1.0));',
  '  float n111 = dot(CORNER(i + vec3(1.0, 1.0, 1.0)), f - vec3(1.0, 1.0, 1.0));',
  '  float x00 = mix(n000, n100, u.x), x10 = mix(n010, n110, u.x);',
  '  float x01 = mix(n001, n101, u.x), x11 = mix(n011, n111, u.x);',
  '  return mix(mix(x00, x10, u.y), mix(x01, x11, u.y), u.z);',
  '}',
  '// Three octaves from amplitude 0.6 and frequency 3.5, each halving the one and doubling the',
  '// other (in x and y only). g: which glow (0 or 1).',
  'float fbm(vec2 p, float t, float g) {',
  '  float sum = 0.0, amp = 0.6, freq = 3.5;',
  '  for (int k = 0; k < 3; k++) {',
  '    sum += amp * gnoise(vec3(p * freq, t), BLOCK(k, g));',
  '    amp *= 0.5;',
  '    freq *= 2.0;',
  '  }',
  '  return sum;',
  '}',
].join('\n');

var VORLITH_AURORA_BODY = [
  'float glow(vec2 uv, float t, float s, float g) {',
  '  float n = fbm(2.5 * uv, t, g);',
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
  '  float g1 = glow(uv, t, s, 0.0);',
  '  float g2 = glow(uv, t + 1.8, 0.7 * s, 1.0);',
  '  vec3 p1 = 0.5 + 0.5 * cos(TAU * (xf + 0.1 * 0.8 * tau + vec3(0.3, 0.2, 0.2)));',
  '  vec3 p2 = 0.5 + 0.5 * cos(TAU * (vec3(2.0, 1.0, 0.0) * (xf + 0.05 * 0.8 * tau) + vec3(0.5, 0.2, 0.25)));',
  '  vec3 col = 0.99 * g1 * mix(COL_A, COL_B, xf) * p1 + 0.99 * g2 * mix(COL_B, COL_A, xf) * p2;',
  '  float dy = abs(yTop - cy) / (2.5 * hh);',
  '  col *= u_bright * (1.0 + 1.2 * u_energy) * endFade * ringDim * exp(-3.0 * dy * dy);',
  '  gl_FragColor = vec4(col, min(1.0, length(col)));',
  '}',
].join('\n');

// The reference: every pixel hashes its 48 corners itself. Used when the gradient table cannot be
// made (no float render target).
var VORLITH_AURORA_FRAG = [
  VORLITH_AURORA_HEAD, VORLITH_AURORA_HASH,
  '#define CORNER(c) hashGrad(c)',
  '#define BLOCK(k, g) vec3(0.0)',
  VORLITH_AURORA_NOISE, VORLITH_AURORA_BODY,
].join('\n');

// The fast path: the corners' gradients come from a table made once per draw (see the gradient
// pass below), so no pixel hashes. The table holds, per octave k, glow g and time slice, a block of
// lattice corners covering the strip; u_block[3 g + k] = (first corner x, first corner y less the
// block's first row, first slice z), a slice being u_rows rows high.
var VORLITH_AURORA_FAST_FRAG = [
  VORLITH_AURORA_HEAD,
  'uniform sampler2D u_grad;',
  'uniform vec2 u_gradSize;',
  'uniform float u_rows;',
  'uniform vec3 u_block[6];',
  'vec3 tableGrad(vec3 c, vec3 o) {',
  '  vec2 tx = vec2(c.x - o.x, (c.z - o.z) * u_rows + c.y - o.y);',
  '  return texture2D(u_grad, (tx + 0.5) / u_gradSize).xyz;',
  '}',
  '#define CORNER(c) tableGrad(c, o)',
  '#define BLOCK(k, g) (g < 0.5 ? u_block[k] : u_block[k + 3])',
  VORLITH_AURORA_NOISE, VORLITH_AURORA_BODY,
].join('\n');

// The gradient pass: one texel per lattice corner of a block, the same hash as the reference so the
// picture is the same on every GPU (its own sin of the same exact integer corners).
var VORLITH_AURORA_GRAD_FRAG = [
  'precision highp float;',
  'const float TAU = 6.28318530718;',
  'uniform vec3 u_corner;      // the corner of the block\'s first texel',
  'uniform vec2 u_origin;      // the block\'s first texel in the table',
  VORLITH_AURORA_HASH,
  'void main() {',
  '  gl_FragColor = vec4(hashGrad(u_corner + vec3(floor(gl_FragCoord.xy - u_origin), 0.0)), 1.0);',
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

// A program of the aurora's (a failure is logged and gives null); the vertex shader is the quad's.
function _vorlithAuroraLink(gl, fragSrc) {
  const shaderFailed = (log) => console.warn('Aurora shader:', log);
  const vs = _vorlithCompileShader(gl, gl.VERTEX_SHADER, VORLITH_AURORA_VERT, shaderFailed);
  const fs = vs && _vorlithCompileShader(gl, gl.FRAGMENT_SHADER, fragSrc, shaderFailed);
  if (!vs || !fs) {
    if (vs) gl.deleteShader(vs);
    return null;
  }
  return _vorlithLinkProgram(gl, vs, fs, 0, (log) => console.warn('Aurora link:', log));
}

// Builds the program and the quad in the current context; false (logged) on a failure.
function _vorlithAuroraBuild(gl) {
  const program = _vorlithAuroraLink(gl, VORLITH_AURORA_FRAG);
  if (!program) return false;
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
  _vorlithAuroraFast = _vorlithAuroraBuildFast(gl);
  gl.useProgram(program);
  _vorlithAuroraBlank = true;
  return true;
}


// The gradient table (a float texture the gradient pass renders into) and the two programs that
// use it; null when the context cannot render to float textures, leaving the hashing path.
function _vorlithAuroraBuildFast(gl) {
  if (!gl.getExtension('OES_texture_float')) return null;
  gl.getExtension('WEBGL_color_buffer_float');
  const tex = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, tex);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 64, 64, 0, gl.RGBA, gl.FLOAT, null);
  const fbo = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, fbo);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
  const complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  const drop = () => { gl.deleteFramebuffer(fbo); gl.deleteTexture(tex); return null; };
  if (!complete) return drop();
  const grad = _vorlithAuroraLink(gl, VORLITH_AURORA_GRAD_FRAG);
  if (!grad) return drop();
  const program = _vorlithAuroraLink(gl, VORLITH_AURORA_FAST_FRAG);
  if (!program) {
    gl.deleteProgram(grad);
    return drop();
  }
  const u = (name) => gl.getUniformLocation(program, name);
  gl.useProgram(program);
  gl.uniform1i(u('u_grad'), 0);
  return {
    program, grad, tex, fbo, w: 64, h: 64,
    loc: { res: u('u_res'), time: u('u_time'), bright: u('u_bright'), energy: u('u_energy'), strip: u('u_strip'),
      gradSize: u('u_gradSize'), rows: u('u_rows'), block: u('u_block') },
    gradLoc: { corner: gl.getUniformLocation(grad, 'u_corner'), origin: gl.getUniformLocation(grad, 'u_origin') },
  };
}

// Time slices kept per glow: the two the shader's floor(t) needs, one more either side because t is
// rounded to single precision there.
var _VORLITH_AURORA_SLICES = 4;

// Fills the gradient table for this draw: per octave and glow, the lattice corners that the
// scissored rows and columns reach (one spare either side for rounding), per time slice. Returns
// the uniforms the fast shader reads, or null when the table would not fit.
function _vorlithAuroraFillTable(gl, fast, W, H, x0, x1, yb, ye, tau, cy) {
  const ux0 = (x0 + 0.5) / H - 0.06 * tau, ux1 = (x1 - 0.5) / H - 0.06 * tau;
  const vy = 0.5 - (H - cy) / H;
  const uy0 = (yb + 0.5) / H + vy, uy1 = (ye - 0.5) / H + vy;
  const t = 0.5 * 0.4 * tau + 0.06 * tau;
  const zs = [Math.floor(t) - 1, Math.floor(t + 1.8) - 1];
  const blocks = [];
  let nx = 1, ny = 1;
  for (let k = 0; k < 3; k++) {
    const a = 2.5 * 3.5 * Math.pow(2, k);
    const ox = Math.floor(a * ux0) - 1, oy = Math.floor(a * uy0) - 1;
    blocks.push({ ox, oy });
    nx = Math.max(nx, Math.floor(a * ux1) + 3 - ox);
    ny = Math.max(ny, Math.floor(a * uy1) + 3 - oy);
  }
  const S = _VORLITH_AURORA_SLICES;
  const tw = nx, th = 6 * S * ny;
  const max = gl.getParameter(gl.MAX_TEXTURE_SIZE);
  if (tw > max || th > max) return null;
  gl.bindFramebuffer(gl.FRAMEBUFFER, fast.fbo);
  gl.bindTexture(gl.TEXTURE_2D, fast.tex);
  if (fast.w < tw || fast.h < th) {
    fast.w = Math.max(fast.w, tw);
    fast.h = Math.max(fast.h, th);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, fast.w, fast.h, 0, gl.RGBA, gl.FLOAT, null);
  }
  gl.disable(gl.SCISSOR_TEST);
  gl.useProgram(fast.grad);
  const uBlock = new Float32Array(18);
  for (let g = 0; g < 2; g++) {
    for (let k = 0; k < 3; k++) {
      const b = blocks[k];
      const row0 = (g * 3 + k) * S * ny;
      uBlock.set([b.ox, b.oy - row0, zs[g]], 3 * (g * 3 + k));
      for (let dz = 0; dz < S; dz++) {
        const r = row0 + dz * ny;
        gl.viewport(0, r, nx, ny);
        gl.uniform3f(fast.gradLoc.corner, b.ox, b.oy, zs[g] + dz);
        gl.uniform2f(fast.gradLoc.origin, 0, r);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      }
    }
  }
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  return { block: uBlock, rows: ny, w: fast.w, h: fast.h };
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
      _vorlithAuroraFast = null;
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
  // The time as the shader sees it (single precision), so the table covers the corners it reads.
  const tau = Math.fround(performance.now() / 1000);
  const fast = _vorlithAuroraFast;
  const table = fast && _vorlithAuroraFillTable(gl, fast, W, H, x0, x1, yTop, yEnd, tau, strip.centreY);
  gl.viewport(0, 0, W, H);
  gl.enable(gl.SCISSOR_TEST);
  gl.scissor(x0, yTop, x1 - x0, yEnd - yTop);
  let loc = _vorlithAuroraLoc;
  if (table) {
    loc = fast.loc;
    gl.useProgram(fast.program);
    gl.uniform2f(loc.gradSize, table.w, table.h);
    gl.uniform1f(loc.rows, table.rows);
    gl.uniform3fv(loc.block, table.block);
  } else {
    gl.useProgram(_vorlithAuroraProgram);
  }
  gl.uniform2f(loc.res, W, H);
  gl.uniform1f(loc.time, tau);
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
