// Pointer gestures on the slicer canvases in Chromium with real mouse and keyboard input at
// positions taken from the layouts the drawing kept: bar drags (vertical steps, horizontal paint
// over every column passed), the strip clicks, the effect-lane drags (start, end, curve, Q, Shift
// sweeps), and the end of a drag on release, cancel and lost focus.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './lib/page.mjs';
import { slicerPage, layout, at, slotAt, drag, settleCanvasSize } from './lib/slicer-page.mjs';

const env = usePage();
const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b}`);
const state = (page) => page.evaluate(() => ({
  map: [..._slicerMap], drag: _pmDragActive, steps: window.__steps, last: _slicerLastEditedSlot,
  schedules: [...window.__schedules],
}));

test('a vertical bar drag steps the source slot by max(8, DH/n) px, within 0..n-1', async () => {
  const cases = [
    { n: 8, col: 2, dy: -91, want: 5 },   // DH 242: 30.25 px a step
    { n: 32, col: 10, dy: -24, want: 13 }, // 242/32 < 8: 8 px a step
    { n: 8, col: 6, dy: -200, want: 7 },  // never beyond n - 1
    { n: 8, col: 1, dy: 120, want: 0 },   // down: earlier source slots, never below 0
  ];
  for (const c of cases) {
    const page = await slicerPage(env, { n: c.n });
    const L = await layout(page, 'small', 'posMapCanvas');
    assert.equal(L.DH, 242);
    const from = slotAt(L, c.col, 0.5, L.top + L.DH / 2);
    await page.mouse.move(...from);
    await page.mouse.down();
    await page.mouse.move(from[0], from[1] + c.dy);
    const mid = await state(page);
    assert.equal(mid.drag, true, 'the drag is held');
    assert.equal(mid.map[c.col], c.want, `n ${c.n} dy ${c.dy}`);
    await page.mouse.up();
    const s = await state(page);
    assert.equal(s.map[c.col], c.want);
    assert.equal(s.drag, false);
    assert.equal(s.steps, 1, 'one undo step');
    assert.equal(s.last, c.col);
    assert.deepEqual(s.schedules, [false], 're-applied once, after the release');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('a horizontal paint fills every column passed, even in one fast move, with the pressed source', async () => {
  const page = await slicerPage(env, { n: 8 });
  await page.evaluate(() => { applySlicerPreset('reverse'); window.__steps = 0; });
  const L = await layout(page, 'small', 'posMapCanvas');
  const y = L.top + L.DH / 2;
  await page.mouse.move(...slotAt(L, 3, 0.5, y));
  await page.mouse.down();
  await page.mouse.move(...slotAt(L, 7, 0.5, y + 2)); // columns 4, 5 and 6 lie between two events
  assert.deepEqual((await state(page)).map, [7, 6, 5, 4, 4, 4, 4, 4]);
  await page.mouse.move(...slotAt(L, 0, 0.2, y - 3));
  await page.mouse.up();
  const s = await state(page);
  assert.deepEqual(s.map, [4, 4, 4, 4, 4, 4, 4, 4]);
  assert.equal(s.steps, 1);
  assert.equal(s.last, -1, 'a paint over several slots switches at the playing position');
  assert.equal(s.drag, false);
});

test('a drag that loses its pointer or the window focus ends: hold released, step committed, re-applied', async () => {
  for (const how of ['blur', 'pointercancel']) {
    const page = await slicerPage(env, { n: 8 });
    const L = await layout(page, 'small', 'posMapCanvas');
    const from = slotAt(L, 4, 0.5, L.top + L.DH / 2);
    await page.mouse.move(...from);
    await page.mouse.down();
    await page.mouse.move(from[0], from[1] - 61);
    assert.equal((await state(page)).map[4], 6);
    await page.evaluate((how) => {
      if (how === 'blur') window.dispatchEvent(new Event('blur'));
      else window.dispatchEvent(new PointerEvent('pointercancel', { pointerId: 1 }));
    }, how);
    const s = await state(page);
    assert.equal(s.drag, false, how);
    assert.equal(s.steps, 1, how);
    assert.deepEqual(s.schedules, [false], how);
    // The pointer moving on afterwards edits nothing.
    await page.mouse.move(from[0], from[1] - 200);
    assert.equal((await state(page)).map[4], 6, how);
    await page.mouse.up();
    assert.equal((await state(page)).steps, 1, how);
    await page.context().close();
  }
});

test('strip clicks: reverse, the three ×N zones, export; the seek strip is left alone', async () => {
  const page = await slicerPage(env, { n: 8 });
  await page.evaluate(() => { window.__exports = []; window._exportSliceToWAV = (o) => window.__exports.push(o); });
  const L = await layout(page, 'small', 'posMapCanvas');
  const zf = await page.evaluate((w) => _slicerZoneW(w) / w, L.slotW);
  const mult = L.multY + 13;
  const clicks = [
    { at: slotAt(L, 3, 0.5, L.revY + 13), slot: 3 },
    { at: slotAt(L, 5, 0.5, mult), slot: 5 },
    { at: slotAt(L, 5, 0.5, mult), slot: 5 },
    { at: slotAt(L, 1, zf / 2, mult), slot: 1 },
    { at: slotAt(L, 2, 1 - zf / 2, mult), slot: 2 },
    { at: slotAt(L, 6, 0.5, L.exportY + 8), slot: 6 },
    { at: slotAt(L, 0, 0.5, 7), slot: null },
  ];
  const seen = [];
  for (const c of clicks) {
    await page.mouse.click(...c.at);
    seen.push(await page.evaluate(() => _slicerLastEditedSlot));
  }
  const r = await page.evaluate(() => ({ rev: [..._slicerReverse], mult: [..._slicerMultipliers],
    mode: [..._slicerMultMode], exports: window.__exports, map: [..._slicerMap], drag: _pmDragActive }));
  assert.deepEqual(r.rev, [false, false, false, true, false, false, false, false]);
  assert.deepEqual(r.mult, [1, 3, 2, 1, 1, 4, 1, 1]);
  assert.deepEqual(r.mode.slice(0, 3), ['normal', 'triplet', 'dotted']);
  assert.deepEqual(r.exports, [6]);
  assert.deepEqual(seen.slice(0, 5), [3, 5, 5, 1, 2]);
  assert.deepEqual(r.map, [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.equal(r.drag, false);
  assert.deepEqual(page.errors, []);
});

test('effect drags: start and end values on the lane scale, Rate snapping, curve with its limits', async () => {
  const page = await slicerPage(env, { n: 8, view: 'effects' });
  const cases = [
    { fx: 'hpf', u: 0.1, norm: 0.5, list: '_slicerHpfStart', want: 632.456 },
    { fx: 'lpf', u: 0.9, norm: 0.25, list: '_slicerLpfEnd', want: 112.468 },
    { fx: 'rate', u: 0.1, norm: 0.6, list: '_slicerRateStart', want: 16 },
    { fx: 'width', u: 0.9, norm: 0.25, list: '_slicerWidthEnd', want: 0.5 },
  ];
  for (const c of cases) {
    await page.evaluate((fx) => { selectSlicerFx(fx); toggleSlicerFxPower(fx); window.__steps = 0; }, c.fx);
    const L = await layout(page, 'small', 'posMapCanvas');
    const y = L.rampBottom - c.norm * L.rampH;
    await drag(page, slotAt(L, 3, c.u, L.rampTop + 10), slotAt(L, 3, c.u, y));
    const r = await page.evaluate((list) => ({ v: window[list][3], other: window[list][2], last: _slicerLastEditedSlot,
      steps: window.__steps, drag: _pmDragActive }), c.list);
    near(r.v, c.want, 0.01, c.fx);
    assert.equal(r.last, 3);
    assert.equal(r.steps, 1);
    assert.equal(r.drag, false);
  }
  // Curve: a bow from the drag height, at most ±0.45; none on a slot whose ends are equal.
  await page.evaluate(() => { selectSlicerFx('hpf'); _slicerHpfStart[1] = 20; _slicerHpfEnd[1] = 20000; });
  const L = await layout(page, 'small', 'posMapCanvas');
  const y = (norm) => L.rampBottom - norm * L.rampH;
  await drag(page, slotAt(L, 1, 0.5, y(0.5)), slotAt(L, 1, 0.5, y(0.7)));
  near(await page.evaluate(() => _slicerHpfCurve[1]), 0.2, 0.01, 'curve');
  await drag(page, slotAt(L, 1, 0.5, y(0.5)), slotAt(L, 1, 0.5, y(1)));
  near(await page.evaluate(() => _slicerHpfCurve[1]), 0.45, 1e-9, 'curve limit');
  await drag(page, slotAt(L, 5, 0.5, y(0.1)), slotAt(L, 5, 0.5, y(0.9)));
  assert.equal(await page.evaluate(() => _slicerHpfCurve[5]), 0);
  assert.deepEqual(page.errors, []);
});

test('Q drags: up raises Q by 0.08 a pixel; with Shift every slot moves by the same change, each stopping at 0.5 or 12', async () => {
  const page = await slicerPage(env, { n: 8, view: 'effects' });
  const L = await layout(page, 'small', 'posMapCanvas');
  const qy = L.qY + 22;
  await drag(page, slotAt(L, 2, 0.5, qy), slotAt(L, 2, 0.5, qy - 50));
  let q = await page.evaluate(() => [..._slicerHpfQ]);
  near(q[2], 4.707, 1e-9, 'Q');
  assert.equal(q[3], 0.707);
  await page.evaluate(() => { _slicerHpfQ = [0.6, 11, 5, 0.707, 0.707, 0.707, 0.707, 2]; window.__steps = 0; });
  await drag(page, slotAt(L, 4, 0.5, qy), slotAt(L, 4, 0.5, qy - 30), { shift: true });
  q = await page.evaluate(() => [..._slicerHpfQ]);
  [3.0, 12, 7.4, 3.107, 3.107, 3.107, 3.107, 4.4].forEach((v, i) => near(q[i], v, 1e-9, 'Q ' + i));
  await drag(page, slotAt(L, 0, 0.5, qy), slotAt(L, 0, 0.5, qy + 60), { shift: true });
  q = await page.evaluate(() => [..._slicerHpfQ]);
  [0.5, 7.2, 2.6, 0.5, 0.5, 0.5, 0.5, 0.5].forEach((v, i) => near(q[i], v, 1e-9, 'Q ' + i));
  const r = await page.evaluate(() => ({ steps: window.__steps, last: _slicerLastEditedSlot, lpf: [..._slicerLpfQ] }));
  assert.equal(r.steps, 2);
  assert.equal(r.last, -1);
  assert.ok(r.lpf.every((v) => v === 0.707), 'the other filter keeps its Q');
});

test('a Shift sweep from slot 2 to slot 6 in one move leaves continuous ramps and the pressed Q', async () => {
  const page = await slicerPage(env, { n: 8, view: 'effects' });
  await page.evaluate(() => { toggleSlicerFxPower('width'); selectSlicerFx('width'); window.__steps = 0; });
  let L = await layout(page, 'small', 'posMapCanvas');
  const yw = (v) => L.rampBottom - (v / 2) * L.rampH;
  await page.keyboard.down('Shift');
  await page.mouse.move(...slotAt(L, 2, 0.2, yw(0.4)));
  await page.mouse.down();
  await page.keyboard.up('Shift');
  await page.mouse.move(...slotAt(L, 2, 0.6, yw(0.6)));
  await page.mouse.move(...slotAt(L, 6, 0.2, yw(1.8)));
  const during = await page.evaluate(() => ({ drag: _pmDragActive, entry: _slicerDrag && _slicerDrag.entry }));
  await page.mouse.up();
  const r = await page.evaluate(() => ({ s: [..._slicerWidthStart], e: [..._slicerWidthEnd], c: [..._slicerWidthCurve],
    steps: window.__steps, drag: _pmDragActive, last: _slicerLastEditedSlot }));
  assert.deepEqual(during, { drag: true, entry: 'start' });
  near(r.s[2], 0.4, 0.01, 'pressed slot start');
  near(r.e[2], 0.6, 0.01, 'pressed slot exit');
  for (let k = 2; k < 6; k++) near(r.s[k + 1], r.e[k], 1e-12, `slot ${k} meets slot ${k + 1}`);
  [0.9, 1.2, 1.5].forEach((v, i) => near(r.e[3 + i], v, 0.01, 'step ' + (3 + i)));
  near(r.e[6], 1.8, 0.01, 'reached slot');
  assert.deepEqual([r.s[1], r.e[1], r.s[7], r.e[7]], [1, 1, 1, 1], 'outside the sweep');
  assert.ok(r.c.every((v) => v === 0), 'curves are never swept');
  assert.equal(r.steps, 1);
  assert.equal(r.drag, false);
  assert.equal(r.last, -1);

  // On a filter lane the swept slots take the pressed slot's Q; right to left enters by the end.
  await page.evaluate(() => { selectSlicerFx('hpf'); toggleSlicerFxPower('hpf'); _slicerHpfQ[5] = 3; _slicerHpfQ[1] = 9; });
  L = await layout(page, 'small', 'posMapCanvas');
  const yh = (norm) => L.rampBottom - norm * L.rampH;
  await drag(page, slotAt(L, 5, 0.8, yh(0.8)), slotAt(L, 1, 0.8, yh(0.2)), { shift: true });
  const h = await page.evaluate(() => ({ s: [..._slicerHpfStart], e: [..._slicerHpfEnd], q: [..._slicerHpfQ] }));
  for (let k = 2; k <= 4; k++) near(h.e[k], h.s[k + 1], 1e-9, `hpf slot ${k} meets ${k + 1}`);
  assert.deepEqual(h.q, [0.707, 3, 3, 3, 3, 3, 0.707, 0.707]);
  assert.deepEqual(page.errors, []);
});

test('with 32 narrow slots (under 12 px) the hit tests still find their slot', async () => {
  const page = await slicerPage(env, { n: 32 });
  await page.evaluate(() => { document.getElementById('posMapCanvasWrap').style.width = '360px'; });
  await settleCanvasSize(page, 360, 340);
  let L = await layout(page, 'small', 'posMapCanvas');
  assert.ok(L.slotW < 12);
  await page.mouse.click(...slotAt(L, 20, 0.5, L.revY + 13));
  await drag(page, slotAt(L, 9, 0.5, L.top + 100), slotAt(L, 9, 0.5, L.top + 100 - 16));
  await page.evaluate(() => setSlicerView('effects'));
  L = await layout(page, 'small', 'posMapCanvas');
  await drag(page, slotAt(L, 30, 0.5, L.qY + 20), slotAt(L, 30, 0.5, L.qY + 10));
  const r = await page.evaluate(() => ({ rev: _slicerReverse.indexOf(true), map9: _slicerMap[9], q: _slicerHpfQ.findIndex((v) => v !== 0.707) }));
  assert.deepEqual(r, { rev: 20, map9: 11, q: 30 });
});

test('from the keyboard: the focused canvas edits the slot under its key cursor, one undo step a key', async () => {
  const page = await slicerPage(env, { n: 8 });
  await page.evaluate(() => { window.__exports = []; window._exportSliceToWAV = (o) => window.__exports.push(o); });
  await page.focus('#posMapCanvas');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'r', 'Enter', 't', 'e', 'ArrowLeft', 'ArrowDown']) {
    await page.keyboard.press(key);
  }
  let r = await page.evaluate(() => ({ map: [..._slicerMap], rev: _slicerReverse[2], mult: _slicerMultipliers[2],
    mode: _slicerMultMode[2], exports: window.__exports, steps: window.__steps, last: _slicerLastEditedSlot, drag: _pmDragActive }));
  assert.deepEqual(r.map, [0, 0, 5, 3, 4, 5, 6, 7]);
  assert.deepEqual([r.rev, r.mult, r.mode], [true, 3, 'triplet']);
  assert.deepEqual(r.exports, [2]);
  assert.equal(r.steps, 7);
  assert.equal(r.last, 1);
  assert.equal(r.drag, false);

  await page.evaluate(() => { setSlicerView('effects'); toggleSlicerFxPower('hpf'); window.__steps = 0; });
  await page.focus('#posMapCanvas');
  await page.keyboard.press('ArrowRight');
  for (const key of ['ArrowUp', 'ArrowUp', 'Shift+ArrowUp', 'PageUp', 'Alt+ArrowUp']) await page.keyboard.press(key);
  r = await page.evaluate(() => ({ s: _slicerHpfStart[2], e: _slicerHpfEnd[2], q: _slicerHpfQ[2], c: _slicerHpfCurve[2],
    steps: window.__steps, norm: _slicerLaneNorm('hpf', _slicerHpfStart[2]) }));
  near(r.norm, 2 / 48, 1e-9, 'start two steps up');
  near(_norm(r.e), 1 / 48, 1e-9, 'end one step up');
  near(r.q, 1.207, 1e-9, 'Q');
  near(r.c, 0.05, 1e-9, 'curve');
  assert.equal(r.steps, 5);
  assert.deepEqual(page.errors, []);
});

function _norm(v) { return Math.log(v / 20) / Math.log(1000); }
