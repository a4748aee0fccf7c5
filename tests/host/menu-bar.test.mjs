// The menu bar and cards in the real host under Xvfb, used with the mouse and keys of the X server
// (xdotool, XTEST), after the first launch's welcome is put away: File opens under its title,
// "Import Audio…" asks the native dialog for one audio file, the file loads and the Import & Timing
// card opens; Escape closes it; Ctrl+I asks the dialog again; a menu follows the mouse to another
// title and closes once the pointer has left the bar; an effect card opens from its menu; a slider
// drag released outside a card keeps it open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useHost, run, waitUntil } from './harness.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = useHost({
  prepare(home) {
    fs.mkdirSync(path.join(home.root, 'fixtures'));
    fs.writeFileSync(path.join(home.root, 'fixtures', 'Host menu.wav'), wavBytes({ rate: 48000, frames: 4800 }));
  },
});

const xdo = (args) => run('xdotool', args, { env: { ...process.env, DISPLAY: env.x.display } });

// The pointer in page coordinates: the web view's offset inside the X window is found once, by
// moving the pointer onto the window and reading where the page saw it, then checked by a second move.
let pointer = null;
async function usePointer() {
  if (pointer) return pointer;
  const xid = String((await env.host.info()).xids.main);
  await env.host.eval(`(window.__seen = null,
    document.addEventListener('mousemove', (e) => { window.__seen = [e.clientX, e.clientY]; }), true)`);
  await xdo(['mousemove', '--window', xid, '400', '300']);
  const seen = await env.host.waitFor('window.__seen');
  const dx = 400 - seen[0];
  const dy = 300 - seen[1];
  await xdo(['mousemove', '--window', xid, '420', '320']);
  await env.host.waitFor(`window.__seen[0] === ${420 - dx} && window.__seen[1] === ${320 - dy}`);
  const to = (x, y) => ['mousemove', '--window', xid, String(Math.round(x + dx)), String(Math.round(y + dy))];
  pointer = {
    move: (x, y) => xdo(to(x, y)),
    click: (x, y) => xdo([...to(x, y), 'click', '1']),
    // The centre of the first element the selector finds, in page coordinates.
    async clickOn(selector) {
      const c = await env.host.eval(`(() => {
        const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
      })()`);
      await pointer.click(c[0], c[1]);
    },
  };
  // A first launch greets with the preferences card; "Get Started" puts it away.
  await env.host.waitFor(`document.getElementById('prefsOverlay').classList.contains('open')`);
  await pointer.clickOn('#prefsClose');
  await env.host.waitFor(`!document.getElementById('prefsOverlay').classList.contains('open')`);
  return pointer;
}

const menuShown = (key) => `!document.getElementById('projMenuList-${key}').hidden`;
const itemSelector = (key, label) => `#projMenuList-${key} [data-label=${JSON.stringify(label)}]`;

// Marks the items with their labels, so that the mouse can aim at one by its text.
async function labelItems() {
  await env.host.eval(`(() => {
    for (const el of document.querySelectorAll('.proj-menu-opt')) {
      const label = el.querySelector('.proj-menu-opt-label');
      if (label) el.dataset.label = label.textContent;
    }
    return true;
  })()`);
}

