// The help video in the real host under Xvfb, the tour streamed from a local server standing in
// for the update storage: the first launch plays the tour in a corner over the preferences card (a
// missing video closes the player and leaves the card), Help ▸ Welcome Tour by real clicks, Pop out
// into the video window at the same time, F there toggles full screen and the button follows, a
// closed window opens again, and the support links reach the default browser (the shell log).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { rmSync } from 'node:fs';
import { startXvfb, tempHome, startHost, clickElement, clickMenuEntry } from './harness.mjs';
import { makeTourVideo, rangeReply } from '../fixtures/help-video.mjs';

const SHOTS = process.env.VLM_SHOTS || '';   // a folder for screenshots of the card and the window, when set
let tour = null;
let server = null;
let storage = '';
const served = { missing: false, requests: 0 };

before(async () => {
  tour = makeTourVideo();
  server = createServer((req, res) => {
    served.requests += 1;
    if (served.missing || req.url !== '/help/welcome-tour.mp4') { res.writeHead(404).end('not found'); return; }
    const r = rangeReply(tour.bytes, req.headers.range);
    res.writeHead(r.status, r.headers);
    res.end(req.method === 'HEAD' ? undefined : r.body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  storage = `http://127.0.0.1:${server.address().port}`;
});
after(async () => {
  if (server) await new Promise((r) => server.close(r));
  if (tour) rmSync(tour.dir, { recursive: true, force: true });
});

async function bootHost() {
  const x = await startXvfb({ width: 1600, height: 1000 });
  const home = tempHome();
  const host = await startHost({ display: x.display, home, env: { VLM_TEST_UPDATE_STORAGE: storage } });
  await host.waitForBoot();
  return { x, home, host, async stop() { await host.stop(); home.cleanup(); await x.stop(); } };
}

const shot = async (host, name) => { if (SHOTS) await host.screenshot(`${SHOTS}/${name}.png`); };
const overlayIs = (cls) => `document.getElementById('helpVideoOverlay')?.classList.contains('${cls}') === true`;

test('first launch, the menu, Pop out with full screen, and the support links in the real host', { timeout: 240000 }, async () => {
  const run = await bootHost();
  const { host } = run;
  try {
    assert.equal(await host.eval('vlmAppInfo.updateStorage'), storage);
    // The tour plays in the corner over the preferences card in its first-launch form.
    await host.waitFor(`${overlayIs('mini')} && document.getElementById('prefsOverlay').classList.contains('open')`);
    await host.waitFor("document.getElementById('helpVideoEl').currentTime > 0.5", { timeout: 30000 });
    assert.equal(await host.eval("document.getElementById('prefsTitle').textContent"), 'Welcome · Set Your Preferences');
    await shot(host, 'help-mini');
    await clickElement(host, '#prefsClose');
    await host.waitFor("!document.getElementById('prefsOverlay').classList.contains('open')");
    assert.equal(await host.eval(overlayIs('mini')), true, 'the tour goes on after Get Started');
    await clickElement(host, '#helpCloseBtn');
    await host.waitFor(`!${overlayIs('active')}`);

    // The support links reach the default browser.
    await clickMenuEntry(host, 'help', 'Help & Support Online');
    await host.waitFor("document.getElementById('projMenuList-help').hidden");
    await clickMenuEntry(host, 'help', 'Keyboard Shortcuts (PDF)');
    const deadline = Date.now() + 10000;
    while (host.shellLog().length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(host.shellLog(), ['https://velmora.app/support.html', 'https://velmora.app/VLM_Keyboard_Shortcuts.pdf']);

    // Help ▸ Welcome Tour by real clicks: the full-size card; fill; Escape shrinks it.
    await clickMenuEntry(host, 'help', 'Welcome Tour');
    await host.waitFor(`${overlayIs('active')} && !${overlayIs('mini')} && document.getElementById('helpVideoEl').readyState >= 1`);
    assert.equal(await host.eval("document.getElementById('helpVideoCounter').textContent"), '1 / 1');
    await shot(host, 'help-full');
    await clickElement(host, '#helpFillBtn');
    await host.waitFor(overlayIs('expanded'));
    await shot(host, 'help-filled');
    await host.key('Escape');
    await host.waitFor(`!${overlayIs('expanded')} && ${overlayIs('active')}`);
    // WebKitGTK offers no Picture-in-Picture: the notice says so.
    await clickElement(host, '#helpPipBtn');
    await host.waitFor("document.getElementById('adModal-overlay')?.classList.contains('active')");
    assert.equal(await host.eval("document.getElementById('adModal-message').textContent"), 'Picture in Picture is not supported in this browser.');
    await host.key('Escape');
    await host.waitFor("!document.getElementById('adModal-overlay').classList.contains('active')");
    assert.equal(await host.eval(overlayIs('active')), true);

    // Pop out at 1:30: the video window opens at that time and the in-app player closes.
    await host.eval(`(async () => {
      const v = document.getElementById('helpVideoEl');
      v.currentTime = 90;
      await new Promise((r) => v.addEventListener('seeked', r, { once: true }));
      return v.currentTime;
    })()`);
    await clickElement(host, '#helpPopOutBtn');
    await host.waitFor(`!${overlayIs('active')} && _helpVideoWindow !== null`);
    assert.ok((await host.windows()).includes('vlm-help-video'));
    await host.waitFor("document.getElementById('hvwVideo')?.readyState >= 1", { window: 'vlm-help-video' });
    const opened = await host.eval(`({ search: location.search, title: document.title,
      time: document.getElementById('hvwVideo').currentTime, label: document.getElementById('hvwFullBtn').textContent })`, 'vlm-help-video');
    assert.equal(opened.search, `?src=${encodeURIComponent(storage + '/help/welcome-tour.mp4')}&t=90&title=VLM%3A%20Welcome%20Tour`);
    assert.equal(opened.title, 'VLM: Welcome Tour');
    assert.ok(opened.time >= 90 && opened.time < 100, String(opened.time));
    assert.equal(opened.label, '⤢ Full screen');

    // F toggles full screen through the host; the button follows.
    await host.key('f', 'vlm-help-video');
    await host.waitFor(`vlmHost.window.current().isFullscreen().then((on) => on
      && document.getElementById('hvwFullBtn').textContent === '⤡ Exit full screen')`, { window: 'vlm-help-video' });
    await host.eval("document.dispatchEvent(new PointerEvent('pointermove'))", 'vlm-help-video');
    await shot(host, 'help-window-full');
    await host.key('Escape', 'vlm-help-video');
    await host.waitFor(`vlmHost.window.current().isFullscreen().then((on) => !on
      && document.getElementById('hvwFullBtn').textContent === '⤢ Full screen')`, { window: 'vlm-help-video' });
    await shot(host, 'help-window');

    // Closed, it is forgotten; Pop out opens it again.
    await host.eval('vlmHost.window.current().close()', 'vlm-help-video').catch(() => {});
    await host.waitFor('_helpVideoWindow === null');
    await clickMenuEntry(host, 'help', 'Welcome Tour');
    await host.waitFor(overlayIs('active'));
    await clickElement(host, '#helpPopOutBtn');
    await host.waitFor(`!${overlayIs('active')} && _helpVideoWindow !== null`);
    assert.ok((await host.windows()).includes('vlm-help-video'));

  } finally {
    await run.stop();
  }
});

test('first launch with the video missing: the player closes once, the preferences card stays', { timeout: 180000 }, async () => {
  served.missing = true;
  const run = await bootHost();
  const { host } = run;
  try {
    await host.waitFor(`document.getElementById('prefsOverlay').classList.contains('open')
      && document.getElementById('helpVideoOverlay') !== null && !${overlayIs('active')}
      && document.getElementById('helpVideoEl').getAttribute('src') === null`, { timeout: 30000 });
    assert.equal(await host.eval("document.getElementById('prefsTitle').textContent"), 'Welcome · Set Your Preferences');
  } finally {
    served.missing = false;
    await run.stop();
  }
});
