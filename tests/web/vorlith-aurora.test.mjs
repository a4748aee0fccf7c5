// The aurora between the Vorlith view's panels, in Chromium with WebGL (SwiftShader) and without:
// its canvas size and strip, its WebGL 1 shader, its own loop (80 ms after opening, every second
// frame, nothing after closing), the fade in and out with the playback, failures of its shader, and
// what it looks like with a render playing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PNG } from 'pngjs';
import { usePage, openPage, startSession } from './lib/page.mjs';
import { contextRate, importAndWait } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage({ webgl: true });
const WAIT = { timeout: 60000, polling: 20 };
const VIEWPORT = { width: 1440, height: 900 };
const viewVisible = () => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible');

// Console lines of every type, for the shader's own messages (warnings are not page errors).
function recordConsole(page) {
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
}

async function viewPage(session = env.session, { initScript } = {}) {
  let page;
  if (initScript) {
    // Run before any page script: a context of our own with the script added, as openPage sets one up.
    const context = await session.browser.newContext({ viewport: VIEWPORT });
    session.contexts.add(context);
    context.on('close', () => session.contexts.delete(context));
    await context.addInitScript(initScript);
    page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (err) => page.errors.push(String(err)));
    page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
    recordConsole(page);
    await page.goto(session.baseUrl + '/', { timeout: 60000 });
    await page.waitForFunction(() => window.vlmBooted === true, null, WAIT);
  } else {
    page = await openPage(session, '/', { vorlith: true, context: { viewport: VIEWPORT } });
    recordConsole(page);
  }
  await page.waitForFunction(viewVisible, null, WAIT);
  return page;
}

// A few seconds of tones and noise as the source, rendered, so that the analyser has something to show.
async function loadAndRender(page, seconds = 6) {
  const rate = await contextRate(page);
  let seed = 7;
  await importAndWait(page, 'Aurora probe.wav', wavBytes({ rate, frames: Math.round(rate * seconds), sample: (i, c) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return 0.4 * Math.sin(2 * Math.PI * (110 + 55 * c) * i / rate) + 0.2 * Math.sin(2 * Math.PI * 1760 * i / rate)
      + 0.1 * ((seed / 4294967296) * 2 - 1);
  } }));
  assert.equal(await page.evaluate(() => processAudio()), true);
  // Every play loops, so that a render still plays however slowly the frames come.
  await page.evaluate(() => { _loopPlayback = true; });
}

// Counts the aurora loop's frames (with the time of each) and its draws of the picture, from now on.
async function watchAurora(page) {
  await page.evaluate(() => {
    window.__au = { frames: [], draws: 0, clears: 0, steps: [] };
    const frame = window._vorlithAuroraFrame;
    window._vorlithAuroraFrame = (...args) => {
      const draws = window.__au.draws;
      frame(...args);
      window.__au.frames.push({ t: performance.now(), drew: window.__au.draws > draws });
    };
    const step = window._vorlithAuroraStep;
    window._vorlithAuroraStep = () => {
      const before = { o: _vorlithAuroraO, e: _vorlithAuroraE };
      step();
      window.__au.steps.push({ before, o: _vorlithAuroraO, e: _vorlithAuroraE, playing: _vorlithPlaying(), analyser: !!analyserNode });
    };
    const proto = WebGLRenderingContext.prototype;
    const drawArrays = proto.drawArrays, clear = proto.clear;
    proto.drawArrays = function (...args) {
      // Draws of the picture itself: not the gradient table's, which go into its framebuffer.
      if (this.canvas.id === 'vorlithAuroraCanvas' && this.getParameter(this.FRAMEBUFFER_BINDING) === null) window.__au.draws++;
      return drawArrays.apply(this, args);
    };
    proto.clear = function (...args) {
      if (this.canvas.id === 'vorlithAuroraCanvas') window.__au.clears++;
      return clear.apply(this, args);
    };
  });
}

// Waits for `n` more animation frames of the page.
async function frames(page, n) {
  await page.evaluate((count) => new Promise((resolve) => {
    let left = count;
    const tick = () => (--left <= 0 ? resolve() : requestAnimationFrame(tick));
    requestAnimationFrame(tick);
  }), n);
}

