// Start-up steps of the page: a step that throws leaves the later ones running, the Vorlith view's
// opening at start, the waveforms redrawn once the window stops changing size, and the hint for a
// page opened from a file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';
import { closeAsks } from './lib/leave-page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';
import { webRoot } from '../../scripts/lib/static-server.mjs';

const env = usePage();

// A page whose browser context runs `script` (with `arg`) before any of the page's own scripts.
async function openWith(pathAndQuery, script, arg) {
  const context = await env.session.browser.newContext();
  env.session.contexts.add(context);
  await context.addInitScript(script, arg);
  const page = await context.newPage();
  page.errors = [];
  page.on('console', (msg) => { if (msg.type() === 'error') page.errors.push(msg.text()); });
  page.on('pageerror', (err) => page.errors.push(String(err)));
  await page.goto(env.session.baseUrl + pathAndQuery);
  await page.waitForFunction(() => window.vlmBooted === true);
  return page;
}

test('a step of init() that throws (the automation editor without its canvas) leaves collapsing, the guards and the shortcuts running', async () => {
  const page = await openWith('/', () => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (...args) {
      if (this.id === 'automCanvas') throw new Error('no drawing context for the automation canvas');
      return getContext.apply(this, args);
    };
  });
  assert.ok(page.errors.some((e) => e.startsWith('initAutomation failed:')), page.errors.join('\n'));
  const r = await page.evaluate(() => ({ shortcuts: _kbInstalled, warning: _leaveWarningOn,
    collapsed: document.querySelectorAll('.panel-collapsed').length }));
  assert.deepEqual(r, { shortcuts: true, warning: true, collapsed: 16 });
  await closeVorlithAtStart(page);
  await page.click('#reverbPanel > :first-child');
  await page.waitForFunction(() => !document.getElementById('reverbPanel').classList.contains('panel-collapsed'));
  // The reload guard asks before F5 reloads.
  await page.keyboard.press('F5');
  await page.waitForFunction(() => document.getElementById('adModal-overlay').classList.contains('active'));
  assert.equal(await page.textContent('#adModal-title'), 'Reload Page');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  // And the leave-page warning is in place.
  assert.equal(await closeAsks(page), true);
});

// [page, stored preferences, clicks on the Vorlith Mode button expected]
const VORLITH_AT_START = [
  ['/', null, 1],
  ['/', { vorlithDefault: false }, 0],
  ['/?view=effects', null, 0],
];

for (const [where, prefs, clicks] of VORLITH_AT_START) {
  test(`the Vorlith view at start-up: ${where}, preferences ${JSON.stringify(prefs)} → ${clicks} click`, async () => {
    const page = await openWith(where, (stored) => {
      if (stored) localStorage.setItem('vlm_prefs_v1', JSON.stringify(stored));
      window.__vorlithClicks = 0;
      document.addEventListener('DOMContentLoaded', () => {
        document.getElementById('vorlithModeToggle').addEventListener('click', () => { window.__vorlithClicks++; });
      });
    }, prefs);
    await page.waitForFunction(() => _vlmStorageLoaded === true);
    // A timer of the opening delay started now fires after the opening's own timer.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, VLM_VORLITH_OPEN_DELAY_MS)));
    if (clicks > 0) await page.waitForFunction((n) => window.__vorlithClicks >= n, clicks);
    assert.equal(await page.evaluate(() => window.__vorlithClicks), clicks);
  });
}

test('without the Vorlith Mode button the start-up opening does nothing', async () => {
  const page = await openWith('/', () => {
    document.addEventListener('DOMContentLoaded', () => document.getElementById('vorlithModeToggle').remove());
  });
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, VLM_VORLITH_OPEN_DELAY_MS)));
  assert.deepEqual(page.errors, []);
});

test('both waveforms are redrawn at their new size once the window stops changing size, and only once', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: { width: 1440, height: 900 } } });
  const rate = await contextRate(page);
  await importAndWait(page, 'Resize probe.wav', wavBytes({ rate, frames: rate / 4 }));
  await page.waitForFunction(() => {
    const c = document.getElementById('waveformOriginal');
    return c.width === Math.floor(c.clientWidth * devicePixelRatio);
  });
  await page.evaluate(() => {
    window.__redraws = 0;
    const draw = window.drawOriginalWaveform;
    window.drawOriginalWaveform = (...args) => { window.__redraws++; return draw(...args); };
  });
  await page.setViewportSize({ width: 1100, height: 900 });
  await page.waitForFunction(() => {
    const c = document.getElementById('waveformOriginal');
    return c.width === Math.floor(c.clientWidth * devicePixelRatio) && _wfResizeTimer === null;
  });
  const first = await page.evaluate(() => window.__redraws);
  assert.ok(first >= 1);
  // A burst of resize events gives one redraw, after the last of them.
  await page.evaluate(() => { for (let k = 0; k < 5; k++) window.dispatchEvent(new Event('resize')); });
  await page.waitForFunction(() => _wfResizeTimer === null);
  assert.equal(await page.evaluate(() => window.__redraws), first + 1);
  const sizes = await page.evaluate(() => ['waveformOriginal', 'waveformProcessed'].map((id) => {
    const c = document.getElementById(id);
    return c.width === Math.floor(c.clientWidth * devicePixelRatio);
  }));
  assert.deepEqual(sizes, [true, true]);
});

test('a page opened from a file says so where the supported formats are listed; a served page does not', async () => {
  const served = await openPage(env.session, '/');
  assert.equal(await served.evaluate(() => document.querySelector('#uploadFormats .upload-formats-hint')), null);
  const context = await env.session.browser.newContext();
  env.session.contexts.add(context);
  const page = await context.newPage();
  await page.goto(pathToFileURL(path.join(webRoot, 'index.html')).href);
  await page.waitForFunction(() => window.vlmBooted === true, null, { timeout: 60000 });
  const text = await page.textContent('#uploadFormats');
  assert.match(text, /^Supported formats: WAV, AIFF, FLAC, MP3, OGG, M4A and CAF · Opened from a file: .*local web server/);
});
