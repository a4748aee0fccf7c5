// The Vorlith view's background picture in Chromium (no WebGL: it is a 2D canvas): its place and
// size, the painting per size, the scale and hue steps of the frame loop (written and repainted only
// when their quantised values change), a whole playback rising and easing back, and the pixel hue
// rotation against the browser's own CSS hue-rotate().
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PNG } from 'pngjs';
import { usePage, openPage } from './lib/page.mjs';
import { contextRate, importAndWait } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 60000, polling: 20 };
const VIEWPORT = { width: 1440, height: 900 };

async function viewPage() {
  const page = await openPage(env.session, '/', { vorlith: true, context: { viewport: VIEWPORT } });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')
    && _vorlithBgCrop !== null, null, WAIT);
  return page;
}

// Counts, from now on, the writes of the holder's CSS scale (with their values) and the drawImage
// calls that reach the background canvas; the real setter and drawImage still run.
async function countWrites(page) {
  await page.evaluate(() => {
    window.__bg = { scales: [], paints: 0 };
    // Chromium sets CSS properties through a named setter, so the holder's style is watched
    // through a proxy standing in for it.
    const holder = document.getElementById('vorlithBgImg');
    const real = holder.style;
    const watched = new Proxy(real, {
      get(target, key) { const v = target[key]; return typeof v === 'function' ? v.bind(target) : v; },
      set(target, key, value) {
        if (key === 'scale') window.__bg.scales.push(String(value));
        target[key] = value;
        return true;
      },
    });
    Object.defineProperty(holder, 'style', { configurable: true, get: () => watched });
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      if (this.canvas.id === 'vorlithBgCanvas') window.__bg.paints++;
      return draw.apply(this, args);
    };
  });
}

// A 64 × 64 picture of four flat quadrants, standing in for the artwork.
const QUADRANTS = [[0, 204, 255], [230, 120, 30], [40, 200, 90], [128, 60, 200]];
async function useQuadrantPicture(page) {
  await page.evaluate((colours) => {
    const c = document.createElement('canvas');
    c.width = c.height = 64;
    const ctx = c.getContext('2d');
    colours.forEach(([r, g, b], i) => {
      ctx.fillStyle = `rgb(${r},${g},${b})`;
      ctx.fillRect((i % 2) * 32, Math.floor(i / 2) * 32, 32, 32);
    });
    _vorlithBgSetPicture(c);
  }, QUADRANTS);
}

test('the hue step follows the scale: 0 at rest, −90° at 1.0875, −180° at 1.175, in whole 6° steps', async () => {
  const page = await viewPage();
  const cases = [[1, 0], [1.0875, -90], [1.175, -180], [1.0029, 0], [1.003, -6], [1.0088, -12], [1.1663, -174]];
  const got = await page.evaluate((list) => list.map(([s]) => _vorlithBgHueFor(s)), cases);
  assert.deepEqual(got, cases.map(([, h]) => h));
  assert.deepEqual(page.errors, []);
});

