// Auto-process in Chromium with real renders: edits made through the effect panels render again once,
// edits during a render are not queued, and a result that was playing carries on where it was. The
// renders are counted by wrapping processAudio (the real one runs); every wait is on a condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { expandPanel } from './lib/panels.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();
const WAIT = { timeout: 60000, polling: 20 };

// A page with a source of `seconds` loaded, renders counted in window.__renders, and the start
// point of every playProcessed() call recorded in window.__resumes.
async function loadedPage(seconds) {
  const page = await openPage(env.session, '/');
  const rate = await contextRate(page);
  await importAndWait(page, 'Auto probe.wav', wavBytes({ rate, frames: Math.round(rate * seconds) }));
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    window.__renders = 0;
    const render = window.processAudio;
    window.processAudio = (...args) => { window.__renders += 1; return render(...args); };
    window.__resumes = [];
    const play = window.playProcessed;
    window.playProcessed = (...args) => { window.__resumes.push(_procResumeOnce); return play(...args); };
    // Where the result was heard (wrapped when it loops) at each quiet stop and at each released edit.
    window.__heard = () => {
      if (_playSide !== 'processed') return null;
      const d = playingBuffer.duration;
      const pos = audioContext.currentTime - playStartTime;
      return currentSource.loop ? ((pos % d) + d) % d : pos;
    };
    window.__stops = [];
    const stop = window.stopPlayback;
    window.stopPlayback = (opts) => { if (opts && opts.quiet) window.__stops.push(window.__heard()); return stop(opts); };
    window.__released = [];
    window.addEventListener('change', () => window.__released.push(window.__heard()), true);
  });
  return page;
}

// No render is under way and none is waiting: nothing more can render without a new edit.
const settled = () => !_processAudioRunning && _autoProcessTimer === 0;

async function switchOn(page) {
  await page.click('#autoProcessBtnTd');
  assert.deepEqual(await page.evaluate(() => ({ on: _autoProcessEnabled, stored: _VLMPrefs.get('autoProcess'),
    lit: ['autoProcessBtn', 'autoProcessBtnTd'].map((id) => document.getElementById(id).classList.contains('active')) })),
  { on: true, stored: true, lit: [true, true] });
}

test('ten slider changes within 80 ms render once; with Auto Process off they render nothing', async () => {
  const page = await loadedPage(1);
  await expandPanel(page, 'reverbPanel');
  const burst = () => page.evaluate(() => {
    const slider = document.getElementById('decay');
    for (let k = 0; k < 10; k++) {
      slider.value = String(1 + k * 0.5);
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      slider.dispatchEvent(new Event('change', { bubbles: true }));
    }
  });
  await burst();
  await page.waitForFunction(settled, null, WAIT);
  assert.equal(await page.evaluate(() => window.__renders), 0);

  await switchOn(page);
  await burst();
  await page.waitForFunction(() => processedBuffer !== null, null, WAIT);
  await page.waitForFunction(settled, null, WAIT);
  assert.equal(await page.evaluate(() => window.__renders), 1);
  assert.deepEqual(page.errors, []);
});

