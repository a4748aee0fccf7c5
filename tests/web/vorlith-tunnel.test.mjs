// The Vorlith view's WebGL layer in Chromium, with WebGL (SwiftShader) and without it: the canvas
// and viewport sizes, the decay of the textures and the time-rate once playback stops, what the
// shader draws for each mode (tunnel pattern, ribbon, scope ring), the spectral waves and the
// fly-over band, a lost and restored context, the page without WebGL, and no drawing on any of the
// view's canvases while the view is closed. Every wait is on a condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PNG } from 'pngjs';
import { usePage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const gl = usePage({ webgl: true });
const nogl = usePage();
const WAIT = { timeout: 60000, polling: 20 };
const VIEWPORT = { width: 1440, height: 900 };

// Opens the page with the view kept open, collecting every console line from the first script on;
// `init` runs before the page's own scripts.
async function viewPage(env, { viewport = VIEWPORT, init = null } = {}) {
  const session = env.session;
  const context = await session.browser.newContext({ viewport });
  session.contexts.add(context);
  context.on('close', () => session.contexts.delete(context));
  const page = await context.newPage();
  page.errors = [];
  page.logs = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  page.on('console', (msg) => {
    page.logs.push(msg.text());
    if (msg.type() === 'error') page.errors.push(msg.text());
  });
  if (init) await page.addInitScript(init);
  await page.goto(session.baseUrl + '/', { timeout: 60000 });
  await page.waitForFunction(() => window.vlmBooted === true
    && document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
  await installRenderFixtures(page);
  return page;
}

// A four-second stereo source with a render of it, made by the editor's own render.
async function sourceAndRender(page) {
  assert.equal(await page.evaluate(async () => {
    await ensureAudioContextRunning();
    originalBuffer = _rt.tonesAndNoise({ seconds: 4, sr: 48000 });
    uploadedFileName = 'Tunnel probe.wav';
    return processAudio();
  }), true);
}

async function playLooping(page) {
  await page.evaluate(async () => {
    _loopPlayback = true;
    await playProcessed();
  });
  await page.waitForFunction(() => _vorlithPlaying(), null, WAIT);
}

// Waits until the page has run `n` more animation frames of its own.
function frames(page, n) {
  return page.evaluate((count) => new Promise((resolve) => {
    let seen = 0;
    const step = () => (++seen >= count ? resolve() : requestAnimationFrame(step));
    requestAnimationFrame(step);
  }), n);
}

const passesAfter = async (page, n) => {
  const from = await page.evaluate(() => _vorlithGL.frames);
  await page.waitForFunction((f) => _vorlithGL.frames >= f, from + n, WAIT);
};

test('the tunnel canvas renders at three quarters of the window and follows a resize', async () => {
  const page = await viewPage(gl);
  const size = () => page.evaluate(() => {
    const c = document.getElementById('vorlithShader');
    return [c.width, c.height];
  });
  assert.deepEqual(await page.evaluate(() => ({
    gl2: _vorlithGL.isGL2,
    program: !!_vorlithGL.program,
    ready: document.getElementById('vorlithShader').classList.contains('shader-ready'),
  })), { gl2: true, program: true, ready: true });
  for (const [w, h, want] of [[1440, 900, [1080, 675]], [1001, 701, [751, 526]], [1440, 900, [1080, 675]]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForFunction(([a, b]) => {
      const c = document.getElementById('vorlithShader');
      return c.width === a && c.height === b;
    }, want, WAIT);
    assert.deepEqual(await size(), want, `${w} × ${h}`);
  }
  // Reopening keeps the one context and its program.
  await page.evaluate(() => {
    window.__ctx = _vorlithGL.gl;
    window.__prog = _vorlithGL.program;
    _closeVorlith();
    _openVorlith();
  });
  assert.equal(await page.evaluate(() => _vorlithGL.gl === window.__ctx && _vorlithGL.program === window.__prog), true);
  assert.deepEqual(page.errors, []);
});

test('stopped, the spectrum and the waveform decay to rest in 35 and 27 frames and the time-rate to 0.1354', async () => {
  const page = await viewPage(nogl);
  const r = await page.evaluate(() => {
    const fresh = () => ({ r: 1, shaderTime: 0, bass: 0, mid: 0, high: 0, level: 0,
      spectrum: new Uint8Array(256), waveform: new Uint8Array(256).fill(128) });
    const s = fresh();
    s.spectrum.fill(255);
    for (let i = 0; i < 256; i++) s.waveform[i] = i % 2 ? 255 : 0;
    const specRest = [];
    const waveRest = [];
    const uploads = [];
    for (let f = 1; f <= 40; f++) {
      uploads.push(_vorlithGLAdvance(s, null, null, false, 1 / 60, true));
      if (s.spectrum.every((b) => b === 0)) specRest.push(f);
      if (s.waveform.every((b) => b === 128)) waveRest.push(f);
    }
    const t = fresh();
    for (let f = 0; f < 300; f++) _vorlithGLAdvance(t, null, null, false, 0.05, true);
    // With the textures off (SPECTRUM · SCOPE off) the arrays keep what they hold.
    const off = fresh();
    off.spectrum.fill(200);
    const offUpload = _vorlithGLAdvance(off, null, null, false, 0.05, false);
    return { specFirst: specRest[0], waveFirst: waveRest[0], lastUpload: uploads.lastIndexOf(true) + 1,
      r300: t.r.toFixed(4), offUpload, offByte: off.spectrum[0] };
  });
  // The frame that reaches rest is uploaded; none after it.
  assert.deepEqual(r, { specFirst: 35, waveFirst: 27, lastUpload: 35, r300: '0.1354', offUpload: false, offByte: 200 });
  assert.deepEqual(page.errors, []);
});

test('while playing, the textures take the bins and the waveform and the bands follow by 0.35 a frame', async () => {
  const page = await viewPage(nogl);
  const r = await page.evaluate(() => {
    const s = { r: 0.05, shaderTime: 2, bass: 0, mid: 0, high: 0, level: 0,
      spectrum: new Uint8Array(256), waveform: new Uint8Array(256).fill(128) };
    // 1024 bins: bass [0, 51) at 255, mid [51, 256) at 102, the rest 0, except the last bin.
    const freq = new Uint8Array(1024);
    freq.fill(255, 0, 51);
    freq.fill(102, 51, 256);
    freq[1023] = 7;
    const wave = new Uint8Array(256).map((_, i) => i);
    const upload = _vorlithGLAdvance(s, freq, wave, true, 0.05, true);
    const stopped = _vorlithGLAdvance({ ...s, spectrum: new Uint8Array(256), waveform: new Uint8Array(256).fill(128) },
      freq, wave, false, 0.05, true);
    return { upload, stopped, r: s.r, time: s.shaderTime, bass: s.bass, mid: s.mid, high: s.high, level: s.level,
      bins: [s.spectrum[0], s.spectrum[12], s.spectrum[13], s.spectrum[63], s.spectrum[64], s.spectrum[255]],
      wave: [s.waveform[0], s.waveform[200]] };
  });
  const close = (a, b) => Math.abs(a - b) < 1e-12;
  assert.equal(r.upload, true);
  // Stopped with the arrays at rest: nothing to upload.
  assert.equal(r.stopped, false);
  assert.ok(close(r.r, 0.05 + 0.95 * 0.08), String(r.r));
  assert.ok(close(r.time, 2 + 0.05 * r.r), String(r.time));
  assert.ok(close(r.bass, 0.35), String(r.bass));
  assert.ok(close(r.mid, 0.35 * 0.4), String(r.mid));
  assert.ok(close(r.high, 0.35 * 7 / (768 * 255)), String(r.high));
  assert.ok(close(r.level, 0.35 * (51 * 255 + 205 * 102 + 7) / (1024 * 255)), String(r.level));
  // Every fourth bin: 12 × 4 = 48 is bass, 13 × 4 = 52 mid, 64 × 4 = 256 above mid.
  assert.deepEqual(r.bins, [255, 255, 102, 102, 0, 0]);
  assert.deepEqual(r.wave, [0, 200]);
  assert.deepEqual(page.errors, []);
});

// One pass drawn with the textures as given, read back in the same task (the drawing buffer is
// kept only until the frame is shown): the alpha along the column through the ring's centre.
async function drawColumn(page, { lite, spectrum, spectrumOnly, specByte, reactivity = 0, bands = null }) {
  return page.evaluate((o) => {
    const st = _vorlithGL;
    const g = st.gl;
    window._vorlithLiteActive = o.lite;
    Object.assign(window._vorlithSettings, { spectrum: o.spectrum, spectrumOnly: o.spectrumOnly, reactivity: o.reactivity, waves: false });
    // Stopped, with dt 0 and a fixed clock, so that two draws differ only by what the test changed.
    st.shaderTime = 40;
    const now = performance.now();
    st.prevMs = now;
    st.spectrum.fill(o.specByte);
    st.waveform.fill(128);
    if (o.bands) Object.assign(st, o.bands);
    _vorlithGLPass(null, null, now);
    const W = g.drawingBufferWidth;
    const H = g.drawingBufferHeight;
    const px = new Uint8Array(4 * H);
    g.readPixels(Math.round(W / 2), 0, 1, H, g.RGBA, g.UNSIGNED_BYTE, px);
    const alpha = [];
    for (let y = 0; y < H; y++) alpha.push(px[4 * y + 3]);
    // And the share of the whole canvas that is lit.
    const all = new Uint8Array(4 * W * H);
    g.readPixels(0, 0, W, H, g.RGBA, g.UNSIGNED_BYTE, all);
    let lit = 0;
    for (let i = 3; i < all.length; i += 4) if (all[i] > 8) lit++;
    return { W, H, alpha, lit: lit / (W * H), byte: st.spectrum[0] };
  }, { lite, spectrum, spectrumOnly, specByte, reactivity, bands });
}

const maxIn = (a, from, to) => Math.max(...a.slice(Math.round(from), Math.round(to) + 1));

test('the scope ring, the ribbon and the tunnel pattern show in the modes that ask for them', async () => {
  const page = await viewPage(gl);
  await page.evaluate(() => stopPlayback());
  // 84 decays to 77 in the pass: bin 0.302, the ribbon at 0.28 − 0.0302 of the height.
  const cases = [
    { name: 'The Vorlith, SPECTRUM ONLY, SCOPE off', lite: true, spectrum: false, spectrumOnly: true, ring: false, ribbon: true, pattern: false },
    { name: 'The Vorlith, SPECTRUM ONLY off', lite: true, spectrum: true, spectrumOnly: false, ring: true, ribbon: true, pattern: false },
    { name: 'The Vorlith, SCOPE off, SPECTRUM ONLY off', lite: true, spectrum: false, spectrumOnly: false, ring: false, ribbon: false, pattern: false },
    { name: 'tunnel, SCOPE on', lite: false, spectrum: true, spectrumOnly: true, ring: true, ribbon: true, pattern: true },
    { name: 'tunnel, SCOPE off', lite: false, spectrum: false, spectrumOnly: true, ring: false, ribbon: false, pattern: true },
  ];
  for (const c of cases) {
    const r = await drawColumn(page, { ...c, specByte: 84 });
    // The textures follow only while the ribbon is on; otherwise they keep what they hold.
    const textures = c.spectrum || (c.lite && c.spectrumOnly);
    assert.equal(r.byte, textures ? 77 : 84, c.name);
    const cy = 0.6 * r.H;                       // the centre, GL rows from the bottom
    const ringUp = cy + 0.1904 * r.H;           // 12 o'clock
    const ribbonUp = cy + (0.28 - 0.1 * 77 / 255) * r.H;
    const ring = maxIn(r.alpha, ringUp - 3, ringUp + 3);
    const ribbon = maxIn(r.alpha, ribbonUp - 3, ribbonUp + 3);
    assert.equal(ring > 150, c.ring, `${c.name}: ring alpha ${ring}`);
    assert.equal(ribbon > 40, c.ribbon, `${c.name}: ribbon alpha ${ribbon}`);
    // With neither ring nor ribbon, any lit pixel is the tunnel pattern's.
    if (!c.ring && !c.ribbon) {
      assert.ok(c.pattern ? r.lit > 0.02 : r.lit === 0, `${c.name}: lit ${r.lit}`);
    }
  }
  // With AUDIO REACTIVITY at 0 the pattern ignores the bands; at 1 it follows them.
  const bands = { bass: 1, mid: 1, high: 1, level: 1 };
  const base = { lite: false, spectrum: false, spectrumOnly: true, specByte: 0 };
  const quiet = await drawColumn(page, { ...base, reactivity: 0, bands: { bass: 0, mid: 0, high: 0, level: 0 } });
  const loudK0 = await drawColumn(page, { ...base, reactivity: 0, bands });
  const loudK1 = await drawColumn(page, { ...base, reactivity: 1, bands });
  assert.deepEqual(loudK0.alpha, quiet.alpha);
  assert.notDeepEqual(loudK1.alpha, quiet.alpha);
  assert.deepEqual(page.errors, []);
});

// A browser with WebGL 1 only, for the tunnel's canvas.
function noWebGL2() {
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
    if (type === 'webgl2' && this.id === 'vorlithShader') return null;
    return getContext.call(this, type, ...rest);
  };
}

test('with WebGL 1 only, the tunnel builds on luminance textures and draws the ribbon, the ring and the waves', async () => {
  const page = await viewPage(gl, { init: noWebGL2 });
  assert.deepEqual(await page.evaluate(() => [_vorlithGL.isGL2, !!_vorlithGL.program,
    _vorlithGL.gl instanceof WebGL2RenderingContext]), [false, true, false]);
  await page.evaluate(() => stopPlayback());
  const r = await drawColumn(page, { lite: true, spectrum: true, spectrumOnly: false, specByte: 84 });
  const cy = 0.6 * r.H;
  assert.ok(maxIn(r.alpha, cy + 0.1904 * r.H - 3, cy + 0.1904 * r.H + 3) > 150);
  assert.ok(maxIn(r.alpha, cy + (0.28 - 0.1 * 77 / 255) * r.H - 3, cy + (0.28 - 0.1 * 77 / 255) * r.H + 3) > 40);
  await sourceAndRender(page);
  await playLooping(page);
  await page.evaluate(() => { window._vorlithLiteActive = false; window._vorlithSettings.waves = true; _vorlithGL.gl.getError(); });
  await page.waitForFunction(() => _vorlithGL.wavesOpacity > 0.5 && _vorlithGL.wavesViewport !== null, null, WAIT);
  await passesAfter(page, 5);
  assert.equal(await page.evaluate(() => _vorlithGL.gl.getError()), 0);
  assert.deepEqual(page.errors, []);
});

test('the spectral waves and the fly-over band draw in their viewports; the band clears its flag', async () => {
  const page = await viewPage(gl);
  await sourceAndRender(page);
  await playLooping(page);
  await page.evaluate(() => { window._vorlithLiteActive = false; window._vorlithSettings.waves = true; });
  await page.waitForFunction(() => _vorlithGL.wavesOpacity > 0.7, null, WAIT);
  assert.deepEqual(await page.evaluate(() => _vorlithGL.wavesViewport), [449, 314, 182, 182]);
  // Under The Vorlith: a square of 398 px.
  await page.evaluate(() => { window._vorlithLiteActive = true; });
  await page.waitForFunction(() => _vorlithGL.wavesViewport[2] === 398, null, WAIT);
  assert.deepEqual(await page.evaluate(() => _vorlithGL.wavesViewport), [341, 206, 398, 398]);
  // Off: the opacity goes back to 0 at once.
  await page.evaluate(() => { window._vorlithSettings.waves = false; window._vorlithLiteActive = false; });
  await passesAfter(page, 1);
  assert.equal(await page.evaluate(() => _vorlithGL.wavesOpacity), 0);

  // The band runs with the waves off, over both panels, and clears the flag once its 900 ms are over.
  const t0 = await page.evaluate(() => {
    _vorlithGL.bandViewport = null;
    const t = performance.now();
    window._wavesFlyover = { t0: t, dur: 900, x0: 81.775, x1: 1023.277 + 334.949, yTop: 306, h: 108 };
    return t;
  });
  await page.waitForFunction(() => _vorlithGL.bandViewport !== null, null, WAIT);
  assert.deepEqual(await page.evaluate(() => _vorlithGL.bandViewport), [61, 284, 957, 243]);
  await page.waitForFunction(() => window._wavesFlyover === null, null, WAIT);
  assert.ok(await page.evaluate((t) => performance.now() - t >= 900, t0));
  assert.deepEqual(page.errors, []);
});

test('the fly-over envelope rises over the first sixth and fades over the last quarter', async () => {
  const page = await viewPage(nogl);
  const env = await page.evaluate(() => [0, 1 / 12, 1 / 6, 0.5, 0.75, 0.875, 1].map((p) => _vorlithFlyoverEnvelope(p)));
  const want = [0, 0.5, 1, 1, 1, 0.5, 0];
  env.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 1e-12, `${i}: ${v}`));
});

