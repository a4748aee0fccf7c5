// The gain-envelope editors in Chromium, driven by real pointer input over the overlay canvases,
// and what playback and export make of the envelope: the scheduled gain curve and the samples of
// the exported WAV against a reference written here from the level scale and the segment blend.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { usePage, openPage } from './lib/page.mjs';
import { wavChunks } from '../fixtures/audio.mjs';

const env = usePage();
const Z = 24 / 84; // 0 dB
let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'vlm-gain-env-')); });
after(() => { if (dir) rmSync(dir, { recursive: true, force: true }); });

// Reference envelope: dB = 24 - 84 y, silence from y = 0.999; power-curve blend with the tension flipped.
function refLevel(y) {
  return y >= 0.999 ? 0 : 10 ** ((24 - 84 * y) / 20);
}
function refGain(pts, t) {
  if (t <= pts[0].x) return refLevel(pts[0].y);
  for (let i = 0; i < pts.length - 1; i++) {
    const p = pts[i];
    const q = pts[i + 1];
    if (t > q.x) continue;
    const a = (t - p.x) / (q.x - p.x);
    const c = -(p.curve || 0);
    let b = a;
    if (Math.abs(c) >= 0.001) {
      const e = 16 ** (c * c);
      b = (q.y > p.y) === (c > 0) ? 1 - (1 - a) ** e : a ** e;
    }
    return refLevel(p.y + b * (q.y - p.y));
  }
  return refLevel(pts[pts.length - 1].y);
}
const CURVED = [{ x: 0, y: Z, curve: 0.8 }, { x: 0.4, y: 0.9, curve: -0.5 }, { x: 0.7, y: 0.9995, curve: 0 },
  { x: 0.8, y: 0.1, curve: 0.3 }, { x: 1, y: 0.2 }];

// A page with a 1 s source and a 2 s result (at 120 bpm one bar: the 1/4 grid has lines at 0,
// 0.25, 0.5, 0.75 and 1), hints hidden as after an import and a render, undo calls counted,
// and the result's envelope switched on by its button.
async function editorPage(side = 'master') {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    const make = (seconds) => {
      const b = new AudioBuffer({ length: seconds * 48000, numberOfChannels: 2, sampleRate: 48000 });
      for (let c = 0; c < 2; c++) b.getChannelData(c).fill(0.25);
      return b;
    };
    originalBuffer = make(1);
    processedBuffer = make(2);
    lastProcessedBuffer = processedBuffer;
    for (const id of ['waveformOriginalEmpty', 'waveformProcessedEmpty']) document.getElementById(id).hidden = true;
    drawOriginalWaveform();
    drawProcessedWaveform();
    window.__undo = { capture: 0, commit: 0 };
    window._guCapture = () => { window.__undo.capture++; };
    window._guCommit = () => { window.__undo.commit++; };
  });
  const ids = side === 'master' ? { btn: '#gainEnvBtn', canvas: '#masterGainEnvCanvas', pts: 'masterGainEnvPoints', pre: 'gainEnv' }
    : { btn: '#origGainEnvBtn', canvas: '#origGainEnvCanvas', pts: 'origGainEnvPoints', pre: 'origGainEnv' };
  await page.click(ids.btn);
  await page.locator(ids.canvas).scrollIntoViewIfNeeded();
  const box = await page.locator(ids.canvas).boundingBox();
  const at = (x, y) => [box.x + x * box.width, box.y + y * box.height];
  const points = () => page.evaluate((name) => window[name].map((p) => ({ ...p })), ids.pts);
  const setPoints = (list) => page.evaluate(([name, l]) => { window[name] = l; window[name === 'masterGainEnvPoints' ? 'drawMasterGainEnv' : 'drawOrigGainEnv'](); }, [ids.pts, list]);
  const undo = () => page.evaluate(() => ({ ...window.__undo }));
  return { page, box, at, points, setPoints, undo, ids };
}

async function drag(page, from, to, { shift = false, steps = 6 } = {}) {
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps });
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
}

