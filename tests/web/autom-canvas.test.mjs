// The automation envelope canvas in Chromium at device pixel ratio 2: its size and the pointer
// mapping, the layers read back as pixels and as the texts drawn, the grid, view and pitch-lane
// buttons, zoom about a focus, and the fullscreen card.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
const DPR = 2;

// A page with the automation panel in view and its canvas sized, no source loaded (8 s timeline).
async function canvasPage(viewport = { width: 1500, height: 1000 }) {
  const page = await openPage(env.session, '/', { context: { viewport, deviceScaleFactor: DPR } });
  await page.evaluate(() => document.getElementById('automPanel').scrollIntoView({ block: 'start' }));
  await page.waitForFunction(() => _automCssW > 0 && _automCssH > 0);
  return page;
}

// Redraws at once, the cached grid layers too, and returns the texts drawn, each { text, x, y } in CSS px.
async function drawnTexts(page) {
  return page.evaluate(() => {
    const proto = CanvasRenderingContext2D.prototype;
    const fill = proto.fillText;
    const texts = [];
    proto.fillText = function (text, x, y) {
      texts.push({ text: String(text), x, y });
      return fill.call(this, text, x, y);
    };
    try {
      _automBaseCache = null;
      _automRedrawNow();
    } finally {
      proto.fillText = fill;
    }
    return texts;
  });
}

// Redraws at once and reads the canvas's pixels at CSS positions [[x, y], ...] as [r, g, b].
async function pixelsAt(page, points) {
  return page.evaluate((pts) => {
    _automRedrawNow();
    const c = document.getElementById('automCanvas');
    const ctx = c.getContext('2d');
    const k = c.width / _automCssW;
    return pts.map(([x, y]) => Array.from(ctx.getImageData(Math.floor(x * k), Math.floor(y * k), 1, 1).data.slice(0, 3)));
  }, points);
}

test('the canvas is 280 CSS px high at twice the backing store, and a pointer 42 px and 238 px below its top reads levels 1 and 0', async () => {
  const page = await canvasPage();
  const size = await page.evaluate(() => {
    const c = document.getElementById('automCanvas');
    const o = document.getElementById('automOverlay');
    const wrap = document.getElementById('automCanvasWrap');
    const box = c.getBoundingClientRect();
    return { cssW: _automCssW, cssH: _automCssH, wrapW: wrap.clientWidth, w: c.width, h: c.height, ow: o.width, oh: o.height,
      boxW: box.width, boxH: box.height };
  });
  assert.equal(size.cssH, 280);
  assert.equal(size.cssW, size.wrapW);
  assert.deepEqual([size.w, size.h, size.ow, size.oh], [size.cssW * DPR, 280 * DPR, size.cssW * DPR, 280 * DPR]);
  assert.deepEqual([size.boxW, size.boxH], [size.cssW, size.cssH]);

  // Real pointer positions, read through the geometry.
  await page.evaluate(() => {
    window.__levels = [];
    document.getElementById('automCanvas').addEventListener('pointermove', (e) => {
      window.__levels.push(_automPyToV(e.offsetY, _automGeom()));
    });
  });
  const box = await page.locator('#automCanvas').boundingBox();
  for (const [dy, level] of [[42, 1], [238, 0], [140, 0.5]]) {
    await page.evaluate(() => { window.__levels = []; });
    await page.mouse.move(box.x + 300, box.y + dy);
    await page.waitForFunction(() => window.__levels.length > 0);
    const v = await page.evaluate(() => window.__levels[window.__levels.length - 1]);
    assert.ok(Math.abs(v - level) < 1e-9, `pointer ${dy} px below the top reads ${v}, expected ${level}`);
  }

  // The lane is drawn where the pointer reads its level: flat at 1 along row 42, at 0 along row 238.
  for (const [y, row] of [[1, 42], [0, 238]]) {
    await page.evaluate((level) => { automEnvelopes.volume = [{ x: 0, y: level, curve: 0 }, { x: 1, y: level }]; }, y);
    const [on, off] = await pixelsAt(page, [[size.cssW * 0.6, row], [size.cssW * 0.6, row - 8]]);
    assert.ok(on[0] > 200 && on[1] < 120, `lane colour at row ${row}: ${on}`);
    assert.ok(off[0] < 80, `nothing 8 px above row ${row}: ${off}`);
  }
  assert.deepEqual(page.errors, []);
});

