// The help video player in headless Chromium, driven by real clicks and keys: the card opened from
// the Help menu, time texts, skip, scrub, volume and mute, the player's keys ahead of the
// program's shortcuts, fill and mini modes (mini lets the keys through and drags clamped), the
// Picture-in-Picture notice, the pop-out window's address, the first-launch tour over the
// preferences card, and the addresses of the support links. The video is made with ffmpeg.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { usePage, openPage } from './lib/page.mjs';
import { installHostStandIn } from './lib/host-standin.mjs';
import { makeTourVideo, rangeReply } from '../fixtures/help-video.mjs';

const env = usePage();
let tour = null;
before(() => { tour = makeTourVideo(); });
after(() => { if (tour) rmSync(tour.dir, { recursive: true, force: true }); });

const VIDEO_URL = 'https://downloads.velmora-cdn.net/help/welcome-tour.mp4';
const WEBSITE = 'https://velmora.app';

// Serves the tour at the update storage's address (missing: 404), and the website as a plain page.
async function routeOutside(context, { missing = false } = {}) {
  await context.route(VIDEO_URL, async (route) => {
    if (missing) { await route.fulfill({ status: 404, body: 'not found' }); return; }
    const r = rangeReply(tour.bytes, route.request().headers().range);
    await route.fulfill({ status: r.status, headers: r.headers, body: r.body });
  });
  await context.route(WEBSITE + '/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<p>site</p>' }));
}

// The editor with the welcome already seen (the host stand-in on request), the tour routed.
async function helpPage({ host = false, firstLaunch = false, missing = false, noPip = false, noAutoplay = false } = {}) {
  const page = await openPage(env.session, '/', {
    beforeLoad: async (p) => {
      await routeOutside(p.context(), { missing });
      if (!firstLaunch) {
        await p.addInitScript(() => {
          const key = 'vlm_prefs_v1';
          const stored = JSON.parse(localStorage.getItem(key) || '{}');
          localStorage.setItem(key, JSON.stringify({ ...stored, hasLaunched: true }));
        });
      }
      // A web view that refuses to start media without a gesture.
      if (noAutoplay) {
        await p.addInitScript(() => {
          HTMLMediaElement.prototype.play = function () { return Promise.reject(new DOMException('refused', 'NotAllowedError')); };
        });
      }
      if (noPip) await p.addInitScript(() => Object.defineProperty(Document.prototype, 'pictureInPictureEnabled', { get: () => false }));
      if (host) await installHostStandIn(p.context());
    },
  });
  await page.setViewportSize({ width: 1280, height: 800 });
  // What reaches the program's document-level key handlers.
  await page.evaluate(() => {
    window.__docKeys = [];
    document.addEventListener('keydown', (e) => window.__docKeys.push(e.key));
  });
  return page;
}

async function openTourFromMenu(page) {
  await page.locator('#projMenuTitle-help').click();
  await page.locator('#projMenuList-help .proj-menu-opt', { hasText: 'Welcome Tour' }).click();
  await page.waitForFunction(() => document.getElementById('helpVideoOverlay')?.classList.contains('active'));
  await page.waitForFunction(() => document.getElementById('helpVideoEl').readyState >= 1);
}

const video = (page) => page.evaluate(() => {
  const v = document.getElementById('helpVideoEl');
  return { time: v.currentTime, paused: v.paused, volume: v.volume, muted: v.muted, src: v.getAttribute('src') };
});
const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const overlayClasses = (page) => page.evaluate(() => ['active', 'mini', 'expanded']
  .filter((c) => document.getElementById('helpVideoOverlay').classList.contains(c)));

async function seekTo(page, seconds) {
  await page.evaluate((s) => { document.getElementById('helpVideoEl').currentTime = s; }, seconds);
  await page.waitForFunction((s) => {
    const v = document.getElementById('helpVideoEl');
    return !v.seeking && Math.abs(v.currentTime - s) < 0.01;
  }, seconds);
}

test('time texts and volume icons', async () => {
  const page = await helpPage();
  const cases = [[187, '3:07'], [NaN, '0:00'], [-1, '0:00'], [Infinity, '0:00'], [0, '0:00'], [59.9, '0:59'], [600, '10:00'], [undefined, '0:00']];
  const got = await page.evaluate((list) => list.map(([s]) => _helpFmtTime(s === null ? NaN : s)), cases.map(([s, t]) => [Number.isNaN(s) ? null : s, t]));
  assert.deepEqual(got, cases.map(([, t]) => t));
  const icons = await page.evaluate(() => [0, 0.02, 0.3, 0.49, 0.5, 1].map(_helpVolumeIcon));
  assert.deepEqual(icons, ['🔇', '🔉', '🔉', '🔉', '🔈', '🔈']);
});

