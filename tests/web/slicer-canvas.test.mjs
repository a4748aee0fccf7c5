// The slicer canvases' drawing in Chromium: the arrange layout at the fallback height, the lane
// scales and value texts, the waveform cache (its signal, samples, key and drop), the bars as
// drawn, and what narrow slots leave out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './lib/page.mjs';
import { slicerPage } from './lib/slicer-page.mjs';

const env = usePage();
const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b}`);

test('layouts: 340 px arrange strips and bar area; lanes with their Q strip', async () => {
  const page = await slicerPage(env, { n: 8 });
  const r = await page.evaluate(() => {
    _drawSlicerCanvas();
    const a = { ..._slicerLayouts.small };
    setSlicerView('effects');
    _drawSlicerCanvas();
    const h = { ..._slicerLayouts.small };
    selectSlicerFx('rate');
    _drawSlicerCanvas();
    return { a, h, rate: { ..._slicerLayouts.small } };
  });
  assert.deepEqual([r.a.W, r.a.H, r.a.top, r.a.DH, r.a.revY, r.a.multY, r.a.exportY, r.a.numY, r.a.slotW],
    [800, 340, 14, 242, 256, 282, 308, 324, 100]);
  assert.deepEqual([r.h.top, r.h.qY, r.h.hasQ], [14, 296, true]);
  assert.deepEqual([r.rate.top, r.rate.qY, r.rate.hasQ], [14, 340, false]);
});

test('lane scales: logarithmic filters and Rate, linear width, Rate snapping, value texts', async () => {
  const page = await slicerPage(env);
  const r = await page.evaluate(() => ({
    norm: [['hpf', 632.4555], ['lpf', 20], ['lpf', 20000], ['hpf', 5], ['rate', 8], ['width', 1.5], ['width', 3]]
      .map(([fx, v]) => _slicerLaneNorm(fx, v)),
    value: [['hpf', 0.5], ['rate', 0.6], ['rate', 0.1], ['width', 0.25], ['lpf', 1]].map(([fx, n]) => _slicerLaneValue(fx, n)),
    text: [['hpf', 2500], ['lpf', 999.6], ['hpf', 1000], ['rate', 16], ['width', 0.004], ['width', 1.5]].map(([fx, v]) => _slicerLaneText(fx, v)),
    bias: [_slicerBiasT(0.5, 0), _slicerBiasT(0.5, 0.45), _slicerBiasT(0.9, 0.45)],
  }));
  [0.5, 0, 1, 0, 0.5, 0.75, 1].forEach((v, i) => near(r.norm[i], v, 1e-6, 'norm ' + i));
  [632.456, 16, 2, 0.5, 20000].forEach((v, i) => near(r.value[i], v, 0.001, 'value ' + i));
  assert.deepEqual(r.text, ['2.5k', '1000', '1.0k', '÷16', '0%', '150%']);
  [0.5, 0.95, 1].forEach((v, i) => near(r.bias[i], v, 1e-12, 'biasT ' + i));
});

test('waveform cache: 512 samples per source slot from the pre-remap region, else the render, else the source', async () => {
  const page = await slicerPage(env, { n: 8 });
  const r = await page.evaluate(() => {
    const ramp = (len, scale) => { const a = new Float32Array(len); for (let i = 0; i < len; i++) a[i] = (i % 1000) / 1000 * scale; return a; };
    const src = new AudioBuffer({ length: 8000, numberOfChannels: 1, sampleRate: 8000 });
    src.getChannelData(0).set(ramp(8000, 0.5));
    originalBuffer = src;
    _slicerWaveCache = null;
    const fromSource = _slicerWaves(8);
    const key1 = _slicerWaveCache.key;
    const same = _slicerWaves(8) === fromSource;
    const k4 = (_slicerWaves(4), _slicerWaveCache.key);
    // A new signal of the same length (another render) is read again.
    const again = new AudioBuffer({ length: 8000, numberOfChannels: 1, sampleRate: 8000 });
    again.getChannelData(0).fill(0.75);
    originalBuffer = again;
    const replaced = _slicerWaves(8)[3][10];
    originalBuffer = src;
    // The pre-remap cache with a build of 3000 samples before the region.
    _prePosmapL = ramp(11000, 1);
    _prePosmapSourceStart = 3000;
    const fromCache = _slicerWaves(8);
    const key2 = _slicerWaveCache.key;
    togglePosMapAfterBuild();
    const dropped = _slicerWaveCache === null;
    const whole = _slicerWaves(8);
    const key3 = _slicerWaveCache.key;
    return { key1, same, k4, replaced, key2, dropped, key3,
      s1: [fromSource[1][0], fromSource[1][256], fromSource[1][511]], len: fromSource.length, pts: fromSource[0].length,
      c0: [fromCache[0][0], fromCache[0][511]], c2: fromCache[2][100], w0: whole[0][0] };
  });
  assert.equal(r.key1, '8000:8');
  assert.equal(r.same, true, 'kept while the key holds');
  assert.equal(r.k4, '8000:4');
  assert.equal(r.replaced, 0.75, 'a replaced signal of the same length');
  assert.deepEqual([r.len, r.pts], [8, 512]);
  // Source slot 1 starts at 1000: p = 256 reads 1000 + floor(256/512 × 1000) = 1500.
  near(r.s1[0], 0, 1e-6, 's1[0]');
  near(r.s1[1], 0.25, 1e-6, 's1[256]');
  near(r.s1[2], (998 % 1000) / 1000 * 0.5, 1e-6, 's1[511]');
  assert.equal(r.key2, '8000:8', 'the region after the build');
  near(r.c0[0], 0, 1e-6, 'region start is sample 3000');
  near(r.c2, ((3000 + 2000 + Math.floor(100 / 512 * 1000)) % 1000) / 1000, 1e-6, 'slot 2');
  assert.equal(r.dropped, true, 'Slice After Build drops the cache');
  assert.equal(r.key3, '11000:8');
  near(r.w0, 0, 1e-6, 'whole render');
});

test('bars stand on the reverse strip at (q + 1)/n of the bar area in their hue; reversed slots show orange', async () => {
  const page = await slicerPage(env, { n: 8 });
  const r = await page.evaluate(() => {
    _slicerMap[2] = 5;
    _slicerReverse[6] = true;
    _drawSlicerCanvas();
    const L = _slicerLayouts.small;
    const ctx = document.getElementById('posMapCanvas').getContext('2d');
    const px = (x, y) => [...ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data];
    const top = L.revY - 6 / 8 * L.DH;
    return { inside: px(210, top + 2), above: px(210, top - 3), rev: px(604, L.revY + 3), fwd: px(504, L.revY + 3),
      hue: _slicerBarHue(5, 8) };
  });
  assert.equal(r.hue, Math.floor((5 / 8 * 180 + 140) % 360));
  // hsl(252, 65 %, 52 %) at 0.62 over the dark background: blue-violet.
  assert.ok(r.inside[2] > 120 && r.inside[2] > r.inside[0] && r.inside[0] > r.inside[1], String(r.inside));
  assert.ok(r.above[0] + r.above[1] + r.above[2] < 120, String(r.above));
  assert.ok(r.rev[0] > 200 && r.rev[2] < 80, String(r.rev));
  assert.ok(r.fwd[0] < 60, String(r.fwd));
});

test('slots under 12 px wide draw no slot numbers and no Q dials; at 12 px and more they do', async () => {
  const page = await slicerPage(env, { n: 32 });
  const count = (width) => page.evaluate((width) => {
    const c = document.getElementById('posMapCanvas');
    c.style.width = width + 'px';
    c.width = width;
    const ctx = c.getContext('2d');
    const scan = (y0, y1, test) => {
      const d = ctx.getImageData(0, y0, width, y1 - y0).data;
      let k = 0;
      for (let i = 0; i < d.length; i += 4) if (test(d[i], d[i + 1], d[i + 2])) k++;
      return k;
    };
    setSlicerView('arrange');
    _drawSlicerCanvas();
    const L = _slicerLayouts.small;
    const numbers = scan(L.numY + 1, L.H, (r, g, b) => r > 130 && g > 130 && b > 130);
    setSlicerView('effects');
    _drawSlicerCanvas();
    const E = _slicerLayouts.small;
    const dials = scan(E.qY + 1, E.H, (r, g, b) => b > 150 && r < 130);
    return { numbers, dials, slotW: L.slotW };
  }, width);
  const narrow = await count(370);
  const wide = await count(400);
  assert.ok(narrow.slotW < 12 && wide.slotW >= 12);
  assert.deepEqual([narrow.numbers, narrow.dials], [0, 0]);
  assert.ok(wide.numbers > 50 && wide.dials > 50, JSON.stringify(wide));
});