// The texts drawn on the result's overlay by one redraw.
function drawnLabels(page) {
  return page.evaluate(() => {
    const ctx = document.getElementById('masterGainEnvCanvas').getContext('2d');
    const seen = [];
    const fill = ctx.fillText;
    ctx.fillText = function (text, ...rest) { seen.push(text); return fill.call(this, text, ...rest); };
    try {
      drawMasterGainEnv();
    } finally {
      delete ctx.fillText;
    }
    return seen;
  });
}

const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b}`);

test('switching on reveals Reset, Hide and the grid row; Hide keeps the envelope on without its overlay', async () => {
  const { page } = await editorPage();
  const ui = () => page.evaluate(() => ({
    on: masterGainEnvEnabled, canvas: document.getElementById('masterGainEnvCanvas').hidden,
    rows: ['gainEnvResetBtn', 'gainEnvShowBtn', 'gainEnvGridRow'].map((id) => document.getElementById(id).hidden),
    show: document.getElementById('gainEnvShowBtn').textContent,
    active: document.querySelector('#gainEnvDivisions .active').textContent,
  }));
  assert.deepEqual(await ui(), { on: true, canvas: false, rows: [false, false, false], show: '◎ Hide', active: '1/4' });
  await page.click('#gainEnvShowBtn');
  assert.deepEqual(await ui(), { on: true, canvas: true, rows: [false, false, false], show: '◎ Show', active: '1/4' });
  await page.click('#gainEnvShowBtn');
  await page.click('#gainEnvBtn');
  assert.deepEqual(await ui(), { on: false, canvas: true, rows: [true, true, true], show: '◎ Hide', active: '1/4' });
  // The source's set is its own.
  assert.deepEqual(await page.evaluate(() => [origGainEnvEnabled, document.getElementById('origGainEnvGridRow').hidden]), [false, true]);
  assert.deepEqual(page.errors, []);
});

test('a node dragged to the bottom edge is silent there ("−∞ dB"); at y = 0.998 it reads −59.8 dB', async () => {
  const { page, at, points, undo } = await editorPage();
  await drag(page, at(0.5, 0.45), at(0.5, 1.4));
  const pts = await points();
  assert.equal(pts.length, 3);
  near(pts[1].x, 0.5, 1e-5, 'x of the new node');
  assert.equal(pts[1].y, 1);
  assert.equal(await page.evaluate((x) => getMasterGainValue(x), pts[1].x), 0);
  const labels = await drawnLabels(page);
  assert.deepEqual(labels.filter((t) => t.endsWith('dB')).sort(), ['+0.0 dB', '+0.0 dB', '\u2212\u221e dB']);
  assert.deepEqual(await undo(), { capture: 1, commit: 1 });

  await drag(page, at(0.5, 0.995), at(0.5, 0.998));
  const moved = (await points())[1];
  near(moved.y, 0.998, 1e-6, 'y');
  const db = await page.evaluate((x) => 20 * Math.log10(getMasterGainValue(x)), moved.x);
  near(db, -59.832, 0.01, 'level');
  assert.ok((await drawnLabels(page)).includes('\u221259.8 dB'));

  // A press and release that moves nothing commits nothing.
  await page.mouse.click(...at(0.5, 0.998));
  assert.deepEqual(await undo(), { capture: 3, commit: 2 });
  assert.deepEqual(page.errors, []);
});

test('right-click on an end point does nothing, on an inner node removes it; no context menu', async () => {
  const { page, at, points, setPoints, undo } = await editorPage();
  await setPoints([{ x: 0, y: Z, curve: 0 }, { x: 0.5, y: 0.6, curve: 0 }, { x: 1, y: 0.7 }]);
  await page.evaluate(() => {
    window.__menus = [];
    document.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));
  });
  await page.mouse.click(...at(0.002, Z), { button: 'right' });
  await page.mouse.click(...at(0.998, 0.7), { button: 'right' });
  assert.equal((await points()).length, 3);
  assert.deepEqual(await undo(), { capture: 0, commit: 0 });
  await page.mouse.click(...at(0.5, 0.6), { button: 'right' });
  assert.deepEqual((await points()).map((p) => p.x), [0, 1]);
  assert.deepEqual(await undo(), { capture: 1, commit: 1 });
  assert.deepEqual(await page.evaluate(() => window.__menus), [true, true, true]);
  assert.deepEqual(page.errors, []);
});

test('end points move only vertically; inner nodes stay inside and snap to the grid with Snap on', async () => {
  const { page, at, points } = await editorPage();
  await drag(page, at(0.002, Z), at(0.3, 0.5));
  await drag(page, at(0.998, Z), at(0.7, 0.1));
  let pts = await points();
  assert.deepEqual([pts[0].x, pts[1].x], [0, 1]);
  near(pts[0].y, 0.5, 1e-5, 'start y');
  near(pts[1].y, 0.1, 1e-5, 'end y');
  await page.click('#gainEnvSnapBtn');
  await drag(page, at(0.3, 0.8), at(0.41, 0.8));
  pts = await points();
  assert.deepEqual(pts.map((p) => p.x), [0, 0.5, 1]);
  await drag(page, at(0.5, 0.8), at(0.01, 0.8));
  pts = await points();
  assert.deepEqual(pts.map((p) => p.x), [0, 0.001, 1]);
  assert.deepEqual(page.errors, []);
});

test('Shift+drag without Grid and Snap both on adds and drags a node instead of painting', async () => {
  const { page, at, points, setPoints } = await editorPage();
  const cases = [
    { grid: true, snap: false, x: 0.4 },
    { grid: false, snap: true, x: 0.5 },
    { grid: false, snap: false, x: 0.4 },
  ];
  for (const c of cases) {
    await page.evaluate((s) => { _geGridOn = s.grid; _geSnapOn = s.snap; }, c);
    await setPoints([{ x: 0, y: Z, curve: 0 }, { x: 1, y: Z }]);
    await drag(page, at(0.3, 0.6), at(0.4, 0.7), { shift: true });
    const pts = await points();
    assert.equal(pts.length, 3, JSON.stringify(c));
    near(pts[1].x, c.x, 1e-5, 'x ' + JSON.stringify(c));
    near(pts[1].y, 0.7, 1e-5, 'y ' + JSON.stringify(c));
  }
  assert.deepEqual(page.errors, []);
});

test('Shift+drag with Grid and Snap on paints steps: each shape and slew in one cell', async () => {
  const { page, at, points } = await editorPage();
  await page.click('#gainEnvGridBtn');
  await page.click('#gainEnvSnapBtn');
  const Y = 0.6;
  const cases = [
    { shape: 'flat', slew: '0', x: 0.375, want: [[0, Z], [0.25, Y], [0.5 - 0.00005, Y], [1, Z]] },
    { shape: 'rampUp', slew: '0.2', x: 0.375, want: [[0, Z], [0.25, Z], [0.45, Y], [1, Z]] },
    { shape: 'rampDown', slew: '0.5', x: 0.375, want: [[0, Z], [0.25, Y], [0.375, Z], [1, Z]] },
    { shape: 'flat', slew: '0.05', x: 0.875, want: [[0, Z], [0.75, Y], [1 - 0.0125, Y], [1, Y]] },
    { shape: 'rampDown', slew: '0', x: 0.125, want: [[0, Y], [0.25 - 0.00005, Z], [1, Z]] },
  ];
  for (const c of cases) {
    await page.click('#gainEnvResetBtn');
    await page.click(`#gainEnvShapes button[data-value="${c.shape}"]`);
    await page.click(`#gainEnvSlews button[data-value="${c.slew}"]`);
    await page.keyboard.down('Shift');
    await page.mouse.click(...at(c.x, Y));
    await page.keyboard.up('Shift');
    const pts = await points();
    assert.equal(pts.length, c.want.length, `${c.shape} ${c.slew}: ${JSON.stringify(pts)}`);
    pts.forEach((p, i) => {
      near(p.x, c.want[i][0], 1e-9, `${c.shape} ${c.slew} x${i}`);
      near(p.y, c.want[i][1], 1e-6, `${c.shape} ${c.slew} y${i}`);
    });
  }
  // One stroke across the grid paints every cell it passes at the pointer's level: one undo step.
  await page.click('#gainEnvResetBtn');
  await page.click('#gainEnvShapes button[data-value="flat"]');
  await page.click('#gainEnvSlews button[data-value="0"]');
  const before = await page.evaluate(() => window.__undo.commit);
  await drag(page, at(0.125, 0.5), at(0.875, 0.5), { shift: true, steps: 12 });
  const r = await page.evaluate(() => ({ n: masterGainEnvPoints.length, ys: masterGainEnvPoints.map((p) => p.y),
    gains: [0.1, 0.3, 0.6, 0.9].map((t) => getMasterGainValue(t)), commits: window.__undo.commit }));
  assert.equal(r.n, 8);
  for (const y of r.ys) near(y, 0.5, 1e-6, 'painted level');
  for (const g of r.gains) near(g, refLevel(0.5), 1e-5, 'gain');
  assert.equal(r.commits, before + 1);
  assert.deepEqual(page.errors, []);
});

