import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, tempHome, startHost, waitUntil } from './harness.mjs';

let x;
before(async () => { x = await startXvfb(); });
after(async () => { if (x) await x.stop(); });

const modalOpen = "document.getElementById('adModal-overlay').classList.contains('active')";
const click = (label) => `([...document.querySelectorAll('#adModal-buttons button')].find((b) => b.textContent === ${JSON.stringify(label)}).click(), true)`;

test('Ctrl+R asks with the reload question and Stay keeps the page', async () => {
  const home = tempHome();
  const host = await startHost({ display: x.display, home });
  try {
    await host.waitForBoot();
    await host.eval('(window.__stillHere = true)');
    // The key may be sent again if the first press was lost; a repeat while the question is open
    // must be swallowed, never queue a second question.
    await waitUntil(async () => {
      await host.key('ctrl+r');
      return host.eval(modalOpen);
    }, { what: 'the reload question', interval: 500 });
    assert.equal(await host.eval('_adQueue.length'), 0);
    const title = await host.eval("document.getElementById('adModal-title').textContent");
    assert.equal(title, 'Reload Page');
    await host.eval(click('Stay'));
    await host.waitFor('!' + modalOpen);
    assert.equal(await host.eval('window.__stillHere === true'), true);
  } finally {
    await host.stop();
    home.cleanup();
  }
});
