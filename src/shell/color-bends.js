// The editor's animated background: slowly moving bands of blue and purple drawn with WebGL on the
// full-window canvas #colorBendsCanvas, following the pointer a little. Decoration only. It does not
// draw while the Vorlith view covers the editor and never starts in a pop-out window, where it
// would compete with that window's own drawing. Without WebGL the page keeps its plain background.

var _cbCanvas = null;                 // the canvas, null when there is no background
var _cbGl = null;                     // its WebGL context
var _cbUniforms = null;               // uniform locations: canvas, time, pointer
var _cbStartMs = 0;                   // time origin, performance.now() ms
var _cbPointerTarget = { x: 0, y: 0 }; // last mouse position, -1..1 with y up
var _cbPointer = { x: 0, y: 0 };      // the eased pointer the shader sees
var VLM_BG_POINTER_EASE = 0.06;       // share of the remaining distance the pointer moves per frame
// Six colours, r g b in 0..1: near-black, vivid purple, deep royal blue, dark violet, deep indigo,
// bright violet-purple. The shader takes at most eight.
var VLM_BG_PALETTE = Object.freeze([
  [0.04, 0.02, 0.12], [0.45, 0.10, 0.90], [0.08, 0.18, 0.75], [0.28, 0.05, 0.60], [0.05, 0.08, 0.45], [0.65, 0.20, 0.95],
]);

var VLM_BG_VERTEX = `
attribute vec2 aPos;
varying vec2 vUv;
void main() {
  vUv = aPos * 0.5 + 0.5;
  gl_Position = vec4(aPos, 0.0, 1.0);
}`;

// Fixed settings: speed 0.18, scale 1.2, frequency 1, warp 1.2, pointer influence 0.6, parallax 0.4,
// noise 0, 3 iterations, intensity 1.2, band width 4, rotation 90 degrees.
var VLM_BG_FRAGMENT = `
precision highp float;
#define MAX_COLORS 8
uniform vec2 uCanvas;
uniform float uTime;
uniform vec2 uPointer;
uniform vec3 uColors[MAX_COLORS];
uniform int uColorCount;
varying vec2 vUv;
const float SPEED = 0.18;
const float SCALE = 1.2;
const float FREQUENCY = 1.0;
const float WARP = 1.2;
const float INFLUENCE = 0.6;
const float PARALLAX = 0.4;
const float NOISE = 0.0;
const int ITERATIONS = 3;
const float INTENSITY = 1.2;
const float BAND_WIDTH = 4.0;
const vec2 ROT = vec2(0.0, 1.0);
void main() {
  float t = uTime * SPEED;
  vec2 p = vUv * 2.0 - 1.0;
  p += uPointer * PARALLAX * 0.1;
  vec2 rp = vec2(p.x * ROT.x - p.y * ROT.y, p.x * ROT.y + p.y * ROT.x);
  vec2 q = vec2(rp.x * (uCanvas.x / uCanvas.y), rp.y);
  q /= max(SCALE, 0.0001);
  q /= 0.5 + 0.2 * dot(q, q);
  q += 0.2 * cos(t) - 7.56;
  q += (uPointer - rp) * INFLUENCE * 0.2;
  for (int j = 0; j < 5; j++) {
    if (j >= ITERATIONS - 1) break;
    vec2 rr = sin(1.5 * (q.yx * FREQUENCY) + 2.0 * cos(q * FREQUENCY));
    q += (rr - q) * 0.15;
  }
  vec2 s = q;
  vec3 sum = vec3(0.0);
  float kBelow = clamp(WARP, 0.0, 1.0);
  float kMix = pow(kBelow, 0.3);
  float gain = 1.0 + max(WARP - 1.0, 0.0);
  for (int i = 0; i < MAX_COLORS; i++) {
    if (i >= uColorCount) break;
    s -= 0.01;
    vec2 r = sin(1.5 * (s.yx * FREQUENCY) + 2.0 * cos(s * FREQUENCY));
    float m0 = length(r + sin(5.0 * r.y * FREQUENCY - 3.0 * t + float(i)) / 4.0);
    vec2 warped = s + (r - s) * kBelow * gain;
    float m1 = length(warped + sin(5.0 * warped.y * FREQUENCY - 3.0 * t + float(i)) / 4.0);
    float m = m0 + (m1 - m0) * kMix;
    float w = 1.0 - exp(-BAND_WIDTH / exp(BAND_WIDTH * m));
    sum += uColors[i] * w;
  }
  vec3 col = clamp(sum, 0.0, 1.0) * INTENSITY;
  if (NOISE > 0.0001) {
    float n = fract(sin(dot(gl_FragCoord.xy + uTime, vec2(12.9898, 78.233))) * 43758.5453123);
    col = clamp(col + (n - 0.5) * NOISE, 0.0, 1.0);
  }
  float a = max(max(col.r, col.g), col.b);
  gl_FragColor = vec4(col * a, a);
}`;

