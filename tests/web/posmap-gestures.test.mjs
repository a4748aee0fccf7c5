// Pointer, wheel and key gestures on the remapper canvas in curve mode, in Chromium with real mouse
// and keyboard input at positions computed from the canvas geometry (800 × 340 CSS px, PAD 27.2):
// standard nodes, shape handles, step painting, pan and zoom, attractor nodes and their width,
// selection, the two value popups, and the end of a gesture however the pointer lets go.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './lib/page.mjs';
import { curvePage, screenAt, curveAt, drag, state, near } from './lib/posmap.mjs';

const env = usePage();

// Waits for the re-apply the release schedules, made with no drag held.
async function released(page) {
  await page.waitForFunction(() => !_pmDragActive && window.__reapply.length > 0 && window.__reapply.at(-1) === false);
}

test('a press on empty space adds a node that drags, stops at 0.999 and is one undo step', async () => {
  const page = await curvePage(env.session);
  const at = await screenAt(page, 240, 98.6);
  await page.mouse.move(...at);
  await page.mouse.down();
  let s = await state(page);
  assert.equal(s.drag, true, 'the press holds the drag');
  const added = s.nodes.find((n) => n.x > 0 && n.x < 1);
  near(added.x, 0.3, 1e-6, 'x');
  near(added.y, 0.75, 1e-6, 'y');
  assert.equal(added.curve, 0);
  const right = await screenAt(page, 860, 98.6);
  await page.mouse.move(...right, { steps: 5 });
  await page.mouse.up();
  await released(page);
  s = await state(page);
  assert.deepEqual(s.nodes.map((n) => n.x), [0, 0.999, 1], 'never becomes an end node');
  assert.equal(s.undo, 1, 'one undo step');
  assert.ok(s.reapply.slice(0, -1).every((held) => held === true) || s.reapply.length === 1);
  assert.deepEqual(page.errors, []);
});

test('right-click removes an inner node but never the x-1 end node, wherever it is listed', async () => {
  const page = await curvePage(env.session);
  await page.evaluate(() => { _posMapNodes = [{ x: 1, y: 0.4 }, { x: 0, y: 0, curve: 0 }, { x: 0.5, y: 0.9, curve: 0 }]; });
  const end = await curveAt(page, 1, 0.4);
  await page.mouse.click(end[0] - 2, end[1], { button: 'right' });
  let s = await state(page);
  assert.equal(s.nodes.length, 3);
  assert.ok(s.nodes.some((n) => n.x === 1 && n.y === 0.4), 'the end node stays');
  const inner = await curveAt(page, 0.5, 0.9);
  await page.mouse.click(inner[0] + 3, inner[1], { button: 'right' });
  await released(page);
  s = await state(page);
  assert.deepEqual(s.nodes.map((n) => n.x).sort(), [0, 1]);
  assert.equal(s.undo, 1);
});

test('the diagonal\'s shape handle dragged up 17.14 px gives curve 0.5', async () => {
  const page = await curvePage(env.session);
  const at = await screenAt(page, 400, 170);
  await drag(page, at, [at[0], at[1] - 17.14]);
  await released(page);
  const s = await state(page);
  assert.equal(s.nodes.length, 2, 'no node added');
  near(s.nodes[0].curve, 0.5, 0.01, 'curve');
  near(s.nodes[0].bias, 0.5, 0.01, 'bias');
  assert.equal(s.undo, 1);
});

test('snap to the 1/4 grid at 120 bpm over 8 s takes x 0.3 to 0.3125', async () => {
  const page = await curvePage(env.session);
  await page.click('#posMapSnapBtn');
  assert.equal(await page.evaluate(() => document.getElementById('posMapSnapBtn').classList.contains('active')), true);
  const positions = await page.evaluate(() => _pmGridPositions());
  assert.equal(positions.length, 17);
  positions.forEach((p, k) => near(p, k / 16, 1e-12, 'position ' + k));
  await page.mouse.click(...(await screenAt(page, 240, 98.6)));
  const s = await state(page);
  assert.deepEqual(s.nodes.map((n) => n.x), [0, 0.3125, 1]);
});

