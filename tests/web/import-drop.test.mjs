// Drops on the page: the overlay, routing by type and loading through the real drag events.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { recordNotices, importAndWait, waitForAlerts, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();

// Dispatches dragenter then drop carrying one file, as the browser does for a drop from outside.
async function dropFile(page, name, bytes, type) {
  await page.evaluate(([n, b64, t]) => {
    const bin = atob(b64);
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    const dt = new DataTransfer();
    dt.items.add(new File([u8], n, { type: t }));
    const target = document.getElementById('editorMain');
    target.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.__overlayShownDuringDrag = !document.getElementById('globalDropOverlay').hidden;
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [name, Buffer.from(bytes).toString('base64'), type]);
}

test('a dropped .txt file shows "Unsupported File" and the loaded sound keeps playing', async () => {
  const page = await openPage(env.session, '/');
  await recordNotices(page);
  const rate = await contextRate(page);
  await importAndWait(page, 'loop.wav', wavBytes({ rate, frames: rate }));
  await page.evaluate(() => {
    originalBuffer.__tag = 'loop';
    const src = audioContext.createBufferSource();
    src.buffer = originalBuffer;
    src.loop = true;
    src.connect(audioContext.destination);
    window.__ended = false;
    src.onended = () => { window.__ended = true; };
    src.start();
    window.__playing = src;
  });
  await dropFile(page, 'notes <draft>.txt', Buffer.from('hello'), 'text/plain');
  const alerts = await waitForAlerts(page, 1);
  assert.deepEqual(alerts, [{
    title: 'Unsupported File', icon: '⚠',
    message: '“notes <draft>.txt” can\'t be opened here. Drop an audio file (WAV, AIFF, FLAC, MP3, OGG, M4A or CAF), a MIDI file or a .vlm project.',
  }]);
  const t0 = await page.evaluate(() => audioContext.currentTime);
  await page.waitForFunction((t) => audioContext.currentTime > t + 0.05, t0, { timeout: 30000 });
  const state = await page.evaluate(() => ({
    overlayDuring: window.__overlayShownDuringDrag,
    overlayAfter: !document.getElementById('globalDropOverlay').hidden,
    ended: window.__ended,
    source: originalBuffer.__tag,
    playingSame: window.__playing.buffer === originalBuffer,
    name: uploadedFileName,
    context: audioContext.state,
  }));
  assert.deepEqual(state, {
    overlayDuring: true, overlayAfter: false, ended: false, source: 'loop', playingSame: true, name: 'loop.wav', context: 'running',
  });
});

test('a dropped audio file loads, by extension or by audio MIME type, and asks for the timing card', async () => {
  const page = await openPage(env.session, '/');
  await recordNotices(page);
  const rate = await contextRate(page);
  await page.evaluate(() => { window.__timingOpened = 0; window._openTimingCard = () => { window.__timingOpened++; }; });
  await dropFile(page, 'Dropped.WAV', wavBytes({ rate, frames: 2400 }), '');
  await page.waitForFunction(() => uploadedFileName === 'Dropped.WAV' && window.__timingOpened === 1, null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => _openTimingCardAfterLoad), false);
  await dropFile(page, 'no-extension', wavBytes({ rate, frames: 1200 }), 'audio/wav');
  await page.waitForFunction(() => uploadedFileName === 'no-extension', null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => originalBuffer.length), 1200);
  assert.deepEqual(await page.evaluate(() => window.__alerts), []);
});

test('drag enters and leaves are counted so the overlay hides only when the drag has left', async () => {
  const page = await openPage(env.session, '/');
  const shown = await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'a.wav'));
    const fire = (type, el) => el.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    const overlay = () => !document.getElementById('globalDropOverlay').hidden;
    const a = document.getElementById('uploadSection');
    const b = document.getElementById('editorMain');
    const seen = [];
    fire('dragenter', b); seen.push(overlay());
    fire('dragenter', a); seen.push(overlay(), a.classList.contains('dragging'));
    fire('dragleave', b); seen.push(overlay());
    fire('dragleave', a); seen.push(overlay(), a.classList.contains('dragging'));
    // A drag of page text (no files) never shows it.
    const text = new DataTransfer();
    text.setData('text/plain', 'hello');
    b.dispatchEvent(new DragEvent('dragenter', { dataTransfer: text, bubbles: true }));
    seen.push(overlay());
    return seen;
  });
  assert.deepEqual(shown, [true, true, true, true, false, false, false]);
});

test('the unsupported-file notice goes through the real dialog with the name as text', async () => {
  const page = await openPage(env.session, '/');
  const name = '<img src=x onerror="window.__injected=1">.exe';
  await dropFile(page, name, Buffer.from('MZ'), 'application/octet-stream');
  await page.waitForFunction(() => {
    const o = document.getElementById('adModal-overlay');
    return o && o.classList.contains('active');
  }, null, { timeout: 30000 });
  const dialog = await page.evaluate(() => ({
    title: document.getElementById('adModal-title').textContent,
    icon: document.getElementById('adModal-icon').textContent,
    message: document.getElementById('adModal-message').textContent,
    markup: document.querySelectorAll('#adModal-message *').length,
    injected: window.__injected === 1,
  }));
  assert.deepEqual(dialog, {
    title: 'Unsupported File', icon: '⚠', markup: 0, injected: false,
    message: `“${name}” can't be opened here. Drop an audio file (WAV, AIFF, FLAC, MP3, OGG, M4A or CAF), a MIDI file or a .vlm project.`,
  });
});
