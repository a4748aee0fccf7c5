// The Vorlith view's particle tunnel (PARTICLE FIELD): 900 points flying towards the viewer along a
// tunnel whose axis lies 40 % down the window, coloured like the modules that are on. three.js is
// loaded the first time the field is switched on; the master frame loop draws it while it is on and
// The Vorlith style is not active. Without WebGL the field stays out and the rest of the view works.

var VORLITH_PARTICLE_COUNT = 900;          // points in the tunnel
var VORLITH_PARTICLE_Z_MIN = -30;          // where points start and are reborn
var VORLITH_PARTICLE_Z_MAX = 30;           // the far end of the first scatter
var VORLITH_PARTICLE_Z_REBORN = 32;        // a point past this is reborn at the start
var VORLITH_PARTICLE_R_MIN = 1.2;          // tunnel radius range: 1.2 .. 3.4
var VORLITH_PARTICLE_R_SPAN = 2.2;
// tan 35° × 8 × 0.2: the camera sees ±5.6 at the origin, so this puts the axis 40 % down the window.
var VORLITH_PARTICLE_AXIS_Y = 1.12;
var VORLITH_PARTICLE_FOCUS_Z = 2.5;        // the depth shown at full brightness
var VORLITH_PARTICLE_MIN_SHADE = 0.12;     // brightness far from the focus
var VORLITH_PARTICLE_JITTER = 0.15;        // a colour channel moves by up to ± half of this
var VORLITH_PARTICLE_FALLBACK = '#B040FF'; // the colour when no module is on
var VORLITH_PARTICLE_OPACITY_MAX = 0.9;    // the points' opacity at the end of a playback
var VORLITH_PARTICLE_SCRIPT = 'libs/three.min.js';

// Loading: 'none' until the first switch-on, then 'loading', 'ready' (scene built) or 'failed'.
var _vorlithParticlesLoad = 'none';
// The scene and its per-point arrays, all made once when the scene is built.
var _vorlithParticles = {
  renderer: null,
  scene: null,
  camera: null,
  clock: null,
  points: null,
  material: null,
  positions: null,   // Float32Array x, y, z per point (the geometry's own array)
  colours: null,     // Float32Array r, g, b per point as shown (the geometry's own array)
  base: null,        // Float32Array r, g, b per point before the depth shading
  palette: null,     // Float32Array r, g, b per MODULE_META entry, then the fallback colour
  onModules: null,   // Uint8Array of palette indices of the modules that are on
  onCount: 0,        // how many of onModules are in use
};

// '#rrggbb' → channels 0..1 written into out at offset.
function _vorlithParticleRgb(hex, out, offset) {
  const n = parseInt(hex.slice(1), 16);
  out[offset] = ((n >> 16) & 255) / 255;
  out[offset + 1] = ((n >> 8) & 255) / 255;
  out[offset + 2] = (n & 255) / 255;
}

// Which modules are on, as palette indices; the fallback colour alone when none is.
function _vorlithParticlesReadModules() {
  const st = _vorlithParticles;
  const states = typeof layerStates !== 'undefined' && layerStates ? layerStates : {};
  st.onCount = 0;
  for (let m = 0; m < MODULE_META.length; m++) {
    if (states[MODULE_META[m].key]) st.onModules[st.onCount++] = m;
  }
  if (st.onCount === 0) st.onModules[st.onCount++] = MODULE_META.length;
}

// A new place and colour for point i at depth z.
function _vorlithParticlePlace(i, z) {
  const st = _vorlithParticles;
  const angle = Math.random() * Math.PI * 2;
  const radius = VORLITH_PARTICLE_R_MIN + VORLITH_PARTICLE_R_SPAN * Math.random();
  st.positions[3 * i] = radius * Math.cos(angle);
  st.positions[3 * i + 1] = radius * Math.sin(angle) + VORLITH_PARTICLE_AXIS_Y;
  st.positions[3 * i + 2] = z;
  const p = 3 * st.onModules[Math.floor(Math.random() * st.onCount)];
  for (let c = 0; c < 3; c++) {
    st.base[3 * i + c] = _vlmClamp(st.palette[p + c] + (Math.random() - 0.5) * VORLITH_PARTICLE_JITTER, 0, 1);
  }
}

// A 32 px round sprite: white, opaque at the centre, 0.8 at 0.4 of the radius, clear at the edge.
function _vorlithParticleSprite() {
  const c = document.createElement('canvas');
  c.width = 32;
  c.height = 32;
  const ctx = c.getContext('2d');
  const g = ctx.createRadialGradient(16, 16, 0, 16, 16, 16);
  g.addColorStop(0, 'rgba(255,255,255,1)');
  g.addColorStop(0.4, 'rgba(255,255,255,0.8)');
  g.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 32, 32);
  return new THREE.CanvasTexture(c);
}

// The renderer on the view's particle canvas. The context is asked for here, so that a page
// without WebGL gets null rather than three.js's own error.
function _vorlithParticlesRenderer(canvas) {
  const attrs = { alpha: true, antialias: false, depth: true, premultipliedAlpha: true, preserveDrawingBuffer: false };
  const gl = canvas.getContext('webgl2', attrs) || canvas.getContext('webgl', attrs);
  if (!gl) throw new Error('no WebGL context');
  const renderer = new THREE.WebGLRenderer({ canvas, context: gl, antialias: false, alpha: true });
  renderer.setPixelRatio(1);
  renderer.setClearColor(0x000000, 0);
  renderer.setSize(window.innerWidth, window.innerHeight, false);
  return renderer;
}