// Decodes a PNG screenshot; the share of pixels that differ by more than 24 in any channel.
function differing(a, b) {
  const pa = PNG.sync.read(a);
  const pb = PNG.sync.read(b);
  assert.deepEqual([pa.width, pa.height], [pb.width, pb.height]);
  let n = 0;
  for (let i = 0; i < pa.data.length; i += 4) {
    if (Math.abs(pa.data[i] - pb.data[i]) > 24 || Math.abs(pa.data[i + 1] - pb.data[i + 1]) > 24
      || Math.abs(pa.data[i + 2] - pb.data[i + 2]) > 24) n++;
  }
  return n / (pa.width * pa.height);
}

// The view's middle with only the tunnel canvas shown, and with it hidden.
async function tunnelShots(page) {
  const clip = { x: 420, y: 160, width: 600, height: 400 };
  await page.evaluate(() => document.getElementById('vorlithOverlay').classList.add('tunnel-test-only'));
  await page.addStyleTag({ content: '.tunnel-test-only > :not(#vorlithShader) { visibility: hidden !important; }' });
  const shown = await page.screenshot({ clip });
  await page.evaluate(() => { document.getElementById('vorlithShader').style.visibility = 'hidden'; });
  const hidden = await page.screenshot({ clip });
  await page.evaluate(() => {
    document.getElementById('vorlithShader').style.visibility = '';
    document.getElementById('vorlithOverlay').classList.remove('tunnel-test-only');
  });
  return differing(shown, hidden);
}