function _cbCompile(gl, type, source) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    console.error('Background shader:', gl.getShaderInfoLog(shader));
    gl.deleteShader(shader);
    return null;
  }
  return shader;
}

// The linked program with its triangle and palette in place, or null (the error is logged).
function _cbProgram(gl) {
  const vs = _cbCompile(gl, gl.VERTEX_SHADER, VLM_BG_VERTEX);
  const fs = _cbCompile(gl, gl.FRAGMENT_SHADER, VLM_BG_FRAGMENT);
  if (!vs || !fs) return null;
  const program = gl.createProgram();
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.error('Background shader:', gl.getProgramInfoLog(program));
    return null;
  }
  gl.useProgram(program);
  // One triangle that covers the screen.
  const buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  const pos = gl.getAttribLocation(program, 'aPos');
  gl.enableVertexAttribArray(pos);
  gl.vertexAttribPointer(pos, 2, gl.FLOAT, false, 0, 0);
  const colours = new Float32Array(8 * 3);
  VLM_BG_PALETTE.forEach((c, i) => colours.set(c, i * 3));
  gl.uniform3fv(gl.getUniformLocation(program, 'uColors'), colours);
  gl.uniform1i(gl.getUniformLocation(program, 'uColorCount'), VLM_BG_PALETTE.length);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
  gl.clearColor(0, 0, 0, 0);
  return program;
}

// The backing store is the window's size in CSS pixels, never scaled by the device pixel ratio.
function _cbResize() {
  const w = Math.max(1, window.innerWidth);
  const h = Math.max(1, window.innerHeight);
  if (_cbCanvas.width !== w) _cbCanvas.width = w;
  if (_cbCanvas.height !== h) _cbCanvas.height = h;
  _cbGl.viewport(0, 0, w, h);
  _cbGl.uniform2f(_cbUniforms.canvas, w, h);
}

// Draws one picture at `seconds` since the start, with the eased pointer.
function vlmBgRender(seconds) {
  const gl = _cbGl;
  gl.uniform1f(_cbUniforms.time, seconds);
  gl.uniform2f(_cbUniforms.pointer, _cbPointer.x, _cbPointer.y);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
}

function _cbFrame() {
  requestAnimationFrame(_cbFrame);
  if (_vorlithShowing()) return;
  _cbPointer.x += (_cbPointerTarget.x - _cbPointer.x) * VLM_BG_POINTER_EASE;
  _cbPointer.y += (_cbPointerTarget.y - _cbPointer.y) * VLM_BG_POINTER_EASE;
  vlmBgRender((performance.now() - _cbStartMs) / 1000);
}

function _cbStart() {
  if (document.documentElement.classList.contains('vlm-child-window')) return;
  const canvas = document.getElementById('colorBendsCanvas');
  if (!canvas) return;
  const options = { alpha: true, premultipliedAlpha: false, antialias: false };
  const gl = canvas.getContext('webgl2', options) || canvas.getContext('webgl', options);
  if (!gl) return;
  const program = _cbProgram(gl);
  if (!program) return;
  _cbCanvas = canvas;
  _cbGl = gl;
  _cbUniforms = {
    canvas: gl.getUniformLocation(program, 'uCanvas'),
    time: gl.getUniformLocation(program, 'uTime'),
    pointer: gl.getUniformLocation(program, 'uPointer'),
  };
  _cbResize();
  window.addEventListener('resize', _cbResize);
  window.addEventListener('mousemove', (e) => {
    _cbPointerTarget.x = (e.clientX / Math.max(1, window.innerWidth)) * 2 - 1;
    _cbPointerTarget.y = 1 - (e.clientY / Math.max(1, window.innerHeight)) * 2;
  }, { passive: true });
  _cbStartMs = performance.now();
  requestAnimationFrame(_cbFrame);
}

_cbStart();