test('Shift-painting flat paints a held cell, and in the last cell moves the x-1 node', async () => {
  const page = await curvePage(env.session);
  await page.keyboard.down('Shift');
  const a = await curveAt(page, 0.3, 0.6);
  await page.mouse.move(...a);
  await page.mouse.down();
  await page.mouse.up();
  let s = await state(page);
  const y = s.nodes[1].y;
  near(y, 0.6, 1e-6, 'y');
  assert.deepEqual(s.nodes.map((n) => [+n.x.toFixed(6), n.y]), [[0, 0], [0.25, y], [0.3115, y], [1, 1]]);
  const b = await curveAt(page, 0.97, 0.2);
  await page.mouse.move(...b);
  await page.mouse.down();
  await page.mouse.up();
  await page.keyboard.up('Shift');
  await released(page);
  s = await state(page);
  const y2 = s.nodes.at(-1).y;
  near(y2, 0.2, 1e-6, 'y2');
  assert.deepEqual(s.nodes.map((n) => [+n.x.toFixed(6), n.y]),
    [[0, 0], [0.25, y], [0.3115, y], [0.9375, y2], [0.999, y2], [1, y2]]);
  assert.equal(s.undo, 2, 'each paint stroke is one step');
});

test('a paint drag repaints the cell under the pointer, with the ramp shapes', async () => {
  const page = await curvePage(env.session);
  await page.click('#posMapDrawRampUp');
  await page.keyboard.down('Shift');
  await drag(page, await curveAt(page, 0.05, 0.5), await curveAt(page, 0.1, 0.8));
  await page.keyboard.up('Shift');
  const s = await state(page);
  // Cell [0.0625, 0.125): rises from 0 to the pointer height; the first cell was painted on the way.
  const cell = s.nodes.filter((n) => n.x >= 0.0625 - 1e-9 && n.x < 0.125);
  assert.equal(cell.length, 2);
  assert.equal(cell[0].y, 0);
  near(cell[1].y, 0.8, 0.01, 'exit');
  assert.equal(s.nodes[0].x, 0);
  assert.equal(s.nodes[0].y, 0, 'first cell ramps up from 0');
});

test('zoom buttons, the right edge and the wheel around the pointer', async () => {
  const page = await curvePage(env.session);
  await page.click('#posMapZoomIn');
  await page.click('#posMapZoomIn');
  let s = await state(page);
  assert.equal(s.zoom, 4);
  assert.equal(s.scroll, 0.375);
  assert.equal(s.label, '4.0×');
  await page.click('#posMapZoomIn');
  await page.click('#posMapZoomIn');
  await page.click('#posMapZoomIn');
  assert.equal((await state(page)).zoom, 16, 'zoom stops at 16');
  await page.evaluate(() => { _posMapScrollX = 1; _pmClampScroll(); });
  await page.click('#posMapZoomIn');
  s = await state(page);
  assert.equal(s.scroll, 0.9375);
  await page.click('#posMapZoomFit');
  s = await state(page);
  assert.deepEqual([s.zoom, s.scroll, s.label], [1, 0, '1×']);
  await page.mouse.move(...(await screenAt(page, 200, 200)));
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => _posMapZoom !== 1);
  s = await state(page);
  near(s.zoom, 1.25, 1e-9, 'zoom');
  near(s.scroll, 0.05, 1e-3, 'scroll'); // the pointer lands on a whole screen pixel
  assert.equal(s.label, '1×');
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => _posMapZoom === 1);
  assert.equal(s.nodes.length, 2);
});