test('a diamond dragged up bows its segment up; double-click sets a node to 0 dB and a diamond to straight', async () => {
  const { page, at, points, setPoints, undo } = await editorPage();
  await setPoints([{ x: 0, y: 0.2, curve: 0 }, { x: 0.5, y: 0.8, curve: 0 }, { x: 1, y: Z }]);
  // The first segment's diamond sits at its middle, (0.25, 0.5); dragging it 0.06 up gives curve 0.4.
  await drag(page, at(0.25, 0.5), at(0.25, 0.44));
  let pts = await points();
  near(pts[0].curve, 0.4, 1e-5, 'curve');
  assert.ok(await page.evaluate(() => getMasterGainValue(0.25)) > refLevel(0.5), 'bowed up (louder than straight)');
  // Now raised by 0.4 x 0.15 of the height.
  await page.mouse.dblclick(...at(0.25, 0.5 - 0.4 * 0.15));
  await page.mouse.dblclick(...at(0.5, 0.8));
  pts = await points();
  assert.equal(pts[0].curve, 0);
  assert.equal(pts[1].y, Z);
  assert.equal(pts.length, 3);
  const u = await undo();
  assert.equal(u.commit, 3);
  assert.deepEqual(page.errors, []);
});

test('a curved envelope plays as scheduled and exports into the WAV samples as the envelope says', async () => {
  const { page, setPoints } = await editorPage();
  await setPoints(CURVED);
  const curve = await page.evaluate(async () => {
    await ensureAudioContextRunning();
    const seen = [];
    const schedule = AudioParam.prototype.setValueCurveAtTime;
    AudioParam.prototype.setValueCurveAtTime = function (values, start, duration) {
      seen.push({ values: Array.from(values), duration });
      return schedule.call(this, values, start, duration);
    };
    try {
      _procSeekOffset = 0;
      await playProcessed();
    } finally {
      AudioParam.prototype.setValueCurveAtTime = schedule;
      stopPlayback();
    }
    return seen;
  });
  assert.equal(curve.length, 1);
  const m = curve[0].values.length;
  near(curve[0].duration, 2, 1e-9, 'duration');
  curve[0].values.forEach((v, i) => near(v, refGain(CURVED, i / (m - 1)), 1e-6 * Math.max(1, v), 'curve point ' + i));

  await page.evaluate(() => { _VLMPrefs.set('exportBitDepth', 32); document.getElementById('bpm').value = '120'; });
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.evaluate(() => exportWAV(48000))]);
  const path = join(dir, 'curved.wav');
  await dl.saveAs(path);
  const bytes = readFileSync(path);
  const data = wavChunks(bytes).data;
  const n = data.size / 8;
  assert.equal(n, 96000);
  let worst = 0;
  for (let i = 0; i < n; i += 97) {
    const want = 0.25 * refGain(CURVED, i / (n - 1));
    for (const c of [0, 1]) worst = Math.max(worst, Math.abs(bytes.readFloatLE(data.at + 8 + 8 * i + 4 * c) - want));
  }
  // The table has 16384 entries, linearly interpolated: steep curve parts differ by a little.
  assert.ok(worst < 2e-3, 'worst sample difference ' + worst);
  assert.deepEqual(page.errors, []);
});

