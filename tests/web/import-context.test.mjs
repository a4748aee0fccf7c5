// The audio context: recreated after it closes, with the source and the result rebuilt from
// their snapshots, and the keep-alive tone started and restarted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { recordNotices, importAndWait, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();

test('a click after the context has closed recreates it and rebuilds source and result once-faded', async () => {
  const page = await openPage(env.session, '/');
  await recordNotices(page);
  const rate = await contextRate(page);
  await importAndWait(page, 'src.wav', wavBytes({ rate, frames: 3000, sample: (i, c) => ((i % 50) / 50 - 0.5) * (c ? -0.5 : 0.5) }));
  await page.evaluate(async () => {
    // The output fades belong to another part of the page; without it, a simple stand-in.
    if (typeof _reapplyOutputFades !== 'function') {
      window._reapplyOutputFades = (b) => { for (let c = 0; c < b.numberOfChannels; c++) b.getChannelData(c).subarray(0, 100).fill(0); };
    }
    const result = audioContext.createBuffer(2, 2000, audioContext.sampleRate);
    result.getChannelData(0).fill(0.25);
    result.getChannelData(1).fill(-0.25);
    _procChannelData = _snapshotBuffer(result);
    processedBuffer = result;
    _reapplyOutputFades(processedBuffer);
    lastProcessedBuffer = processedBuffer;
    window.__old = { ctx: audioContext, src: originalBuffer, res: processedBuffer };
    window.__srcCopy = _snapshotBuffer(originalBuffer);
    await audioContext.close();
  });
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => audioContext !== window.__old.ctx, null, { timeout: 30000 });
  const state = await page.evaluate(() => {
    const expected = audioContext.createBuffer(2, 2000, _storedSampleRate);
    _procChannelData.forEach((ch, c) => expected.copyToChannel(ch, c));
    _reapplyOutputFades(expected);
    const same = (a, b) => a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
    return {
      oldState: window.__old.ctx.state,
      newSource: originalBuffer !== window.__old.src && lastOriginalBuffer === originalBuffer,
      newResult: processedBuffer !== window.__old.res && lastProcessedBuffer === processedBuffer,
      sourceSame: [0, 1].every((c) => same(originalBuffer.getChannelData(c), window.__srcCopy[c])),
      resultFadedOnce: [0, 1].every((c) => same(processedBuffer.getChannelData(c), expected.getChannelData(c))),
      rate: originalBuffer.sampleRate === _storedSampleRate && processedBuffer.sampleRate === _storedSampleRate,
      channels: [originalBuffer.numberOfChannels, processedBuffer.numberOfChannels],
    };
  });
  assert.deepEqual(state, {
    oldState: 'closed', newSource: true, newResult: true, sourceSame: true, resultFadedOnce: true, rate: true, channels: [2, 2],
  });
});

test('before any source was loaded a recreated context rebuilds nothing', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(async () => { initAudioContext(); window.__oldCtx = audioContext; await audioContext.close(); });
  await page.keyboard.press('Shift');
  await page.waitForFunction(() => audioContext !== window.__oldCtx && audioContext.state !== 'closed', null, { timeout: 30000 });
  assert.deepEqual(await page.evaluate(() => [originalBuffer, processedBuffer, _origChannelData]), [null, null, null]);
});

test('the keep-alive tone starts at the first click while running and restarts when the context runs again', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => initAudioContext());
  await page.waitForFunction(() => audioContext.state === 'running', null, { timeout: 30000 });
  // A click anywhere (whatever lies on top) is a gesture on the page.
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => _audioKeepaliveOsc !== null, null, { timeout: 30000 });
  const tone = await page.evaluate(() => ({
    type: _audioKeepaliveOsc.type, hz: _audioKeepaliveOsc.frequency.value, gain: _audioKeepaliveGain.gain.value,
  }));
  assert.equal(tone.type, 'sine');
  assert.equal(tone.hz, 20);
  assert.ok(tone.gain > 0 && Math.abs(tone.gain - 0.00001) < 1e-9, `gain ${tone.gain}`);

  // Suspended by someone else: the state handler resumes it, and running again restarts the tone.
  await page.evaluate(async () => { window.__firstOsc = _audioKeepaliveOsc; await audioContext.suspend(); });
  await page.waitForFunction(() => audioContext.state === 'running' && _audioKeepaliveOsc !== window.__firstOsc, null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => _audioKeepaliveOsc.frequency.value), 20);
  assert.deepEqual(page.errors, []);
});

test('a recreated context rebuilds the result at the rate it was rendered at, not the newer source rate', async () => {
  const page = await openPage(env.session, '/');
  const rate = await contextRate(page);
  await importAndWait(page, 'src.wav', wavBytes({ rate, frames: 3000 }));
  const other = rate === 48000 ? 44100 : 48000;
  await page.evaluate(async (other) => {
    const result = audioContext.createBuffer(2, 2000, other);
    result.getChannelData(0).fill(0.25);
    _procChannelData = _snapshotBuffer(result);
    processedBuffer = result;
    lastProcessedBuffer = result;
    window.__oldCtx = audioContext;
    await audioContext.close();
  }, other);
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => audioContext !== window.__oldCtx, null, { timeout: 30000 });
  assert.deepEqual(await page.evaluate(() => [processedBuffer.sampleRate, originalBuffer.sampleRate, processedBuffer.length]),
    [other, rate, 2000]);
});