test('Ctrl+drag and the middle button pan the view without touching nodes', async () => {
  const page = await curvePage(env.session);
  await page.evaluate(() => { posMapZoomIn(); posMapZoomIn(); });
  await page.keyboard.down('Control');
  await drag(page, await screenAt(page, 400, 200), await screenAt(page, 300, 200));
  await page.keyboard.up('Control');
  let s = await state(page);
  near(s.scroll, 0.375 + 100 / 800 / 4, 1e-9, 'ctrl pan');
  await drag(page, await screenAt(page, 300, 200), await screenAt(page, 500, 200), { button: 'middle' });
  s = await state(page);
  near(s.scroll, 0.40625 - 200 / 800 / 4, 1e-9, 'middle pan');
  assert.equal(s.nodes.length, 2);
  assert.equal(s.undo, 0);
});

test('a gesture ends on pointercancel and on window blur: hold cleared, step committed, re-applied', async () => {
  const page = await curvePage(env.session);
  for (const how of ['pointercancel', 'blur']) {
    await page.evaluate(() => { window.__reapply = []; });
    const at = await screenAt(page, 160 + (how === 'blur' ? 200 : 0), 200);
    await page.mouse.move(...at);
    await page.mouse.down();
    await page.mouse.move(at[0] + 10, at[1] - 10, { steps: 2 });
    assert.equal((await state(page)).drag, true);
    await page.evaluate((kind) => {
      if (kind === 'blur') window.dispatchEvent(new Event('blur'));
      else document.getElementById('posMapCanvas').dispatchEvent(new PointerEvent('pointercancel', { bubbles: true, pointerId: 1 }));
    }, how);
    await released(page);
    const s = await state(page);
    assert.equal(s.drag, false, how);
    await page.mouse.up();
  }
  const s = await state(page);
  assert.equal(s.undo, 2);
  assert.equal(s.nodes.length, 4);
});

test('the node popup sets the height, ignores a field with no number, and Escape closes it', async () => {
  const page = await curvePage(env.session);
  await page.evaluate(() => { _posMapNodes = [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: 0.25, curve: 0 }, { x: 1, y: 1 }]; drawPosMapCanvas(); });
  const at = await curveAt(page, 0.5, 0.25);
  await page.mouse.dblclick(...at);
  await page.waitForFunction(() => !document.getElementById('pmNodeEditor').hidden);
  const shown = await page.evaluate(() => ({
    label: document.getElementById('pmNodeEditorLabel').textContent,
    value: document.getElementById('pmNodeEditorInput').value,
    selected: document.activeElement.id,
  }));
  assert.deepEqual(shown, { label: 'Node 1: Source position', value: '25.0', selected: 'pmNodeEditorInput' });
  await page.fill('#pmNodeEditorInput', '');
  await page.keyboard.press('Enter');
  let s = await state(page);
  assert.equal(s.nodes[1].y, 0.25, 'an empty field changes nothing');
  await page.mouse.dblclick(...at);
  await page.waitForFunction(() => !document.getElementById('pmNodeEditor').hidden);
  await page.fill('#pmNodeEditorInput', '142');
  await page.click('#pmNodeEditorSet');
  s = await state(page);
  assert.equal(s.nodes[1].y, 1, 'clamped');
  assert.equal(await page.evaluate(() => document.getElementById('pmNodeEditor').hidden), true);
  await page.mouse.dblclick(...(await curveAt(page, 0.5, 1)));
  await page.waitForFunction(() => !document.getElementById('pmNodeEditor').hidden);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('pmNodeEditor').hidden), true);
  assert.deepEqual(page.errors, []);
});