test('with Per Loop and Loops x4 the source envelope repeats four times over the looped source', async () => {
  const { page, at, points, setPoints } = await editorPage('orig');
  // The source's editor snaps over the source duration x loops: 4 s, so 1/4 divisions are 0.125.
  await page.evaluate(() => { audioLoopCount = 4; });
  await page.click('#origGainEnvSnapBtn');
  await drag(page, at(0.42, 0.5), at(0.42, 0.6));
  const added = await points();
  assert.deepEqual(added.map((p) => p.x), [0, 0.375, 1]);
  near(added[1].y, 0.6, 1e-5, 'y');
  assert.equal(await page.evaluate(() => masterGainEnvPoints.length), 2);
  const ramp = [{ x: 0, y: 0.1, curve: 0.5 }, { x: 0.6, y: 0.7, curve: 0 }, { x: 1, y: Z }];
  await setPoints(ramp);
  const r = await page.evaluate(async () => {
    audioLoopCount = 4;
    audioLoopPerLoop = true;
    await ensureAudioContextRunning();
    const seen = [];
    const schedule = AudioParam.prototype.setValueCurveAtTime;
    AudioParam.prototype.setValueCurveAtTime = function (values, start, duration) {
      seen.push(Array.from(values));
      return schedule.call(this, values, start, duration);
    };
    try {
      _origSeekOffset = 0;
      await playOriginal();
    } finally {
      AudioParam.prototype.setValueCurveAtTime = schedule;
      stopPlayback();
    }
    const quarter = [0.05, 0.1, 0.2].map((t) => [0, 1, 2, 3].map((k) => getOrigGainValue(t + k / 4)));
    return { seen, quarter };
  });
  for (const row of r.quarter) for (const v of row) near(v, row[0], 1e-9, 'repetition');
  for (const [i, row] of r.quarter.entries()) near(row[0], refGain(ramp, [0.2, 0.4, 0.8][i]), 1e-9, 'level in a repetition');
  assert.equal(r.seen.length, 1);
  const m = r.seen[0].length;
  r.seen[0].forEach((v, i) => {
    const u = ((i / (m - 1)) * 4) % 1;
    near(v, refGain(ramp, u), 1e-6 * Math.max(1, v), 'played point ' + i);
  });
  assert.deepEqual(page.errors, []);
});