test('the picture covers a holder 8 % larger than the view, centred 20 px below its centre, painted once per size', async () => {
  const page = await viewPage();
  await useQuadrantPicture(page);
  const geometry = () => page.evaluate(() => {
    const holder = document.getElementById('vorlithBgImg');
    const canvas = document.getElementById('vorlithBgCanvas');
    const r = holder.getBoundingClientRect();
    const cs = getComputedStyle(holder);
    const ctx = canvas.getContext('2d');
    const at = (fx, fy) => [...ctx.getImageData(Math.floor(fx * canvas.width), Math.floor(fy * canvas.height), 1, 1).data.slice(0, 3)];
    return {
      box: [r.width, r.height, r.left + r.width / 2, r.top + r.height / 2].map((v) => Math.round(v * 10) / 10),
      canvas: [canvas.width, canvas.height, holder.clientWidth, holder.clientHeight],
      z: cs.zIndex, origin: cs.transformOrigin, transition: [cs.transitionProperty, cs.transitionDuration],
      ready: holder.classList.contains('vorlith-bg-ready'),
      quadrants: [at(0.25, 0.25), at(0.75, 0.25), at(0.25, 0.75), at(0.75, 0.75)],
      centre: [at(0.5 + 20 / canvas.width, 0.5 - 20 / canvas.height), at(0.5 - 20 / canvas.width, 0.5 + 20 / canvas.height)],
    };
  });
  const g = await geometry();
  assert.deepEqual(g.box, [1670.4, 1044, 720, 470]);
  assert.deepEqual(g.canvas, [1670, 1044, 1670, 1044]);
  assert.deepEqual([g.z, g.origin.split(' ').map((v) => Math.round(parseFloat(v))), g.transition, g.ready],
    ['0', [835, 522], ['opacity', '1.2s'], true]);
  assert.deepEqual(g.quadrants, QUADRANTS);
  // Centred: the quadrants meet at the canvas's middle.
  assert.deepEqual(g.centre, [QUADRANTS[1], QUADRANTS[2]]);

  // A resize paints again at the new size; the same size again paints nothing; the next frame
  // paints the current hue step once, since the painted hue was forgotten.
  await page.evaluate(() => _vorlithStopFrames());
  await countWrites(page);
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.waitForFunction(() => document.getElementById('vorlithBgCanvas').width === 1160, null, WAIT);
  const after = await page.evaluate(() => {
    const c = document.getElementById('vorlithBgCanvas');
    const paintsAfterResize = window.__bg.paints;
    window.dispatchEvent(new Event('resize'));
    const paintsAfterSameSize = window.__bg.paints;
    const hueBefore = _vorlithBgPaintedHue;
    _vorlithBgFrame();
    return { size: [c.width, c.height], paintsAfterResize, paintsAfterSameSize, hueBefore, hue: _vorlithBgPaintedHue,
      paints: window.__bg.paints };
  });
  assert.deepEqual(after, { size: [1160, 812], paintsAfterResize: 1, paintsAfterSameSize: 1, hueBefore: null, hue: 0, paints: 2 });

  // Closed (still fading out): neither a resize nor a new picture paints; the next opening does.
  await page.evaluate(() => _closeVorlith());
  await page.setViewportSize({ width: 1100, height: 720 });
  const closed = await page.evaluate(() => {
    window.dispatchEvent(new Event('resize'));
    _vorlithBgSetPicture(_vorlithBgPicture);
    return window.__bg.paints;
  });
  assert.equal(closed, 2);
  await page.evaluate(() => _openVorlith());
  await page.waitForFunction(() => document.getElementById('vorlithBgCanvas').width === 1276 && window.__bg.paints >= 3, null, WAIT);
  assert.deepEqual(page.errors, []);
});

test('stepped frames: the CSS scale is written only when its 1/10000 step changes, the canvas repainted only when the 6° hue step changes', async () => {
  const page = await viewPage();
  await page.evaluate(() => _vorlithStopFrames());
  await countWrites(page);
  // Nothing plays: each frame eases the scale 0.8 % of the way back to 1.
  const r = await page.evaluate(() => {
    _vorlithBgScale = 1.0875;
    const frames = [];
    for (let i = 0; i < 400; i++) {
      const before = _vorlithBgScale;
      _vorlithBgFrame();
      frames.push({ before, scale: _vorlithBgScale, q: Math.round(_vorlithBgScale * 10000) / 10000, hue: _vorlithBgPaintedHue,
        css: document.getElementById('vorlithBgImg').style.scale });
    }
    return { frames, scales: window.__bg.scales, paints: window.__bg.paints };
  });
  for (const f of r.frames) assert.ok(Math.abs(f.scale - (f.before + (1 - f.before) * 0.008)) < 1e-12);
  const first = r.frames[0];
  assert.deepEqual([first.q, first.hue, first.css], [1.0868, -90, '1.0868']);
  // One write per change of the quantised scale, none in between; each shows the quantised value.
  const changes = r.frames.filter((f, i) => i === 0 || f.q !== r.frames[i - 1].q).map((f) => String(f.q));
  assert.deepEqual(r.scales, changes);
  // One repaint per change of the hue step.
  const hueChanges = r.frames.filter((f, i) => i === 0 || f.hue !== r.frames[i - 1].hue).length;
  assert.equal(r.paints, hueChanges);
  assert.ok(hueChanges >= 10 && hueChanges < 20, `hue steps: ${hueChanges}`);
  assert.deepEqual([...new Set(r.frames.map((f) => f.hue))].slice(0, 3), [-90, -84, -78]);
  // Near rest the quantised scale settles and nothing is written any more.
  const settle = await page.evaluate(() => {
    _vorlithBgScale = 1.00004;
    _vorlithBgFrame();
    const n = window.__bg.scales.length;
    for (let i = 0; i < 50; i++) _vorlithBgFrame();
    return { css: document.getElementById('vorlithBgImg').style.scale, more: window.__bg.scales.length - n, hue: _vorlithBgPaintedHue };
  });
  assert.deepEqual(settle, { css: '1', more: 0, hue: 0 });
  assert.deepEqual(page.errors, []);
});

