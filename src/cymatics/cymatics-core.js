// The cymatics sphere's state and its shared maths: the style and the pattern family, the particles,
// the smoothed audio values and the beat clock, the nodal field, and the projection onto the canvas.
// The two sphere styles draw in cymatics-chladni.js and cymatics-geodesic.js; the loop is in
// cymatics-loop.js. The third style, "The Vorlith", is drawn elsewhere: this canvas hides for it.

var CYM_SIZE = 384;                 // backing store, px square
var CYM_CX = 192;                   // centre of the sphere on the canvas, px
var CYM_R = 0.44 * CYM_SIZE;        // sphere radius, px (168.96)
var CYM_OUTER_COUNT = 2800;         // Chladni particles on the sphere
var CYM_CORE_COUNT = 1000;          // nodal particles in the geodesic sphere's core
var CYM_BUCKETS = 6;                // depth buckets, drawn back to front
var CYM_STYLES = Object.freeze(['chladni', 'geodesic', 'vorlith-lite']);

// Five families of five (n, m) pairs of the nodal field; the settings' CYMATICS MODE picks one.
var MODE_FAMILIES = Object.freeze([
  { caption: 'Radial · Simple', hue: 30, pairs: [[2, 3], [3, 3], [2, 4], [3, 4], [2, 5]] },
  { caption: 'Lattice · Complex', hue: 200, pairs: [[5, 6], [4, 5], [5, 7], [6, 7], [4, 7]] },
  { caption: 'Spiral · Organic', hue: 280, pairs: [[3, 5], [4, 6], [3, 7], [5, 7], [4, 8]] },
  { caption: 'Nodal · Dense', hue: 150, pairs: [[6, 8], [7, 8], [6, 9], [7, 9], [8, 9]] },
  { caption: 'Harmonic · Fine', hue: 260, pairs: [[8, 10], [9, 10], [8, 11], [9, 11], [10, 11]] },
].map(Object.freeze));
var CYM_DEFAULT_FAMILY = 3;         // "Nodal · Dense"
var CYM_OTHER_HUE = 200;            // base hue of a family index outside the table

window._cymaticsEnabled = true;     // CYMATICS SPHERE: false draws nothing (the settings hide the canvas)

// Everything the sphere keeps between frames. Arrays are allocated once, here or on first use.
var _cym = {
  style: 'vorlith-lite',            // 'chladni', 'geodesic' or 'vorlith-lite'
  family: CYM_DEFAULT_FAMILY,       // mode family index as set
  hue0: MODE_FAMILIES[CYM_DEFAULT_FAMILY].hue, // base hue, degrees
  pairs: MODE_FAMILIES[CYM_DEFAULT_FAMILY].pairs, // the family's (n, m) pairs
  outer: new Float64Array(CYM_OUTER_COUNT * 3), // Chladni particles, unit vectors x, y, z
  core: new Float64Array(CYM_CORE_COUNT * 3),   // core particles, unit vectors
  coreVel: new Float64Array(CYM_CORE_COUNT * 3), // their velocities
  sx: new Float32Array(CYM_OUTER_COUNT),        // screen x of the particle last projected, px
  sy: new Float32Array(CYM_OUTER_COUNT),        // screen y, px
  bucketOf: new Uint8Array(CYM_OUTER_COUNT),    // depth bucket of each particle this frame
  frame: 0,                         // frames drawn while playing since the last restart
  angle: 0,                         // rotation about the vertical axis, rad
  tilt: 0.32,                       // tilt towards the viewer, rad
  hue: MODE_FAMILIES[CYM_DEFAULT_FAMILY].hue, // this frame's hue, degrees
  coreAngle: 0,                     // the core's own rotation, rad
  coreHue: 0,                       // the core's hue, degrees 0..360
  scale: 0,                         // CSS scale of the canvas, 0..1
  level: 0,                         // smoothed mean of the first 256 bins, 0..1
  bass: 0,                          // smoothed bins 0..11
  mid: 0,                           // smoothed bins 12..63
  high: 0,                          // smoothed bins 64..255
  pulse: 0,                         // beat pulse, 0.35 on a beat, decaying
  beatStartMs: 0,                   // wall-clock start of the beat clock, ms
  beatPhase: 0,                     // phase of the beat at the last frame, 0..1
  wasPlaying: false,                // playback ran at the last frame
  playStart: null,                  // playStartTime seen at the last frame
  freqBytes: new Uint8Array(256),   // the analyser's first 256 bins
  waveBytes: null,                  // the analyser's whole time-domain window
  needsClear: false,                // a clear asked for while the view was closed waits for the next frame
  filterText: '',                   // the CSS filter last written
  transformText: '',                // the CSS transform last written
  ctx: null,                        // the canvas's 2D context, made on first use
};

