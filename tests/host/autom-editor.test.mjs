// The automation editor in the real host under Xvfb, reached as a user does: a point added with
// the real pointer, the value field opened by a double-click and typed into (the master volume in
// percent), the edits undone with Ctrl+Z, and the fullscreen card entered by its button and left
// with Escape. A screenshot of the panel is kept in a temporary folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startXvfb, tempHome, startHost, clickElement, closeWelcome } from './harness.mjs';

let x;
before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

// A pointer position on the canvas for envelope time tx and level v, CSS px from its corner.
const canvasAt = (g, tx, v) => ({ x: tx * g.W, y: g.PAD + (1 - v) * g.DH });

test('the automation editor in the real window: a point added, set by the value field, undone, fullscreen and back',
  { timeout: 240000 }, async () => {
    const home = tempHome();
    const host = await startHost({ display: x.display, home });
    const shots = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-autom-shots-'));
    try {
      await host.waitForBoot();
      await closeWelcome(host);
      // The panel is open at start.
      await host.waitFor("!document.getElementById('automPanel').classList.contains('panel-collapsed') && _automCssW > 0");
      const g = await host.eval('_automGeom()');

      // A click on the empty canvas adds a point under the pointer.
      await clickElement(host, '#automCanvas', { at: canvasAt(g, 0.3, 0.6) });
      await host.waitFor('automEnvelopes.volume.length === 3');
      const added = await host.eval('automEnvelopes.volume[1]');
      assert.ok(Math.abs(added.x - 0.3) < 2 / g.W && Math.abs(added.y - 0.6) < 2 / g.DH, JSON.stringify(added));

      // A double-click on the last point (away from the first click, so the two are not one double-click)
      // opens the value field; the typed value lands on the point.
      const last = await host.eval('automEnvelopes.volume[2]');
      await clickElement(host, '#automCanvas', { at: { x: g.W - 3, y: g.PAD + (1 - last.y) * g.DH }, clicks: 2 });
      await host.waitFor("(() => { const b = document.getElementById('automNodeInput'); return !!b && !b.hidden; })()");
      await host.waitFor("document.activeElement && document.activeElement.id === 'automNodeInputField'");
      await host.key(['ctrl+a', '2', '5', 'Return']);
      await host.waitFor('Math.abs(automEnvelopes.volume[2].y - 0.25) < 1e-9');
      await host.screenshot(path.join(shots, 'autom-panel.png'));

      // Ctrl+Z undoes the value, then the point.
      await host.key('ctrl+z');
      await host.waitFor('Math.abs(automEnvelopes.volume[2].y - ' + last.y + ') < 1e-9');
      await host.key('ctrl+z');
      await host.waitFor('automEnvelopes.volume.length === 2');

      // Fullscreen by its button, back with Escape: the column returns to its panel.
      await clickElement(host, '#automFullscreenBtn');
      await host.waitFor("document.body.classList.contains('autom-fs-active')");
      await host.key('Escape');
      await host.waitFor("!document.body.classList.contains('autom-fs-active')");
      assert.equal(await host.eval("document.getElementById('automEditorCol').closest('#automPanel') !== null"), true);
    } finally {
      await host.stop();
      home.cleanup();
    }
  });
