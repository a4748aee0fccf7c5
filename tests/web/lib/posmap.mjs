// The remapper canvas in page tests: the panel open in curve mode, the canvas wrap 800 × 340 CSS px,
// 120 bpm and no source (an 8 s timeline), with the re-apply calls and undo steps recorded.
import { openPage } from './page.mjs';
import { expandPanel } from './panels.mjs';

export async function curvePage(session, { style = 'standard' } = {}) {
  const page = await openPage(session, '/');
  await expandPanel(page, 'posmapPanel');
  await page.click('#posMapModeCurve');
  if (style === 'attractor') await page.click('#pmStyleAttractor');
  await page.evaluate(() => {
    const wrap = document.getElementById('posMapCanvasWrap');
    wrap.style.width = '800px';
    wrap.style.height = '340px';
    document.getElementById('bpm').value = '120';
    window.__reapply = [];
    const schedule = window._schedulePosmapUpdate;
    window._schedulePosmapUpdate = function (...args) {
      window.__reapply.push(_pmDragActive);
      return schedule.apply(this, args);
    };
  });
  await page.locator('#posMapCanvasWrap').scrollIntoViewIfNeeded();
  await page.waitForFunction(() => _pmCssW === 800 && _pmCssH === 340);
  return page;
}

// Screen position of canvas CSS point (px, py).
export async function screenAt(page, px, py) {
  const r = await page.evaluate(() => {
    const b = document.getElementById('posMapCanvas').getBoundingClientRect();
    return { left: b.left, top: b.top, sx: b.width / _pmCssW, sy: b.height / _pmCssH };
  });
  return [r.left + px * r.sx, r.top + py * r.sy];
}

// Screen position of curve point (x, y) in the present view.
export async function curveAt(page, x, y) {
  const g = await page.evaluate(() => ({ ..._pmGeom(), zoom: _posMapZoom, scroll: _posMapScrollX }));
  return screenAt(page, (x - g.scroll) * g.zoom * g.W, g.PAD + (1 - y) * g.DH);
}

export async function drag(page, from, to, { steps = 6, button = 'left' } = {}) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down({ button });
  await page.mouse.move(to[0], to[1], { steps });
  await page.mouse.up({ button });
}

export const state = (page) => page.evaluate(() => ({
  nodes: _posMapNodes.map((n) => ({ ...n })),
  attr: _pmAttrNodes.map((n) => ({ ...n })),
  drag: _pmDragActive,
  undo: _guStack.length,
  reapply: window.__reapply.slice(),
  zoom: _posMapZoom,
  scroll: _posMapScrollX,
  label: document.getElementById('posMapZoomLabel').textContent,
}));

export const near = (a, b, tol, what) => {
  if (!(Math.abs(a - b) <= tol)) throw new Error(`${what}: ${a} vs ${b}`);
};