test('a lost and restored context logs both lines and brings back the tunnel and the spectral waves', async () => {
  const page = await viewPage(gl);
  await sourceAndRender(page);
  await playLooping(page);
  await page.evaluate(() => {
    window._vorlithLiteActive = false;
    window._vorlithSettings.waves = true;
    window.__lose = _vorlithGL.gl.getExtension('WEBGL_lose_context');
    window.__lose.loseContext();
  });
  await page.waitForFunction(() => _vorlithGL.program === null && _vorlithGL.gl.isContextLost(), null, WAIT);
  assert.ok(page.logs.includes('[Vorlith] WebGL context lost — will reinitialise on next frame'), page.logs.join('\n'));
  assert.equal(await page.evaluate(() => _vorlithGL.waves), null);
  // Frames go on without the context, drawing nothing and throwing nothing.
  await frames(page, 5);
  await page.evaluate(() => window.__lose.restoreContext());
  await page.waitForFunction(() => _vorlithGL.program !== null, null, WAIT);
  assert.ok(page.logs.includes('[Vorlith] WebGL context restored — reinitialising shader'), page.logs.join('\n'));
  await page.evaluate(() => _vorlithGL.gl.getError());
  await passesAfter(page, 10);
  assert.deepEqual(await page.evaluate(() => ({
    error: _vorlithGL.gl.getError(),
    waves: !!_vorlithGL.waves && _vorlithGL.gl.isProgram(_vorlithGL.waves.program),
    tunnel: _vorlithGL.gl.isProgram(_vorlithGL.program),
  })), { error: 0, waves: true, tunnel: true });
  // The picture is back: the tunnel canvas changes the view's middle.
  assert.ok(await tunnelShots(page) > 0.2);
  assert.deepEqual(page.errors, []);
});