test('an envelope switched on by a stored snapshot shows its overlay and buttons, and its editor answers', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    document.getElementById('waveformProcessedEmpty').hidden = true;
    _projApplySettings({ masterGainEnvEnabled: true, masterGainEnvPoints: [{ x: 0, y: 0.5 }, { x: 1, y: 0.5 }] }, { whole: false });
  });
  const ui = await page.evaluate(() => ({ canvas: document.getElementById('masterGainEnvCanvas').hidden,
    pressed: document.getElementById('gainEnvBtn').getAttribute('aria-pressed'), reset: document.getElementById('gainEnvResetBtn').hidden }));
  assert.deepEqual(ui, { canvas: false, pressed: 'true', reset: false });
  await page.locator('#masterGainEnvCanvas').scrollIntoViewIfNeeded();
  const box = await page.locator('#masterGainEnvCanvas').boundingBox();
  await drag(page, [box.x + 0.5, box.y + 0.5 * box.height], [box.x + 0.5, box.y + 0.25 * box.height]);
  const y = await page.evaluate(() => masterGainEnvPoints[0].y);
  near(y, 0.25, 1e-5, 'start point level');
  assert.deepEqual(page.errors, []);
});

test('grid lines: one bar over the division across the timeline, ending at exactly 1', async () => {
  const page = await openPage(env.session, '/');
  const cases = [
    { total: 2, bpm: 120, div: 4, want: [0, 0.25, 0.5, 0.75, 1] },
    { total: 2.1, bpm: 120, div: 4, want: [0, 0.5 / 2.1, 1 / 2.1, 1.5 / 2.1, 2 / 2.1, 1] },
    { total: 2.0001, bpm: 120, div: 2, want: [0, 1 / 2.0001, 1] },
    { total: 1.995, bpm: 120, div: 1, want: [0, 1] },
    { total: 3, bpm: 60, div: 1, want: [0, 1] },
  ];
  for (const c of cases) {
    const lines = await page.evaluate((k) => _gainEnvGridLines(k.total, k.bpm, k.div), c);
    assert.equal(lines.length, c.want.length, JSON.stringify(c) + ' ' + JSON.stringify(lines));
    lines.forEach((x, i) => near(x, c.want[i], 1e-12, JSON.stringify(c) + ' line ' + i));
  }
});

