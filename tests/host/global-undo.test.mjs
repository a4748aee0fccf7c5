// Global undo and Full Reset in the real host under Xvfb: a slider moved with real arrow keys is
// undone and redone with Ctrl+Z and Ctrl+Shift+Z, and the Master Controls button, clicked with the
// real pointer, asks before it resets.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, tempHome, startHost, clickElement, closeWelcome } from './harness.mjs';

let x;
before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

const modalOpen = "document.getElementById('adModal-overlay').classList.contains('active')";
const settled = '_guPre === null && _guTimer === 0';

test('arrow keys on a slider make one step; Ctrl+Z and Ctrl+Shift+Z take it back and forth; Full Reset by pointer',
  { timeout: 180000 }, async () => {
    const home = tempHome();
    const host = await startHost({ display: x.display, home });
    try {
      await host.waitForBoot();
      await closeWelcome(host);
      // The editor opens with its effect panels collapsed: Core Reverb opened by its header.
      await clickElement(host, '#reverbPanel > :first-child');
      await host.waitFor("!document.getElementById('reverbPanel').matches('.panel-collapsed, .panel-body-animating')");
      const start = await host.eval("(document.getElementById('decay').focus(), document.getElementById('decay').value)");
      await host.key(['Right', 'Right', 'Right']);
      await host.waitFor(`document.getElementById('decay').value !== ${JSON.stringify(start)} && ${settled}`);
      const moved = await host.eval("document.getElementById('decay').value");
      assert.equal(Number(moved).toFixed(1), (Number(start) + 0.3).toFixed(1));
      assert.deepEqual(await host.eval('[_guStack.length, _guRedo.length]'), [1, 0]);

      await host.key('ctrl+z');
      await host.waitFor(`document.getElementById('decay').value === ${JSON.stringify(start)}`);
      await host.key('ctrl+shift+z');
      await host.waitFor(`document.getElementById('decay').value === ${JSON.stringify(moved)}`);
      assert.deepEqual(await host.eval('[_guStack.length, _guRedo.length]'), [1, 0]);

      // The button lives in the drawer's Master Controls tab.
      await clickElement(host, '#tdTabBar [data-tab="master"]');
      await host.waitFor("document.getElementById('mstrFullResetBtn').offsetParent !== null && !_tdTabSwitchTimer && document.getAnimations().length === 0");
      await clickElement(host, '#mstrFullResetBtn');
      await host.waitFor(modalOpen);
      assert.equal(await host.eval("document.getElementById('adModal-title').textContent"), 'Full Reset: Are You Sure?');
      await host.eval("([...document.querySelectorAll('#adModal-buttons button')].find((b) => b.textContent === 'Reset Everything').click(), true)");
      await host.waitFor("document.getElementById('projSaveToast').textContent === 'Full Reset complete'");
      assert.deepEqual(await host.eval("[document.getElementById('decay').value, _guStack.length, _guRedo.length, _projDirty]"),
        ['4', 0, 0, true]);
    } finally {
      await host.stop();
      home.cleanup();
    }
  });
