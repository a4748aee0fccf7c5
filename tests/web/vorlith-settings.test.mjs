// The Vorlith view's appearance settings in Chromium, driven with real clicks, keys and pointer
// moves: the ⚙ button and CLOSE, every control writing the settings the drawn layers read, the
// visualiser style (stored, applied at the next start, driven by the Preferences card), CYMATICS
// SPHERE, and the particle tunnel with WebGL (SwiftShader) and without it. Every wait is on a
// condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const gl = usePage({ webgl: true });
const WAIT = { timeout: 30000, polling: 20 };
const VIEWPORT = { width: 1440, height: 900 };

const viewVisible = () => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible');

// Records every call of the style switch from the moment the page's scripts have run (the
// recorder is installed before the settings apply the stored style at start), passing it on to the
// real switch when there is one.
function recordStyleSwitch() {
  document.addEventListener('DOMContentLoaded', () => {
    const real = window._cymaticsSetVisMode;
    window.__styleCalls = [];
    window._cymaticsSetVisMode = (style) => {
      window.__styleCalls.push(style);
      if (typeof real === 'function') return real(style);
      return undefined;
    };
  });
}

// The view open at 1440 × 900 (it opens at start), with the style switch recorded from the start.
async function viewPage(session) {
  const context = await session.browser.newContext({ viewport: VIEWPORT });
  session.contexts.add(context);
  context.on('close', () => session.contexts.delete(context));
  await context.addInitScript(recordStyleSwitch);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  page.on('console', (msg) => { if (msg.type() === 'error') page.errors.push(msg.text()); });
  await page.goto(session.baseUrl + '/', { timeout: 60000 });
  await page.waitForFunction(() => window.vlmBooted === true, null, WAIT);
  await page.waitForFunction(viewVisible, null, WAIT);
  return page;
}

// Reloads with a record stored, as the next start of the program finds it.
async function restartWith(page, raw) {
  await page.evaluate((text) => {
    if (text === null) localStorage.removeItem('vlm_prefs_v1');
    else localStorage.setItem('vlm_prefs_v1', text);
  }, raw);
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true, null, WAIT);
  await page.waitForFunction(viewVisible, null, WAIT);
}

async function openSettings(page) {
  await page.waitForFunction(() => !document.getElementById('vorlithSettingsBtn').disabled, null, WAIT);
  await page.click('#vorlithSettingsBtn');
  await page.waitForFunction(() => !document.getElementById('vorlithSettingsPanel').hidden, null, WAIT);
}

const panelState = () => ({
  panelHidden: document.getElementById('vorlithSettingsPanel').hidden,
  open: document.getElementById('vorlithSettingsBtn').classList.contains('pset-open'),
  expanded: document.getElementById('vorlithSettingsBtn').getAttribute('aria-expanded'),
});

// What the style rows and the sphere show.
const styleState = () => {
  const shown = (id) => document.getElementById(id).checkVisibility();
  return {
    select: document.getElementById('psetVisMode').value,
    stored: JSON.parse(localStorage.getItem('vlm_prefs_v1') || '{}').visMode,
    lastCall: window.__styleCalls.at(-1),
    modeRow: shown('psetCymaticsHzRow'),
    onlyRow: shown('psetSpecOnlyRow'),
  };
};