test('a shader that does not build is shown in the status line and leaves the layer out', async () => {
  const page = await viewPage(gl);
  await page.evaluate(() => {
    window.__good = VORLITH_TUNNEL_FRAG;
    VORLITH_TUNNEL_FRAG = 'precision highp float; void main() { gl_FragColor = vec4(nope); }';
    const lose = _vorlithGL.gl.getExtension('WEBGL_lose_context');
    lose.loseContext();
    window.__lose = lose;
  });
  await page.waitForFunction(() => _vorlithGL.gl.isContextLost(), null, WAIT);
  await page.evaluate(() => window.__lose.restoreContext());
  await page.waitForFunction(() => !_vorlithGL.gl.isContextLost()
    && document.getElementById('vorlithStatus').textContent === 'Shader error: compile failed', null, WAIT);
  assert.equal(await page.evaluate(() => _vorlithGL.program), null);
  assert.ok(page.errors.some((e) => e.startsWith('[Vorlith] FRAG shader: ')), page.errors.join('\n'));
  // The status line keeps it (no fade), and the frames draw nothing without a program.
  const passes = await page.evaluate(() => _vorlithGL.frames);
  await frames(page, 10);
  assert.deepEqual(await page.evaluate(() => [_vorlithGL.frames,
    document.getElementById('vorlithStatus').classList.contains('vorlith-status-faded')]), [passes, false]);
  assert.deepEqual(page.errors.filter((e) => !e.startsWith('[Vorlith] FRAG shader: ')), []);
});

