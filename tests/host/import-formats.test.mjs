// The real host: each of the seven audio formats, made at test time by sox or ffmpeg, comes in
// through the native open dialog (answered by the test hook) and decodes in the web view; CAF is
// decoded by the host. A file over the size limit is refused from its size alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost } from './harness.mjs';
import { makeFormatFixtures } from '../fixtures/audio.mjs';

let x;
let home;
let host;
let fixtures;

before(async () => {
  x = await startXvfb();
  home = tempHome();
  const dir = path.join(home.root, 'fixtures');
  fs.mkdirSync(dir);
  fixtures = makeFormatFixtures(dir, { seconds: 0.5, rate: 44100 });
  host = await startHost({ display: x.display, home });
  await host.waitForBoot();
  await host.eval(`(() => {
    window.__alerts = [];
    window.adAlert = (message, opts = {}) => {
      window.__alerts.push({ message: String(message), title: opts.title });
      return Promise.resolve(true);
    };
    return true;
  })()`);
});

after(async () => {
  if (host) await host.stop();
  if (home) home.cleanup();
  if (x) await x.stop();
});

async function importThroughDialog(file) {
  await host.eval('(window.__alerts.length = 0, window.__prevBuffer = originalBuffer, true)');
  await host.dialogAnswers([file]);
  await host.eval('(_triggerImport(), true)');
}

for (const ext of ['wav', 'aiff', 'flac', 'mp3', 'ogg', 'm4a', 'caf']) {
  test(`a ${ext.toUpperCase()} file loads through the native open dialog`, async () => {
    const name = path.basename(fixtures[ext]);
    await importThroughDialog(fixtures[ext]);
    await host.waitFor(`originalBuffer !== window.__prevBuffer && uploadedFileName === ${JSON.stringify(name)} || window.__alerts.length > 0`,
      { timeout: 60000 });
    const state = await host.eval(`({
      alerts: window.__alerts,
      duration: originalBuffer.duration,
      channels: originalBuffer.numberOfChannels,
      rms: [0, 1].map((c) => {
        const d = originalBuffer.getChannelData(c).subarray(5000, 15000);
        let sum = 0;
        for (const v of d) sum += v * v;
        return Math.sqrt(sum / d.length);
      }),
      shown: document.getElementById('fileName').textContent,
    })`);
    assert.deepEqual(state.alerts, []);
    assert.equal(state.shown, name);
    assert.equal(state.channels, 2);
    // Lossy decoders keep their encoder delay here (tens of milliseconds).
    assert.ok(state.duration > 0.45 && state.duration < 0.6, `${ext} duration ${state.duration}`);
    // Both channels carry the 0.3 tone (RMS 0.21), away from the start where codecs settle.
    for (const r of state.rms) assert.ok(r > 0.17 && r < 0.25, `${ext} rms ${state.rms}`);
  });
}

test('a file over 300 MB is refused from its size before anything is read', async () => {
  const big = path.join(home.root, 'fixtures', 'huge.wav');
  fs.copyFileSync(fixtures.wav, big);
  fs.truncateSync(big, 300 * 1048576 + 1); // sparse: costs no disk
  const before = await host.eval('uploadedFileName');
  await importThroughDialog(big);
  await host.waitFor('window.__alerts.length > 0', { timeout: 60000 });
  const state = await host.eval('({ alerts: window.__alerts, name: uploadedFileName })');
  assert.equal(state.alerts[0].title, 'File Too Large');
  assert.ok(state.alerts[0].message.startsWith('File is too large (300 MB).'), state.alerts[0].message);
  assert.equal(state.name, before);
});

test('two import requests in a row open one dialog, filtered to the audio extensions', async () => {
  await host.eval('(window.__alerts.length = 0, window.__prevBuffer = originalBuffer, true)');
  const logBefore = (await host.dialogLog()).length;
  await host.dialogAnswers([fixtures.flac]);
  await host.eval('(_triggerImport(), _triggerImport(), true)');
  await host.waitFor(`originalBuffer !== window.__prevBuffer && uploadedFileName === 'tone.flac' && !_importTriggerBusy`, { timeout: 60000 });
  const log = (await host.dialogLog()).slice(logBefore);
  assert.equal(log.length, 1, JSON.stringify(log));
  assert.match(JSON.stringify(log[0]), /wav.*aif.*aiff.*flac.*mp3.*ogg.*m4a.*caf/);
});