test('the ⚙ button opens and closes the panel, CLOSE closes it; the panel shows every row with its label', async () => {
  const page = await viewPage(env.session);
  assert.deepEqual(await page.evaluate(panelState), { panelHidden: true, open: false, expanded: 'false' });
  await openSettings(page);
  assert.deepEqual(await page.evaluate(panelState), { panelHidden: false, open: true, expanded: 'true' });
  const labels = await page.evaluate(() => [...document.querySelectorAll('#vorlithSettingsPanel .pset-label, #vorlithSettingsPanel .pset-title')]
    .map((el) => el.textContent));
  assert.deepEqual(labels, ['VORLITH SETTINGS', 'SPEED · FLY-THROUGH', 'BRIGHTNESS · GLOW', 'DEPTH · MARCH STEPS', 'AUDIO REACTIVITY',
    'SPECTRUM · SCOPE', 'SPECTRUM ONLY (NO RING)', 'PARTICLE FIELD', 'SPECTRAL WAVES', 'CYMATICS SPHERE', 'CYMATICS MODE',
    'VISUALISER STYLE']);
  const selects = await page.evaluate(() => ['psetCymaticsHz', 'psetVisMode'].map((id) => {
    const sel = document.getElementById(id);
    return { value: sel.value, options: [...sel.options].map((o) => o.value + ' ' + o.textContent) };
  }));
  assert.deepEqual(selects, [
    { value: '3', options: ['0 Radial · Simple', '1 Lattice · Complex', '2 Spiral · Organic', '3 Nodal · Dense', '4 Harmonic · Fine'] },
    { value: 'vorlith-lite', options: ['chladni Chladni · Particle', 'geodesic Geodesic · Sphere', 'vorlith-lite The Vorlith'] },
  ]);
  await page.screenshot({ path: '/tmp/vorlith-settings-panel.png' });
  await page.click('#psetClose');
  assert.deepEqual(await page.evaluate(panelState), { panelHidden: true, open: false, expanded: 'false' });
  await page.click('#vorlithSettingsBtn');
  assert.equal((await page.evaluate(panelState)).open, true);
  await page.click('#vorlithSettingsBtn');
  assert.deepEqual(await page.evaluate(panelState), { panelHidden: true, open: false, expanded: 'false' });
  assert.deepEqual(page.errors, []);
});