// Nodal field of the pair (n, m) at polar angle theta and longitude phi; its zero lines are the pattern.
function _cymField(n, m, theta, phi) {
  return Math.cos(n * theta) * Math.cos(m * phi) - Math.cos(m * theta) * Math.cos(n * phi);
}

// The field blended from pair 1 to pair 2 by w; the second pair is not evaluated while w < 0.001.
function _cymFieldMix(n1, m1, n2, m2, w, theta, phi) {
  const g1 = _cymField(n1, m1, theta, phi);
  return w < 0.001 ? g1 : (1 - w) * g1 + w * _cymField(n2, m2, theta, phi);
}

function _cymCanvas() { return document.getElementById('vorlithCymaticsCanvas'); }

function _cymContext() {
  if (!_cym.ctx) {
    const c = _cymCanvas();
    if (c) _cym.ctx = c.getContext('2d');
  }
  return _cym.ctx;
}

// Uniform points on the unit sphere: uniform in the cube, kept inside the ball and away from its
// centre, then normalised.
function _cymScatter(arr, count) {
  for (let i = 0; i < count; i++) {
    let x, y, z, r;
    do {
      x = Math.random() * 2 - 1;
      y = Math.random() * 2 - 1;
      z = Math.random() * 2 - 1;
      r = Math.sqrt(x * x + y * y + z * z);
    } while (r > 1 || r <= 0.01);
    arr[i * 3] = x / r;
    arr[i * 3 + 1] = y / r;
    arr[i * 3 + 2] = z / r;
  }
}

function _cymScatterCore() {
  _cymScatter(_cym.core, CYM_CORE_COUNT);
  _cym.coreVel.fill(0);
}

// Clears the canvas; while the sphere is not drawn (the view closed, the sphere off or its canvas
// hidden) the clear waits for the next frame that draws, so that nothing reaches a canvas not shown.
function _cymClearCanvas() {
  const canvas = _cymCanvas();
  if (!_vorlithOpen || !window._cymaticsEnabled || !canvas || canvas.hidden) { _cym.needsClear = true; return; }
  const ctx = _cymContext();
  if (ctx) ctx.clearRect(0, 0, CYM_SIZE, CYM_SIZE);
  _cym.needsClear = false;
}

function _cymReinit() {
  if (_cym.style === 'chladni') _cymScatter(_cym.outer, CYM_OUTER_COUNT);
  _cymScatterCore();
  _cym.frame = 0;
  _cymClearCanvas();
}

// The canvas is shown for the two sphere styles; the settings' CYMATICS SPHERE switch hides it
// on its own (a class of its own), so either can show it again without undoing the other.
function _cymHiddenForStyle() {
  return _cym.style === 'vorlith-lite';
}

window._cymaticsSetVisMode = function _cymaticsSetVisMode(style) {
  _cym.style = String(style);
  const canvas = _cymCanvas();
  if (canvas) canvas.hidden = _cymHiddenForStyle();
  _vorlithLiteSetActive(_cym.style === 'vorlith-lite');
  if (_cym.style !== 'vorlith-lite') _cymReinit();
};

// A family index outside the table keeps the default family's pairs, with the other hue.
window._cymaticsSetHz = function _cymaticsSetHz(family) {
  const f = Math.trunc(Number(family));
  _cym.family = f;
  const fam = MODE_FAMILIES[f];
  _cym.hue0 = fam ? fam.hue : CYM_OTHER_HUE;
  _cym.pairs = (fam || MODE_FAMILIES[CYM_DEFAULT_FAMILY]).pairs;
  _cymReinit();
};

// The tempo of the beat clock: the confirmed tempo, 120 when there is none.
function _cymBpmNow() {
  const b = window._cymBpm;
  return typeof b === 'number' && !Number.isNaN(b) ? b : 120;
}

function _cymRestartBeat(nowMs) {
  _cym.beatStartMs = nowMs;
  _cym.beatPhase = 0;
}

// A rising value moves a quarter of the way per frame, a falling one decays.
function _cymSmooth(prev, target) {
  return target > prev ? prev + (target - prev) * 0.25 : prev * 0.96;
}