test('a spectral-waves program that does not build is logged once and takes away only the waves and the band', async () => {
  const page = await viewPage(gl);
  await sourceAndRender(page);
  await page.evaluate(() => {
    VORLITH_WAVES_FRAG = 'precision highp float; void main() { gl_FragColor = vec4(nope); }';
    window._vorlithLiteActive = false;
    window._vorlithSettings.waves = true;
  });
  await playLooping(page);
  await page.waitForFunction(() => _vorlithGL.wavesFailed && _vorlithGL.wavesOpacity > 0.5, null, WAIT);
  await page.evaluate(() => {
    const t = performance.now();
    window._wavesFlyover = { t0: t, dur: 300, x0: 81.775, x1: 1358.226, yTop: 306, h: 108 };
  });
  await page.waitForFunction(() => window._wavesFlyover === null, null, WAIT);
  await passesAfter(page, 10);
  const r = await page.evaluate(() => ({ waves: _vorlithGL.waves, vp: _vorlithGL.wavesViewport, band: _vorlithGL.bandViewport,
    tunnel: !!_vorlithGL.program, error: _vorlithGL.gl.getError() }));
  assert.deepEqual(r, { waves: null, vp: null, band: null, tunnel: true, error: 0 });
  const logged = page.errors.filter((e) => e.startsWith('[Vorlith] spectral waves shader: '));
  assert.equal(logged.length, 1, page.errors.join('\n'));
  assert.deepEqual(page.errors.filter((e) => !logged.includes(e)), []);
});