test('Help ▸ Welcome Tour opens the card with its labels; one video reads "1 / 1" with both arrows disabled', async () => {
  const page = await helpPage();
  await openTourFromMenu(page);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.proj-menu-dropdown')].filter((d) => !d.hidden).length), 0);
  await page.waitForFunction(() => document.getElementById('helpVideoTimeDur').textContent === '3:20');
  const card = await page.evaluate(() => {
    const t = (id) => document.getElementById(id);
    const titles = [...document.querySelectorAll('#helpVideoCard button')].map((b) => b.title);
    return {
      label: document.querySelector('#helpVideoCard .help-video-label').textContent,
      title: t('helpVideoCardTitle').textContent,
      counter: t('helpVideoCounter').textContent,
      prev: t('helpPrevBtn').disabled, next: t('helpNextBtn').disabled,
      mini: [t('helpMiniBtn').textContent, t('helpMiniBtn').title],
      now: t('helpVideoTimeNow').textContent, vol: [t('helpVolIcon').textContent, t('helpVolSlider').value],
      scrub: [t('helpScrubBar').min, t('helpScrubBar').max, t('helpScrubBar').step, t('helpScrubBar').value],
      volRange: [t('helpVolSlider').min, t('helpVolSlider').max, t('helpVolSlider').step],
      titles, preload: t('helpVideoEl').preload, inline: t('helpVideoEl').playsInline, src: t('helpVideoEl').src,
    };
  });
  assert.deepEqual(card, {
    label: 'User Manual', title: 'Welcome Tour', counter: '1 / 1', prev: true, next: true,
    mini: ['⤡', 'Shrink to a corner so you can use the app while it plays'], now: '0:00', vol: ['🔈', '1'],
    scrub: ['0', '100', '0.1', '0'], volRange: ['0', '1', '0.02'],
    titles: ['Shrink to a corner so you can use the app while it plays', 'Close', 'Back 10 seconds', 'Previous video',
      'Play / Pause', 'Next video', 'Forward 10 seconds', 'Mute / Unmute', 'Picture in Picture: watch while you work',
      'Open video in browser. Watch alongside the app',
      'Open in its own window: drag it to any display and go full screen there', 'Fill the window (Esc to shrink)'],
    preload: 'metadata', inline: true, src: VIDEO_URL,
  });
  // Play and pause swap the icon; the video really plays.
  await page.locator('#helpPlayBtn').click();
  await page.waitForFunction(() => document.getElementById('helpVideoEl').currentTime > 0.5);
  assert.equal(await text(page, 'helpPlayBtn'), '⏸');
  await page.locator('#helpPlayBtn').click();
  await page.waitForFunction(() => document.getElementById('helpVideoEl').paused
    && document.getElementById('helpPlayBtn').textContent === '▶');
  // ✕ closes and unloads.
  await page.locator('#helpCloseBtn').click();
  assert.deepEqual(await overlayClasses(page), []);
  assert.equal((await video(page)).src, null);
  assert.deepEqual(page.errors, []);
});

test('skip buttons and keys clamp to the video; keys of the full-size player never reach the program', async () => {
  const page = await helpPage();
  await openTourFromMenu(page);
  await seekTo(page, 3);
  await page.locator('#helpBackBtn').click();
  await page.waitForFunction(() => document.getElementById('helpVideoEl').currentTime === 0);
  await page.locator('#helpFwdBtn').click();
  assert.equal((await video(page)).time, 10);
  await page.locator('#helpVideoCardTitle').click(); // focus off the buttons
  const steps = [['l', 20], ['ArrowRight', 30], ['j', 20], ['ArrowLeft', 10], ['J', 0], ['ArrowLeft', 0]];
  for (const [key, want] of steps) {
    await page.keyboard.press(key);
    assert.equal((await video(page)).time, want, key);
  }
  await seekTo(page, 195);
  await page.keyboard.press('l');
  await page.waitForFunction(() => Math.abs(document.getElementById('helpVideoEl').currentTime - 200) < 0.2);
  await seekTo(page, 5);
  for (const key of [' ', 'k']) {
    await page.keyboard.press(key === ' ' ? 'Space' : key);
    await page.waitForFunction(() => !document.getElementById('helpVideoEl').paused);
    await page.keyboard.press(key === ' ' ? 'Space' : key);
    await page.waitForFunction(() => document.getElementById('helpVideoEl').paused);
  }
  // Space on a focused card button toggles play once (the button is not also pressed).
  await page.locator('#helpFwdBtn').focus();
  const before = (await video(page)).time;
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !document.getElementById('helpVideoEl').paused);
  await page.locator('#helpPlayBtn').click();
  assert.ok((await video(page)).time - before < 5, 'the forward button was not pressed by Space');
  // Other keys pass on to the program.
  await page.locator('#helpVideoCardTitle').click();
  await page.keyboard.press('x');
  assert.deepEqual(await page.evaluate(() => window.__docKeys), ['x']);
  assert.deepEqual(page.errors, []);
});