test('a window resize resizes both canvases after the debounce', async () => {
  const page = await canvasPage({ width: 1500, height: 1000 });
  const before = await page.evaluate(() => _automCssW);
  await page.setViewportSize({ width: 1200, height: 1000 });
  await page.waitForFunction((w) => _automCssW !== w, before);
  const after = await page.evaluate(() => ({ cssW: _automCssW, wrap: document.getElementById('automCanvasWrap').clientWidth,
    w: document.getElementById('automCanvas').width, ow: document.getElementById('automOverlay').width }));
  assert.ok(after.cssW < before);
  assert.equal(after.cssW, after.wrap);
  assert.deepEqual([after.w, after.ow], [after.cssW * DPR, after.cssW * DPR]);
});

test('redraw requests within one frame give one redraw', async () => {
  const page = await canvasPage();
  const n = await page.evaluate(async () => {
    const real = _automRedrawNow;
    let count = 0;
    window._automRedrawNow = () => { count++; real(); };
    for (let i = 0; i < 5; i++) drawAutomCanvas();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    window._automRedrawNow = real;
    return count;
  });
  assert.equal(n, 1);
});

test('triplet quarters at 120 bpm over 8 s: 25 grid positions 1/3 s apart, the last exactly 1, each line after the first numbered', async () => {
  const page = await canvasPage();
  await page.click('#automTripletBtn');
  await page.click('[data-autom-div="1"]');
  await page.click('[data-autom-div="4"]');
  await page.click('#automGridBtn');
  const r = await page.evaluate(() => ({ pos: _automGridPositions(), total: _automTimelineSeconds(), on: automGridOn,
    trip: automTriplet, div: automDivision,
    lit: [...document.querySelectorAll('[data-autom-div].active')].map((b) => b.dataset.automDiv),
    btns: ['automGridBtn', 'automTripletBtn', 'automSnapBtn'].map((id) => document.getElementById(id).classList.contains('active')) }));
  assert.equal(r.total, 8);
  assert.deepEqual([r.on, r.trip, r.div, r.lit, r.btns], [true, true, 4, ['4'], [true, true, false]]);
  assert.equal(r.pos.length, 25);
  assert.equal(r.pos[24], 1);
  r.pos.forEach((x, i) => assert.ok(Math.abs(x * 8 - i / 3) < 1e-9, `position ${i}: ${x * 8} s`));
  const numbers = (await drawnTexts(page)).filter((t) => /^\d+$/.test(t.text)).map((t) => Number(t.text));
  assert.deepEqual(numbers, Array.from({ length: 24 }, (_, i) => i + 1));
  // At 1/8 the lines carry no numbers.
  await page.click('[data-autom-div="8"]');
  assert.equal((await drawnTexts(page)).filter((t) => /^\d+$/.test(t.text)).length, 0);
});

test('the Y grid labels every line at 12 divisions and every other at 48; the pitch lane labels semitones', async () => {
  const page = await canvasPage();
  await page.click('#automYGridBtn');
  const right = async () => {
    const w = await page.evaluate(() => _automCssW);
    return (await drawnTexts(page)).filter((t) => t.x === w - 4).map((t) => t.text);
  };
  const pct = (n, step) => Array.from({ length: n }, (_, i) => Math.round(100 * i * step) + '%');
  assert.deepEqual(await right(), pct(13, 1 / 12));
  await page.click('[data-autom-ydiv="48"]');
  assert.deepEqual(await right(), pct(25, 2 / 48));
  await page.click('[data-autom-ydiv="8"]');
  await page.evaluate(() => { activeAutomParam = 'pitch'; });
  assert.deepEqual(await right(), ['-24st', '-18st', '-12st', '-6st', '0st', '+6st', '+12st', '+18st', '+24st']);
});