test('without WebGL the view opens, logs once that WebGL is unavailable and renders and plays', async () => {
  const page = await viewPage(nogl);
  await sourceAndRender(page);
  await playLooping(page);
  // Reopened: the log is not repeated; the frame loop runs on.
  await page.evaluate(() => { _closeVorlith(); _openVorlith(); });
  await page.waitForFunction(() => _vorlithFrameId !== 0 && _vorlithPlaying(), null, WAIT);
  await frames(page, 10);
  assert.deepEqual(page.logs.filter((l) => l.includes('WebGL unavailable')), ['[Vorlith] WebGL unavailable']);
  assert.deepEqual(await page.evaluate(() => ({ gl: _vorlithGL.gl, unavailable: _vorlithGL.unavailable,
    ready: document.getElementById('vorlithShader').classList.contains('shader-ready') })),
  { gl: null, unavailable: true, ready: false });
  // The panels still draw their canvas.
  await page.waitForFunction(() => {
    const c = document.getElementById('vorlithSpectrumBg');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) return true;
    return false;
  }, null, WAIT);
  assert.deepEqual(page.errors, []);
});

// Counts, from before the page's first script, every draw call on a canvas of the view.
function countViewDraws() {
  window.__viewDraws = {};
  const ids = new Set(['plWaves', 'vorlithAuroraCanvas', 'vorlithCymaticsCanvas']);
  const ofView = (canvas) => canvas instanceof HTMLCanvasElement
    && (ids.has(canvas.id) || !!canvas.closest('#vorlithOverlay'));
  const wrap = (proto, names) => {
    if (!proto) return;
    for (const name of names) {
      const inner = proto[name];
      if (typeof inner !== 'function') continue;
      proto[name] = function (...args) {
        if (ofView(this.canvas)) {
          const key = (this.canvas.id || this.canvas.className || 'canvas') + '.' + name;
          window.__viewDraws[key] = (window.__viewDraws[key] || 0) + 1;
        }
        return inner.apply(this, args);
      };
    }
  };
  const gl = ['drawArrays', 'drawElements', 'clear'];
  wrap(window.WebGLRenderingContext && WebGLRenderingContext.prototype, gl);
  wrap(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype, [...gl, 'drawArraysInstanced', 'drawElementsInstanced']);
  wrap(CanvasRenderingContext2D.prototype, ['fillRect', 'clearRect', 'strokeRect', 'drawImage', 'stroke', 'fill',
    'putImageData', 'fillText', 'strokeText']);
}

