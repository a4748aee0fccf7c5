// The slicer's full view in Chromium: opening from its tab, the header controls, the canvases'
// backing stores, the window handling while open (wheel, Escape, resize pinning) and its removal
// on close, the seek strip hand-off, drags in the large canvas and the lanes, and the small canvas
// left alone while the full view is open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './lib/page.mjs';
import { slicerPage, layout, slotAt, drag } from './lib/slicer-page.mjs';

const env = usePage();
const isOpen = (page) => page.evaluate(() => !document.getElementById('slicerFsOverlay').classList.contains('slicer-fs-hidden'));

async function openFull(page) {
  await page.click('#slicerFsBtn');
  await page.waitForFunction(() => _slicerFsIsOpen() && _slicerLayouts.fs && _slicerLayouts['fs-width']);
}

test('the ⤢ tab opens the full view with its header, canvases at CSS size × pixel ratio; Escape closes', async () => {
  const page = await slicerPage(env, { n: 16, context: { deviceScaleFactor: 2 } });
  assert.equal(await page.getAttribute('#slicerFsBtn', 'title'), 'Full View: slicer + all 4 effect lanes in one large view [F]');
  assert.equal(await page.textContent('#slicerFsBtn'), '⤢');
  await openFull(page);
  const r = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const size = (id) => [el(id).width, el(id).height, el(id).clientWidth * 2, el(id).clientHeight * 2];
    return {
      title: document.querySelector('.slicer-fs-title').textContent,
      div: el('slicerFsDivSelect').value,
      presets: [...el('slicerFsPresetSelect').options].map((o) => o.textContent),
      close: el('slicerFsCloseBtn').textContent,
      lanes: [...document.querySelectorAll('.slicer-fs-lane-name')].map((e) => e.textContent),
      hints: [...document.querySelectorAll('.slicer-fs-lane .slicer-fs-hint')].map((e) => e.closest('.slicer-fs-lane').dataset.fx),
      big: size('slicerFsCanvas'), over: size('slicerFsCanvasOverlay'), lane: size('slicerFsLane-rate'),
      overlayEvents: getComputedStyle(el('slicerFsCanvasOverlay')).pointerEvents,
      overlayBox: [el('slicerFsCanvasOverlay').getBoundingClientRect().toJSON(), el('slicerFsCanvas').getBoundingClientRect().toJSON()],
    };
  });
  assert.equal(r.title, '▦ Slicer: Full View');
  assert.equal(r.div, '16');
  assert.equal(r.presets.length, 14);
  assert.deepEqual([r.presets[0], r.presets[1], r.presets[13]], ['Presets…', '→ Normal', '⟳ 2nd Half']);
  assert.equal(r.close, '✕ Close [Esc]');
  assert.deepEqual(r.lanes, ['HPF', 'LPF', 'RATE', 'WIDTH']);
  assert.deepEqual(r.hints, ['hpf', 'lpf']);
  for (const s of [r.big, r.over, r.lane]) {
    assert.ok(s[0] > 0 && s[1] > 0);
    assert.deepEqual([s[0], s[1]], [s[2], s[3]]);
  }
  assert.deepEqual(r.over.slice(0, 2), r.big.slice(0, 2), 'the overlay is sized like the arrange canvas');
  assert.deepEqual(r.overlayBox[0], r.overlayBox[1], 'and lies exactly over it');
  assert.equal(r.overlayEvents, 'none');
  await page.screenshot({ path: '/tmp/slicer-fs-test.png' });
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page), false);
  assert.deepEqual(page.errors, []);
});