test('the pitch range buttons convert points and keep their semitones, the centre shifts them, the range setter only sets', async () => {
  const page = await canvasPage();
  await page.evaluate(() => {
    activeAutomParam = 'pitch';
    automEnvelopes.pitch = [{ x: 0, y: 0.75, curve: 0 }, { x: 1, y: 0.6 }];
    drawAutomCanvas();
  });
  await page.waitForFunction(() => !document.getElementById('automPitchRangeGroup').hidden);
  const state = () => page.evaluate(() => ({ ys: automEnvelopes.pitch.map((p) => +p.y.toFixed(9)), range: pitchEnvRange,
    centre: _pitchViewCenterSt, shown: document.getElementById('automPitchCenterDisplay').textContent,
    lit: [...document.querySelectorAll('[data-pitch-range].active')].map((b) => b.dataset.pitchRange) }));
  await page.click('[data-pitch-range="12"]');
  assert.deepEqual(await state(), { ys: [1, 0.7], range: 12, centre: 0, shown: '0st', lit: ['12'] });
  const cases = [
    ['12', { ys: [0.5, 0.2], centre: 12, shown: '+12st' }],
    ['-1', { ys: [0.541666667, 0.241666667], centre: 11, shown: '+11st' }],
    ['-12', { ys: [1, 0.741666667], centre: -1, shown: '-1st' }],
    ['1', { ys: [0.958333333, 0.7], centre: 0, shown: '0st' }],
  ];
  for (const [shift, want] of cases) {
    await page.click(`[data-pitch-shift="${shift}"]`);
    assert.deepEqual(await state(), { ...want, range: 12, lit: ['12'] }, 'after ' + shift);
  }
  // The first point stayed at the edge of the -1 st centre (+11 st) and keeps that value back at 0.
  const labels = (await drawnTexts(page)).map((t) => t.text);
  assert.ok(labels.includes('+11st') && labels.includes('+5st'), labels.join(' '));
  await page.evaluate(() => setPitchEnvRange(6));
  assert.deepEqual(await state(), { ys: [0.958333333, 0.7], range: 6, centre: 0, shown: '0st', lit: ['6'] });
  // Set without the setters (as a project load does), shown at the next redraw.
  await page.evaluate(() => { pitchEnvRange = 24; _pitchViewCenterSt = -3; _automRedrawNow(); });
  assert.deepEqual(await state(), { ys: [0.958333333, 0.7], range: 24, centre: -3, shown: '-3st', lit: ['24'] });
  // Another lane hides the pitch groups.
  await page.evaluate(() => { activeAutomParam = 'volume'; drawAutomCanvas(); });
  await page.waitForFunction(() => document.getElementById('automPitchRangeGroup').hidden && document.getElementById('automPitchCenterGroup').hidden);
});

test('zoom keeps the time under its focus, the buttons double, halve and fit, the scroll bar follows', async () => {
  const page = await canvasPage();
  const view = () => page.evaluate(() => ({ zoom: _automZoom, scroll: +_automScrollX.toFixed(12),
    label: document.getElementById('automZoomLabel').textContent }));
  await page.click('#automZoomInBtn');
  await page.click('#automZoomInBtn');
  assert.deepEqual(await view(), { zoom: 4, scroll: 0.375, label: '4×' });
  // At the left edge the time there stays there.
  await page.evaluate(() => _automSetZoom(16, 0));
  assert.deepEqual(await view(), { zoom: 16, scroll: 0.375, label: '16×' });
  await page.evaluate(() => _automSetZoom(1.5, 0));
  assert.deepEqual(await view(), { zoom: 1.5, scroll: 0.333333333333, label: '1.5×' });
  // The scroll never shows beyond x = 1.
  await page.evaluate(() => { _automSetZoom(2, 0); _automScrollX = 0.5; _automSetZoom(2.5, 0); });
  assert.deepEqual(await view(), { zoom: 2.5, scroll: 0.5, label: '2.5×' });
  const W = await page.evaluate(() => _automCssW);
  // The thumb from 0.5 W, W / 2.5 wide, in the bottom 4 px: it ends at the right edge.
  const [thumb, track, above] = await pixelsAt(page, [[W * 0.7, 278], [W * 0.2, 278], [W * 0.2, 274]]);
  assert.ok(thumb[0] > track[0] + 30, `thumb ${thumb} over track ${track}`);
  assert.ok(track[0] > above[0], `track ${track} over the canvas ${above}`);
  await page.click('#automZoomOutBtn');
  assert.deepEqual((await view()).zoom, 1.25);
  await page.click('#automZoomFitBtn');
  assert.deepEqual(await view(), { zoom: 1, scroll: 0, label: '1×' });
  const [bottom] = await pixelsAt(page, [[W * 0.2, 278]]);
  assert.deepEqual(bottom, above, 'no scroll bar at zoom 1');
});

