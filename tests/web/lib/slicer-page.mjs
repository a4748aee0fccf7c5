// Page helpers for the slicer canvases: the remapper panel open in slicer mode with its canvas at
// 800 × 340 CSS px (the canvas frame's fallback size), screen positions from the layouts the last
// drawing kept, and the undo steps and re-applies counted.
import { openPage } from './page.mjs';
import { expandPanel } from './panels.mjs';

export async function slicerPage(env, { n = 8, view = 'arrange', context } = {}) {
  const page = await openPage(env.session, '/', { context: { viewport: { width: 1280, height: 1000 }, ...context } });
  await expandPanel(page, 'posmapPanel');
  await page.evaluate(({ n, view }) => {
    const wrap = document.getElementById('posMapCanvasWrap');
    wrap.style.width = '800px';
    wrap.style.height = '340px';
    if (_slicerMap.length !== n) {
      document.getElementById('slicerDivisionSelect').value = String(n);
      onSlicerDivisionChange();
    }
    setSlicerView(view);
    window.__steps = 0;
    const commit = window._guCommit;
    window._guCommit = function (...args) {
      if (typeof _guPre !== 'undefined' && _guPre !== null && _guSnapshotText() !== _guPre) window.__steps++;
      return commit.apply(this, args);
    };
    window.__reapplies = 0;
    const quick = window._quickApplyPosmap;
    window._quickApplyPosmap = function (...args) { window.__reapplies++; return quick.apply(this, args); };
    window.__schedules = [];
    const sched = window._schedulePosmapUpdate;
    window._schedulePosmapUpdate = function (...args) {
      window.__schedules.push(_pmDragActive);
      return sched.apply(this, args);
    };
    _drawSlicerCanvas();
  }, { n, view });
  await settleCanvasSize(page, 800, 340);
  // Clear of the transport drawer at the bottom of the window.
  await page.evaluate(() => document.getElementById('posMapCanvas').scrollIntoView({ block: 'center' }));
  return page;
}

// Waits until the remapper canvas frame has followed a change of its wrap's size to w × h CSS px:
// the size observer has reported (two frames on) and its resize has run, so no later resize can
// change the layout under a gesture.
export async function settleCanvasSize(page, w, h) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.waitForFunction(({ w, h }) => _pmResizeTimer === 0 && _pmCssW === w && _pmCssH === h, { w, h });
  await page.evaluate(() => _drawSlicerCanvas());
}

// The layout of a canvas ('small', 'fs', 'fs-hpf' ...) with its box on screen.
export async function layout(page, which, canvasId) {
  return page.evaluate(({ which, canvasId }) => {
    _drawSlicerCanvas();
    const r = document.getElementById(canvasId).getBoundingClientRect();
    return { ..._slicerLayouts[which], bx: r.left, by: r.top, rw: r.width, rh: r.height };
  }, { which, canvasId });
}

// Screen position of layout point (x, y).
export function at(L, x, y) {
  return [L.bx + x * (L.rw / L.W), L.by + y * (L.rh / L.H)];
}

// Screen position at fraction u across slot s and layout height y.
export function slotAt(L, s, u, y) {
  return at(L, (s + u) * L.slotW, y);
}

export async function drag(page, from, to, { steps = 1, shift = false } = {}) {
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  if (shift) await page.keyboard.up('Shift');
  await page.mouse.move(to[0], to[1], { steps });
  await page.mouse.up();
}
