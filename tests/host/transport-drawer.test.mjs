// The transport drawer in the real host under Xvfb: fixed at the window's bottom with the page
// ending clear of it, reached by the real pointer (tabs, Open Panel, a header at the page's end
// scrolled into view) and by the keyboard, and the Master Controls pane laid out for the window's
// width as the window is resized. Screenshots of each width are kept in a temporary folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startXvfb, tempHome, startHost, run, clickElement, closeWelcome } from './harness.mjs';

let x;
before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

const xenv = () => ({ ...process.env, DISPLAY: x.display });

const settled = '!_tdTabAnimating && !_tdTabSwitchTimer && document.getAnimations().length === 0';
const layout = `(() => {
  const d = document.getElementById('transportDrawer');
  const r = d.getBoundingClientRect();
  return { width: innerWidth, fixed: getComputedStyle(d).position === 'fixed', atBottom: Math.round(r.bottom) === innerHeight,
    padded: document.body.style.paddingBottom === d.offsetHeight + 8 + 'px',
    cls: ['td-compact', 'td-icon-only'].filter((c) => d.classList.contains(c)).join(' ') };
})()`;

test('the drawer in the real window: pointer, keyboard, the page\'s end clear of it, the pane\'s layouts as the window narrows',
  { timeout: 240000 }, async (t) => {
    const home = tempHome();
    const host = await startHost({ display: x.display, home });
    const shots = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-drawer-shots-'));
    try {
      await host.waitForBoot();
      await closeWelcome(host);

      const wide = await host.eval(layout);
      assert.deepEqual({ ...wide, width: 0 }, { width: 0, fixed: true, atBottom: true, padded: true, cls: '' });

      // The header of the lowest effect panel, near the page's end, scrolls clear of the drawer and takes the click.
      const lastPanel = await host.eval(`[...document.querySelectorAll('.effect-panel')]
        .reduce((a, b) => (b.getBoundingClientRect().bottom > a.getBoundingClientRect().bottom ? b : a)).id`);
      const lastHeader = `#${lastPanel} > :first-child`;
      await clickElement(host, lastHeader);
      await host.waitFor(`!document.querySelector(${JSON.stringify(lastHeader)}).parentElement.classList.contains('panel-collapsed')`);

      // Pointer: the Master Controls tab, then Open Panel's Timing & Sync; Escape closes the card.
      await clickElement(host, '#tdTabBar [data-tab="master"]');
      await host.waitFor(`_tdTabCurrent() === 'master' && ${settled}`);
      await host.waitFor(`(${layout}).padded`);
      await clickElement(host, '#mstrOpenTimingBtn');
      await host.waitFor("_cardIsOpen('timingCardOverlay')");
      await host.key('Escape');
      await host.waitFor("!_cardIsOpen('timingCardOverlay')");

      // Keyboard: Enter on the focused Dynamics button opens the panel.
      await host.eval("(document.getElementById('masterFxDynBtn').focus(), true)");
      await host.key('Return');
      await host.waitFor("!document.getElementById('masterDynPanel').hidden");
      await host.eval('(mdynClose(), true)');

      // The window narrows (to its smallest width, 960 px): the Master Controls pane follows.
      const xid = String((await host.info()).xids.main);
      const pane = `(() => {
        const p = document.getElementById('topPane-master');
        return { width: innerWidth, padded: (${layout}).padded,
          cls: ['mc-compact', 'mc-icon-only', 'mc-dial-hide'].filter((c) => p.classList.contains(c)).join(' ') };
      })()`;
      for (const [w, cls] of [[1600, ''], [1200, 'mc-compact'], [960, 'mc-icon-only']]) {
        await run('xdotool', ['windowsize', '--sync', xid, String(w), '800'], { env: xenv() });
        await host.waitFor(`(${pane}).width === ${w} && (${pane}).cls === ${JSON.stringify(cls)} && (${pane}).padded`);
        await host.screenshot(path.join(shots, `master-${w}.png`));
      }
      await clickElement(host, '#tdTabBar [data-tab="transport"]');
      await host.waitFor(`_tdTabCurrent() === 'transport' && ${settled} && (${layout}).padded`);
      await host.screenshot(path.join(shots, 'transport-960.png'));
      // Narrow, the buttons still take real clicks.
      await clickElement(host, '#loopPlaybackBtn');
      await host.waitFor("document.getElementById('loopPlaybackBtn').classList.contains('active')");
      t.diagnostic(`screenshots in ${shots}`);
    } finally {
      await host.stop();
      home.cleanup();
    }
  });