// Reads the analyser's first 256 bins into the smoothed level and bands.
function _cymAudioStep() {
  const b = _cym.freqBytes;
  b.fill(0);
  if (analyserNode) analyserNode.getByteFrequencyData(b);
  let bass = 0, mid = 0, high = 0;
  for (let i = 0; i < 12; i++) bass += b[i];
  for (let i = 12; i < 64; i++) mid += b[i];
  for (let i = 64; i < 256; i++) high += b[i];
  const level = (bass + mid + high) / 256 / 255;
  _cym.bass = _cymSmooth(_cym.bass, bass / 12 / 255);
  _cym.mid = _cymSmooth(_cym.mid, mid / 52 / 255);
  _cym.high = _cymSmooth(_cym.high, high / 192 / 255);
  _cym.level = _cymSmooth(_cym.level, level);
}

// A new beat (the phase wraps) sets the pulse; it decays every frame.
function _cymBeatStep(nowMs) {
  const spb = 60 / _cymBpmNow();
  const t = (nowMs - _cym.beatStartMs) / 1000;
  const phase = (((t % spb) + spb) % spb) / spb;
  if (phase < _cym.beatPhase - 0.5) _cym.pulse = 0.35;
  _cym.beatPhase = phase;
  _cym.pulse *= 0.92;
}

// Projects (x, y, z) with rotation a and tilt t at radius r into out[0..2] = screen x, y, depth.
function _cymProject(x, y, z, a, t, r, out) {
  const ca = Math.cos(a), sa = Math.sin(a), ct = Math.cos(t), st = Math.sin(t);
  const x1 = x * ca + z * sa;
  const z1 = -x * sa + z * ca;
  out[0] = CYM_CX + x1 * r;
  out[1] = CYM_CX + (y * ct - z1 * st) * r;
  out[2] = y * st + z1 * ct;
}

// The flow of one particle at p towards the nodal lines of the field (blended with a second pair by
// w): the gradient descent scaled by tanh(8 f) × pull, plus a glide along the line scaled by glide.
// The tangent directions follow theta = acos(y), phi = atan2(z, x). Writes the step into out.
function _cymFlow(p, i, n1, m1, n2, m2, w, pull, glide, out) {
  const x = p[i], y = p[i + 1], z = p[i + 2];
  const th = Math.acos(y < -1 ? -1 : y > 1 ? 1 : y);
  const ph = Math.atan2(z, x);
  const f = _cymFieldMix(n1, m1, n2, m2, w, th, ph);
  const sinT = Math.sin(th);
  const gT = (_cymFieldMix(n1, m1, n2, m2, w, th + 0.004, ph) - f) / 0.004;
  const gP = (_cymFieldMix(n1, m1, n2, m2, w, th, ph + 0.004) - f) / (0.004 * (sinT === 0 ? 0.001 : sinT));
  const cosT = Math.cos(th), cosP = Math.cos(ph), sinP = Math.sin(ph);
  // e_theta and e_phi in (x, y, z), y being the polar axis
  const etX = cosT * cosP, etY = -sinT, etZ = cosT * sinP;
  const epX = -sinP, epY = 0, epZ = cosP;
  const k = -Math.tanh(8 * f) * pull;
  const len = Math.sqrt(gT * gT + gP * gP) || 0.001;
  const gl = glide / len;
  out[0] = (gT * etX + gP * epX) * k + (-gP * etX + gT * epX) * gl;
  out[1] = (gT * etY + gP * epY) * k + (-gP * etY + gT * epY) * gl;
  out[2] = (gT * etZ + gP * epZ) * k + (-gP * etZ + gT * epZ) * gl;
}

// Removes from d its part along the unit vector p[i..i+2].
function _cymTangent(p, i, d) {
  const dot = d[0] * p[i] + d[1] * p[i + 1] + d[2] * p[i + 2];
  d[0] -= dot * p[i];
  d[1] -= dot * p[i + 1];
  d[2] -= dot * p[i + 2];
}

function _cymAddAndNormalise(p, i, d) {
  const x = p[i] + d[0], y = p[i + 1] + d[1], z = p[i + 2] + d[2];
  const r = Math.sqrt(x * x + y * y + z * z) || 1;
  p[i] = x / r;
  p[i + 1] = y / r;
  p[i + 2] = z / r;
}

function _cymHsla(h, s, l, a) {
  return 'hsla(' + Math.trunc(h) + ', ' + s + '%, ' + l + '%, ' + a + ')';
}

function _cymInstallCanvas() {
  const canvas = _cymCanvas();
  if (!canvas) return;
  canvas.width = CYM_SIZE;
  canvas.height = CYM_SIZE;
  canvas.hidden = _cymHiddenForStyle();
}

_cymInstallCanvas();
