// The help video's own window page in headless Chromium: the title, the video and the start time
// from the address, the full-screen button that rests out of sight and comes back with the pointer
// or the keyboard's focus, F / the button / Escape through the host's window service (the host
// stand-in) and the page's own full screen in a plain browser, and Space for play anywhere but on
// the video itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { usePage, openPage } from './lib/page.mjs';
import { installHostStandIn } from './lib/host-standin.mjs';
import { makeTourVideo, rangeReply } from '../fixtures/help-video.mjs';

const env = usePage();
let tour = null;
before(() => { tour = makeTourVideo({ seconds: 120 }); });
after(() => { if (tour) rmSync(tour.dir, { recursive: true, force: true }); });

const VIDEO_URL = 'https://downloads.velmora-cdn.net/help/welcome-tour.mp4';

async function windowPage(t, { host = false } = {}) {
  const page = await openPage(env.session, `/help-video.html?src=${encodeURIComponent(VIDEO_URL)}&t=${t}&title=VLM%3A%20Welcome%20Tour`, {
    waitForBoot: false,
    beforeLoad: async (p) => {
      await p.context().route(VIDEO_URL, async (route) => {
        const r = rangeReply(tour.bytes, route.request().headers().range);
        await route.fulfill({ status: r.status, headers: r.headers, body: r.body });
      });
      if (host) await installHostStandIn(p.context());
    },
  });
  await page.waitForFunction(() => document.getElementById('hvwVideo').readyState >= 1);
  return page;
}

const label = (page) => page.evaluate(() => document.getElementById('hvwFullBtn').textContent);
const playing = (page) => page.evaluate(() => !document.getElementById('hvwVideo').paused);

test('the address gives the title, the video and the time it starts at', async () => {
  for (const [t, from, to] of [['90', 90, 95], ['0', 0, 5], ['abc', 0, 5], ['-3', 0, 5]]) {
    const page = await windowPage(t);
    await page.waitForFunction(() => !document.getElementById('hvwVideo').seeking);
    const got = await page.evaluate(() => {
      const v = document.getElementById('hvwVideo');
      return { title: document.title, src: v.src, time: v.currentTime, controls: v.controls, autoplay: v.autoplay, inline: v.playsInline };
    });
    assert.deepEqual({ ...got, time: undefined }, { title: 'VLM: Welcome Tour', src: VIDEO_URL, time: undefined, controls: true, autoplay: true, inline: true }, t);
    assert.ok(got.time >= from && got.time < to, `t=${t}: ${got.time}`);
    await page.close();
  }
});

test('the button rests out of sight 2.5 s after the pointer stops, and shows while the pointer moves or the keyboard focuses it', async () => {
  const page = await windowPage('0');
  const shown = () => page.evaluate(() => {
    const b = document.getElementById('hvwFullBtn');
    return [document.body.classList.contains('hvw-idle'), getComputedStyle(b).pointerEvents];
  });
  await page.waitForFunction(() => document.body.classList.contains('hvw-idle'), null, { timeout: 6000 });
  assert.deepEqual(await shown(), [true, 'none']);
  await page.mouse.move(300, 200);
  await page.mouse.move(320, 210);
  assert.deepEqual(await shown(), [false, 'auto']);
  const box = await page.locator('#hvwFullBtn').boundingBox();
  const size = page.viewportSize();
  assert.ok(box.x + box.width > size.width - 30 && box.y < 30, 'top right corner');
  await page.waitForFunction(() => document.body.classList.contains('hvw-idle'), null, { timeout: 6000 });
  // Tab puts the focus on it: it stays visible while idle.
  for (let i = 0; i < 20 && await page.evaluate(() => document.activeElement.id !== 'hvwFullBtn'); i++) await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => [document.body.classList.contains('hvw-idle'), document.activeElement.id].join()), 'true,hvwFullBtn');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('hvwFullBtn')).opacity === '1');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('hvwFullBtn')).pointerEvents), 'auto');
  assert.deepEqual(page.errors, []);
});

test('in the host: F, the button and Escape go through the window service; the label follows every resize', async () => {
  const page = await windowPage('0', { host: true });
  assert.equal(await label(page), '⤢ Full screen');
  await page.locator('body').click({ position: { x: 5, y: 5 } }).catch(() => {});
  await page.keyboard.press('f');
  await page.waitForFunction(() => window.__host.fullscreen === true && document.getElementById('hvwFullBtn').textContent === '⤡ Exit full screen');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__host.fullscreen === false && document.getElementById('hvwFullBtn').textContent === '⤢ Full screen');
  await page.mouse.move(200, 200);
  await page.locator('#hvwFullBtn').click();
  await page.waitForFunction(() => window.__host.fullscreen === true && document.getElementById('hvwFullBtn').textContent === '⤡ Exit full screen');
  // The title bar's own button changes the state: the next resize brings the label along.
  await page.evaluate(() => { window.__host.fullscreen = false; });
  await page.setViewportSize({ width: 900, height: 500 });
  await page.waitForFunction(() => document.getElementById('hvwFullBtn').textContent === '⤢ Full screen');
  // Space on the focused button plays and pauses; the button is not pressed.
  await page.locator('#hvwFullBtn').focus();
  const before = await playing(page);
  await page.keyboard.press('Space');
  await page.waitForFunction((b) => !document.getElementById('hvwVideo').paused !== b, before);
  assert.equal(await page.evaluate(() => window.__host.fullscreen), false);
  await page.keyboard.press('Space');
  await page.waitForFunction((b) => !document.getElementById('hvwVideo').paused === b, before);
  assert.deepEqual(page.errors, []);
});

test('in a plain browser F takes the page itself to full screen and back', async () => {
  const page = await windowPage('0');
  await page.keyboard.press('f');
  await page.waitForFunction(() => !!document.fullscreenElement && document.getElementById('hvwFullBtn').textContent === '⤡ Exit full screen');
  await page.keyboard.press('f');
  await page.waitForFunction(() => !document.fullscreenElement && document.getElementById('hvwFullBtn').textContent === '⤢ Full screen');
  assert.deepEqual(page.errors, []);
});
