// The recovery copy in a plain browser (real Chromium, local storage): written after edits, offered
// and applied after the renderer really crashed, dropped when damaged or when the page is left
// normally; the crash mark the host adds to a reloaded page's address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { dialogShown, clickDialogButton } from './lib/dialogs.mjs';

const env = usePage();
const KEY = 'vlm_recovery_v1';

const offer = {
  title: 'Restore Settings',
  icon: '↺',
  message: 'Restore the settings from your last session?\nIt did not end normally. The sound itself has to be loaded again.',
  buttons: ['Discard', 'Restore'],
};

// Edits through the page's controls and events; returns the settings snapshot after them.
function editSettings() {
  const set = (id, v) => {
    const el = document.getElementById(id);
    if (el.type === 'checkbox') el.checked = v;
    else el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  set('decay', 4.4);
  set('bpm', 97.5);
  set('safeModeCheck', false);
  document.querySelector('[data-layer-toggle="reverb"]').click();
  return _projCollectSettings();
}

// A second page of the same browser profile (same local storage), booted, its start-up offer settled
// or on screen.
async function openSibling(page, pathAndQuery = '/') {
  const sibling = await page.context().newPage();
  sibling.errors = [];
  sibling.on('pageerror', (err) => sibling.errors.push(String(err)));
  sibling.on('console', (msg) => { if (msg.type() === 'error') sibling.errors.push(msg.text()); });
  await sibling.goto(new URL(pathAndQuery, page.url()).href, { timeout: 60000 });
  await sibling.waitForFunction(() => window.vlmBooted === true, null, { timeout: 60000 });
  return sibling;
}

test('the copy follows the edits, survives a renderer crash and is offered and applied by the next page', async () => {
  const page = await openPage(env.session, '/');
  await page.waitForFunction(() => _recoveryReady === true);
  // Clicks that change no setting write nothing: a crash right after start-up offers nothing.
  await page.evaluate(() => {
    document.getElementById('projectNameDisplay').dispatchEvent(new Event('pointerup', { bubbles: true }));
    return _recoveryWriteNow();
  });
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEY), null);

  const edited = await page.evaluate(editSettings);
  await page.waitForFunction((key) => localStorage.getItem(key) !== null, KEY);
  const copy = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), KEY));
  assert.deepEqual(copy, { format: 'vlm-recovery', version: 1, settings: edited });
  assert.deepEqual(page.errors, []);

  const cdp = await page.context().newCDPSession(page);
  const crashed = new Promise((resolve) => page.once('crash', resolve));
  cdp.send('Page.crash').catch(() => { /* the session ends with the renderer */ });
  await crashed;

  const next = await openSibling(page);
  assert.deepEqual(await dialogShown(next), offer);
  await clickDialogButton(next, 'Restore');
  await next.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  assert.deepEqual(await next.evaluate(() => _projCollectSettings()), edited);
  assert.equal(await next.evaluate(() => _projDirty), true);
  assert.deepEqual(next.errors, []);
});

test('a damaged copy is never offered and is removed', async () => {
  const deep = '['.repeat(100) + ']'.repeat(100);
  const cases = [
    ['not JSON', '{"format":"vlm-recovery",'],
    ['another format', JSON.stringify({ format: 'vlm-project', version: 1, settings: { bpm: 1 } })],
    ['a later version', JSON.stringify({ format: 'vlm-recovery', version: 2, settings: { bpm: 1 } })],
    ['no settings', JSON.stringify({ format: 'vlm-recovery', version: 1, settings: {} })],
    ['settings that are a list', JSON.stringify({ format: 'vlm-recovery', version: 1, settings: [1, 2] })],
    ['nested too deeply', '{"format":"vlm-recovery","version":1,"settings":{"domInputs":' + deep + '}}'],
    ['a bare string', JSON.stringify('vlm-recovery')],
  ];
  const page = await openPage(env.session, '/');
  const before = await page.evaluate(() => _projCollectSettings());
  for (const [what, text] of cases) {
    await page.evaluate(({ key, value }) => localStorage.setItem(key, value), { key: KEY, value: text });
    const sibling = await openSibling(page);
    await sibling.waitForFunction(() => _recoveryReady === true);
    assert.equal(await sibling.evaluate(() => document.getElementById('adModal-overlay').classList.contains('active')),
      false, what);
    assert.equal(await sibling.evaluate((key) => localStorage.getItem(key), KEY), null, what);
    assert.deepEqual(await sibling.evaluate(() => _projCollectSettings()), before, what);
    assert.deepEqual(sibling.errors, [], what);
    await sibling.close();
  }
});

test('leaving the page normally removes the copy', async () => {
  const page = await openPage(env.session, '/');
  const keeper = await openSibling(page);
  await page.evaluate(editSettings);
  await page.waitForFunction((key) => localStorage.getItem(key) !== null, KEY);
  await page.close();
  assert.equal(await keeper.evaluate((key) => localStorage.getItem(key), KEY), null);
});

test('a page whose address carries the crash mark says it was reloaded and drops the mark', async () => {
  for (const [address, search, child] of [['/?vlmReloaded=crash', '', false],
    ['/?view=effects&vlmReloaded=crash', '?view=effects', true]]) {
    const page = await openPage(env.session, address);
    assert.deepEqual(await dialogShown(page), {
      title: 'Page Reloaded', icon: '⚠', message: 'The page stopped unexpectedly and was reloaded.', buttons: ['OK'],
    }, address);
    assert.equal(await page.evaluate(() => location.search), search, address);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('vlm-child-window')), child);
    await clickDialogButton(page, 'OK');
    await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
    assert.equal(await page.evaluate(() => _adQueue.length), 0, address);
    assert.deepEqual(page.errors, [], address);
  }
  // Any other value is not the host's mark.
  const plain = await openPage(env.session, '/?vlmReloaded=yes');
  await plain.waitForFunction(() => _recoveryReady === true);
  assert.equal(await plain.evaluate(() => document.getElementById('adModal-overlay').classList.contains('active')), false);
});