const SLIDERS = [
  // slider, keys pressed in it, value shown, the setting and what it holds then
  { id: 'psetSpeed', keys: ['ArrowRight', 'ArrowRight'], value: 77, key: 'speed', want: 0.77 },
  { id: 'psetGlow', keys: ['Home'], value: 0, key: 'glow', want: 0 },
  { id: 'psetDepth', keys: ['End'], value: 100, key: 'dofRange', want: 38 },
  { id: 'psetDepth', keys: ['ArrowLeft', 'ArrowLeft', 'ArrowLeft'], value: 97, key: 'dofRange', want: 8 + 97 / 100 * 30 },
  { id: 'psetAudioReact', keys: ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight'], value: 5, key: 'reactivity', want: 0.05 },
];

test('each slider writes its setting and its readout; DEPTH gives 20 until moved, then 8 + value ÷ 100 × 30', async () => {
  const page = await viewPage(env.session);
  await openSettings(page);
  assert.deepEqual(await page.evaluate(() => ({ ...window._vorlithSettings })), {
    speed: 0.75, glow: 0.9, dofRange: 20, reactivity: 0, spectrum: true, spectrumOnly: true, particles: false, waves: false,
  });
  for (const s of SLIDERS) {
    await page.focus('#' + s.id);
    for (const key of s.keys) await page.keyboard.press(key);
    const r = await page.evaluate(([id, key]) => ({ value: document.getElementById(id).value,
      shown: document.getElementById(id + 'Val').textContent, setting: window._vorlithSettings[key] }), [s.id, s.key]);
    assert.deepEqual(r, { value: String(s.value), shown: String(s.value), setting: s.want }, s.id + ' ' + s.keys.join(' '));
  }
  // The pointer: a press at the far left of DEPTH gives its minimum, 10.
  const box = await page.locator('#psetDepth').boundingBox();
  await page.mouse.move(box.x + 1, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x - 20, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  assert.deepEqual(await page.evaluate(() => [document.getElementById('psetDepthVal').textContent, window._vorlithSettings.dofRange]),
    ['10', 11]);
  assert.deepEqual(page.errors, []);
});

const TOGGLES = [
  // switch, the setting it writes (read in the page), its state at start
  { id: 'psetSpectrumToggle', read: 'window._vorlithSettings.spectrum', on: true },
  { id: 'psetSpecOnlyToggle', read: 'window._vorlithSettings.spectrumOnly', on: true },
  { id: 'psetParticleToggle', read: 'window._vorlithSettings.particles', on: false },
  { id: 'psetWavesToggle', read: 'window._vorlithSettings.waves', on: false },
  { id: 'psetCymaticsToggle', read: 'window._cymaticsEnabled !== false', on: true },
];

test('each switch shows ON or OFF, carries aria-pressed and data-on, is lit while on and writes its setting', async () => {
  const page = await viewPage(env.session);
  await openSettings(page);
  const face = (t) => page.evaluate(([id, read]) => {
    const b = document.getElementById(id);
    return { text: b.textContent, pressed: b.getAttribute('aria-pressed'), on: b.dataset.on, lit: b.classList.contains('pset-on'),
      setting: (0, eval)(read) };
  }, [t.id, t.read]);
  const want = (on) => ({ text: on ? 'ON' : 'OFF', pressed: String(on), on: String(on), lit: on, setting: on });
  for (const t of TOGGLES) {
    assert.deepEqual(await face(t), want(t.on), t.id + ' at start');
    await page.click('#' + t.id);
    assert.deepEqual(await face(t), want(!t.on), t.id + ' after one click');
    // The keyboard works the switch too.
    await page.focus('#' + t.id);
    await page.keyboard.press('Space');
    assert.deepEqual(await face(t), want(t.on), t.id + ' after Space');
  }
  // This session has no WebGL: switching the particle field on loaded three.js and left the field out quietly.
  await page.waitForFunction(() => _vorlithParticlesLoad === 'failed', null, WAIT);
  assert.deepEqual(page.errors, []);
});

test('VISUALISER STYLE stores the style, switches it and shows CYMATICS MODE only for chladni and SPECTRUM ONLY only for The Vorlith', async () => {
  const page = await viewPage(env.session);
  await openSettings(page);
  const cases = [
    { style: 'chladni', modeRow: true, onlyRow: false },
    { style: 'geodesic', modeRow: false, onlyRow: false },
    { style: 'vorlith-lite', modeRow: false, onlyRow: true },
    { style: 'chladni', modeRow: true, onlyRow: false },
  ];
  for (const c of cases) {
    const calls = await page.evaluate(() => window.__styleCalls.length);
    await page.selectOption('#psetVisMode', c.style);
    assert.deepEqual(await page.evaluate(styleState), { select: c.style, stored: c.style, lastCall: c.style,
      modeRow: c.modeRow, onlyRow: c.onlyRow }, c.style);
    assert.equal(await page.evaluate(() => window.__styleCalls.length), calls + 1, c.style + ': one switch');
  }
  // CYMATICS MODE hands the family to the sphere.
  await page.evaluate(() => {
    window.__hz = [];
    const real = window._cymaticsSetHz;
    window._cymaticsSetHz = (n) => { window.__hz.push(n); if (typeof real === 'function') real(n); };
  });
  await page.selectOption('#psetCymaticsHz', '0');
  await page.selectOption('#psetCymaticsHz', '4');
  assert.deepEqual(await page.evaluate(() => window.__hz), [0, 4]);

  // The Preferences card's select drives the same switch.
  await page.evaluate(() => _openPrefs());
  await page.waitForFunction(() => document.getElementById('prefsOverlay').classList.contains('open'), null, WAIT);
  assert.equal(await page.evaluate(() => document.getElementById('prefVisMode').value), 'chladni');
  await page.selectOption('#prefVisMode', 'geodesic');
  assert.deepEqual(await page.evaluate(styleState), { select: 'geodesic', stored: 'geodesic', lastCall: 'geodesic',
    modeRow: false, onlyRow: false });
  assert.deepEqual(page.errors, []);
});

test('the stored style is applied at the next start; an unknown or missing one gives The Vorlith', async () => {
  const page = await viewPage(env.session);
  const cases = [
    { raw: '{"visMode":"geodesic"}', select: 'geodesic', stored: 'geodesic', modeRow: false, onlyRow: false },
    { raw: '{"visMode":"chladni"}', select: 'chladni', stored: 'chladni', modeRow: true, onlyRow: false },
    // Left in storage as found; the default style is what runs.
    { raw: '{"visMode":"tunnel"}', select: 'vorlith-lite', stored: 'tunnel', modeRow: false, onlyRow: true },
    { raw: '{"visMode":{"toString":1}}', select: 'vorlith-lite', stored: { toString: 1 }, modeRow: false, onlyRow: true },
    { raw: null, select: 'vorlith-lite', stored: undefined, modeRow: false, onlyRow: true },
  ];
  for (const c of cases) {
    await restartWith(page, c.raw);
    await openSettings(page);
    assert.deepEqual(await page.evaluate(styleState), { select: c.select, stored: c.stored, lastCall: c.select,
      modeRow: c.modeRow, onlyRow: c.onlyRow }, String(c.raw));
  }
  assert.deepEqual(page.errors, []);
});

test('CYMATICS SPHERE off hides the sphere and CYMATICS MODE, also across a change between the sphere styles', async () => {
  const page = await viewPage(env.session);
  await openSettings(page);
  await page.selectOption('#psetVisMode', 'chladni');
  const seen = () => page.evaluate(() => ({
    sphere: document.getElementById('vorlithCymaticsCanvas').checkVisibility(),
    modeRow: document.getElementById('psetCymaticsHzRow').checkVisibility(),
    enabled: window._cymaticsEnabled,
  }));
  await page.click('#psetCymaticsToggle');
  assert.deepEqual(await seen(), { sphere: false, modeRow: false, enabled: false });
  for (const style of ['geodesic', 'chladni', 'geodesic', 'chladni']) {
    await page.selectOption('#psetVisMode', style);
    assert.deepEqual(await seen(), { sphere: false, modeRow: false, enabled: false }, style);
  }
  await page.click('#psetCymaticsToggle');
  assert.deepEqual(await seen(), { sphere: true, modeRow: true, enabled: true });
  await page.selectOption('#psetVisMode', 'geodesic');
  assert.deepEqual(await seen(), { sphere: true, modeRow: false, enabled: true });
  assert.deepEqual(page.errors, []);
});

test('the open panel is readable over the view', async () => {
  const page = await viewPage(env.session);
  await openSettings(page);
  // The view fades in over 0.5 s and the render's veil out over 0.3 s; axe reads half-faded text as dim.
  await page.waitForFunction(() => {
    const overlay = document.getElementById('vorlithOverlay');
    return getComputedStyle(overlay).opacity === '1' && getComputedStyle(overlay, '::after').opacity === '0';
  }, null, WAIT);
  await page.evaluate(readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8'));
  const r = await page.evaluate(async () => {
    // axe cannot see through a canvas; the drawn layers are left out and the view's own background stands behind.
    for (const c of document.querySelectorAll('#vorlithOverlay > .vorlith-layer')) c.style.display = 'none';
    document.getElementById('colorBendsCanvas').style.display = 'none';
    const res = await axe.run({ include: [['#vorlithSettingsPanel']] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return { checked: res.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      incomplete: res.incomplete.flatMap((rule) => rule.nodes.map((n) => n.target.join(' ') + ' ' + JSON.stringify(n.any.map((a) => a.data)))),
      violations: res.violations.flatMap((rule) => rule.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary)) };
  });
  assert.deepEqual(r.violations, []);
  assert.deepEqual(r.incomplete, []);
  assert.ok(r.checked >= 15, 'axe checked ' + r.checked);
  assert.deepEqual(page.errors, []);
});

// ---- the particle tunnel, with WebGL ------------------------------------------------------------

const particleState = () => ({
  scripts: document.querySelectorAll('script[src="libs/three.min.js"]').length,
  load: _vorlithParticlesLoad,
  points: _vorlithParticles.points ? _vorlithParticles.points.geometry.attributes.position.count : 0,
  opacity: document.getElementById('vorlithCanvas').style.opacity,
  shown: getComputedStyle(document.getElementById('vorlithCanvas')).opacity,
});

// Waits for n animation frames of the page.
const frames = (page, n) => page.evaluate((count) => new Promise((resolve) => {
  let k = 0;
  const step = () => (++k >= count ? resolve() : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), n);

test('PARTICLE FIELD with WebGL: the first switch-on loads three.js once and builds the scene; the canvas shows while on', async () => {
  const page = await viewPage(gl.session);
  await openSettings(page);
  // A sphere style, so that The Vorlith does not take the particles' place.
  await page.selectOption('#psetVisMode', 'chladni');
  assert.deepEqual(await page.evaluate(particleState), { scripts: 0, load: 'none', points: 0, opacity: '0', shown: '0' });
  await page.click('#psetParticleToggle');
  await page.waitForFunction(() => _vorlithParticlesLoad !== 'loading' && _vorlithParticlesLoad !== 'none', null, WAIT);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('vorlithCanvas')).opacity === '1', null, WAIT);
  assert.deepEqual(await page.evaluate(particleState), { scripts: 1, load: 'ready', points: 900, opacity: '1', shown: '1' });
  const scene = await page.evaluate(() => {
    const p = _vorlithParticles;
    const pos = p.positions;
    let rMin = Infinity, rMax = 0, zMin = Infinity, zMax = -Infinity;
    for (let i = 0; i < 900; i++) {
      const r = Math.hypot(pos[3 * i], pos[3 * i + 1] - 1.12);
      rMin = Math.min(rMin, r); rMax = Math.max(rMax, r);
      zMin = Math.min(zMin, pos[3 * i + 2]); zMax = Math.max(zMax, pos[3 * i + 2]);
    }
    const size = p.renderer.getSize(new THREE.Vector2());
    return { fov: p.camera.fov, near: p.camera.near, far: p.camera.far, size: [size.x, size.y],
      canvas: [p.renderer.domElement.width, p.renderer.domElement.height], rMin, rMax, zMin, zMax,
      additive: p.material.blending === THREE.AdditiveBlending, depthWrite: p.material.depthWrite, pointSize: p.material.size };
  });
  assert.deepEqual([scene.fov, scene.near, scene.far, scene.size, scene.canvas, scene.additive, scene.depthWrite, scene.pointSize],
    [70, 0.1, 200, [1440, 900], [1440, 900], true, false, 0.1]);
  assert.ok(scene.rMin >= 1.2 - 1e-5 && scene.rMax <= 3.4 + 1e-5, JSON.stringify(scene));
  assert.ok(scene.zMin >= -30 && scene.zMax <= 32 + 0.5, JSON.stringify(scene));

  await page.click('#psetParticleToggle');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('vorlithCanvas')).opacity === '0', null, WAIT);
  assert.equal((await page.evaluate(particleState)).opacity, '0');
  await page.click('#psetParticleToggle');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('vorlithCanvas')).opacity === '1', null, WAIT);
  assert.deepEqual(await page.evaluate(particleState), { scripts: 1, load: 'ready', points: 900, opacity: '1', shown: '1' });

  // The window's size follows into the renderer and the camera.
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.waitForFunction(() => _vorlithParticles.renderer.domElement.width === 1000
    && Math.abs(_vorlithParticles.camera.aspect - 1000 / 700) < 1e-9, null, WAIT);
  assert.deepEqual(page.errors, []);
});