test('scrubbing shows the time under the thumb while dragging and seeks on release', async () => {
  const page = await helpPage();
  await openTourFromMenu(page);
  await page.waitForFunction(() => document.getElementById('helpVideoTimeDur').textContent === '3:20');
  const box = await page.locator('#helpScrubBar').boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.5, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.25, y, { steps: 4 });
  const during = await page.evaluate(() => ({ scrubbing: _helpScrubbing, now: document.getElementById('helpVideoTimeNow').textContent,
    time: document.getElementById('helpVideoEl').currentTime, bar: Number(document.getElementById('helpScrubBar').value) }));
  assert.equal(during.scrubbing, true);
  assert.equal(during.time, 0, 'no seek while dragging');
  assert.ok(Math.abs(during.bar - 25) < 3, String(during.bar));
  assert.equal(during.now, _fmt(during.bar / 100 * 200));
  await page.mouse.up();
  await page.waitForFunction(() => !_helpScrubbing && document.getElementById('helpVideoEl').currentTime > 40);
  const after = await page.evaluate(() => [document.getElementById('helpVideoEl').currentTime, Number(document.getElementById('helpScrubBar').value)]);
  assert.ok(Math.abs(after[0] - after[1] * 2) < 0.5, String(after));
  // A press released where it started ends the drag too: playback moves the bar again.
  const thumbX = box.x + box.width * (after[1] / 100);
  await page.mouse.click(thumbX, y);
  await page.waitForFunction(() => !_helpScrubbing);
  assert.deepEqual(page.errors, []);
});

function _fmt(s) { const w = Math.floor(s); return Math.floor(w / 60) + ':' + String(w % 60).padStart(2, '0'); }

test('volume 0.3 shows "🔉"; the icon mutes and restores the volume; 0 on the slider mutes', async () => {
  const page = await helpPage();
  await openTourFromMenu(page);
  const state = () => page.evaluate(() => {
    const v = document.getElementById('helpVideoEl');
    return [document.getElementById('helpVolIcon').textContent, document.getElementById('helpVolSlider').value, v.muted, Math.round(v.volume * 100) / 100];
  });
  // Dragged past either end with the mouse.
  const box = await page.locator('#helpVolSlider').boundingBox();
  const y = box.y + box.height / 2;
  const dragTo = async (x) => {
    const now = Number(await page.evaluate(() => document.getElementById('helpVolSlider').value));
    await page.mouse.move(box.x + 8 + (box.width - 16) * now, y);
    await page.mouse.down();
    await page.mouse.move(x, y, { steps: 5 });
    await page.mouse.up();
  };
  await dragTo(box.x - 60);
  assert.deepEqual(await state(), ['🔇', '0', true, 0]);
  await dragTo(box.x + box.width + 60);
  assert.deepEqual(await state(), ['🔈', '1', false, 1]);
  await dragTo(box.x - 60);
  // Unmuting from a slider set to 0 comes back at full volume.
  await page.locator('#helpVolIcon').click();
  assert.deepEqual(await state(), ['🔈', '1', false, 1]);

  await page.locator('#helpVolSlider').focus();
  for (let i = 0; i < 35; i++) await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await state(), ['🔉', '0.3', false, 0.3]);
  await page.locator('#helpVolIcon').click();
  assert.deepEqual(await state(), ['🔇', '0', true, 0.3]);
  await page.locator('#helpVolIcon').click();
  assert.deepEqual(await state(), ['🔉', '0.3', false, 0.3]);
  // Alt+click is no macro assignment here: the slider simply moves.
  await page.keyboard.down('Alt');
  await page.mouse.click(box.x + box.width - 4, y);
  await page.keyboard.up('Alt');
  assert.deepEqual(await state(), ['🔈', '1', false, 1]);
  // The player's controls are no part of the project: it stays saved, with nothing to undo.
  assert.deepEqual(await page.evaluate(() => [_projDirty, document.getElementById('projectDirtyDot').hidden,
    document.getElementById('editMenuUndo').classList.contains('proj-menu-opt-dim')]), [false, true, true]);
  assert.deepEqual(page.errors, []);
});