test('the backdrop covers the buffer\'s share of the timeline, prefers the result, and follows a buffer changed in place', async () => {
  const page = await canvasPage();
  await page.evaluate(() => {
    // Left +-0.5 alternating, right silent: each column spans -0.5..0.5.
    const b = new AudioBuffer({ length: 2 * 48000, numberOfChannels: 2, sampleRate: 48000 });
    const l = b.getChannelData(0);
    for (let i = 0; i < l.length; i++) l[i] = i % 2 ? -0.5 : 0.5;
    originalBuffer = b;
    const tail = document.getElementById('silenceTail');
    tail.value = '2';
    tail.dispatchEvent(new Event('input'));
    automEnvelopes.volume = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 0 }];
  });
  assert.equal(await page.evaluate(() => _automTimelineSeconds()), 4);
  const W = await page.evaluate(() => _automCssW);
  // Row 110 lies inside the stroke (from 140 - 0.5 x 0.88 x 140 = 78.4 to 201.6), away from every other layer.
  const cols = [[W * 0.25, 110], [W * 0.45, 110], [W * 0.55, 110], [W * 0.75, 110], [W * 0.45, 60]];
  const tinted = (p) => p[2] - p[1] > 20;
  let px = await pixelsAt(page, cols);
  assert.deepEqual(px.map(tinted), [true, true, false, false, false], JSON.stringify(px));
  assert.deepEqual(px[2], px[3]);
  await page.evaluate(() => {
    // The louder right channel alternates 0.25 and 0: each column spans 0..0.25.
    const b = new AudioBuffer({ length: 4 * 48000, numberOfChannels: 2, sampleRate: 48000 });
    const r = b.getChannelData(1);
    for (let i = 0; i < r.length; i += 2) r[i] = 0.25;
    processedBuffer = b;
  });
  assert.equal(await page.evaluate(() => _automTimelineSeconds()), 4);
  px = await pixelsAt(page, [[W * 0.25, 110], [W * 0.75, 110], [W * 0.75, 160]]);
  assert.deepEqual(px.map(tinted), [true, true, false], 'the result (louder right channel, above the middle only): ' + JSON.stringify(px));
  await page.evaluate(() => {
    processedBuffer.getChannelData(1).fill(0);
    _wfPeaksInvalidate(processedBuffer);
  });
  px = await pixelsAt(page, [[W * 0.25, 110], [W * 0.75, 110]]);
  assert.deepEqual(px.map(tinted), [false, false], 'silenced in place: ' + JSON.stringify(px));
  assert.deepEqual(page.errors, []);
});

test('a pop-out draws its backdrop from the stored snapshot', async () => {
  const page = await canvasPage();
  await page.evaluate(() => {
    document.documentElement.classList.add('vlm-child-window');
    const cols = 8192;
    const peaks = new Array(2 * cols).fill(0);
    for (let i = 0; i < cols; i++) { peaks[2 * i] = -16384; peaks[2 * i + 1] = 16384; }
    _automChildWaveform = { peaks, cols, bufDur: 3, totalDur: 12 };
    automEnvelopes.volume = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 0 }];
  });
  const W = await page.evaluate(() => _automCssW);
  const px = await pixelsAt(page, [[W * 0.1, 110], [W * 0.2, 110], [W * 0.3, 110], [W * 0.1, 60]]);
  assert.deepEqual(px.map((p) => p[2] - p[1] > 20), [true, true, false, false], JSON.stringify(px));
});

