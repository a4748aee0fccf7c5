// Pointer gestures on the automation canvas and its two small editors, in Chromium with real mouse
// and keyboard input at positions computed from the canvas geometry: adding, dragging and removing
// points, tension diamonds and tangent handles, step painting, selection, zoom and pan, attractor
// nodes, the precise-value field and the node editor.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';

const env = usePage();

const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b}`);

// The editor with the automation panel open, 120 bpm, no source (an 8 s timeline), the gestures
// installed and the canvas at its CSS size (sized here while the canvas sizing is not in place).
// Undo steps and auto-process triggers are counted.
async function editorPage() {
  const page = await openPage(env.session, '/');
  await expandPanel(page, 'automPanel');
  await page.locator('#automCanvas').scrollIntoViewIfNeeded();
  await page.evaluate(() => {
    const c = document.getElementById('automCanvas');
    if (!(_automCssW > 0)) {
      c.style.display = 'block';
      c.style.width = '800px';
      c.style.height = '280px';
      _automCssW = 800;
      _automCssH = 280;
    }
    _automInstallGestures();
    document.getElementById('bpm').value = '120';
    window.__undo = 0;
    const push = window._automPushUndo;
    window._automPushUndo = function (...args) {
      window.__undo++;
      return typeof push === 'function' ? push.apply(this, args) : undefined;
    };
    window.__renders = 0;
    const trigger = window._triggerAutoProcess;
    window._triggerAutoProcess = function (...args) {
      if (_autoProcessDragActive) window.__renders++;
      return trigger.apply(this, args);
    };
  });
  await page.locator('#automCanvas').scrollIntoViewIfNeeded();
  return page;
}

// Screen position of envelope time x at display level v on the canvas.
async function geom(page) {
  return page.evaluate(() => {
    const r = document.getElementById('automCanvas').getBoundingClientRect();
    return { left: r.left, top: r.top, rw: r.width, rh: r.height, ..._automGeom(), zoom: _automZoom, scroll: _automScrollX };
  });
}
function at(G, x, v) {
  return [G.left + (x - G.scroll) * G.zoom * G.W * (G.rw / G.W), G.top + (G.PAD + (1 - v) * G.DH) * (G.rh / G.H)];
}

async function setLane(page, key, pts, extra = {}) {
  await page.evaluate(([k, list, more]) => {
    activeAutomParam = k;
    automEnvelopes[k] = list;
    _automClearSelections();
    Object.assign(window, more);
  }, [key, pts, extra]);
}
const lane = (page, key) => page.evaluate((k) => automEnvelopes[k].map((p) => ({ ...p })), key);
const counts = (page) => page.evaluate(() => ({ undo: window.__undo, renders: window.__renders }));

async function drag(page, from, to, { steps = 6, keys = [] } = {}) {
  for (const k of keys) await page.keyboard.down(k);
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps });
  await page.mouse.up();
  for (const k of keys) await page.keyboard.up(k);
}

test('a click adds a snapped point; none beside a vertical step; the first point keeps x 0', async () => {
  const page = await editorPage();
  await setLane(page, 'volume', [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 0 }],
    { automGridOn: true, automSnapOn: true, automDivision: 4, automYSnapOn: true, automYGridDivs: 12 });
  let G = await geom(page);
  await page.mouse.click(...at(G, 0.3, 0.6));
  let pts = await lane(page, 'volume');
  assert.equal(pts.length, 3);
  near(pts[1].x, 0.3125, 1e-12, 'x');
  near(pts[1].y, 7 / 12, 1e-12, 'y');
  assert.deepEqual([pts[1].curve, pts[1].bias, pts[1].curveType], [0, 0.5, 'power']);
  assert.deepEqual(await counts(page), { undo: 1, renders: 1 });

  await setLane(page, 'volume', [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: 0.2, curve: 0 }, { x: 0.5, y: 0.8, curve: 0 }, { x: 1, y: 1 }],
    { automSnapOn: false, automYSnapOn: false });
  await page.mouse.click(...at(G, 0.505, 0.5));
  assert.equal((await lane(page, 'volume')).length, 4, 'a click beside the step adds nothing');
  assert.deepEqual(await counts(page), { undo: 1, renders: 1 });

  G = await geom(page);
  await drag(page, at(G, 0, 0), at(G, 0.2, 0.3));
  pts = await lane(page, 'volume');
  assert.equal(pts[0].x, 0);
  near(pts[0].y, 0.3, 1e-5, 'the first point follows the pointer in level only');
  assert.deepEqual(await counts(page), { undo: 2, renders: 2 });
  // A middle point dragged past its neighbour is re-sorted, so the lane stays ordered.
  await setLane(page, 'volume', [{ x: 0, y: 0, curve: 0 }, { x: 0.3, y: 0.5, curve: 0 }, { x: 0.6, y: 0.2, curve: 0 }, { x: 1, y: 0 }]);
  await drag(page, at(G, 0.3, 0.5), at(G, 0.8, 0.9));
  pts = await lane(page, 'volume');
  assert.deepEqual(pts.map((p) => Math.round(p.x * 1e4) / 1e4), [0, 0.6, 0.8, 1]);
  near(pts[2].y, 0.9, 1e-5, 'dragged level');
  assert.deepEqual(page.errors, []);
});

test('a diamond sets the tension; double-clicks make it a Hermite segment and zero a handle; handles set slopes', async () => {
  const page = await editorPage();
  await setLane(page, 'volume', [{ x: 0, y: 0.2, curve: 0 }, { x: 1, y: 0.6 }]);
  const G = await geom(page);
  await drag(page, at(G, 0.5, 0.4), at(G, 0.5, 0.46));
  let pts = await lane(page, 'volume');
  near(pts[0].curve, 0.5, 1e-5, 'tension');
  near(await page.evaluate(() => getAutomEnvValue('volume', 0.5)), 0.5, 1e-5, 'E(0.5)');
  assert.deepEqual(await counts(page), { undo: 1, renders: 1 });

  // A press on the diamond that does not move records nothing.
  await page.mouse.dblclick(...at(G, 0.5, 0.46));
  pts = await lane(page, 'volume');
  near(pts[0].slOut, 0.79996, 1e-4, 'slOut');
  near(pts[1].slIn, 0.00004, 1e-4, 'slIn');
  assert.ok(!('curve' in pts[0]) && !('bias' in pts[0]), JSON.stringify(pts[0]));
  assert.equal((await counts(page)).undo, 2);

  // The out-handle sits one arm (0.33) right of the first point; a level 0.33 above it is slope 1.
  const arm = 0.33;
  await drag(page, at(G, arm, 0.2 + pts[0].slOut * arm), at(G, arm, 0.2 + arm));
  pts = await lane(page, 'volume');
  near(pts[0].slOut, 1, 1e-4, 'dragged out slope');
  // Dragged far up it stops at the segment's cap, 5 x its own slope + 0.02.
  await drag(page, at(G, arm, 0.2 + arm), at(G, arm, 1.2));
  near((await lane(page, 'volume'))[0].slOut, 2.02, 1e-9, 'capped slope');
  // The in-handle sits one arm left of the last point; below it the slope rises.
  await drag(page, at(G, 1 - arm, 0.6 - pts[1].slIn * arm), at(G, 1 - arm, 0.6 - 0.1 * arm));
  near((await lane(page, 'volume'))[1].slIn, 0.1, 1e-4, 'dragged in slope');
  assert.equal((await counts(page)).undo, 5);

  await page.mouse.dblclick(...at(G, 1 - arm, 0.6 - 0.1 * arm));
  pts = await lane(page, 'volume');
  assert.equal(pts[1].slIn, 0);
  assert.equal((await counts(page)).undo, 6);

  // A right-click on the hidden diamond (0.12 above the middle: the point lost its tension) makes
  // the segment a straight power one again.
  await page.mouse.click(...at(G, 0.5, 0.4 + 0.12), { button: 'right' });
  pts = await lane(page, 'volume');
  assert.deepEqual([pts[0].slOut, pts[1].slIn, pts[0].curve, pts[0].bias], [undefined, undefined, 0, 0.5]);
  near(await page.evaluate(() => getAutomEnvValue('volume', 0.25)), 0.3, 1e-12, 'straight again');
  assert.deepEqual(page.errors, []);
});

test('right-click removes a point but not one of the last two, resets a diamond, and opens no menu', async () => {
  const page = await editorPage();
  await setLane(page, 'volume', [{ x: 0, y: 0.2, curve: 0 }, { x: 0.5, y: 0.8, curve: 0.7 }, { x: 1, y: 0.2 }]);
  await page.evaluate(() => {
    window.__menus = [];
    window.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));
  });
  const G = await geom(page);
  // The second segment's diamond: middle 0.5 + 0.7 x 0.12.
  await page.mouse.click(...at(G, 0.75, 0.5 + 0.7 * 0.12), { button: 'right' });
  let pts = await lane(page, 'volume');
  assert.deepEqual([pts[1].curve, pts[1].bias], [0, 0.5]);
  await page.mouse.click(...at(G, 0.5, 0.8), { button: 'right' });
  assert.equal((await lane(page, 'volume')).length, 2);
  // (x 1 is the canvas's right border, outside it: the pointer goes a hair inside.)
  await page.mouse.click(...at(G, 0.999, 0.2), { button: 'right' });
  await page.mouse.click(...at(G, 0, 0.2), { button: 'right' });
  pts = await lane(page, 'volume');
  assert.deepEqual(pts.map((p) => [p.x, p.y]), [[0, 0.2], [1, 0.2]]);
  assert.deepEqual(await page.evaluate(() => window.__menus), [true, true, true, true]);
  assert.equal((await counts(page)).undo, 2);
  assert.deepEqual(page.errors, []);
});

test('precise-value field: the value in the lane\'s unit becomes the point\'s level', async () => {
  const page = await editorPage();
  const cases = [
    { key: 'hpf', keys: '2000', end: 'Enter', shown: '50', unit: 'Hz', y: 2 / 3 },
    { key: 'hpf', keys: '', end: 'Enter', unit: 'Hz', y: null },
    { key: 'hpf', keys: '300', end: 'Escape', unit: 'Hz', y: null },
    { key: 'hpf', keys: '99999', end: 'Enter', unit: 'Hz', y: 1 },
    { key: 'hpf', keys: '1000', end: 'blur', unit: 'Hz', y: Math.log(50) / Math.log(1000) },
    { key: 'pitch', keys: '6', end: 'Enter', shown: '-12', unit: 'st', y: 0.625 },
    { key: 'volume', keys: '40', end: 'Enter', shown: '25', unit: '%', y: 0.4 },
  ];
  const G = await geom(page);
  let undo = 0;
  for (const c of cases) {
    const start = c.key === 'hpf' ? Math.log(2.5) / Math.log(1000) : 0.25; // 50 Hz on hpf
    await setLane(page, c.key, [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: start, curve: 0 }, { x: 1, y: 0 }]);
    const pos = at(G, 0.5, start);
    await page.mouse.dblclick(...pos);
    const box = await page.evaluate(() => {
      const el = document.getElementById('automNodeInput');
      const r = el.getBoundingClientRect();
      const f = document.getElementById('automNodeInputField');
      return { hidden: el.hidden, w: r.width, h: r.height, cx: r.left + r.width / 2, bottom: r.bottom,
        label: el.children[0].textContent, unit: el.children[2].textContent, value: f.value, focused: document.activeElement === f };
    });
    assert.equal(box.hidden, false, c.key);
    assert.deepEqual([box.w, box.h, box.unit, box.focused], [210, 36, c.unit, true]);
    near(box.cx, pos[0], 1, 'centred over the pointer');
    near(box.bottom, pos[1] - 14, 1, '14 px above the pointer');
    assert.equal(box.label, { hpf: 'High-Pass Filter:', pitch: 'Pitch Shift:', volume: 'Volume:' }[c.key]);
    if (c.shown) assert.equal(box.value, c.shown);
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    if (c.keys) await page.keyboard.type(c.keys);
    if (c.end === 'blur') {
      await page.mouse.click(5, 5);
      await page.waitForFunction(() => document.getElementById('automNodeInput').hidden);
    } else {
      await page.keyboard.press(c.end);
    }
    assert.equal(await page.evaluate(() => document.getElementById('automNodeInput').hidden), true, c.end + ' closes');
    const y = (await lane(page, c.key))[1].y;
    if (c.y === null) {
      assert.equal(y, start, `${c.keys} ${c.end} changes nothing`);
    } else {
      undo++;
      near(y, c.y, 1e-12, `${c.key} ${c.keys}`);
    }
    assert.equal((await counts(page)).undo, undo);
  }
  assert.deepEqual(page.errors, []);
});

test('Ctrl + wheel zooms the canvas about the pointer, never the page; the wheel scrolls a zoomed view', async () => {
  const page = await editorPage();
  await page.evaluate(() => {
    window.__wheel = [];
    window.addEventListener('wheel', (e) => window.__wheel.push(e.defaultPrevented), { passive: true });
  });
  const G = await geom(page);
  const x = Math.round(G.left + 0.8 * G.rw);
  const focus = (x - G.left) / G.rw;
  const y = Math.round(G.top + G.rh / 2);
  const scrollBefore = await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]);
  await page.mouse.move(x, y);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -100);
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.__wheel.length === 1);
  let s = await page.evaluate(() => ({ zoom: _automZoom, scroll: _automScrollX, label: document.getElementById('automZoomLabel').textContent }));
  near(s.zoom, 1.35, 1e-12, 'zoom');
  near(s.scroll, focus - focus / 1.35, 1e-9, 'scroll keeps the time under the pointer');
  near(focus, 0.8, 1 / G.W, 'pointer at 0.8 of the width');
  if (Math.abs(focus - 0.8) < 1e-9) near(s.scroll, 0.207407, 1e-6, 'scroll at 0.8');
  assert.equal(s.label, '1.4×');
  assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]), scrollBefore);

  await page.mouse.wheel(0, 40);
  await page.waitForFunction(() => window.__wheel.length === 2);
  s = await page.evaluate(() => ({ zoom: _automZoom, scroll: _automScrollX }));
  near(s.scroll, focus - focus / 1.35 + 40 / G.W / 1.35, 1e-9, 'vertical wheel scrolls');
  await page.mouse.wheel(-400, 10);
  await page.waitForFunction(() => window.__wheel.length === 3);
  assert.equal(await page.evaluate(() => _automScrollX), 0, 'a horizontal wheel scrolls back, stopping at 0');
  assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), scrollBefore.slice(0, 2));

  // A middle-button drag pans the zoomed view the other way.
  await page.evaluate(() => { _automScrollX = 0.1; });
  await page.mouse.move(x, y);
  await page.mouse.down({ button: 'middle' });
  await page.mouse.move(x - 54, y, { steps: 3 });
  await page.mouse.up({ button: 'middle' });
  near(await page.evaluate(() => _automScrollX), 0.1 + (54 / G.rw) / 1.35, 1e-9, 'middle-button pan');

  // Zoomed out to 1 the plain wheel is the page's again.
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, 100);
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.__wheel.length === 4);
  assert.equal(await page.evaluate(() => _automZoom), 1);
  await page.mouse.wheel(0, 30);
  await page.waitForFunction(() => window.__wheel.length === 5);
  assert.deepEqual(await page.evaluate(() => window.__wheel), [true, true, true, true, false]);
  assert.deepEqual(page.errors, []);
});

// While the step painting of the operations is not in the page, a stand-in with its flat-shape,
// no-slew rule paints the cells.
async function withPainting(page) {
  await page.evaluate(() => {
    if (typeof window._automPaintStepCell === 'function') return;
    window._automPaintStepCell = (x, level) => {
      const pos = _automGridPositions();
      let i = pos.findIndex((p, k) => k < pos.length - 1 && x < pos[k + 1]);
      if (i < 0) i = pos.length - 2;
      const x0 = pos[i];
      const x1 = pos[i + 1];
      const kept = automEnvelopes[activeAutomParam].filter((p) => p.x < x0 - 0.000025 || p.x > x1 - 0.000025);
      kept.push({ x: x0, y: level, curve: 0, bias: 0.5 }, { x: x1 - 0.00005, y: level, curve: 0, bias: 0.5 });
      automEnvelopes[activeAutomParam] = kept.sort((a, b) => a.x - b.x);
    };
  });
}

test('Shift-drag paints every cell it crosses after one undo step, and asks for a render on release', async () => {
  const page = await editorPage();
  await withPainting(page);
  await setLane(page, 'volume', [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 1 }],
    { automGridOn: true, automSnapOn: true, automDivision: 4, _automDrawShape: 'flat', _automStepSlew: 0 });
  const G = await geom(page);
  await drag(page, at(G, 0.15625, 0.7), at(G, 0.21875, 0.7), { keys: ['Shift'], steps: 4 });
  let pts = await lane(page, 'volume');
  const xs = [0, 0.125, 0.18745, 0.1875, 0.24995, 1];
  assert.equal(pts.length, xs.length, JSON.stringify(pts));
  pts.forEach((p, i) => near(p.x, xs[i], 1e-9, 'x ' + i));
  assert.deepEqual(pts.slice(1, 5).map((p) => Math.round(p.y * 1e6) / 1e6), [0.7, 0.7, 0.7, 0.7]);
  assert.deepEqual(await counts(page), { undo: 1, renders: 1 });
  // With the editor's undo in the page, one Ctrl+Z takes the whole stroke back.
  if (await page.evaluate(() => typeof automUndo === 'function')) {
    await page.keyboard.press('Control+Z');
    assert.deepEqual((await lane(page, 'volume')).map((p) => [p.x, p.y]), [[0, 1], [1, 1]]);
  }

  // One jump from cell 6 to cell 9 paints the cells between as well; the Y grid snaps the level
  // only while it is shown.
  await page.evaluate(() => { automYSnapOn = true; automYGridDivs = 4; automYGridOn = false; });
  await drag(page, at(G, 6.5 / 16, 0.3), at(G, 9.5 / 16, 0.3), { keys: ['Shift'], steps: 1 });
  pts = (await lane(page, 'volume')).filter((p) => p.x >= 6 / 16 - 1e-9 && p.x < 10 / 16);
  assert.deepEqual(pts.map((p) => Math.round(p.x * 16 * 1000) / 1000), [6, 6.999, 7, 7.999, 8, 8.999, 9, 9.999]);
  pts.forEach((p) => near(p.y, 0.3, 1e-5, 'unsnapped level'));
  await page.evaluate(() => { automYGridOn = true; });
  await drag(page, at(G, 12.5 / 16, 0.3), at(G, 12.6 / 16, 0.3), { keys: ['Shift'], steps: 2 });
  pts = (await lane(page, 'volume')).filter((p) => p.x >= 12 / 16 - 1e-9 && p.x < 13 / 16);
  assert.deepEqual(pts.map((p) => p.y), [0.25, 0.25]);
  assert.deepEqual(await counts(page), { undo: 3, renders: 3 });
  assert.deepEqual(page.errors, []);
});

test('Ctrl-drag selects by marquee, Ctrl-click toggles, and a selected point drags the group', async () => {
  const page = await editorPage();
  await setLane(page, 'volume', [0, 0.2, 0.4, 0.6, 1].map((x) => ({ x, y: 0.5, curve: 0 })));
  const G = await geom(page);
  await drag(page, at(G, 0.1, 0.7), at(G, 0.5, 0.3), { keys: ['Control'] });
  assert.deepEqual(await page.evaluate(() => [..._automSelectedNodes].sort()), [1, 2]);
  await page.keyboard.down('Control');
  await page.mouse.click(...at(G, 0, 0.5));
  await page.mouse.click(...at(G, 0.2, 0.5));
  await page.keyboard.up('Control');
  assert.deepEqual(await page.evaluate(() => [..._automSelectedNodes].sort()), [0, 2]);
  assert.deepEqual(await counts(page), { undo: 0, renders: 0 });

  await drag(page, at(G, 0.4, 0.5), at(G, 0.5, 0.6));
  const pts = await lane(page, 'volume');
  assert.equal(pts[0].x, 0, 'the first point keeps its x');
  near(pts[0].y, 0.6, 1e-5, 'first level');
  near(pts[2].x, 0.5, 1e-5, 'x');
  near(pts[2].y, 0.6, 1e-5, 'level');
  assert.deepEqual([pts[1].y, pts[3].y], [0.5, 0.5]);
  assert.deepEqual(await counts(page), { undo: 1, renders: 1 });
  assert.deepEqual(page.errors, []);
});

test('with a pitch view window a dragged point stays under the pointer', async () => {
  const page = await editorPage();
  await setLane(page, 'pitch', [{ x: 0, y: 0.5, curve: 0 }, { x: 0.5, y: 0.5, curve: 0 }, { x: 1, y: 0.5 }],
    { _pitchViewBotY: 0.25, _pitchViewTopY: 0.75 });
  const G = await geom(page);
  await drag(page, at(G, 0.5, 0.5), at(G, 0.5, 0.8));
  const r = await page.evaluate(() => ({ y: automEnvelopes.pitch[1].y, v: _automYToV('pitch', automEnvelopes.pitch[1].y) }));
  near(r.y, 0.65, 1e-5, 'level in the lane');
  near(r.v, 0.8, 1e-5, 'display level under the pointer');
  assert.deepEqual(page.errors, []);
});

test('attractor mode: click adds a node, Alt and Shift drags shape it, Alt-drag elsewhere pans, right-click removes', async () => {
  const page = await editorPage();
  await setLane(page, 'hpf', [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 0 }]);
  await page.evaluate(() => { _automCurveSubModes.hpf = 'attractor'; automAttrNodes.hpf = []; });
  let G = await geom(page);
  const nodes = () => page.evaluate(() => automAttrNodes.hpf.map((n) => ({ ...n })));
  await page.mouse.click(...at(G, 0.4, 0.7));
  let n = await nodes();
  assert.equal(n.length, 1);
  near(n[0].x, 0.4, 1e-5, 'x');
  near(n[0].y, 0.7, 1e-5, 'y');
  assert.deepEqual([n[0].sigma, n[0].strength], [0.08, 1]);

  await drag(page, at(G, 0.4, 0.7), at(G, 0.45, 0.65), { keys: ['Alt'] });
  await drag(page, at(G, 0.4, 0.7), at(G, 0.45, 0.9), { keys: ['Shift'] });
  n = await nodes();
  near(n[0].sigma, 0.08 + 0.7 * 0.05, 1e-5, 'sigma');
  near(n[0].strength, 1 + 2.95 * 0.2, 1e-5, 'strength');
  near(n[0].x, 0.4, 1e-5, 'shaping does not move the node');
  assert.deepEqual(await counts(page), { undo: 3, renders: 3 });

  await page.mouse.move(...at(G, 0.41, 0.72));
  await page.waitForFunction(() => _automAttrHover === 0);
  await page.mouse.move(...at(G, 0.8, 0.2));
  await page.waitForFunction(() => _automAttrHover === -1);

  await page.evaluate(() => { _automZoom = 2; _automScrollX = 0.25; });
  G = await geom(page);
  await drag(page, [G.left + 400, G.top + 100], [G.left + 200, G.top + 100], { keys: ['Alt'] });
  near(await page.evaluate(() => _automScrollX), 0.25 + (200 / G.rw) / 2, 1e-9, 'pan');
  assert.equal((await nodes()).length, 1, 'the pan adds no node');
  await page.evaluate(() => { _automZoom = 1; _automScrollX = 0; });
  G = await geom(page);

  await page.mouse.click(...at(G, 0.4, 0.7), { button: 'right' });
  assert.deepEqual(await nodes(), []);
  assert.equal((await counts(page)).undo, 4);
  assert.deepEqual(page.errors, []);
});

test('attractor mode: a marquee selects nodes and a selected node shapes or moves the whole group', async () => {
  const page = await editorPage();
  await page.evaluate(() => {
    activeAutomParam = 'hpf';
    _automCurveSubModes.hpf = 'attractor';
    automAttrNodes.hpf = [{ x: 0.2, y: 0.6, sigma: 0.1, strength: 1 }, { x: 0.4, y: 0.4, sigma: 0.2, strength: 2 },
      { x: 0.8, y: 0.5, sigma: 0.1, strength: 1 }];
  });
  const G = await geom(page);
  const nodes = () => page.evaluate(() => automAttrNodes.hpf.map((n) => ({ ...n })));
  await drag(page, at(G, 0.1, 0.8), at(G, 0.5, 0.2), { keys: ['Control'] });
  assert.deepEqual(await page.evaluate(() => [..._automAttrSelectedNodes].sort()), [0, 1]);
  await drag(page, at(G, 0.2, 0.6), at(G, 0.2, 0.5), { keys: ['Alt'] });
  let n = await nodes();
  near(n[0].sigma, 0.1 + 0.07, 1e-5, 'sigma 1');
  near(n[1].sigma, 0.2 + 0.07, 1e-5, 'sigma 2');
  assert.equal(n[2].sigma, 0.1);
  await drag(page, at(G, 0.4, 0.4), at(G, 0.5, 0.5));
  n = await nodes();
  near(n[0].x, 0.3, 1e-5, 'x 1');
  near(n[0].y, 0.7, 1e-5, 'y 1');
  near(n[1].x, 0.5, 1e-5, 'x 2');
  near(n[1].y, 0.5, 1e-5, 'y 2');
  assert.deepEqual([n[2].x, n[2].y], [0.8, 0.5]);
  assert.deepEqual(await counts(page), { undo: 2, renders: 2 });
  assert.deepEqual(page.errors, []);
});

test('the node editor shows and edits a node, its slider gesture is one undo step, Duplicate and Delete close it', async () => {
  const page = await editorPage();
  await page.evaluate(() => {
    activeAutomParam = 'hpf';
    _automCurveSubModes.hpf = 'attractor';
    automAttrNodes.hpf = [{ x: 0.2, y: 0.3, sigma: 0.1, strength: 2 }, { x: 0.6, y: 0.8, sigma: 0.05, strength: 0.5 }];
  });
  const G = await geom(page);
  const editor = () => page.evaluate(() => {
    const box = document.getElementById('automAttrNodeEditor');
    const f = (n) => box.querySelector(`[name="${n}"]`).value;
    return { hidden: box.hidden, title: box.querySelector('.autom-attr-editor-title').textContent,
      values: [...box.querySelectorAll('.autom-attr-editor-value')].map((e) => e.textContent), x: f('x'), y: f('y') };
  });
  const nodes = () => page.evaluate(() => automAttrNodes.hpf.map((n) => ({ ...n })));
  const pos = at(G, 0.6, 0.8);
  await page.mouse.dblclick(...pos);
  assert.deepEqual(await editor(), { hidden: false, title: 'Node 2', values: ['50%', '0.050'], x: '60', y: '80' });
  const r = await page.locator('#automAttrNodeEditor').boundingBox();
  near(r.x, pos[0] + 12, 1, '12 px right of the pointer');
  assert.equal(r.width, 230);

  for (const [name, value] of [['x', '25'], ['y', '130']]) {
    await page.fill(`#automAttrNodeEditor [name="${name}"]`, value);
    await page.press(`#automAttrNodeEditor [name="${name}"]`, 'Tab');
  }
  let n = await nodes();
  assert.deepEqual([n[1].x, n[1].y], [0.25, 1]);
  assert.equal((await editor()).y, '100');
  assert.equal((await counts(page)).undo, 2);

  // A real drag along the strength slider: many changes, one undo step.
  const slider = await page.locator('#automAttrNodeEditor [name="strength"]').boundingBox();
  await drag(page, [slider.x + slider.width * 0.3, slider.y + slider.height / 2], [slider.x + slider.width * 0.7, slider.y + slider.height / 2], { steps: 8 });
  n = await nodes();
  assert.ok(n[1].strength > 1, 'strength ' + n[1].strength);
  assert.equal((await editor()).values[0], Math.round(n[1].strength * 100) + '%');
  assert.equal((await counts(page)).undo, 3);

  await page.click('#automAttrNodeEditor .autom-attr-editor-dup');
  n = await nodes();
  assert.equal(n.length, 3);
  assert.deepEqual({ ...n[2], x: Math.round(n[2].x * 1e9) / 1e9 }, { ...n[1], x: 0.3 });
  assert.equal((await editor()).hidden, true);

  await page.mouse.dblclick(...at(G, 0.2, 0.3));
  assert.equal((await editor()).title, 'Node 1');
  await page.click('#automAttrNodeEditor .autom-attr-editor-del');
  assert.equal((await nodes()).length, 2);
  assert.equal((await editor()).hidden, true);
  assert.equal((await counts(page)).undo, 5);

  // A press outside closes it; so does a right-click removing its node.
  await page.mouse.dblclick(...at(G, 0.25, 1));
  assert.equal((await editor()).title, 'Node 1');
  await page.mouse.click(5, 5);
  assert.equal((await editor()).hidden, true);
  await page.mouse.dblclick(...at(G, 0.3, 1));
  assert.equal((await editor()).title, 'Node 2');
  await page.evaluate(() => { automAttrNodes.hpf.pop(); _automAttrEditorCheck(); });
  assert.equal((await editor()).hidden, true, 'its node is gone');
  assert.deepEqual(page.errors, []);
});

