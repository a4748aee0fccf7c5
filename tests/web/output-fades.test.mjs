// Output fade handles in Chromium with the real core: real mouse drags of the grips over a 4 s
// result (the length from the travel, the live handle, the buffer rebuilt only on release, the cap
// at half the result, playback following the new buffer) and the label formats.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

// A page whose result waveform is a whole multiple of 10 px wide, so a tenth of it is a whole
// pointer travel; a rendered 4 s result at 48 kHz.
async function fadesPage() {
  const page = await openPage(env.session, '/');
  const widthAt = async (w) => {
    await page.setViewportSize({ width: w, height: 900 });
    return page.evaluate(() => document.getElementById('waveformProcessedWrap').clientWidth);
  };
  const first = await widthAt(1400);
  const width = await widthAt(1400 + ((10 - (first % 10)) % 10));
  assert.equal(width % 10, 0, 'waveform width ' + width);
  await installRenderFixtures(page);
  await page.evaluate(async () => {
    // 101 Hz, so the sample at 0.2 s is far from a zero crossing.
    originalBuffer = _rt.sine({ seconds: 4, sr: 48000, freq: 101, peak: 0.6 });
    await processAudio();
  });
  return { page, width };
}

// Drags a grip by dx pixels with the mouse; `during` runs while the button is still held.
async function dragGrip(page, handleId, dx, during) {
  const grip = page.locator('#' + handleId + ' .fade-grip');
  await grip.scrollIntoViewIfNeeded();
  const box = await grip.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y, { steps: 10 });
  const seen = during ? await during() : null;
  await page.mouse.up();
  return seen;
}

test('dragging the fade-in grip a tenth of the waveform on a 4 s result gives 400 ms, applied on release; playback follows', async () => {
  const { page, width } = await fadesPage();
  const shown = await page.evaluate(async () => {
    window.__old = processedBuffer;
    await playProcessed();
    return { in: !document.getElementById('fadeHandleIn').hidden, out: !document.getElementById('fadeHandleOut').hidden,
      playing: _playback && _playback.buffer === processedBuffer };
  });
  const live = await dragGrip(page, 'fadeHandleIn', width / 10, () => page.evaluate(() => ({
    fade: _fadeInSec, label: document.getElementById('fadeHandleInLabel').textContent, untouched: processedBuffer === window.__old })));
  await page.waitForFunction(() => processedBuffer !== window.__old && _playback && _playback.buffer === processedBuffer &&
    _playback.source && _playback.source.buffer === processedBuffer);
  const r = await page.evaluate(() => {
    const handle = document.getElementById('fadeHandleIn');
    const i = Math.round(0.2 * processedBuffer.sampleRate);
    return { fade: _fadeInSec, label: document.getElementById('fadeHandleInLabel').textContent,
      left: handle.style.left, shade: handle.style.getPropertyValue('--fade-w'),
      ratio: processedBuffer.getChannelData(0)[i] / _procChannelData[0][i], free: _procChannelData[0][i],
      first: processedBuffer.getChannelData(1)[0], drawn: lastProcessedBuffer === processedBuffer };
  });
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(shown, { in: true, out: true, playing: true });
  assert.deepEqual(live, { fade: 0.4, label: '400ms', untouched: true });
  assert.ok(Math.abs(r.fade - 0.4) < 1e-12, 'fade-in ' + r.fade);
  assert.equal(r.label, '400ms');
  assert.deepEqual([r.left, r.shade], [width / 10 - 9 + 'px', width / 10 + 'px']);
  assert.ok(Math.abs(r.free) > 0.3, 'fade-free sample ' + r.free);
  assert.ok(Math.abs(r.ratio - 0.5) < 1e-6, 'ratio ' + r.ratio);
  assert.deepEqual([r.first, r.drawn], [0, true]);
  assert.deepEqual(page.errors, []);
});

test('dragging the fade-out grip past the middle stops at half the duration', async () => {
  const { page, width } = await fadesPage();
  await dragGrip(page, 'fadeHandleOut', -0.7 * width);
  await page.waitForFunction(() => _fadeOutSec === 2 && processedBuffer.getChannelData(0)[processedBuffer.length - 1] === 0);
  const r = await page.evaluate(() => {
    const n = processedBuffer.length;
    const i = n - 1 - processedBuffer.sampleRate; // 1 s before the end, half-way down a 2 s fade
    return { fade: _fadeOutSec, fadeIn: _fadeInSec, label: document.getElementById('fadeHandleOutLabel').textContent,
      right: document.getElementById('fadeHandleOut').style.right,
      ratio: processedBuffer.getChannelData(1)[i] / _procChannelData[1][i],
      start: processedBuffer.getChannelData(1)[0] === _procChannelData[1][0] };
  });
  assert.deepEqual([r.fade, r.fadeIn, r.label, r.right, r.start], [2, 0, '2.00s', width / 2 - 9 + 'px', true]);
  assert.ok(Math.abs(r.ratio - 0.5) < 1e-6, 'ratio ' + r.ratio);
  assert.deepEqual(page.errors, []);
});

test('fade labels: "0ms" below half a millisecond, whole milliseconds below a second, else seconds', async () => {
  const { page } = await fadesPage();
  const labels = await page.evaluate(() => [0, 0.0004, 0.0005, 0.35, 0.9994, 1.23].map((s) => {
    _fadeInSec = s;
    _fadeOutSec = s;
    _updateFadeHandleUI();
    return [document.getElementById('fadeHandleInLabel').textContent, document.getElementById('fadeHandleOutLabel').textContent];
  }));
  assert.deepEqual(labels, [['0ms', '0ms'], ['0ms', '0ms'], ['1ms', '1ms'], ['350ms', '350ms'], ['999ms', '999ms'],
    ['1.23s', '1.23s']]);
  assert.deepEqual(page.errors, []);
});
