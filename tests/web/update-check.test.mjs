// The update flow in the page, in Chromium, against the scripted host stand-in
// (tests/web/lib/host-standin.mjs): the test answers the updater's checks, plays its progress events
// and its outcome, and sends the application menu's events as the host would. Dialog buttons are
// pressed with the real mouse; every wait is on a condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { usePage, openPage } from './lib/page.mjs';
import { installHostStandIn } from './lib/host-standin.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const offer = (version, manifest = {}) => ({
  version,
  currentVersion: '1.1.0',
  rawJson: JSON.stringify({ version, notes: 'Fixes', pub_date: '2026-12-01T00:00:00Z', platforms: {}, ...manifest }),
});
const OFFER_TEXT = 'A new version (1.2.0) is available. You are on 1.1.0.\n\n'
  + 'Download and install it now? The app will relaunch when finished.';

// A host-mode main window whose start-up check has run and settled. `updates` answer the checks in
// order (the first is the start-up check's), `replies` the commands (macos_version).
async function hostPage({ updates = [null], replies = {} } = {}) {
  const page = await openPage(env.session, '/', {
    beforeLoad: async (p) => {
      await p.context().addInitScript(() => {
        localStorage.setItem('vlm_prefs_v1', JSON.stringify({ hasLaunched: true, vorlithDefault: false }));
      });
      await installHostStandIn(p.context(), { updates, replies });
    },
  });
  await page.waitForFunction(() => window.__host.checks >= 1 && !_updateCheckRunning
    || document.getElementById('adModal-overlay')?.classList.contains('active'), null, WAIT);
  return page;
}

function dialogOpen(page) {
  return page.evaluate(() => !!document.getElementById('adModal-overlay')?.classList.contains('active'));
}

async function dialogShown(page) {
  await page.waitForFunction(() => document.getElementById('adModal-overlay')?.classList.contains('active'), null, WAIT);
  return page.evaluate(() => ({
    title: document.getElementById('adModal-title').textContent,
    icon: document.getElementById('adModal-icon').textContent,
    message: document.getElementById('adModal-message').textContent,
    buttons: [...document.querySelectorAll('#adModal-buttons button')].map((b) => b.textContent),
  }));
}