test('Escape shrinks a filled player, a second Escape closes it; a backdrop click closes too', async () => {
  const page = await helpPage();
  await openTourFromMenu(page);
  await page.locator('#helpFillBtn').click();
  assert.deepEqual(await overlayClasses(page), ['active', 'expanded']);
  const card = await page.locator('#helpVideoCard').boundingBox();
  assert.deepEqual([card.width, card.height], [1280, 800]);
  await page.keyboard.press('Escape');
  assert.deepEqual(await overlayClasses(page), ['active']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await overlayClasses(page), []);
  assert.deepEqual(await page.evaluate(() => window.__docKeys), []);
  await openTourFromMenu(page);
  await page.mouse.click(20, 780);
  assert.deepEqual(await overlayClasses(page), []);
  assert.deepEqual(page.errors, []);
});

test('mini mode lets the keys reach the program, drags by its header within the window and docks again', async () => {
  const page = await helpPage();
  await openTourFromMenu(page);
  await page.locator('#helpFillBtn').click();
  await page.locator('#helpMiniBtn').click();
  assert.deepEqual(await overlayClasses(page), ['active', 'mini']);
  assert.deepEqual(await page.evaluate(() => [helpMiniBtn.textContent, helpMiniBtn.title]), ['⤢', 'Back to full size']);
  const docked = await page.locator('#helpVideoCard').boundingBox();
  assert.ok(docked.x + docked.width > 1200 && docked.y + docked.height > 740, JSON.stringify(docked));
  // The editor under the backdrop takes clicks; Space and Escape go to the program.
  await page.mouse.click(200, 300);
  await page.keyboard.press('Space');
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => window.__docKeys), [' ', 'Escape']);
  assert.equal((await video(page)).paused, true);
  assert.deepEqual(await overlayClasses(page), ['active', 'mini']);
  // Drag by the title far past the top left corner: the card stops at the edge.
  const title = await page.locator('#helpVideoCardTitle').boundingBox();
  await page.mouse.move(title.x + 5, title.y + 5);
  await page.mouse.down();
  await page.mouse.move(-400, -400, { steps: 6 });
  await page.mouse.up();
  const moved = await page.locator('#helpVideoCard').boundingBox();
  assert.deepEqual([moved.x, moved.y], [0, 0]);
  // A press on a header button does not drag; the button works.
  await page.locator('#helpMiniBtn').click();
  assert.deepEqual(await overlayClasses(page), ['active']);
  const full = await page.locator('#helpVideoCard').boundingBox();
  assert.ok(Math.abs(full.x + full.width / 2 - 640) < 2, 'back in its docked place: ' + JSON.stringify(full));
  assert.deepEqual(page.errors, []);
});

test('without Picture-in-Picture the notice shows; Escape answers the notice, not the player', async () => {
  const page = await helpPage({ noPip: true });
  await openTourFromMenu(page);
  await page.locator('#helpPipBtn').click();
  await page.waitForFunction(() => document.getElementById('adModal-overlay')?.classList.contains('active'));
  assert.deepEqual(await page.evaluate(() => ['adModal-icon', 'adModal-title', 'adModal-message'].map((id) => document.getElementById(id).textContent)),
    ['⚠', 'Notice', 'Picture in Picture is not supported in this browser.']);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  assert.deepEqual(await overlayClasses(page), ['active']);
  assert.deepEqual(page.errors, []);
});