test('a box made draggable by its header stays wholly on screen, and a button in the header does not drag', async () => {
  const page = await editorPage();
  await page.evaluate(() => {
    activeAutomParam = 'hpf';
    _automCurveSubModes.hpf = 'attractor';
    automAttrNodes.hpf = [{ x: 0.5, y: 0.5, sigma: 0.08, strength: 1 }];
  });
  const G = await geom(page);
  await page.mouse.dblclick(...at(G, 0.5, 0.5));
  const header = await page.locator('#automAttrNodeEditor .autom-attr-editor-header').boundingBox();
  const box = () => page.evaluate(() => {
    const r = document.getElementById('automAttrNodeEditor').getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: innerWidth, h: innerHeight,
      cursor: document.querySelector('.autom-attr-editor-header').style.cursor };
  });
  const start = await box();
  assert.equal(start.cursor, 'grab');
  await page.mouse.move(header.x + 40, header.y + header.height / 2);
  await page.mouse.down();
  await page.mouse.move(header.x + 10, header.y + header.height / 2 + 20, { steps: 3 });
  assert.equal((await box()).cursor, 'grabbing');
  let b = await box();
  near(b.left, start.left - 30, 0.5, 'moved with the pointer');
  near(b.top, start.top + 20, 0.5, 'moved with the pointer');
  await page.mouse.move(5000, 5000, { steps: 3 });
  b = await box();
  near(b.right, b.w, 0.5, 'right edge');
  near(b.bottom, b.h, 0.5, 'bottom edge');
  await page.mouse.move(-5000, -5000, { steps: 3 });
  b = await box();
  assert.deepEqual([b.left, b.top], [0, 0]);
  await page.mouse.up();
  assert.equal((await box()).cursor, 'grab');

  const closeBtn = await page.locator('#automAttrNodeEditor .autom-attr-editor-close').boundingBox();
  await drag(page, [closeBtn.x + 4, closeBtn.y + 4], [closeBtn.x + 200, closeBtn.y + 200]);
  b = await box();
  assert.deepEqual([b.left, b.top], [0, 0], 'a press on the close button does not drag');
  assert.equal(await page.evaluate(() => document.getElementById('automAttrNodeEditor').hidden), false);
  await page.click('#automAttrNodeEditor .autom-attr-editor-close');
  assert.equal(await page.evaluate(() => document.getElementById('automAttrNodeEditor').hidden), true);
  assert.deepEqual(page.errors, []);
});