test('attractor: a press adds a green node; Alt-drag widens it; the wheel resizes only near a node', async () => {
  const page = await curvePage(env.session, { style: 'attractor' });
  const at = await curveAt(page, 0.5, 0.7);
  await page.mouse.click(...at);
  await released(page);
  let s = await state(page);
  assert.equal(s.attr.length, 1);
  const n = s.attr[0];
  assert.deepEqual([n.sigma, n.strength, n.colorIdx], [0.08, 1, 0]);
  near(n.x, 0.5, 1e-6, 'x');
  near(n.y, 0.7, 1e-6, 'y');
  assert.equal(await page.evaluate(() => _pmAttrColour(_pmAttrNodes[0])), '#00c878');
  await page.keyboard.down('Alt');
  await drag(page, at, [at[0], at[1] - 40]);
  await page.keyboard.up('Alt');
  s = await state(page);
  near(s.attr[0].sigma, 0.18, 1e-9, 'sigma');
  near(s.attr[0].y, 0.7, 1e-6, 'y unchanged by the width drag');
  await page.mouse.move(at[0] + 20, at[1]);
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => Math.abs(_pmAttrNodes[0].sigma - 0.18 * 0.85) < 1e-9);
  await page.mouse.move(at[0] + 60, at[1] + 60);
  await page.mouse.wheel(0, 100);
  await page.mouse.wheel(0, -100);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  s = await state(page);
  near(s.attr[0].sigma, 0.18 * 0.85, 1e-9, 'far wheel changes nothing');
  assert.equal(s.zoom, 1, 'never zooms');
  await page.mouse.click(...(await curveAt(page, 0.2, 0.4)));
  s = await state(page);
  assert.equal(s.attr[1].colorIdx, 1, 'next free colour');
  await page.mouse.click(...at, { button: 'right' });
  s = await state(page);
  assert.equal(s.attr.length, 1);
  near(s.attr[0].x, 0.2, 1e-6, 'the other stays');
  assert.deepEqual(page.errors, []);
});

test('attractor: Ctrl-click selects, a selected pair drags as a group, Ctrl on empty space pans', async () => {
  const page = await curvePage(env.session, { style: 'attractor' });
  await page.evaluate(() => {
    _pmAttrNodes = [{ x: 0.3, y: 0.5, sigma: 0.05, strength: 1, colorIdx: 0 }, { x: 0.6, y: 0.4, sigma: 0.05, strength: 1, colorIdx: 1 },
      { x: 0.8, y: 0.2, sigma: 0.05, strength: 1, colorIdx: 2 }];
    posMapZoomIn();
  });
  await page.evaluate(() => posMapZoomFit());
  await page.keyboard.down('Control');
  await page.mouse.click(...(await curveAt(page, 0.3, 0.5)));
  await page.mouse.click(...(await curveAt(page, 0.6, 0.4)));
  await page.keyboard.up('Control');
  assert.deepEqual(await page.evaluate(() => [..._pmAttrSelection].sort()), [0, 1]);
  const from = await curveAt(page, 0.6, 0.4);
  await drag(page, from, [from[0] + 80, from[1] - 28.56]);
  await released(page);
  const s = await state(page);
  near(s.attr[0].x, 0.4, 1e-6, 'group x');
  near(s.attr[1].x, 0.7, 1e-6, 'group x');
  near(s.attr[0].y, 0.6, 1e-6, 'group y');
  near(s.attr[1].y, 0.5, 1e-6, 'group y');
  assert.equal(s.attr[2].x, 0.8, 'unselected stays');
  assert.equal(s.undo, 1);
  await page.mouse.click(...(await curveAt(page, 0.1, 0.9)));
  assert.equal(await page.evaluate(() => _pmAttrSelection.size), 0, 'a plain press clears the selection');
  await page.evaluate(() => { posMapZoomIn(); });
  await page.keyboard.down('Control');
  await drag(page, await screenAt(page, 400, 320), await screenAt(page, 300, 320));
  await page.keyboard.up('Control');
  const t = await state(page);
  near(t.scroll, 0.25 + 100 / 800 / 2, 1e-9, 'pan');
  assert.equal(t.attr.length, 4);
});