test('points carry their value labels, diamonds and tangent handles sit where the geometry says, ACTIVE shows when enabled', async () => {
  const page = await canvasPage();
  const pos = await page.evaluate(() => {
    const p = [{ x: 0, y: 0.2, curve: 0.5 }, { x: 1, y: 0.6 }];
    const h = [{ x: 0, y: 0.2, slOut: 1 }, { x: 0.5, y: 0.6 }, { x: 0.54, y: 0.1, slOut: 0 }, { x: 0.58, y: 0.3 }];
    return { diamond: _automDiamondPos(p, 0, 'volume'), none: _automDiamondPos(h, 0, 'volume'),
      out: _automHandlePos(h, 0, 'out', 'volume'), in1: _automHandlePos(h, 1, 'in', 'volume'),
      noIn: _automHandlePos(h, 0, 'in', 'volume'), short: _automHandlePos(h, 2, 'out', 'volume'),
      arms: [_automHandleArm(0.5), _automHandleArm(0.04), _automHandleArm(0.001)] };
  });
  const near = (a, b) => Math.abs(a - b) < 1e-12;
  assert.ok(near(pos.diamond.x, 0.5) && near(pos.diamond.v, 0.46), JSON.stringify(pos.diamond));
  assert.equal(pos.none, null);
  assert.equal(pos.noIn, null);
  assert.ok(near(pos.out.x, 0.165) && near(pos.out.v, 0.365), JSON.stringify(pos.out));
  assert.ok(near(pos.in1.x, 0.335) && near(pos.in1.v, 0.6), JSON.stringify(pos.in1));
  assert.ok(near(pos.short.x, 0.54 + 0.0192) && near(pos.short.v, 0.1), JSON.stringify(pos.short));
  assert.ok(near(pos.arms[0], 0.165) && near(pos.arms[1], 0.0192) && near(pos.arms[2], 0.00048), String(pos.arms));

  await page.evaluate(() => {
    activeAutomParam = 'hpf';
    automEnvelopes.hpf = [{ x: 0, y: 0.2, curve: 0.5 }, { x: 1, y: 0.6 }];
    automEnabled.hpf = false;
  });
  const g = await page.evaluate(() => _automGeom());
  const [diamond, beside] = await pixelsAt(page, [[0.5 * g.W, g.PAD + (1 - 0.46) * g.DH], [0.5 * g.W + 12, g.PAD + (1 - 0.46) * g.DH]]);
  assert.ok(diamond[0] > 150 && diamond[1] > 70 && diamond[2] < 120, `amber diamond ${diamond}`);
  assert.ok(beside[0] < 80, `nothing beside it ${beside}`);
  let texts = (await drawnTexts(page)).map((t) => t.text);
  const labels = await page.evaluate(() => [_automNodeLabel('hpf', 0.2), _automNodeLabel('hpf', 0.6)]);
  for (const l of [...labels, '20kHz', '632Hz', '20Hz']) assert.ok(texts.includes(l), l + ' in ' + texts.join(' '));
  assert.ok(!texts.includes('● ACTIVE'));
  await page.evaluate(() => { automEnabled.hpf = true; });
  texts = (await drawnTexts(page)).map((t) => t.text);
  assert.ok(texts.includes('● ACTIVE'));
  // Time stretch reads 200 %, 125 %, 50 % at its axis.
  await page.evaluate(() => { activeAutomParam = 'timeStretch'; });
  assert.deepEqual((await drawnTexts(page)).filter((t) => t.x === 4).map((t) => t.text), ['200%', '125%', '50%']);
});

test('attractor mode draws each node in its colour with its number over the summed curve', async () => {
  const page = await canvasPage();
  await page.evaluate(() => {
    _automCurveSubModes.volume = 'attractor';
    automAttrNodes.volume = [{ x: 0.25, y: 0.9, sigma: 0.05, strength: 1 }, { x: 0.75, y: 0.1, sigma: 0.05, strength: 1 }];
    _automAttrSelectedNodes.add(1);
  });
  const g = await page.evaluate(() => _automGeom());
  const at = (x, y) => [x * g.W, g.PAD + (1 - y) * g.DH];
  const [n1, n2, empty] = await pixelsAt(page, [at(0.25, 0.9), at(0.75, 0.1), at(0.5, 0.9)]);
  assert.deepEqual(n1, [0x00, 0xc8, 0x78]);
  assert.deepEqual(n2, [0xff, 0x66, 0x44]);
  assert.ok(empty[0] < 60 && empty[1] < 60, `nothing between ${empty}`);
  const texts = (await drawnTexts(page)).map((t) => t.text);
  assert.ok(texts.includes('1') && texts.includes('2') && texts.includes('1 selected'), texts.join(' '));
});