test('Picture-in-Picture hides the card while the video goes on; back from it the card returns; closed meanwhile, it keeps playing', async () => {
  const page = await helpPage();
  await openTourFromMenu(page);
  const pip = () => page.evaluate(() => [!!document.pictureInPictureElement, document.getElementById('helpPipBtn').classList.contains('pip-active'),
    getComputedStyle(document.getElementById('helpVideoOverlay')).display]);
  await page.locator('#helpPipBtn').click();
  await page.waitForFunction(() => _helpPipActive);
  assert.deepEqual(await pip(), [true, true, 'none']);
  // The hidden card takes no keys.
  await page.keyboard.press('Space');
  assert.deepEqual(await page.evaluate(() => window.__docKeys), [' ']);
  // The user leaves Picture-in-Picture: the card is back.
  await page.evaluate(() => document.exitPictureInPicture());
  await page.waitForFunction(() => !_helpPipActive);
  assert.deepEqual(await pip(), [false, false, 'flex']);

  await page.locator('#helpPlayBtn').click();
  await page.locator('#helpPipBtn').click();
  await page.waitForFunction(() => _helpPipActive);
  await page.evaluate(() => _closeHelpVideo());
  const t0 = (await video(page)).time;
  await page.waitForFunction((t) => document.getElementById('helpVideoEl').currentTime > t + 0.5, t0);
  assert.equal((await video(page)).src, VIDEO_URL, 'still playing in Picture-in-Picture');
  await page.evaluate(() => document.exitPictureInPicture());
  await page.waitForFunction(() => !_helpPipActive);
  assert.deepEqual(await overlayClasses(page), []);
  assert.equal((await video(page)).src, null, 'unloaded once nothing shows it');
  assert.deepEqual(page.errors, []);
});

test('Pop out at 1:30 opens the video window at that time and closes the player; a second one focuses it until it is destroyed', async () => {
  const page = await helpPage({ host: true });
  await openTourFromMenu(page);
  await seekTo(page, 90);
  await page.locator('#helpPopOutBtn').click();
  await page.waitForFunction(() => window.__host.windows.length === 1 && _helpVideoWindow !== null);
  const src = encodeURIComponent(VIDEO_URL);
  assert.deepEqual(await page.evaluate(() => window.__host.windows[0]), {
    label: 'vlm-help-video', url: `/help-video.html?src=${src}&t=90&title=VLM%3A%20Welcome%20Tour`, title: 'VLM: Welcome Tour',
    width: 960, height: 540, minWidth: 480, minHeight: 270,
  });
  assert.deepEqual(await overlayClasses(page), []);
  assert.equal((await video(page)).src, null);

  await openTourFromMenu(page);
  await page.locator('#helpPopOutBtn').click();
  assert.deepEqual(await page.evaluate(() => [window.__host.windows.length, window.__host.focused]), [1, ['vlm-help-video']]);
  assert.deepEqual(await overlayClasses(page), []);
  // Another window's end leaves the handle; this one's end forgets it, so Pop out opens anew.
  await page.evaluate(() => window.__host.fire('vlm://window-destroyed', { label: 'vlm-effects' }));
  assert.equal(await page.evaluate(() => _helpVideoWindow !== null), true);
  await page.evaluate(() => window.__host.fire('vlm://window-destroyed', { label: 'vlm-help-video' }));
  await openTourFromMenu(page);
  await page.locator('#helpPopOutBtn').click();
  await page.waitForFunction(() => window.__host.windows.length === 2);
  assert.match(await page.evaluate(() => window.__host.windows[1].url), /&t=0&title=/);
  assert.deepEqual(page.errors, []);
});

test('a refused video window is logged and leaves nothing open; the next Pop out tries again', async () => {
  const page = await helpPage({ host: true });
  await page.evaluate(() => { window.__host.replies['window.open'] = () => { throw new Error('no display'); }; });
  await openTourFromMenu(page);
  await page.locator('#helpPopOutBtn').click();
  await page.waitForFunction(() => !_helpVideoWindowOpening);
  assert.equal(await page.evaluate(() => _helpVideoWindow), null);
  assert.deepEqual(await overlayClasses(page), []);
  assert.equal(page.errors.length, 1);
  assert.match(page.errors[0], /^Help video window error:/);
  await page.evaluate(() => { delete window.__host.replies['window.open']; });
  await openTourFromMenu(page);
  await page.locator('#helpPopOutBtn').click();
  await page.waitForFunction(() => window.__host.windows.length === 2 && _helpVideoWindow !== null);
});