test('each kind of edit in the effect panels renders once; a slider moved but not released renders nothing', async () => {
  const page = await loadedPage(0.5);
  await switchOn(page);
  await expandPanel(page, 'reverbPanel');
  await expandPanel(page, 'delayPanel');
  const cases = [
    ['slider input only', () => {
      const el = document.getElementById('decay');
      el.value = '3';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, 0],
    ['check box', () => document.getElementById('reversedTaps').click(), 1],
    ['button', () => document.getElementById('reverbAlgoFDN').click(), 1],
    ['slider released', () => {
      const el = document.getElementById('decay');
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }, 1],
  ];
  for (const [name, edit, renders] of cases) {
    const before = await page.evaluate(() => window.__renders);
    await page.evaluate(edit);
    // A button's edit is taken up on the next task; wait for that task to have run.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    await page.waitForFunction(settled, null, WAIT);
    assert.equal(await page.evaluate(() => window.__renders) - before, renders, name);
  }
  assert.deepEqual(page.errors, []);
});

test('an edit made while a render runs does not render again afterwards', async () => {
  const page = await loadedPage(1);
  await switchOn(page);
  await expandPanel(page, 'reverbPanel');
  const during = await page.evaluate(() => {
    document.getElementById('processBtn').click();
    const running = _processAudioRunning;
    const slider = document.getElementById('decay');
    slider.value = '6';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    slider.dispatchEvent(new Event('change', { bubbles: true }));
    return running;
  });
  assert.equal(during, true);
  await page.waitForFunction(() => processedBuffer !== null, null, WAIT);
  await page.waitForFunction(settled, null, WAIT);
  assert.deepEqual(await page.evaluate(() => ({ renders: window.__renders, armed: _autoProcessDragActive })),
    { renders: 1, armed: false });
  assert.deepEqual(page.errors, []);
});

// A real mouse drag on a slider is released while the result plays; the new render must start where
// the old one was heard when its timer stopped it, 80 ms after the release: within 0.15 s of 2.0 s,
// or with loop playback in the second pass, the wrapped position rather than the end.
for (const c of [
  { name: 'at 2.0 s', seconds: 4, seek: 1.5, loop: false, releaseAt: 2.0 },
  { name: 'looping, in the second pass', seconds: 1.5, seek: 0.5, loop: true, releaseAt: 1.8 },
]) {
  test(`a result playing ${c.name} resumes there after the auto render`, async () => {
    const page = await loadedPage(c.seconds);
    await switchOn(page);
    assert.equal(await page.evaluate(() => processAudio()), true);
    if (c.loop) await page.click('#loopPlaybackBtn');
    await expandPanel(page, 'reverbPanel');
    const slider = page.locator('#decay');
    await slider.scrollIntoViewIfNeeded();
    const box = await slider.boundingBox();
    const old = await page.evaluateHandle(() => processedBuffer);
    await page.evaluate((seek) => { _procSeekOffset = seek; return playProcessed(); }, c.seek);
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height / 2, { steps: 4 });
    await page.waitForFunction((t) => audioContext.currentTime - playStartTime >= t, c.releaseAt, WAIT);
    await page.mouse.up();
    await page.waitForFunction((o) => processedBuffer !== o && playingBuffer === processedBuffer, old, WAIT);
    const r = await page.evaluate(() => ({ renders: window.__renders, resumes: window.__resumes.slice(),
      stops: window.__stops.slice(), released: window.__released.slice(), d: processedBuffer.duration,
      side: _playSide, looping: !!(currentSource && currentSource.loop) }));
    assert.equal(r.renders, 2);
    assert.equal(r.released.length, 1);
    const released = r.released[0];
    const stoppedAt = r.stops.filter((x) => x !== null).pop();
    const resumed = r.resumes[r.resumes.length - 1];
    assert.ok(Math.abs(resumed - stoppedAt) <= 0.01, `resumed at ${resumed}, stopped at ${stoppedAt}`);
    if (c.loop) {
      assert.ok(released < r.d - 0.2, `released at ${released} of ${r.d}`);
      assert.ok(resumed < r.d - 0.1, `resumed at ${resumed} of ${r.d}`);
    } else {
      assert.ok(released >= c.releaseAt, 'released at ' + released);
      assert.ok(Math.abs(resumed - c.releaseAt) <= 0.15, 'resumed at ' + resumed);
    }
    assert.deepEqual({ side: r.side, looping: r.looping }, { side: 'processed', looping: c.loop });
    await page.evaluate(() => stopPlayback());
    assert.deepEqual(page.errors, []);
  });
}

test('Auto Process is remembered: the page opens with both buttons lit', async () => {
  const page = await openPage(env.session, '/');
  await page.click('#autoProcessBtn');
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true, null, WAIT);
  await closeVorlithAtStart(page);
  assert.deepEqual(await page.evaluate(() => ({ on: _autoProcessEnabled,
    lit: ['autoProcessBtn', 'autoProcessBtnTd'].map((id) => document.getElementById(id).classList.contains('active')) })),
  { on: true, lit: [true, true] });
  assert.deepEqual(page.errors, []);
});