function _vorlithParticlesBuild() {
  const canvas = _vlmEl('vorlithCanvas');
  if (!canvas) throw new Error('no particle canvas');
  const st = _vorlithParticles;
  const renderer = _vorlithParticlesRenderer(canvas);
  const n = VORLITH_PARTICLE_COUNT;
  st.positions = new Float32Array(3 * n);
  st.colours = new Float32Array(3 * n);
  st.base = new Float32Array(3 * n);
  st.palette = new Float32Array(3 * (MODULE_META.length + 1));
  MODULE_META.forEach((m, i) => _vorlithParticleRgb(m.color, st.palette, 3 * i));
  _vorlithParticleRgb(VORLITH_PARTICLE_FALLBACK, st.palette, 3 * MODULE_META.length);
  st.onModules = new Uint8Array(MODULE_META.length + 1);
  _vorlithParticlesReadModules();
  for (let i = 0; i < n; i++) {
    _vorlithParticlePlace(i, VORLITH_PARTICLE_Z_MIN + Math.random() * (VORLITH_PARTICLE_Z_MAX - VORLITH_PARTICLE_Z_MIN));
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(st.positions, 3));
  geometry.setAttribute('color', new THREE.BufferAttribute(st.colours, 3));
  st.material = new THREE.PointsMaterial({
    size: 0.1, map: _vorlithParticleSprite(), vertexColors: true, transparent: true, opacity: 0,
    blending: THREE.AdditiveBlending, depthWrite: false, sizeAttenuation: true,
  });
  st.points = new THREE.Points(geometry, st.material);
  // The points move every frame; the bounds computed from the first scatter would go stale.
  st.points.frustumCulled = false;
  st.scene = new THREE.Scene();
  st.scene.add(st.points);
  st.camera = new THREE.PerspectiveCamera(70, window.innerWidth / Math.max(1, window.innerHeight), 0.1, 200);
  st.camera.position.set(0, 0, 8);
  st.camera.lookAt(0, 0, 0);
  st.clock = new THREE.Clock();
  st.renderer = renderer;
  window.addEventListener('resize', _vorlithParticlesResize);
}

function _vorlithParticlesResize() {
  const st = _vorlithParticles;
  if (!st.renderer) return;
  st.renderer.setSize(window.innerWidth, window.innerHeight, false);
  st.camera.aspect = window.innerWidth / Math.max(1, window.innerHeight);
  st.camera.updateProjectionMatrix();
}

// Builds the scene once three.js is there; a failure leaves the field out for the page's life.
function _vorlithParticlesReady() {
  try {
    _vorlithParticlesBuild();
    _vorlithParticlesLoad = 'ready';
  } catch (err) {
    _vorlithParticlesLoad = 'failed';
    console.warn('[Vorlith] particle field unavailable:', err && err.message ? err.message : err);
  }
}

function _vorlithParticlesStartLoading() {
  _vorlithParticlesLoad = 'loading';
  if (typeof THREE !== 'undefined') {
    _vorlithParticlesReady();
    return;
  }
  const script = document.createElement('script');
  script.src = VORLITH_PARTICLE_SCRIPT;
  script.addEventListener('load', _vorlithParticlesReady);
  script.addEventListener('error', () => {
    _vorlithParticlesLoad = 'failed';
    console.warn('[Vorlith] particle field unavailable: ' + VORLITH_PARTICLE_SCRIPT + ' did not load');
  });
  document.head.appendChild(script);
}

// The particle canvas shows while the field is on and the master loop draws it (not under The
// Vorlith, where its last frame would stand still over the artwork).
function _vorlithParticlesShow() {
  const canvas = _vlmEl('vorlithCanvas');
  if (!canvas) return;
  const shown = !!window._vorlithSettings.particles && !window._vorlithLiteActive;
  canvas.style.opacity = shown ? '1' : '0';
}

// PARTICLE FIELD switched: the first switch-on loads three.js and builds the scene.
function _vorlithParticlesSwitched(on) {
  if (on && _vorlithParticlesLoad === 'none') _vorlithParticlesStartLoading();
  _vorlithParticlesShow();
}

// One frame of the tunnel, called by the master loop.
function _vorlithParticlesFrame() {
  const st = _vorlithParticles;
  if (_vorlithParticlesLoad !== 'ready') return;
  const set = window._vorlithSettings;
  const step = 0.18 + 0.32 * set.speed;
  const range = set.dofRange;
  _vorlithParticlesReadModules();
  const pos = st.positions;
  for (let i = 0; i < VORLITH_PARTICLE_COUNT; i++) {
    let z = pos[3 * i + 2] + step;
    if (z > VORLITH_PARTICLE_Z_REBORN) {
      z = VORLITH_PARTICLE_Z_MIN;
      _vorlithParticlePlace(i, z);
    }
    pos[3 * i + 2] = z;
    const shade = Math.max(VORLITH_PARTICLE_MIN_SHADE, 1 - Math.abs(z - VORLITH_PARTICLE_FOCUS_Z) / range);
    st.colours[3 * i] = st.base[3 * i] * shade;
    st.colours[3 * i + 1] = st.base[3 * i + 1] * shade;
    st.colours[3 * i + 2] = st.base[3 * i + 2] * shade;
  }
  const geometry = st.points.geometry;
  geometry.attributes.position.needsUpdate = true;
  geometry.attributes.color.needsUpdate = true;
  const playing = _vorlithPlaying();
  const target = playing ? VORLITH_PARTICLE_OPACITY_MAX * _vorlithPlayProgress() : 0;
  st.material.opacity += (target - st.material.opacity) * (playing ? 0.04 : 0.008);
  st.camera.position.z = 8 + 0.35 * Math.sin(0.12 * st.clock.getElapsedTime());
  st.camera.lookAt(0, 0, 0);
  st.renderer.render(st.scene, st.camera);
}