test('File → Import Audio… by mouse asks the native dialog for an audio file, loads it and opens the Import & Timing card', async () => {
  const p = await usePointer();
  await labelItems();
  const wav = path.join(env.home.root, 'fixtures', 'Host menu.wav');
  await env.host.dialogAnswers([wav]);
  const opensBefore = (await env.host.dialogLog()).filter((d) => d.kind === 'open').length;
  await p.clickOn('#projMenuTitle-file');
  await env.host.waitFor(menuShown('file'));
  await p.clickOn(itemSelector('file', 'Import Audio…'));
  await env.host.waitFor(`uploadedFileName === 'Host menu.wav' && document.getElementById('importTimingOverlay').classList.contains('open')`,
    { timeout: 60000 });
  const opens = (await env.host.dialogLog()).filter((d) => d.kind === 'open');
  assert.equal(opens.length, opensBefore + 1);
  const asked = opens[opens.length - 1].options;
  assert.equal(asked.multiple, false);
  assert.deepEqual(asked.filters, [{ name: 'Audio', extensions: ['wav', 'aif', 'aiff', 'flac', 'mp3', 'ogg', 'm4a', 'caf'] }]);
  assert.equal(await env.host.eval(menuShown('file')), false);
  assert.equal(await env.host.eval(`document.getElementById('itcFileName').textContent`), 'Host menu.wav');
  await env.host.key('Escape');
  await env.host.waitFor(`!document.getElementById('importTimingOverlay').classList.contains('open')`);

  // Ctrl+I asks again; cancelled, nothing changes.
  await env.host.key('ctrl+i');
  await waitUntil(async () => (await env.host.dialogLog()).filter((d) => d.kind === 'open').length === opensBefore + 2,
    { what: 'the dialog asked by Ctrl+I' });
  assert.equal(await env.host.eval('uploadedFileName'), 'Host menu.wav');
});

test('a menu follows the mouse to another title and closes once the pointer has left the bar', async () => {
  const p = await usePointer();
  await p.clickOn('#projMenuTitle-edit');
  await env.host.waitFor(menuShown('edit'));
  const effects = await env.host.eval(`(() => {
    const r = document.getElementById('projMenuTitle-effects').getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  })()`);
  await p.move(effects[0], effects[1]);
  await env.host.waitFor(`${menuShown('effects')} && !(${menuShown('edit')})`);
  await p.move(effects[0], 600);
  await env.host.waitFor(`!(${menuShown('effects')})`, { timeout: 10000 });
  // An effect card from its menu item, closed by its ✕.
  await labelItems();
  await p.clickOn('#projMenuTitle-effects');
  await env.host.waitFor(menuShown('effects'));
  await p.clickOn(itemSelector('effects', 'Ring Modulator'));
  await env.host.waitFor(`document.getElementById('paramCardOverlay').classList.contains('open')`);
  const card = await env.host.eval(`({ title: document.getElementById('paramCardTitle').textContent,
    colour: getComputedStyle(document.getElementById('paramCardTitle')).color,
    panel: document.getElementById('paramCardContent').firstElementChild.id })`);
  assert.deepEqual(card, { title: 'Ring Mod', colour: 'rgb(68, 153, 255)', panel: 'ringmodPanel' });
  await p.clickOn('#paramCardClose');
  await env.host.waitFor(`!document.getElementById('paramCardOverlay').classList.contains('open')
    && !!document.getElementById('ringmodPanel').closest('#effectsGrid')`);
});

test('a slider drag released on the backdrop keeps the card open; a click there closes it', async () => {
  const p = await usePointer();
  await env.host.eval('(_openTimingCard(), true)');
  const [slider, outside] = await env.host.eval(`(() => {
    const s = document.querySelector('#timingCardContent #silenceTail').getBoundingClientRect();
    const b = document.querySelector('#timingCardOverlay .card-box').getBoundingClientRect();
    return [[s.left + 4, s.top + s.height / 2, s.width], [b.left + b.width / 2, b.bottom + 40]];
  })()`);
  await p.move(slider[0], slider[1]);
  await xdo(['mousedown', '1']);
  for (const f of [0.2, 0.4, 0.6]) await p.move(slider[0] + slider[2] * f, slider[1]);
  await p.move(outside[0], outside[1]);
  await xdo(['mouseup', '1']);
  await env.host.waitFor('parseFloat(document.getElementById("silenceTail").value) > 0 && window._cardSliderDragging === false');
  assert.equal(await env.host.eval(`document.getElementById('timingCardOverlay').classList.contains('open')`), true);
  await p.click(outside[0], outside[1]);
  await env.host.waitFor(`!document.getElementById('timingCardOverlay').classList.contains('open')
    && document.getElementById('timingSyncCol').parentElement.id === 'sourceColumn'`);
});