test('while open the wheel is swallowed and a resize pins the overlay at once and at 200, 500, 900 ms; closing removes it all', async () => {
  const page = await slicerPage(env, { n: 8 });
  await page.evaluate(() => {
    window.__delays = [];
    const st = window.setTimeout;
    window.setTimeout = function (fn, ms, ...rest) {
      if (String(fn).includes('_slicerFsPin')) window.__delays.push(ms);
      return st.call(this, fn, ms, ...rest);
    };
  });
  await openFull(page);
  const wheel = () => page.evaluate(() => {
    const ev = new WheelEvent('wheel', { deltaY: 100, bubbles: true, cancelable: true });
    document.getElementById('slicerFsLane-hpf').dispatchEvent(ev);
    return ev.defaultPrevented;
  });
  assert.equal(await wheel(), true);
  await page.setViewportSize({ width: 1100, height: 820 });
  await page.waitForFunction(() => {
    const o = document.getElementById('slicerFsOverlay');
    return o.style.width === '1100px' && o.style.height === '820px';
  });
  assert.deepEqual(await page.evaluate(() => window.__delays), [200, 500, 900]);
  // A later pin puts the overlay back at the window's size, and the canvases are measured again.
  await page.evaluate(() => { document.getElementById('slicerFsOverlay').style.width = '10px'; });
  await page.waitForFunction(() => document.getElementById('slicerFsOverlay').style.width === '1100px'
    && _slicerLayouts.fs.W === document.getElementById('slicerFsCanvas').clientWidth);
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.click('#slicerFsCloseBtn');
  const r = await page.evaluate(() => ({ timers: _slicerFsTimers.length, frames: _slicerFsFrames.length, obs: _slicerFsObserver }));
  assert.deepEqual(r, { timers: 0, frames: 0, obs: null });
  assert.equal(await wheel(), false);
  await page.evaluate(() => {
    document.getElementById('slicerFsOverlay').style.width = '10px';
    window.__delays = [];
    window.dispatchEvent(new Event('resize'));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  });
  const after = await page.evaluate(() => ({ w: document.getElementById('slicerFsOverlay').style.width, delays: window.__delays }));
  assert.deepEqual(after, { w: '10px', delays: [] });
  // Opened again, it works as the first time.
  await openFull(page);
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page), false);
  assert.deepEqual(page.errors, []);
});

test('header controls: slot count, presets back to "Presets…", power, reset, randomiser options, lane switches', async () => {
  const page = await slicerPage(env, { n: 8 });
  await page.evaluate(() => { _slicerMultipliers[2] = 4; });
  await openFull(page);
  await page.selectOption('#slicerFsDivSelect', '32');
  await page.selectOption('#slicerFsPresetSelect', 'reverse');
  await page.click('#posMapToggleFs');
  await page.click('#slicerRandTripletBtnFs');
  await page.click('#slicerFsPower-lpf');
  await page.evaluate(() => { _slicerLpfStart[3] = 500; });
  await page.click('#slicerFsReset-lpf');
  await page.waitForFunction(() => _slicerLayouts.fs.n === 32);
  const r = await page.evaluate(() => ({
    n: _slicerMap.length, panel: document.getElementById('slicerDivisionSelect').value, map0: _slicerMap[0],
    preset: document.getElementById('slicerFsPresetSelect').value,
    presetText: document.getElementById('slicerFsPresetSelect').selectedOptions[0].textContent,
    on: _posMapEnabled, fsToggle: document.getElementById('posMapToggleFs').classList.contains('active'),
    trip: document.getElementById('slicerRandTripletBtnFs').classList.contains('active'),
    lpfOn: !_slicerLpfBypass, lpfBtn: document.getElementById('slicerFsPower-lpf').classList.contains('active'),
    lpf3: _slicerLpfStart[3], fsLayoutN: _slicerLayouts.fs.n,
  }));
  assert.deepEqual(r, { n: 32, panel: '32', map0: 31, preset: '', presetText: 'Presets…', on: true, fsToggle: true,
    trip: true, lpfOn: true, lpfBtn: true, lpf3: 20000, fsLayoutN: 32 });
  await page.click('#slicerFsResetBtn');
  assert.equal(await page.evaluate(() => _slicerMap[0]), 0);
  assert.deepEqual(page.errors, []);
});