test('over a whole playback the scale rises towards 1.175 and the hue towards −180°, easing back after the stop', async () => {
  const page = await viewPage();
  const rate = await contextRate(page);
  await importAndWait(page, 'Background probe.wav', wavBytes({ rate, frames: rate * 4 }));
  await countWrites(page);
  // Every frame of the view's own loop, as its background step left it.
  await page.evaluate(() => {
    window.__frames = [];
    const step = window._vorlithBgFrame;
    window._vorlithBgFrame = () => {
      step();
      window.__frames.push({ playing: _vorlithPlaying(), scale: _vorlithBgScale, hue: _vorlithBgPaintedHue });
    };
  });
  await page.evaluate(async () => { await ensureAudioContextRunning(); _origSeekOffset = 0; await playOriginal(); });
  await page.waitForFunction(() => _playback !== null, null, WAIT);
  // Played out by itself: stopped, then eased back well below the half-way hue.
  await page.waitForFunction(() => _playback === null && window.__frames.some((f) => f.playing), null, WAIT);
  await page.waitForFunction(() => _vorlithBgPaintedHue > -30, null, WAIT);
  const frames = await page.evaluate(() => window.__frames);
  const playing = frames.filter((f) => f.playing);
  const lastPlaying = frames.lastIndexOf(playing[playing.length - 1]);
  const after = frames.slice(lastPlaying + 1);
  for (let i = 1; i < playing.length; i++) {
    assert.ok(playing[i].scale >= playing[i - 1].scale, `frame ${i} fell while playing`);
    assert.ok(playing[i].hue <= playing[i - 1].hue, `hue rose while playing at ${i}`);
  }
  const peak = playing[playing.length - 1];
  assert.ok(peak.scale > 1.0875 && peak.scale < 1.175, `peak scale ${peak.scale}`);
  assert.ok(peak.hue <= -90 && peak.hue % 6 === 0, `peak hue ${peak.hue}`);
  for (let i = 1; i < after.length; i++) {
    assert.ok(after[i].scale <= after[i - 1].scale, `rose after the stop at ${i}`);
    assert.ok(after[i].hue >= after[i - 1].hue, `hue fell after the stop at ${i}`);
  }
  // Far fewer writes and repaints than frames: only the changes.
  const bg = await page.evaluate(() => window.__bg);
  const hueChanges = frames.filter((f, i) => i > 0 && f.hue !== frames[i - 1].hue).length;
  assert.ok(bg.paints <= hueChanges + 1 && bg.paints >= hueChanges, `${bg.paints} paints for ${hueChanges} hue changes`);
  for (let i = 1; i < bg.scales.length; i++) assert.notEqual(bg.scales[i], bg.scales[i - 1]);
  assert.deepEqual(page.errors, []);
});

test('a hue step rotates the picture\'s pixels as CSS hue-rotate() does', async () => {
  const page = await viewPage();
  await useQuadrantPicture(page);
  await page.evaluate(() => _vorlithStopFrames());
  // The browser's own filter on the same four colours, laid over everything for the screenshot.
  await page.evaluate((colours) => {
    const box = document.createElement('div');
    box.id = 'cssHueProbe';
    box.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;display:flex;';
    for (const [r, g, b] of colours) {
      const d = document.createElement('div');
      d.style.cssText = `width:40px;height:40px;background:rgb(${r},${g},${b})`;
      box.appendChild(d);
    }
    document.body.appendChild(box);
  }, QUADRANTS);
  for (const [scale, deg] of [[1.035, -36], [1.0875, -90], [1.175, -180]]) {
    const ours = await page.evaluate((s) => {
      _vorlithBgScale = s;
      _vorlithBgFrame();
      const c = document.getElementById('vorlithBgCanvas');
      const ctx = c.getContext('2d');
      const at = (fx, fy) => [...ctx.getImageData(Math.floor(fx * c.width), Math.floor(fy * c.height), 1, 1).data.slice(0, 3)];
      return { hue: _vorlithBgPaintedHue, px: [at(0.25, 0.25), at(0.75, 0.25), at(0.25, 0.75), at(0.75, 0.75)] };
    }, scale);
    assert.equal(ours.hue, deg);
    await page.evaluate((d) => { document.getElementById('cssHueProbe').style.filter = `hue-rotate(${d}deg)`; }, deg);
    const shot = PNG.sync.read(await page.screenshot({ clip: { x: 0, y: 0, width: 160, height: 40 } }));
    QUADRANTS.forEach((colour, i) => {
      const k = (20 * shot.width + 40 * i + 20) * 4;
      const css = [shot.data[k], shot.data[k + 1], shot.data[k + 2]];
      const diff = Math.max(...css.map((v, c) => Math.abs(v - ours.px[i][c])));
      assert.ok(diff <= 2, `hue ${deg}, colour ${colour}: ours ${ours.px[i]}, CSS ${css}`);
    });
    // And the rotation did something: the colours differ from the picture's own.
    assert.ok(ours.px.some((p, i) => p.some((v, c) => Math.abs(v - QUADRANTS[i][c]) > 20)));
  }
  assert.deepEqual(page.errors, []);
});