test('the Draw, Slew and Show All buttons set their state and light one button', async () => {
  const page = await canvasPage();
  await page.click('[data-draw-shape="ramp_down"]');
  await page.click('[data-slew="0.2"]');
  await page.click('#automShowAllBtn');
  await page.click('#automYSnapBtn');
  const r = await page.evaluate(() => ({ shape: _automDrawShape, slew: _automStepSlew, all: _automShowAllOverlay, ysnap: automYSnapOn,
    lit: ['[data-draw-shape].active', '[data-slew].active'].map((s) => [...document.querySelectorAll(s)].map((b) => b.textContent)),
    btns: ['automShowAllBtn', 'automYSnapBtn'].map((id) => document.getElementById(id).classList.contains('active')) }));
  assert.deepEqual(r, { shape: 'ramp_down', slew: 0.2, all: true, ysnap: true, lit: [['↓ Ramp'], ['20%']], btns: [true, true] });
});

test('fullscreen by the button and by Escape, and by a click on the backdrop, puts the column and the indicator back', async () => {
  const page = await canvasPage();
  const where = () => page.evaluate(() => {
    const col = document.getElementById('automEditorCol');
    const ind = document.getElementById('processingIndicator');
    const btn = document.getElementById('automFullscreenBtn');
    return { fs: document.body.classList.contains('autom-fs-active'), col: col.parentElement.id || col.parentElement.tagName,
      colNext: col.nextElementSibling && col.nextElementSibling.id, ind: ind.parentElement.id || ind.parentElement.tagName,
      text: btn.textContent, title: btn.title, h: _automCssH };
  });
  const home = await where();
  assert.equal(home.fs, false);
  assert.equal(home.text, '⤢');
  assert.equal(home.title, 'Fullscreen: expand envelope editor to fill the screen [Esc to exit]');
  for (const leave of ['escape', 'backdrop', 'close']) {
    await page.click('#automFullscreenBtn');
    await page.waitForFunction(() => _automCssH > 400);
    const fs = await where();
    assert.deepEqual([fs.fs, fs.col, fs.ind, fs.text, fs.title], [true, 'BODY', 'BODY', '✕', 'Exit fullscreen [Esc]']);
    const card = await page.locator('#automEditorCol').boundingBox();
    assert.ok(Math.abs(card.height - (1000 - 56)) < 1, `card height ${card.height}`);
    if (leave === 'escape') await page.keyboard.press('Escape');
    else if (leave === 'backdrop') await page.mouse.click(5, 500);
    else await page.click('#automFsCloseBtn');
    await page.waitForFunction(() => _automCssH === 280);
    assert.deepEqual(await where(), home, 'left by ' + leave);
  }
  assert.equal(await page.locator('.autom-fs-backdrop').count(), 0);
  assert.deepEqual(page.errors, []);
});

test('the grid lines follow their buttons, the division and the tempo at once', async () => {
  const page = await canvasPage();
  await page.evaluate(() => { automEnvelopes.volume = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 0 }]; });
  const W = await page.evaluate(() => _automCssW);
  // At 120 bpm over 8 s a 1/4 line every 1/16 of the width; at 60 bpm every 1/8.
  const col = (x) => Math.round(x * W) + 0.5;
  const lit = async (points) => (await pixelsAt(page, points)).map((p) => p[0] > 20 && p[2] > 20);
  const xLines = [[col(1 / 16), 60], [col(2 / 16), 60], [col(3 / 16), 60]];
  assert.deepEqual(await lit(xLines), [false, false, false]);
  await page.click('#automGridBtn');
  assert.deepEqual(await lit(xLines), [true, true, true]);
  await page.evaluate(() => {
    const bpm = document.getElementById('bpm');
    bpm.value = '60';
    bpm.dispatchEvent(new Event('input'));
  });
  assert.deepEqual(await lit(xLines), [false, true, false]);
  await page.click('[data-autom-div="8"]');
  assert.deepEqual(await lit(xLines), [true, true, true]);
  await page.click('#automGridBtn');
  assert.deepEqual(await lit(xLines), [false, false, false]);
  // The Y grid's middle line (solid, teal at 0.35).
  const g = await page.evaluate(() => _automGeom());
  const middle = async () => (await pixelsAt(page, [[W * 0.3, Math.floor(g.PAD + 0.5 * g.DH)]]))[0][1];
  assert.ok(await middle() < 40);
  await page.click('#automYGridBtn');
  assert.ok(await middle() > 60);
  await page.click('#automYGridBtn');
  assert.ok(await middle() < 40);
});