test('first launch in the host: the tour plays in a corner over the preferences card in its first-launch form', async () => {
  const page = await helpPage({ host: true, firstLaunch: true });
  await page.waitForFunction(() => document.getElementById('helpVideoOverlay')?.classList.contains('mini')
    && document.getElementById('prefsOverlay').classList.contains('open'));
  await page.waitForFunction(() => document.getElementById('helpVideoEl').currentTime > 0.5);
  assert.equal(await text(page, 'prefsTitle'), 'Welcome · Set Your Preferences');
  assert.equal(await text(page, 'helpPlayBtn'), '⏸');
  // The card under the tour takes clicks: Get Started closes it, the tour goes on.
  await page.locator('#prefsClose').click();
  assert.equal(await page.evaluate(() => document.getElementById('prefsOverlay').classList.contains('open')), false);
  assert.deepEqual(await overlayClasses(page), ['active', 'mini']);
  assert.deepEqual(page.errors, []);
});

test('first launch with autoplay refused: the tour waits on its first frame with the play icon', async () => {
  const page = await helpPage({ host: true, firstLaunch: true, noAutoplay: true });
  await page.waitForFunction(() => document.getElementById('helpVideoOverlay')?.classList.contains('mini')
    && document.getElementById('prefsOverlay').classList.contains('open')
    && document.getElementById('helpVideoEl').readyState >= 2);
  assert.deepEqual(await page.evaluate(() => {
    const v = document.getElementById('helpVideoEl');
    return [v.paused, v.currentTime, v.getAttribute('src'), document.getElementById('helpPlayBtn').textContent];
  }), [true, 0, VIDEO_URL, '▶']);
  assert.deepEqual(await overlayClasses(page), ['active', 'mini']);
  assert.deepEqual(page.errors, []);
});

test('first launch with the video missing closes the player once and keeps the preferences card', async () => {
  const page = await helpPage({ host: true, firstLaunch: true, missing: true });
  await page.waitForFunction(() => document.getElementById('prefsOverlay').classList.contains('open')
    && document.getElementById('helpVideoOverlay') && !document.getElementById('helpVideoOverlay').classList.contains('active'));
  assert.equal(await text(page, 'prefsTitle'), 'Welcome · Set Your Preferences');
  // A manual Welcome Tour still shows the player, without playable media.
  await page.locator('#prefsClose').click();
  await page.locator('#projMenuTitle-help').click();
  await page.locator('#projMenuList-help .proj-menu-opt', { hasText: 'Welcome Tour' }).click();
  await page.waitForFunction(() => document.getElementById('helpVideoEl').error !== null);
  assert.deepEqual(await overlayClasses(page), ['active']);
  assert.ok(page.errors.every((e) => /404|Failed to load resource/.test(e)), page.errors.join('\n'));
});

test('support and website links: the host opens them in the default browser, a plain browser in a tab with no opener', async () => {
  const page = await helpPage({ host: true });
  await page.locator('#projMenuTitle-help').click();
  await page.locator('#projMenuList-help .proj-menu-opt', { hasText: 'Help & Support Online' }).click();
  await page.locator('#projMenuTitle-help').click();
  await page.locator('#projMenuList-help .proj-menu-opt', { hasText: 'Keyboard Shortcuts (PDF)' }).click();
  await page.evaluate(() => { _vlmOpenSupport('faq'); _vlmOpenSupport('#faq'); _vlmOpenWeb('/VLM_Keyboard_Shortcuts.pdf'); });
  await openTourFromMenu(page);
  await page.locator('#helpBrowserBtn').click();
  await page.waitForFunction(() => window.__host.opened.length === 6);
  assert.deepEqual(await page.evaluate(() => window.__host.opened), [
    WEBSITE + '/support.html', WEBSITE + '/VLM_Keyboard_Shortcuts.pdf', WEBSITE + '/support.html#faq',
    WEBSITE + '/support.html#faq', WEBSITE + '/VLM_Keyboard_Shortcuts.pdf', VIDEO_URL]);

  const plain = await helpPage();
  const [tab] = await Promise.all([
    plain.context().waitForEvent('page'),
    (async () => {
      await plain.locator('#projMenuTitle-help').click();
      await plain.locator('#projMenuList-help .proj-menu-opt', { hasText: 'Help & Support Online' }).click();
    })(),
  ]);
  await tab.waitForURL(WEBSITE + '/support.html');
  assert.deepEqual(await tab.evaluate(() => [window.opener, document.referrer]), [null, '']);
  assert.deepEqual(plain.errors, []);
});
