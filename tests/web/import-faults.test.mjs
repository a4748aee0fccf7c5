// Loads that fail, overlap or hang: the previous sound and its render stay, the newest load wins, a
// decode past the time limit is abandoned, and file names reach the page as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { recordNotices, startImport, importAndWait, waitForAlerts, contextRate } from './lib/import-helpers.mjs';
import { wavBytes, damagedWavs } from '../fixtures/audio.mjs';

const env = usePage();

async function pageWithSound() {
  const page = await openPage(env.session, '/');
  await recordNotices(page);
  const rate = await contextRate(page);
  await importAndWait(page, 'keep.wav', wavBytes({ rate, frames: 4800 }));
  // A stand-in result, so the test can see that a failed load leaves the render alone.
  await page.evaluate(() => {
    originalBuffer.__tag = 'keep';
    processedBuffer = audioContext.createBuffer(2, 100, audioContext.sampleRate);
    processedBuffer.__tag = 'render';
    lastProcessedBuffer = processedBuffer;
    _procChannelData = _snapshotBuffer(processedBuffer);
  });
  return { page, rate };
}

const kept = (page) => page.evaluate(() => ({
  source: originalBuffer && originalBuffer.__tag,
  last: lastOriginalBuffer && lastOriginalBuffer.__tag,
  render: processedBuffer && processedBuffer.__tag,
  procSnapshot: Array.isArray(_procChannelData),
  name: uploadedFileName,
  shown: document.getElementById('fileName').textContent,
  caption: document.getElementById('waveformFileName').textContent,
}));

const keptState = {
  source: 'keep', last: 'keep', render: 'render', procSnapshot: true, name: 'keep.wav', shown: 'keep.wav', caption: '· keep.wav',
};

test('damaged WAV headers end in "Load Error" and keep the previous sound and its render', async () => {
  const { page } = await pageWithSound();
  let count = 0;
  for (const { label, bytes } of damagedWavs()) {
    await startImport(page, `${label}.wav`, bytes);
    const alerts = await waitForAlerts(page, ++count);
    const last = alerts[alerts.length - 1];
    assert.equal(last.title, 'Load Error', label);
    assert.equal(last.icon, '✕', label);
    // Refused by the core's header check before the platform decoder sees the bytes.
    assert.equal(last.message, 'Error loading audio file.\n\nError: The WAV header is damaged.', label);
    assert.deepEqual(await kept(page), keptState, label);
  }
  assert.ok(page.errors.some((e) => e.startsWith('Detailed error:')), 'the decode failure is logged');
});

test('a decode that does not finish in time ends in the Load Error, and its late result is dropped', async () => {
  const { page, rate } = await pageWithSound();
  await page.evaluate(() => {
    _IMPORT_DECODE_LIMIT_MS = 300;
    // The platform's decoder stands still for this one file, until the test lets it finish.
    const real = BaseAudioContext.prototype.decodeAudioData;
    BaseAudioContext.prototype.decodeAudioData = function (bytes) {
      BaseAudioContext.prototype.decodeAudioData = real;
      return new Promise((resolve) => {
        window.__finishLate = () => {
          const late = real.call(this, bytes);
          resolve(late);
          return late.then((b) => b.length);
        };
      });
    };
  });
  await startImport(page, 'stuck.wav', wavBytes({ rate, frames: 4800 }));
  const alerts = await waitForAlerts(page, 1);
  assert.deepEqual(alerts[0], {
    title: 'Load Error', icon: '✕',
    message: 'Error loading audio file.\n\nError: The file did not finish decoding within 0.3 seconds.',
  });
  assert.equal(await page.evaluate(() => document.getElementById('processingIndicator').hidden), true);
  assert.deepEqual(await kept(page), keptState);
  // The decoder's result arriving now changes nothing.
  assert.equal(await page.evaluate(() => window.__finishLate()), 4800);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.deepEqual(await kept(page), keptState);
  assert.equal(await page.evaluate(() => window.__alerts.length), 1);
  // Nor does it hold up the next file.
  await importAndWait(page, 'next.wav', wavBytes({ rate, frames: 2400 }));
  assert.equal(await page.evaluate(() => originalBuffer.length), 2400);
});