test('while the view is closed no draw call reaches any of its canvases, also while a render plays', async () => {
  const page = await viewPage(gl, { init: countViewDraws });
  await sourceAndRender(page);
  // Open, the view draws: the counting sees it.
  await passesAfter(page, 5);
  const open = await page.evaluate(() => ({ ...window.__viewDraws }));
  assert.ok((open['vorlithShader.drawArrays'] || 0) > 0, JSON.stringify(open));

  // The count starts in the click's own task, right after the close.
  await page.evaluate(() => document.getElementById('vorlithExitBtn')
    .addEventListener('click', () => { window.__viewDraws = {}; }));
  await page.click('#vorlithExitBtn');
  await frames(page, 60);
  await page.evaluate(() => playProcessed());
  await page.waitForFunction(() => _vorlithPlaying(), null, WAIT);
  await frames(page, 60);
  assert.deepEqual(await page.evaluate(() => [_vorlithOpen, window.__viewDraws]), [false, {}]);
  assert.deepEqual(page.errors, []);
});

test('the view playing a render at 1440 × 900: tunnel rings, ribbon and scope ring 40 % down', async () => {
  const page = await viewPage(gl);
  await sourceAndRender(page);
  await playLooping(page);
  await page.evaluate(() => { window._vorlithLiteActive = false; });
  await page.waitForFunction(() => _vorlithGL.r > 0.9, null, WAIT);
  await page.screenshot({ path: '/tmp/vorlith-tunnel-playing.png' });
  // The ribbon's centre: the brightest ring of the column through the middle lies around 40 % down.
  const r = await drawColumn(page, { lite: true, spectrum: true, spectrumOnly: false, specByte: 0 });
  const rows = r.alpha.map((a, y) => [a, y]).filter(([a]) => a > 150).map(([, y]) => y);
  const up = rows.filter((y) => y > 0.6 * r.H);
  const down = rows.filter((y) => y < 0.6 * r.H);
  const mid = (a) => a.reduce((s, v) => s + v, 0) / a.length;
  // The two crossings of the scope ring, symmetric about 0.6 H from the bottom (40 % from the top).
  assert.ok(up.length > 0 && down.length > 0, JSON.stringify(rows));
  assert.ok(Math.abs((mid(up) + mid(down)) / 2 - 0.6 * r.H) < 1.5, JSON.stringify(rows));
  assert.ok(Math.abs((mid(up) - mid(down)) / 2 - 0.1904 * r.H) < 1.5, JSON.stringify(rows));
  assert.deepEqual(page.errors, []);
});
