// The drawer's tabs in headless Chromium with real clicks: the tab bar and the Transport pane that
// holds the transport row, the stored tab and open state applied at start (anything but "master"
// counts as Transport), switching panes, folding the body by its active tab, and quick clicks
// that overtake a switch under way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';

const env = usePage();

// A page whose local storage holds the given drawer state before any script runs.
async function drawerPage(stored = {}) {
  const page = await openPage(env.session, '/', { waitForBoot: false });
  await page.evaluate((s) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, stored);
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true, null, { timeout: 60000 });
  await closeVorlithAtStart(page);
  await page.setViewportSize({ width: 1440, height: 900 });
  return page;
}

// What the drawer shows: the active tab, the visible panes, whether the body shows, what is stored.
const drawer = (page) => page.evaluate(() => ({
  tab: [...document.querySelectorAll('#tdTabBar .td-tab')].filter((b) => b.classList.contains('active')).map((b) => b.dataset.tab),
  panes: [...document.querySelectorAll('#topDrawerBody > .top-pane')].filter((p) => p.checkVisibility()).map((p) => p.id),
  open: !document.getElementById('topDrawerBody').hidden,
  stored: [localStorage.getItem('topDrawerTab'), localStorage.getItem('topDrawerOpen')],
}));

const settled = (page) => page.waitForFunction(() => !_tdTabAnimating && !_tdTabSwitchTimer && document.getAnimations().length === 0,
  null, { timeout: 10000 });

test('the tab bar precedes the body; the Transport pane holds the transport row', async () => {
  const page = await drawerPage();
  const r = await page.evaluate(() => ({
    tabs: [...document.querySelectorAll('#tdTabBar .td-tab')].map((b) => [b.dataset.tab, b.textContent, b.title]),
    before: document.getElementById('tdTabBar').nextElementSibling.id,
    transport: document.getElementById('transportControls').closest('.top-pane').id,
    panes: [...document.querySelectorAll('#topDrawerBody > .top-pane')].map((p) => p.id),
  }));
  assert.deepEqual(r, {
    tabs: [['transport', 'Transport', 'Transport [T]'], ['master', 'Master Controls', 'Master Controls [M]']],
    before: 'topDrawerBody', transport: 'topPane-transport',
    // The generator's pane lives in the body too, shown only in its card.
    panes: ['topPane-siggen', 'topPane-master', 'topPane-transport'],
  });
  assert.deepEqual(page.errors, []);
});

// Stored [tab, open] → what shows at start.
const STARTS = [
  [{}, { tab: ['transport'], panes: ['topPane-transport'], open: true }],
  [{ topDrawerTab: 'siggen', topDrawerOpen: '1' }, { tab: ['transport'], panes: ['topPane-transport'], open: true }],
  [{ topDrawerTab: 'master', topDrawerOpen: '0' }, { tab: ['master'], panes: [], open: false }],
  [{ topDrawerTab: 'master' }, { tab: ['master'], panes: ['topPane-master'], open: true }],
  [{ topDrawerTab: 'transport', topDrawerOpen: 'yes' }, { tab: ['transport'], panes: ['topPane-transport'], open: true }],
];

test('at start the stored tab and open state apply; a stored tab other than Master Controls opens Transport', async () => {
  for (const [stored, expected] of STARTS) {
    const page = await drawerPage(stored);
    const { stored: _, ...shown } = await drawer(page);
    assert.deepEqual(shown, expected, JSON.stringify(stored));
    assert.deepEqual(page.errors, []);
  }
});

test('clicking tabs switches panes, the active tab folds the body and stores "0", any tab opens it again', async () => {
  const page = await drawerPage({ topDrawerTab: 'siggen' });
  await page.locator('#tdTabBar [data-tab="master"]').click();
  await settled(page);
  assert.deepEqual(await drawer(page), { tab: ['master'], panes: ['topPane-master'], open: true, stored: ['master', '1'] });
  // The dials of the pane work once it shows.
  assert.equal(await page.evaluate(() => document.getElementById('mstrVolVal').textContent), '100%');

  await page.locator('#tdTabBar [data-tab="master"]').click();
  await page.waitForFunction(() => document.getElementById('topDrawerBody').hidden && localStorage.getItem('topDrawerOpen') === '0');
  await settled(page);
  assert.deepEqual(await drawer(page), { tab: ['master'], panes: [], open: false, stored: ['master', '0'] });

  await page.locator('#tdTabBar [data-tab="transport"]').click();
  await settled(page);
  assert.deepEqual(await drawer(page), { tab: ['transport'], panes: ['topPane-transport'], open: true, stored: ['transport', '1'] });
  // The body's sizes are its own again once the animation is over.
  assert.deepEqual(await page.evaluate(() => [document.getElementById('topDrawerBody').style.cssText,
    document.getElementById('topPane-transport').style.cssText]), ['', '']);
  // The transport buttons respond inside the pane.
  await page.locator('#loopPlaybackBtn').click();
  assert.equal(await page.evaluate(() => document.getElementById('loopPlaybackBtn').classList.contains('active')), true);

  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true, null, { timeout: 60000 });
  await closeVorlithAtStart(page);
  assert.deepEqual(await drawer(page), { tab: ['transport'], panes: ['topPane-transport'], open: true, stored: ['transport', '1'] });
  assert.deepEqual(page.errors, []);
});

test('quick clicks overtake a switch under way and leave one pane showing, the last one clicked', async () => {
  const page = await drawerPage();
  for (const tab of ['master', 'transport', 'master', 'transport', 'master']) {
    await page.locator(`#tdTabBar [data-tab="${tab}"]`).click();
  }
  await settled(page);
  assert.deepEqual(await drawer(page), { tab: ['master'], panes: ['topPane-master'], open: true, stored: ['master', '1'] });
  // No inline sizes or opacity are left behind (the Master Controls pane's own spacing variables aside).
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#topDrawerBody > .top-pane')]
    .map((p) => [...p.style].filter((name) => !name.startsWith('--mc-')))), [[], [], []]);
  assert.deepEqual(page.errors, []);
});