test('an empty file and an undecodable file give the Load Error texts and change nothing', async () => {
  const { page } = await pageWithSound();
  await startImport(page, 'empty.mp3', Buffer.alloc(0));
  let alerts = await waitForAlerts(page, 1);
  assert.equal(alerts[0].message, 'Error loading audio file.\n\nError: Selected file is empty or unreadable.');
  await startImport(page, 'noise.ogg', Buffer.from('this is not an ogg stream at all, only text'.repeat(20)));
  alerts = await waitForAlerts(page, 2);
  assert.equal(alerts[1].title, 'Load Error');
  assert.ok(alerts[1].message.includes('The browser could not decode this file.'), alerts[1].message);
  assert.deepEqual(await kept(page), keptState);
});

test('the newest import wins even when an older one finishes decoding later', async () => {
  const { page, rate } = await pageWithSound();
  // Hold the older file's decode back (recognised by its size, not by call order, since the two
  // reads may finish in either order) until the newer load has been installed.
  const older = wavBytes({ rate, frames: 9600 });
  await page.evaluate((olderSize) => {
    const decode = decodeArrayBufferToAudioBuffer;
    window.__releaseFirst = null;
    const gate = new Promise((resolve) => { window.__releaseFirst = resolve; });
    window.decodeArrayBufferToAudioBuffer = async (bytes) => {
      const isOlder = bytes.byteLength === olderSize;
      const buffer = await decode(bytes);
      if (isOlder) {
        window.__olderHeld = true;
        await gate;
        window.__olderReleased = true;
      }
      return buffer;
    };
  }, older.length);
  await startImport(page, 'older.wav', older);
  await page.waitForFunction(() => window.__olderHeld === true, null, { timeout: 30000 });
  await importAndWait(page, 'newer 128 bpm.wav', wavBytes({ rate, frames: 2400 }));
  await page.evaluate(() => window.__releaseFirst());
  await page.waitForFunction(() => window.__olderReleased === true, null, { timeout: 30000 });
  // The older load goes on in microtasks from here; one task later it has run to its end.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  const state = await page.evaluate(() => ({
    name: uploadedFileName,
    shown: document.getElementById('fileName').textContent,
    frames: originalBuffer.length,
    snapshotFrames: _origChannelData[0].length,
    render: processedBuffer,
    guess: window._bpmFileGuess,
  }));
  assert.deepEqual(state, {
    name: 'newer 128 bpm.wav', shown: 'newer 128 bpm.wav', frames: 2400, snapshotFrames: 2400, render: null,
    guess: { bpm: 128, source: '128 bpm' },
  });
  assert.deepEqual(await page.evaluate(() => window.__alerts), []);
});

test('file names are shown as text, never as markup', async () => {
  const { page, rate } = await pageWithSound();
  const name = '<img src=x onerror="window.__injected=1"><b>bold</b>.wav';
  await importAndWait(page, name, wavBytes({ rate, frames: 2400 }));
  const dom = await page.evaluate(() => ({
    shown: document.getElementById('fileName').textContent,
    caption: document.getElementById('waveformFileName').textContent,
    elements: document.querySelectorAll('#fileInfo img, #fileInfo b, #waveformFileName *').length,
    injected: window.__injected === 1,
  }));
  assert.deepEqual(dom, { shown: name, caption: '· ' + name, elements: 0, injected: false });
  const exportName = await page.evaluate(() => document.getElementById('exportFilenameInput').value);
  assert.equal(exportName, '<img src=x onerror="window.__injected=1"><b>bold</b>_reverse');
});

test('a new import fills the export name unless the user typed one since the last import', async () => {
  const { page, rate } = await pageWithSound();
  const field = () => page.evaluate(() => document.getElementById('exportFilenameInput').value);
  assert.equal(await field(), 'keep_reverse');
  await page.evaluate(() => {
    const f = document.getElementById('exportFilenameInput');
    f.value = 'My Take';
    f.dispatchEvent(new Event('input'));
  });
  await importAndWait(page, 'second.take.aif.wav', wavBytes({ rate, frames: 2400 }));
  assert.equal(await field(), 'My Take');
  await importAndWait(page, 'third.wav', wavBytes({ rate, frames: 2400 }));
  assert.equal(await field(), 'third_reverse');
});
