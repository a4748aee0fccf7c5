// The remapper's canvases and the Master EQ panel in the real host under Xvfb, reached as a user
// does: the remapper panel opened by its header, a slicer column dragged up three slots with the
// real pointer and undone with Ctrl+Z, the full view opened by its tab and left with Escape, a curve
// node added by a click in curve mode, and the first peak band of the Master EQ dragged up 50 px.
// Screenshots are kept in a temporary folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startXvfb, tempHome, startHost, clickElement, dragElement, closeWelcome } from './harness.mjs';

let x;
before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

test('the remapper canvases and the Master EQ panel in the real window', { timeout: 300000 }, async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  const shots = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-remap-eq-shots-'));
  try {
    await host.waitForBoot();
    await closeWelcome(host);

    // The remapper panel starts collapsed; its header opens it and the canvas takes its size.
    await clickElement(host, '#posmapPanel .effect-panel-header');
    await host.waitFor("(() => { const p = document.getElementById('posmapPanel');"
      + " return !p.classList.contains('panel-collapsed') && !p.classList.contains('panel-body-animating')"
      + " && document.getElementById('posMapCanvas').clientHeight > 0; })()");

    // Slicer mode: column 2's bar dragged up three steps plays source slot 4 there.
    const L = await host.eval("(() => { _drawSlicerCanvas(); const L = _slicerLayouts.small; return { slotW: L.slotW, top: L.top, DH: L.DH, n: L.n }; })()");
    const step = Math.max(8, L.DH / L.n);
    const from = { x: 1.5 * L.slotW, y: L.top + L.DH - 6 };
    await dragElement(host, '#posMapCanvas', from, { x: from.x, y: from.y - 3 * step - 2 });
    await host.waitFor('_slicerMap[1] === 4 && !_pmDragActive');
    await host.screenshot(path.join(shots, 'slicer-arrange.png'));
    await host.key('ctrl+z');
    await host.waitFor('_slicerMap[1] === 1');

    // The full view opens from its tab and closes with Escape.
    await clickElement(host, '#slicerFsBtn');
    await host.waitFor("!document.getElementById('slicerFsOverlay').classList.contains('slicer-fs-hidden')"
      + " && document.getElementById('slicerFsCanvas').width > 0");
    await host.screenshot(path.join(shots, 'slicer-full-view.png'));
    await host.key('Escape');
    await host.waitFor("document.getElementById('slicerFsOverlay').classList.contains('slicer-fs-hidden')");

    // Curve mode: a click on empty space adds a node under the pointer.
    await clickElement(host, '#posMapModeCurve');
    await host.waitFor("_posMapMode === 'curve' && _pmCssW > 0");
    const g = await host.eval('_pmGeom()');
    await clickElement(host, '#posMapCanvas', { at: { x: 0.3 * g.W, y: g.PAD + 0.25 * g.DH } });
    await host.waitFor('_posMapNodes.length === 3 && !_pmDragActive');
    const node = await host.eval('_posMapNodes[1]');
    assert.ok(Math.abs(node.x - 0.3) < 2 / g.W && Math.abs(node.y - 0.75) < 2 / g.DH, JSON.stringify(node));
    await host.screenshot(path.join(shots, 'remapper-curve.png'));

    // The Master EQ opens from its button; the first peak band follows the pointer up 50 px.
    await clickElement(host, '#masterEQBtn');
    await host.waitFor("meqState.open && document.getElementById('meqCurveCanvas').clientWidth > 0");
    const at = await host.eval(`(() => {
      const c = document.getElementById('meqCurveCanvas');
      const b = meqState.bands[2];
      return { x: meqFreqToX(b.freq, c.clientWidth), y: c.clientHeight / 2 - b.gain * (c.clientHeight / 2) / 18 };
    })()`);
    await dragElement(host, '#meqCurveCanvas', at, { x: at.x, y: at.y - 50 });
    await host.waitFor('Math.abs(meqState.bands[2].gain - 9) < 1e-6');
    await host.screenshot(path.join(shots, 'master-eq.png'));
    await clickElement(host, '#meqCloseBtn');
    await host.waitFor('!meqState.open');
  } finally {
    await host.stop();
    home.cleanup();
  }
});