test('PARTICLE FIELD with a render playing: the points fade in towards 0.90 × progress, move and take the modules\' colours; The Vorlith skips them', async () => {
  const page = await viewPage(gl.session);
  await installRenderFixtures(page);
  await openSettings(page);
  await page.selectOption('#psetVisMode', 'chladni');
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    // Only Reverb on: every point takes its colour (#ff4422), each channel moved by at most ±0.075.
    for (const key of Object.keys(layerStates)) if (layerStates[key]) toggleLayer(key);
    toggleLayer('reverb');
    originalBuffer = _rt.sine({ seconds: 10, sr: 48000, freq: 110, peak: 0.6 });
    uploadedFileName = 'Particles probe.wav';
    await processAudio();
  });
  await page.click('#psetParticleToggle');
  await page.waitForFunction(() => _vorlithParticlesLoad === 'ready', null, WAIT);
  await page.evaluate(() => {
    window.__particleFrames = 0;
    const real = window._vorlithParticlesFrame;
    window._vorlithParticlesFrame = () => { window.__particleFrames++; real(); };
  });
  // Stopped: the points stay clear.
  await frames(page, 5);
  assert.equal(await page.evaluate(() => _vorlithParticles.material.opacity), 0);
  // Looping, so that the render still plays however slowly the frames come.
  await page.evaluate(() => { _loopPlayback = true; return playProcessed(); });
  await page.waitForFunction(() => _vorlithParticles.material.opacity > 0.12, null, WAIT);
  const sample = await page.evaluate(() => ({ opacity: _vorlithParticles.material.opacity, progress: _vorlithPlayProgress(),
    base: Array.from(_vorlithParticles.base) }));
  assert.ok(sample.opacity <= 0.9 * sample.progress + 1e-6, JSON.stringify({ ...sample, base: undefined }));
  const reverb = [1, 0x44 / 255, 0x22 / 255];
  const off = Math.max(...sample.base.map((v, i) => Math.abs(v - reverb[i % 3])));
  assert.ok(off <= 0.075 + 1e-6, 'colour off by ' + off);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('vorlithCanvas')).opacity === '1', null, WAIT);

  // The points fly towards the viewer; the shown colour is the point's colour shaded by its distance from 2.5.
  const moved = await page.evaluate(async () => {
    const p = _vorlithParticles;
    const z0 = p.positions.slice(2).filter((_, i) => i % 3 === 0);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const z1 = p.positions.slice(2).filter((_, i) => i % 3 === 0);
    let shade = 0;
    for (let i = 0; i < 900; i++) {
      const want = Math.max(0.12, 1 - Math.abs(p.positions[3 * i + 2] - 2.5) / window._vorlithSettings.dofRange);
      shade = Math.max(shade, Math.abs(p.colours[3 * i] - p.base[3 * i] * want));
    }
    return { forward: z1.filter((z, i) => z > z0[i]).length, reborn: z1.filter((z, i) => z < z0[i] && z <= -30 + 1).length, shade };
  });
  assert.equal(moved.forward + moved.reborn, 900, JSON.stringify(moved));
  assert.ok(moved.shade < 1e-6, JSON.stringify(moved));

  // Under The Vorlith the master loop leaves the particles alone, and their canvas (which would hold
  // a still frame) is hidden. The flag is set here as The Vorlith's own switch sets it.
  const before = await page.evaluate(() => {
    window._vorlithLiteActive = true;
    return window.__particleFrames;
  });
  await page.selectOption('#psetVisMode', 'vorlith-lite');
  await frames(page, 10);
  assert.deepEqual(await page.evaluate(() => [window.__particleFrames, document.getElementById('vorlithCanvas').style.opacity]),
    [before, '0']);
  await page.evaluate(() => { window._vorlithLiteActive = false; });
  await page.selectOption('#psetVisMode', 'chladni');
  await frames(page, 3);
  assert.ok(await page.evaluate(() => window.__particleFrames) > before);
  assert.equal(await page.evaluate(() => document.getElementById('vorlithCanvas').style.opacity), '1');

  // A look at the tunnel with the panel closed, once the points have come up.
  await page.click('#psetClose');
  await page.waitForFunction(() => _vorlithParticles.material.opacity > 0.3, null, WAIT);
  await page.screenshot({ path: '/tmp/vorlith-particles.png' });

  // Stopped: the points fade out.
  const high = await page.evaluate(() => { stopPlayback(); return _vorlithParticles.material.opacity; });
  await page.waitForFunction((o) => _vorlithParticles.material.opacity < o * 0.95, high, WAIT);
  assert.deepEqual(page.errors, []);
});