test('in the full view: the seek strip goes to the seek handler, bars and lanes drag, leaving a lane ends its drag', async () => {
  const page = await slicerPage(env, { n: 8 });
  await page.evaluate(() => {
    window.__seeks = [];
    window._pmSeekStripPress = (e, canvas) => { window.__seeks.push(canvas.id); return true; };
  });
  await openFull(page);
  // The small canvas is not drawn while the full view is open.
  await page.evaluate(() => {
    const c = document.getElementById('posMapCanvas').getContext('2d');
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.fillStyle = '#ff0000';
    c.fillRect(0, 0, 4, 4);
  });
  const A = await layout(page, 'fs', 'slicerFsCanvas');
  assert.deepEqual(await page.evaluate(() => [...document.getElementById('posMapCanvas').getContext('2d').getImageData(1, 1, 1, 1).data]), [255, 0, 0, 255]);
  await page.mouse.click(...slotAt(A, 3, 0.5, 6));
  const step = Math.max(8, A.DH / 8);
  await drag(page, slotAt(A, 1, 0.5, A.top + A.DH / 2), slotAt(A, 1, 0.5, A.top + A.DH / 2 - 2 * step - 1));
  await page.mouse.click(...slotAt(A, 5, 0.5, A.revY + 13));
  let r = await page.evaluate(() => ({ seeks: window.__seeks, map: [..._slicerMap], rev: _slicerReverse[5], drag: _pmDragActive }));
  assert.deepEqual(r.seeks, ['slicerFsCanvas']);
  assert.equal(r.map[1], 3);
  assert.equal(r.rev, true);
  assert.equal(r.drag, false);

  const H = await layout(page, 'fs-hpf', 'slicerFsLane-hpf');
  assert.equal(H.top, 0, 'a full-view lane is a whole lane');
  await page.evaluate(() => { window.__steps = 0; window.__schedules = []; });
  await page.mouse.move(...slotAt(H, 2, 0.1, H.rampTop + 5));
  await page.mouse.down();
  await page.mouse.move(...slotAt(H, 2, 0.1, H.rampBottom - H.rampH / 2));
  await page.mouse.move(...slotAt(H, 2, 0.1, H.by - 60)); // out of the lane, over the arrange canvas
  r = await page.evaluate(() => ({ drag: _pmDragActive, steps: window.__steps, hpf: _slicerHpfStart[2], sched: window.__schedules,
    last: _slicerLastEditedSlot }));
  await page.mouse.up();
  assert.equal(r.drag, false);
  assert.equal(r.steps, 1);
  assert.ok(Math.abs(r.hpf - 632.46) < 15, String(r.hpf));
  assert.deepEqual(r.sched, [false]);
  assert.equal(r.last, 2);
  assert.deepEqual(page.errors, []);
});

test('the full view repaints only what changed, and what it shows equals a whole repaint, also after a canvas reset', async () => {
  const page = await slicerPage(env, { n: 16 });
  await openFull(page);
  const r = await page.evaluate(() => {
    const ids = ['slicerFsCanvas', 'slicerFsLane-lpf'];
    const grab = () => ids.map((id) => { const c = document.getElementById(id); return c.getContext('2d').getImageData(0, 0, c.width, c.height).data; });
    const differing = (a, b) => {
      let k = 0;
      for (let i = 0; i < a.length; i += 4) {
        if (Math.abs(a[i] - b[i]) > 40 || Math.abs(a[i + 1] - b[i + 1]) > 40 || Math.abs(a[i + 2] - b[i + 2]) > 40) k++;
      }
      return k / (a.length / 4);
    };
    toggleSlicerFxPower('lpf');
    _drawSlicerCanvas();
    let painted = 0;
    const paint = _slicerPaintArrangeSlot;
    _slicerPaintArrangeSlot = function (...args) { painted++; return paint.apply(this, args); };
    _slicerMap[5] = 12;
    _slicerMultipliers[9] = 8;
    _slicerLpfEnd[3] = 300;
    _slicerLpfCurve[3] = 0.3;
    _drawSlicerCanvas();
    const columns = painted;
    const step = grab();
    _slicerPainted = {};
    _drawSlicerCanvas();
    const whole = grab();
    // A frame that assigns the width clears the canvas; the next drawing paints it all again.
    const big = document.getElementById('slicerFsCanvas');
    big.width = big.width;
    painted = 0;
    _drawSlicerCanvas();
    const afterReset = painted;
    _slicerPaintArrangeSlot = paint;
    return { columns, afterReset, diff: step.map((a, i) => differing(a, whole[i])) };
  });
  assert.equal(r.columns, 2, 'only the two changed columns');
  assert.equal(r.afterReset, 16);
  for (const d of r.diff) assert.ok(d < 0.002, String(d));
  assert.deepEqual(page.errors, []);
});