// Presses a button of the dialog with the mouse and waits for that dialog to go.
async function pressDialogButton(page, label) {
  const title = await page.evaluate(() => document.getElementById('adModal-title').textContent);
  const box = await page.evaluate((text) => {
    const b = [...document.querySelectorAll('#adModal-buttons button')].find((el) => el.textContent === text);
    const r = b.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, label);
  await page.mouse.click(box.x, box.y);
  await page.waitForFunction((t) => !document.getElementById('adModal-overlay').classList.contains('active')
    || document.getElementById('adModal-title').textContent !== t, title, WAIT);
}

function menuCheck(page) {
  return page.evaluate(() => window.__host.fire('check-updates-requested', null));
}

function strip(page) {
  return page.evaluate(() => {
    const el = document.getElementById('vlmUpdateStrip');
    if (!el) return null;
    const bar = document.getElementById('vlmUpdateStripBar');
    const track = bar.parentElement.getBoundingClientRect();

    // The bar's drawn share of its track (its width transition ended first).
    bar.style.transition = 'none';
    const drawn = bar.getBoundingClientRect().width / track.width;
    bar.style.transition = '';
    return {
      text: document.getElementById('vlmUpdateStripText').textContent,
      fraction: Math.round(drawn * 1000) / 1000,
      opacity: getComputedStyle(bar).opacity,
    };
  });
}

// The menu check up to an accepted offer; leaves the download waiting for the test's events.
async function acceptOffer(page) {
  await page.evaluate((o) => window.__host.updates.push(o), offer('1.2.0'));
  await menuCheck(page);
  const shown = await dialogShown(page);
  assert.equal(shown.title, 'Update Available');
  await pressDialogButton(page, 'Update Now');
  await page.waitForFunction(() => window.__host.install !== null, null, WAIT);
}

test('_osVersionLess compares dotted versions part by part, a missing part counting 0', async () => {
  const page = await hostPage();
  const cases = [
    ['12.7.4', '13.0', true], ['13', '13.0.0', false], ['10.15.7', '10.15.10', true], ['14.0', '13.6', false],
    ['13.6', '14.0', true], ['13.0.0', '13', false], ['13.0.1', '13', false], ['9', '10', true],
  ];
  const got = await page.evaluate((list) => list.map(([a, b]) => _osVersionLess(a, b)), cases);
  assert.deepEqual(got, cases.map((c) => c[2]));
});

test('no update, offline and a system below the minimum: menu checks tell, start-up checks stay quiet', async () => {
  const minimum = offer('1.2.0', { minimum_macos: '14.0' });
  const cases = [
    { first: null, dialog: { title: 'No Updates Available', icon: '✓', message: "You're up to date." } },
    { first: { fail: 'offline' }, dialog: { title: 'Update Check Failed', icon: '⚠',
      message: "Couldn't check for updates. Make sure you're connected to the internet and try again." } },
    { first: minimum, dialog: { title: 'Update Not Available', icon: '⚠',
      message: "Version 1.2.0 needs Linux 14.0 or later. This computer is running Linux 13.6, so it can't be installed here." } },
  ];
  for (const c of cases) {
    const page = await hostPage({ updates: [c.first, c.first], replies: { macos_version: '13.6' } });
    assert.equal(await dialogOpen(page), false, 'the start-up check says nothing: ' + c.dialog.title);
    await menuCheck(page);
    const shown = await dialogShown(page);
    assert.deepEqual(shown, { ...c.dialog, buttons: ['OK'] });
    await pressDialogButton(page, 'OK');
    assert.equal(await page.evaluate(() => window.__host.install), null);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('the minimum is applied only when the system answers a lower version', async () => {
  const cases = [
    { minimum: '14.0', os: '14.0' }, { minimum: '14.0', os: '' },
    { minimum: '14.0', os: () => { throw new Error('no such command'); } }, { minimum: undefined, os: '10.1' },
  ];
  for (const c of cases) {
    const page = await hostPage({ updates: [null] });
    await page.evaluate(({ os, thrown }) => {
      window.__host.replies.macos_version = thrown ? () => { throw new Error(thrown); } : os;
    }, { os: typeof c.os === 'string' ? c.os : '', thrown: typeof c.os === 'function' ? 'no such command' : '' });
    await page.evaluate((o) => window.__host.updates.push(o), offer('1.2.0', c.minimum ? { minimum_macos: c.minimum } : {}));
    await menuCheck(page);
    const shown = await dialogShown(page);
    assert.deepEqual(shown, { title: 'Update Available', icon: '⬆', message: OFFER_TEXT, buttons: ['Later', 'Update Now'] },
      JSON.stringify(c));
    await pressDialogButton(page, 'Later');
    assert.equal(await page.evaluate(() => window.__host.install), null);
    await page.context().close();
  }
});

test('the start-up check offers an update it finds', async () => {
  const page = await hostPage({ updates: [offer('1.2.0')] });
  const shown = await dialogShown(page);
  assert.equal(shown.message, OFFER_TEXT);
  assert.equal(await page.evaluate(() => window.__host.checks), 1);
});

test('the application menu\'s support item opens the support page', async () => {
  const page = await hostPage();
  await page.evaluate(() => {
    window.__support = [];
    window._vlmOpenSupport = (...args) => { window.__support.push(args); };
    window.__host.fire('support-requested', null);
  });
  assert.deepEqual(await page.evaluate(() => window.__support), [[]]);
  assert.deepEqual(page.errors, []);
});

test('choosing Check for Updates twice quickly shows one result', async () => {
  const page = await hostPage();
  await page.evaluate(() => { window.__host.updates.push(null, null); });
  await page.evaluate(() => {
    window.__host.fire('check-updates-requested', null);
    window.__host.fire('check-updates-requested', null);
  });
  await dialogShown(page);
  await pressDialogButton(page, 'OK');
  assert.equal(await dialogOpen(page), false);
  assert.equal(await page.evaluate(() => window.__host.checks), 2); // start-up + one menu check
  // Once the result is dismissed, the next choice checks again.
  await menuCheck(page);
  assert.equal((await dialogShown(page)).title, 'No Updates Available');
});

test('download progress: megabytes of a known total with its fraction, growing megabytes without one', async () => {
  const cases = [
    { length: 5242880, chunks: [1048576, 2097152], text: 'Downloading update 1.2.0… 3 of 5 MB', fraction: 0.6, opacity: '1' },
    { length: undefined, chunks: [1000000, 572864], text: 'Downloading update 1.2.0… 2 MB', fraction: 1, opacity: '0.5' },
  ];
  for (const c of cases) {
    const page = await hostPage();
    await acceptOffer(page);
    const first = await strip(page);
    assert.deepEqual([first.text, first.fraction, first.opacity], ['Downloading update 1.2.0…', 0, '1']);
    await page.evaluate((len) => window.__host.install.onEvent({ event: 'Started', data: len ? { contentLength: len } : {} }), c.length);
    for (const chunk of c.chunks) {
      await page.evaluate((n) => window.__host.install.onEvent({ event: 'Progress', data: { chunkLength: n } }), chunk);
    }
    const s = await strip(page);
    assert.deepEqual([s.text, s.fraction, s.opacity], [c.text, c.fraction, c.opacity]);
    assert.equal(await page.evaluate(() => window._vlmUpdateInstalling), true);
    await page.evaluate(() => window.__host.install.onEvent({ event: 'Finished', data: {} }));
    const f = await strip(page);
    assert.deepEqual([f.text, f.fraction], ['Installing… the app will relaunch in a moment.', 1]);
    await page.context().close();
  }
});

test('quitting is refused during the download; a failure removes the strip, tells and allows quitting again', async () => {
  const page = await hostPage();
  await acceptOffer(page);
  await page.evaluate(() => window.__host.fire('app-quit-requested', null));
  assert.equal((await dialogShown(page)).title, 'Update in progress');
  await pressDialogButton(page, 'OK');
  assert.equal(await page.evaluate(() => window.__host.calls.some(([c]) => c === 'quit_app')), false);

  await page.evaluate(() => window.__host.install.reject(new Error('verification failed: signature')));
  const shown = await dialogShown(page);
  assert.deepEqual(shown, { title: 'Update Failed', icon: '⚠', buttons: ['OK'],
    message: "The update couldn't be downloaded. Check your connection and try again from Check for Updates…" });
  assert.equal(await strip(page), null);
  assert.equal(await page.evaluate(() => window._vlmUpdateInstalling), false);
  await pressDialogButton(page, 'OK');
  assert.equal(await dialogOpen(page), false, 'no relaunch is offered after a failure');
  await page.evaluate(() => window.__host.fire('app-quit-requested', null));
  await page.waitForFunction(() => window.__host.calls.some(([c]) => c === 'quit_app'), null, WAIT);
  assert.equal(await page.evaluate(() => window.__host.relaunches), 0);
});

test('a finished install says so, removes the strip later and relaunches on request', async () => {
  const page = await hostPage();
  await acceptOffer(page);
  await page.evaluate(() => {
    window.__host.install.onEvent({ event: 'Started', data: { contentLength: 10 } });
    window.__host.install.onEvent({ event: 'Progress', data: { chunkLength: 10 } });
    window.__host.install.onEvent({ event: 'Finished', data: {} });
    window.__host.install.resolve();
  });
  const shown = await dialogShown(page);
  assert.deepEqual(shown, { title: 'Update Ready', icon: '✓', buttons: ['Later', 'Relaunch Now'],
    message: 'Version 1.2.0 is installed and will open next time you start the app.\n\n'
      + 'Relaunch now to use it straight away? You’ll be asked to save first if you have unsaved changes.' });
  assert.equal((await strip(page)).text, 'Update installed.');
  assert.equal(await page.evaluate(() => window._vlmUpdateInstalling), false);
  await page.waitForFunction(() => !document.getElementById('vlmUpdateStrip'), null, WAIT);
  await pressDialogButton(page, 'Relaunch Now');
  await page.waitForFunction(() => window.__host.relaunches === 1, null, WAIT);
  assert.deepEqual(page.errors, []);
});

test('the strip sits at the bottom centre above everything, readable, and never takes the pointer', async () => {
  const page = await hostPage();
  await page.evaluate(axeSource);
  await acceptOffer(page);
  await page.evaluate(() => {
    window.__host.install.onEvent({ event: 'Started', data: { contentLength: 5242880 } });
    window.__host.install.onEvent({ event: 'Progress', data: { chunkLength: 3145728 } });
  });
  const got = await page.evaluate(async () => {
    const el = document.getElementById('vlmUpdateStrip');
    const r = el.getBoundingClientRect();
    const cs = getComputedStyle(el);
    const bar = getComputedStyle(document.getElementById('vlmUpdateStripBar'));
    const res = await axe.run({ include: [['#vlmUpdateStrip']] }, { runOnly: { type: 'rule', values: ['color-contrast'] } });
    return {
      centred: Math.abs(r.left + r.width / 2 - innerWidth / 2) <= 1,
      bottom: Math.round(innerHeight - r.bottom),
      wide: r.width >= 300 && r.width <= innerWidth * 0.9,
      zIndex: cs.zIndex, pointer: cs.pointerEvents, position: cs.position,
      barHeight: bar.height, gradient: bar.backgroundImage,
      checked: res.passes.reduce((n, rule) => n + rule.nodes.length, 0),
      problems: [...res.violations, ...res.incomplete].flatMap((rule) => rule.nodes.map((n) => n.failureSummary)),
    };
  });
  assert.deepEqual({ ...got, gradient: undefined, checked: undefined }, {
    centred: true, bottom: 18, wide: true, zIndex: '200000', pointer: 'none', position: 'fixed', barHeight: '4px',
    gradient: undefined, checked: undefined, problems: [],
  });
  assert.match(got.gradient, /rgb\(66, 252, 255\).*rgb\(252, 66, 255\)/);
  assert.ok(got.checked >= 1);
  await page.screenshot({ path: '/tmp/update-strip.png' });
});

test('a pop-out window runs no check and registers no menu listeners', async () => {
  const page = await openPage(env.session, '/?view=effects', {
    beforeLoad: async (p) => {
      await p.context().addInitScript(() => {
        localStorage.setItem('vlm_prefs_v1', JSON.stringify({ hasLaunched: true, vorlithDefault: false }));
      });
      await installHostStandIn(p.context(), { updates: [offer('1.2.0')] });
    },
  });
  const started = await page.evaluate(() => _vlmIsChildWindow());
  assert.equal(started, true);
  // Past the start-up delay: the module's timer would have fired by now.
  await page.waitForFunction(() => performance.now() - _updateModuleStartedAt > UPDATE_STARTUP_DELAY_MS + 500, null, WAIT);
  assert.deepEqual(await page.evaluate(() => [window.__host.checks, window.__host.listening('check-updates-requested'),
    window.__host.listening('support-requested')]), [0, 0, 0]);
});