test('attractor popup: sliders, percent fields that ignore a non-number, Duplicate and Delete', async () => {
  const page = await curvePage(env.session, { style: 'attractor' });
  await page.evaluate(() => { _pmAttrNodes = [{ x: 0.4, y: 0.6, sigma: 0.1, strength: 1.5, colorIdx: 3 }]; drawPosMapCanvas(); });
  await page.mouse.dblclick(...(await curveAt(page, 0.4, 0.6)));
  await page.waitForFunction(() => !document.getElementById('pmAttrNodeEditor').hidden);
  const shown = await page.evaluate(() => ({
    title: document.getElementById('pmAttrEditorTitle').textContent,
    dot: getComputedStyle(document.getElementById('pmAttrEditorDot')).backgroundColor,
    strength: document.getElementById('pmAttrStrengthVal').textContent,
    x: document.getElementById('pmAttrX').value,
    y: document.getElementById('pmAttrY').value,
    sigma: document.getElementById('pmAttrSigmaVal').textContent,
  }));
  assert.deepEqual(shown, { title: 'Attractor  ·  Node 1', dot: 'rgb(68, 170, 255)', strength: '150%', x: '40.0', y: '60.0', sigma: '0.100' });
  await page.fill('#pmAttrX', '');
  let s = await state(page);
  assert.equal(s.attr[0].x, 0.4, 'empty field leaves x');
  await page.fill('#pmAttrX', '55');
  s = await state(page);
  near(s.attr[0].x, 0.55, 1e-9, 'x');
  await page.focus('#pmAttrSigma');
  await page.keyboard.press('ArrowRight');
  s = await state(page);
  near(s.attr[0].sigma, 0.105, 1e-9, 'sigma by key');
  assert.equal(await page.textContent('#pmAttrSigmaVal'), '0.105');
  await page.click('#pmAttrDuplicate');
  s = await state(page);
  assert.equal(s.attr.length, 2);
  near(s.attr[1].x, 0.59, 1e-9, 'copy x');
  assert.equal(s.attr[1].colorIdx, 0);
  assert.equal(await page.evaluate(() => document.getElementById('pmAttrNodeEditor').hidden), true);
  await page.mouse.dblclick(...(await curveAt(page, 0.59, 0.6)));
  await page.waitForFunction(() => !document.getElementById('pmAttrNodeEditor').hidden && _pmAttrPopupIdx === 1);
  await page.click('#pmAttrDelete');
  s = await state(page);
  assert.equal(s.attr.length, 1);
  await page.mouse.dblclick(...(await curveAt(page, 0.55, 0.6)));
  await page.waitForFunction(() => !document.getElementById('pmAttrNodeEditor').hidden);
  await page.focus('#pmAttrY');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('pmAttrNodeEditor').hidden), true);
  assert.deepEqual(page.errors, []);
});

test('by keyboard: the arrows pick a node, Enter edits it, Delete removes it but never an end node', async () => {
  const page = await curvePage(env.session);
  await page.evaluate(() => { _posMapNodes = [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: 0.25, curve: 0 }, { x: 1, y: 1 }]; });
  await page.focus('#posMapCanvas');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('pmNodeEditor').hidden);
  assert.equal(await page.textContent('#pmNodeEditorLabel'), 'Node 1: Source position');
  await page.keyboard.type('60');
  await page.keyboard.press('Enter');
  let s = await state(page);
  assert.equal(s.nodes[1].y, 0.6);
  await page.focus('#posMapCanvas');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Delete');
  assert.equal((await state(page)).nodes.length, 3, 'the x-1 end node stays');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Delete');
  s = await state(page);
  assert.deepEqual(s.nodes.map((n) => n.x), [0, 1]);
  assert.equal(s.undo, 2);
  await page.click('#pmStyleAttractor');
  await page.evaluate(() => { _pmAttrNodes = [{ x: 0.4, y: 0.6, sigma: 0.1, strength: 1, colorIdx: 0 }]; });
  await page.focus('#posMapCanvas');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('pmAttrNodeEditor').hidden && _pmAttrPopupIdx === 0);
  assert.deepEqual(page.errors, []);
});