test('the strip between the panels follows the panels\' layout at the aurora canvas\'s size', async () => {
  const page = await viewPage();
  const cases = [
    // r0 = 0.285 × 445 = 126.825, R = 147.117, wfW = 0.7 × 392.883 − 14 = 261.0181, wfH = 76.095
    [1080, 675, { left: 65.93245, right: 1014.06755, centreY: 270, halfHeight: 38.0475 }],
    // the panel height capped at 108; the panels' own layout at this size puts x0Orig at 81.7747
    [1440, 900, { left: 81.7747, right: 1358.2253, centreY: 360, halfHeight: 54 }],
    // portrait: r0 = 0.285 × 570 = 162.45, wfW = 0.7 × 111.558 − 14 = 64.0906, wfH = 97.47
    [600, 800, { left: 23.7337, right: 576.2663, centreY: 320, halfHeight: 48.735 }],
  ];
  const got = await page.evaluate((list) => list.map(([w, h]) => _vorlithAuroraStrip(w, h)), cases);
  cases.forEach(([w, h, want], i) => {
    for (const key of Object.keys(want)) assert.ok(Math.abs(got[i][key] - want[key]) < 1e-9, `${w} × ${h} ${key}: ${got[i][key]}`);
  });
  assert.deepEqual(page.errors, []);
});