test('stored envelope points are repaired point by point, or refused when fewer than two remain', async () => {
  const page = await openPage(env.session, '/');
  const rows = await page.evaluate(() => {
    const start = [{ x: 0, y: 0.3, curve: 0 }, { x: 1, y: 0.4 }];
    const cases = {
      nanX: [{ x: NaN, y: 0.5 }, { x: 0, y: 0.2 }, { x: 1, y: 0.5 }],
      infiniteY: [{ x: 0, y: 0.2 }, { x: 0.5, y: Infinity }, { x: 1, y: 0.5 }],
      outOfRange: [{ x: -0.5, y: -1, curve: 3 }, { x: 1.5, y: 2, curve: -7 }],
      badCurve: [{ x: 0, y: 0.2, curve: NaN }, { x: 1, y: 0.5, curve: 'up' }],
      unsorted: [{ x: 1, y: 0.5 }, { x: 0, y: 0.2, curve: 0.5 }],
      onePoint: [{ x: 0.5, y: 0.5 }],
      empty: [],
      notRecords: [null, 5, 'x', [0, 1], { x: 0, y: 0.2 }],
      textNumbers: [{ x: '0', y: '0.2' }, { x: '1', y: '0.5' }],
      notAList: 'junk',
    };
    const out = {};
    for (const [name, list] of Object.entries(cases)) {
      masterGainEnvPoints = start.map((p) => ({ ...p }));
      _projApplySettings({ masterGainEnvPoints: list, masterGainEnvEnabled: true }, { whole: false });
      const n = 64;
      const ptr = vlmAllocF32(n);
      let core;
      try {
        _gainEnvFillCurve(masterGainEnvPoints, null, n, ptr);
        core = Array.from(vlmGetF32(ptr, n)).every(Number.isFinite);
      } finally {
        vlmFree(ptr);
      }
      out[name] = { pts: masterGainEnvPoints, core, value: Number.isFinite(getMasterGainValue(0.5)) };
    }
    return out;
  });
  const kept = [{ x: 0, y: 0.3, curve: 0 }, { x: 1, y: 0.4 }];
  const want = {
    nanX: [{ x: 0, y: 0.2 }, { x: 1, y: 0.5 }],
    infiniteY: [{ x: 0, y: 0.2 }, { x: 1, y: 0.5 }],
    outOfRange: [{ x: 0, y: 0, curve: 1 }, { x: 1, y: 1, curve: -1 }],
    badCurve: [{ x: 0, y: 0.2 }, { x: 1, y: 0.5 }],
    unsorted: [{ x: 0, y: 0.2, curve: 0.5 }, { x: 1, y: 0.5 }],
    onePoint: kept,
    empty: kept,
    notRecords: kept,
    textNumbers: kept,
    notAList: kept,
  };
  for (const [name, r] of Object.entries(rows)) {
    assert.deepEqual(r.pts, want[name], name);
    assert.equal(r.core, true, name);
    assert.equal(r.value, true, name);
  }
  assert.deepEqual(page.errors, []);
});