test('the note grids: the pitch lane in scale mode and the comb lane in note mode draw their notes and name them', async () => {
  const page = await canvasPage();
  await page.evaluate(() => {
    const major = [0, 2, 4, 5, 7, 9, 11];
    window._pitchChromatic = true;
    window._pitchAllowedSts = () => Array.from({ length: 49 }, (_, i) => i - 24).filter((st) => major.includes(((st % 12) + 12) % 12));
    window._pitchStToNoteName = (st) => 'N' + st;
    activeAutomParam = 'pitch';
    automEnvelopes.pitch = [{ x: 0, y: 0.5 + 7 / 48, curve: 0 }, { x: 1, y: 0.5 + 7 / 48 }];
    automEnvelopes.volume = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 0 }];
  });
  let texts = (await drawnTexts(page)).map((t) => t.text);
  for (const name of ['N-24', 'N-12', 'N0', 'N12', 'N24', 'N7']) assert.ok(texts.includes(name), name + ' in ' + texts.join(' '));
  assert.ok(!texts.includes('N2'), 'only root and octave lines are named');
  assert.equal(await page.textContent('#automPitchCenterDisplay'), 'N0');
  const W = await page.evaluate(() => _automCssW);
  const g = await page.evaluate(() => _automGeom());
  // The root line at +12 st (level 0.75) solid violet; a semitone outside the scale (+1) gets none.
  const [root, none] = await pixelsAt(page, [[W * 0.3, Math.floor(g.PAD + 0.25 * g.DH)], [W * 0.3, Math.floor(g.PAD + (0.5 - 1 / 48) * g.DH)]]);
  assert.ok(root[0] > 60 && root[2] > 100 && root[1] < 60, `root line ${root}`);
  assert.ok(none[2] < 40, `no line ${none}`);

  await page.evaluate(() => {
    window._combFreqChromatic = true;
    window._combFreqNoteList = () => [{ y: 0.3, name: 'A2', semi: 9, isRoot: true }, { y: 0.6, name: 'C4', semi: 0, isRoot: false },
      { y: 0.7, name: 'D4', semi: 2, isRoot: false }];
    window._combFreqSnapY = (y) => ({ y, name: 'S' + y.toFixed(1) });
    activeAutomParam = 'combFreq';
  });
  texts = await drawnTexts(page);
  const names = texts.map((t) => t.text);
  assert.ok(names.includes('A2') && names.includes('C4') && !names.includes('D4'), names.join(' '));
  assert.deepEqual(texts.filter((t) => t.x === 4).map((t) => t.text), ['S1.0', 'S0.5', 'S0.0']);
  assert.deepEqual(page.errors, []);
});

test('other enabled lanes of the module show faintly with their names; other modules\' only with Show All', async () => {
  const page = await canvasPage();
  await page.evaluate(() => {
    automEnvelopes.volume = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 0 }];
    for (const [key, y] of [['originalMix', 0.8], ['hpf', 0.3], ['lpf', 0.6]]) {
      automEnvelopes[key] = [{ x: 0, y, curve: 0 }, { x: 1, y }];
      automEnabled[key] = key !== 'lpf';
    }
  });
  const W = await page.evaluate(() => _automCssW);
  const g = await page.evaluate(() => _automGeom());
  // Along a 24 px stretch of each lane's row: the dashes of a shown lane put its colour there.
  const row = (v) => Math.floor(g.PAD + (1 - v) * g.DH);
  const strip = (v) => Array.from({ length: 24 }, (_, i) => [W * 0.5 + i, row(v)]);
  const shown = async (v) => (await pixelsAt(page, strip(v))).some((p) => p[0] > 60);
  const names = async () => (await drawnTexts(page)).map((t) => t.text);
  assert.deepEqual([await shown(0.8), await shown(0.3), await shown(0.6)], [true, false, false]);
  assert.ok((await names()).includes('Original Signal'));
  await page.click('#automShowAllBtn');
  assert.deepEqual([await shown(0.8), await shown(0.3), await shown(0.6)], [true, true, false]);
  const all = await names();
  assert.ok(all.includes('High-Pass Filter') && !all.includes('Low-Pass Filter') && !all.includes('Volume'), all.join(' '));
});