test('the aurora canvas renders at three quarters of the window, its shader builds in WebGL 1', async () => {
  const page = await viewPage();
  await page.waitForFunction(() => _vorlithAuroraProgram !== null && document.getElementById('vorlithAuroraCanvas').width === 1080, null, WAIT);
  const r = await page.evaluate(() => ({
    size: [vorlithAuroraCanvas.width, vorlithAuroraCanvas.height],
    webgl1: _vorlithAuroraGL instanceof WebGLRenderingContext,
    linked: _vorlithAuroraGL.getProgramParameter(_vorlithAuroraProgram, _vorlithAuroraGL.LINK_STATUS),
    failed: _vorlithAuroraFailed,
  }));
  assert.deepEqual(r, { size: [1080, 675], webgl1: true, linked: true, failed: false });
  for (const [w, h, bw, bh] of [[1000, 700, 750, 525], [1281, 801, 961, 601], [1440, 900, 1080, 675]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForFunction(([x, y]) => vorlithAuroraCanvas.width === x && vorlithAuroraCanvas.height === y, [bw, bh], WAIT);
  }
  assert.deepEqual(page.consoleLines.filter((l) => /^Aurora (shader|link):/.test(l)), []);
  assert.deepEqual(page.errors, []);
});

// Draws the aurora once by the gradient-table path and once by the hashing shader at the same time
// and energy into the same canvas, reading every pixel in the same task as each draw.
function compareAuroraPaths([nowMs, energy]) {
  _vorlithAuroraStop();
  const gl = _vorlithAuroraGL;
  const W = gl.canvas.width, H = gl.canvas.height;
  const fast = _vorlithAuroraFast;
  const now = performance.now;
  const px = [];
  try {
    performance.now = () => nowMs;
    _vorlithAuroraO = 1;
    _vorlithAuroraE = energy;
    for (const path of [fast, null]) {
      _vorlithAuroraFast = path;
      _vorlithAuroraDraw();
      const a = new Uint8Array(W * H * 4);
      gl.readPixels(0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, a);
      px.push(a);
    }
  } finally {
    performance.now = now;
    _vorlithAuroraFast = fast;
  }
  let maxDiff = 0, lit = 0;
  for (let i = 0; i < px[0].length; i++) {
    maxDiff = Math.max(maxDiff, Math.abs(px[0][i] - px[1][i]));
    if ((i & 3) === 3 && px[1][i] > 8) lit++;
  }
  return { fast: !!fast, maxDiff, lit, err: gl.getError() };
}

test('the gradient-table path draws the same picture as the hashing shader', async () => {
  const page = await viewPage();
  await page.waitForFunction(() => _vorlithAuroraProgram !== null, null, WAIT);
  // The frame loop sizes the canvas (three quarters of the window); it stops only once that is done.
  await page.waitForFunction(() => vorlithAuroraCanvas.width === 1080 && vorlithAuroraCanvas.height === 675, null, WAIT);
  await page.evaluate(() => _vorlithStopFrames());
  // Times (ms since the page started) across the lattice: early, with the noise's time slice just
  // below and just above a whole number (t = 0.26 τ), and after hours; window sizes that move the
  // strip over the lattice differently.
  const cases = [
    [1440, 900, 1234.5, 0.5],
    [1440, 900, 3846153.7, 0.1],
    [1440, 900, 3850000.1, 0.9],
    [1000, 700, 77.9, 0],
    [1281, 801, 7200000.3, 1],
    [600, 800, 43210.6, 0.4],
  ];
  for (const [w, h, nowMs, energy] of cases) {
    await page.setViewportSize({ width: w, height: h });
    const r = await page.evaluate(compareAuroraPaths, [nowMs, energy]);
    const label = `${w} × ${h} at ${nowMs} ms`;
    assert.equal(r.fast, true, `${label}: the gradient table is in use`);
    assert.equal(r.err, 0, label);
    assert.ok(r.lit > 1000, `${label}: ${r.lit} pixels lit`);
    assert.ok(r.maxDiff <= 1, `${label}: differs by ${r.maxDiff} colour steps`);
  }
  assert.deepEqual(page.consoleLines.filter((l) => /^Aurora (shader|link):/.test(l)), []);
  assert.deepEqual(page.errors, []);
});

test('without float render targets the aurora draws by the hashing shader', async () => {
  const page = await viewPage(env.session, { initScript: `(() => {
    const get = WebGLRenderingContext.prototype.getExtension;
    WebGLRenderingContext.prototype.getExtension = function (name) {
      return name === 'OES_texture_float' ? null : get.call(this, name);
    };
  })();` });
  await loadAndRender(page, 4);
  await watchAurora(page);
  await page.evaluate(async () => { await ensureAudioContextRunning(); await playProcessed(); });
  await page.waitForFunction(() => _vorlithAuroraO > 0.5 && window.__au.draws > 3, null, WAIT);
  assert.deepEqual(await page.evaluate(() => [_vorlithAuroraFast, _vorlithAuroraFailed, _vorlithAuroraBlank]), [null, false, false]);
  assert.deepEqual(page.errors, []);
});

test('its loop starts 80 ms after opening, draws on every second frame, and stops when the view closes', async () => {
  const page = await viewPage();
  await loadAndRender(page, 8);
  await page.evaluate(async () => { await ensureAudioContextRunning(); await playProcessed(); });
  await page.waitForFunction(() => _playback !== null, null, WAIT);
  await page.evaluate(() => _closeVorlith());
  await watchAurora(page);
  const opened = await page.evaluate(() => { const t = performance.now(); _openVorlith(); return t; });
  await page.waitForFunction(() => window.__au.frames.length >= 40, null, WAIT);
  let au = await page.evaluate(() => window.__au);
  assert.ok(au.frames[0].t - opened >= 80, `first frame ${au.frames[0].t - opened} ms after opening`);
  // Alternate frames draw, from the first after the start.
  const pattern = au.frames.slice(0, 40).map((f) => f.drew);
  assert.deepEqual(pattern, Array.from({ length: 40 }, (_, i) => i % 2 === 0));

  // Closed: no frame and no draw call any more, whatever frames the page still runs.
  await page.evaluate(() => _closeVorlith());
  const atClose = await page.evaluate(() => ({ frames: window.__au.frames.length, draws: window.__au.draws, clears: window.__au.clears }));
  await frames(page, 20);
  au = await page.evaluate(() => window.__au);
  assert.deepEqual({ frames: au.frames.length, draws: au.draws, clears: au.clears }, atClose);
  assert.equal(await page.evaluate(() => _vorlithAuroraFrameId), 0);

  // Closed again before the delayed start: it never starts.
  const closedAt = await page.evaluate(() => { _openVorlith(); _closeVorlith(); return performance.now(); });
  await page.waitForFunction((t) => performance.now() - t > 300, closedAt, WAIT);
  await frames(page, 10);
  au = await page.evaluate(() => window.__au);
  assert.equal(au.frames.length, atClose.frames);
  assert.deepEqual(await page.evaluate(() => [_vorlithAuroraTimer, _vorlithAuroraFrameId]), [0, 0]);
  assert.deepEqual(page.errors, []);
});

test('a hidden page gets no aurora frames; showing it again resumes the loop, only while the view is open', async () => {
  const page = await viewPage();
  await page.waitForFunction(() => _vorlithAuroraFrameId !== 0, null, WAIT);
  await watchAurora(page);
  // The page's visibility as the browser reports it, switched by the test.
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  // At most the frame already asked for runs, and asks for no other.
  await frames(page, 3);
  const hiddenAt = await page.evaluate(() => window.__au.frames.length);
  await frames(page, 15);
  assert.deepEqual(await page.evaluate(() => [window.__au.frames.length, _vorlithAuroraFrameId]), [hiddenAt, 0]);
  await setHidden(false);
  await page.waitForFunction((n) => window.__au.frames.length > n + 4 && _vorlithAuroraFrameId !== 0, hiddenAt, WAIT);
  // Closed, hidden and shown again: nothing restarts.
  await page.evaluate(() => _closeVorlith());
  await setHidden(true);
  await setHidden(false);
  const closedAt = await page.evaluate(() => window.__au.frames.length);
  await frames(page, 15);
  assert.deepEqual(await page.evaluate(() => [window.__au.frames.length, _vorlithAuroraFrameId, _vorlithAuroraTimer]), [closedAt, 0, 0]);
  assert.deepEqual(page.errors, []);
});

test('it fades in by 0.18 a drawn frame while playing, out by 0.04 after the stop, and draws nothing below 0.004', async () => {
  const page = await viewPage();
  await loadAndRender(page, 4);
  await watchAurora(page);
  // Not playing and never played: nothing drawn at all.
  await page.waitForFunction(() => window.__au.steps.length >= 10, null, WAIT);
  assert.equal(await page.evaluate(() => window.__au.draws), 0);
  await page.evaluate(async () => { await ensureAudioContextRunning(); await playProcessed(); });
  await page.waitForFunction(() => _vorlithAuroraO > 0.99, null, WAIT);
  await page.evaluate(() => stopPlayback());
  // Stepping the state: start the fade-out lower so that it ends within a second or two.
  await page.waitForFunction(() => !_vorlithPlaying() && window.__au.steps.at(-1).playing === false, null, WAIT);
  await page.evaluate(() => { _vorlithAuroraO = 0.05; window.__au.drawsAtLow = window.__au.draws; });
  await page.waitForFunction(() => _vorlithAuroraO < 0.004 && window.__au.steps.filter((s) => s.o < 0.004).length >= 5, null, WAIT);
  const au = await page.evaluate(() => window.__au);
  const playing = au.steps.filter((s) => s.playing);
  assert.ok(playing.length >= 10, `${playing.length} steps while playing`);
  for (const s of playing) {
    assert.ok(Math.abs(s.o - (s.before.o + (1 - s.before.o) * 0.18)) < 1e-12, JSON.stringify(s));
    // The energy follows the analyser's mean level: it stays within 0..1 and moves by 12 % of the gap.
    assert.ok(s.analyser && s.e >= 0 && s.e <= 1);
  }
  assert.ok(playing.at(-1).e > 0.05, `energy while playing: ${playing.at(-1).e}`);
  const stopped = au.steps.filter((s) => !s.playing && s.before.o > 0);
  assert.ok(stopped.length >= 20);
  for (const s of stopped) {
    assert.ok(Math.abs(s.o - s.before.o * 0.96) < 1e-12, JSON.stringify(s));
    if (!s.analyser) assert.ok(Math.abs(s.e - s.before.e * 0.95) < 1e-12, JSON.stringify(s));
  }
  // From 0.05 down: one draw per step at or above 0.004, then one clear and nothing more.
  const low = au.steps.filter((s) => !s.playing && s.before.o <= 0.05);
  const drawnLow = low.filter((s) => s.o >= 0.004).length;
  assert.equal(au.draws - au.drawsAtLow, drawnLow);
  // 0.05 × 0.96^61 = 0.00414 is the last opacity drawn; 0.05 × 0.96^62 = 0.00398 is not.
  assert.equal(drawnLow, 61);
  // Below 0.004 the canvas was cleared once; later frames touch it no more.
  assert.equal(await page.evaluate(() => _vorlithAuroraBlank), true);
  const clearsNow = await page.evaluate(() => window.__au.clears);
  await frames(page, 10);
  assert.deepEqual(await page.evaluate(() => [window.__au.clears, window.__au.draws]), [clearsNow, au.draws]);
  assert.deepEqual(page.errors, []);
});

test('a lost context leaves the aurora out until it is restored, then it draws again', async () => {
  const page = await viewPage();
  await loadAndRender(page, 8);
  await page.evaluate(async () => { await ensureAudioContextRunning(); await playProcessed(); });
  await page.waitForFunction(() => _vorlithAuroraO > 0.5, null, WAIT);
  await watchAurora(page);
  await page.evaluate(() => { window.__lose = _vorlithAuroraGL.getExtension('WEBGL_lose_context'); window.__lose.loseContext(); });
  await page.waitForFunction(() => _vorlithAuroraProgram === null && _vorlithAuroraGL.isContextLost(), null, WAIT);
  const lostAt = await page.evaluate(() => window.__au.draws);
  await frames(page, 10);
  assert.equal(await page.evaluate(() => window.__au.draws), lostAt);
  await page.evaluate(() => window.__lose.restoreContext());
  await page.waitForFunction((n) => _vorlithAuroraProgram !== null && window.__au.draws > n + 3, lostAt, WAIT);
  assert.deepEqual(await page.evaluate(() => [_vorlithAuroraFailed, _vorlithAuroraFast !== null]), [false, true]);
  assert.deepEqual(page.errors, []);
});

test('a shader that does not compile or link is logged and leaves the aurora out', async () => {
  // The aurora's fragment shader (the one with u_strip) is spoilt before the page builds it.
  for (const [how, log] of [['compile', 'Aurora shader:'], ['link', 'Aurora link:']]) {
    const page = await viewPage(env.session, { initScript: `(() => {
      const source = WebGLRenderingContext.prototype.shaderSource;
      WebGLRenderingContext.prototype.shaderSource = function (sh, src) {
        if (src.includes('u_strip')) {
          src = ${how === 'compile'
    ? "src + '\\nthis is not GLSL'"
    : "src.replace('void main() {', 'varying vec2 v_unfed;\\nvoid main() {\\n  if (v_unfed.x > 2.0) discard;')"};
        }
        return source.call(this, sh, src);
      };
    })();` });
    await loadAndRender(page, 1);
    await watchAurora(page);
    await page.evaluate(async () => { await ensureAudioContextRunning(); await playProcessed(); });
    await page.waitForFunction(() => _vorlithAuroraFailed === true && _playback !== null, null, WAIT);
    await frames(page, 10);
    assert.ok(page.consoleLines.some((l) => l.startsWith(log)), `${how}: ${page.consoleLines.filter((l) => /Aurora/.test(l))}`);
    assert.deepEqual(await page.evaluate(() => [window.__au.draws, _vorlithAuroraProgram, _vorlithAuroraFrameId]), [0, null, 0], how);
    assert.deepEqual(page.errors, [], how);
    await page.context().close();
  }
});

test('with a render playing: a teal-to-violet glow between the panels, dimmed near the ring, nothing outside the strip', async () => {
  const page = await viewPage();
  await loadAndRender(page, 8);
  await page.evaluate(async () => { await ensureAudioContextRunning(); await playProcessed(); });
  await page.waitForFunction(() => _vorlithAuroraO > 0.99 && audioContext.currentTime - playStartTime > 1, null, WAIT);
  await page.screenshot({ path: '/tmp/vorlith-aurora-view.png' });
  // The aurora alone: every other layer of the view hidden.
  await page.addStyleTag({ content: '#vorlithOverlay > :not(#vorlithAuroraCanvas), #vorlithOverlay::after { visibility: hidden !important; }' });
  await frames(page, 4);
  const buf = await page.screenshot({ path: '/tmp/vorlith-aurora-alone.png' });
  const png = PNG.sync.read(buf);
  const W = png.width;
  const lum = (x, y) => { const k = (y * W + x) * 4; return 0.299 * png.data[k] + 0.587 * png.data[k + 1] + 0.114 * png.data[k + 2]; };
  const mean = (x0, x1, y0, y1) => {
    let s = 0, n = 0;
    for (let y = y0; y < y1; y += 2) for (let x = x0; x < x1; x += 2) { s += lum(x, y); n++; }
    return s / n;
  };
  // CSS px at 1440 × 900: the strip spans 81.8..1358.2, centred 360 down, half-height 54.
  const rest = mean(0, 70, 250, 470);          // left of the strip: the view's own background
  const side = (mean(200, 420, 250, 470) + mean(1020, 1240, 250, 470)) / 2;
  const ring = mean(640, 800, 250, 470);       // inside 0.72 of the ring's radius: dimmed to 20 %
  assert.ok(side > rest + 15, `strip ${side} against the background ${rest}`);
  assert.ok(ring - rest < 0.6 * (side - rest), `ring ${ring}, sides ${side}, background ${rest}`);
  // Teal and violet: blue is the strongest channel along the strip.
  let blue = 0, red = 0;
  for (let y = 250; y < 470; y += 4) for (let x = 200; x < 1240; x += 4) { const k = (y * W + x) * 4; blue += png.data[k + 2]; red += png.data[k]; }
  assert.ok(blue > red, `blue ${blue}, red ${red}`);
  assert.deepEqual(page.errors, []);
});

test('without WebGL the view opens and plays with no aurora and no page error', async () => {
  const session = await startSession();
  try {
    const page = await viewPage(session);
    await loadAndRender(page, 1);
    await page.evaluate(async () => { await ensureAudioContextRunning(); await playProcessed(); });
    await page.waitForFunction(() => _playback !== null && _vorlithAuroraFailed === true, null, WAIT);
    await frames(page, 10);
    assert.deepEqual(await page.evaluate(() => [_vorlithAuroraGL, _vorlithAuroraFrameId, _vorlithAuroraTimer]), [null, 0, 0]);
    // The background picture is there all the same.
    assert.ok(await page.evaluate(() => _vorlithBgCrop !== null && vorlithBgCanvas.width > 0));
    assert.deepEqual(page.errors, []);
  } finally {
    await session.close();
  }
});
