// The watched folder in the real host, as a user meets it: the Import card's button asks for a
// folder in the native dialog, a file another program writes there becomes the new source, the
// folder is watched again at the next launch, and the button stops it for good.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost, clickElement, closeWelcome, waitUntil } from './harness.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

let x;
before(async () => { x = await startXvfb(); }, { timeout: 180000 });
after(async () => { if (x) await x.stop(); }, { timeout: 60000 });

const STATUS = "document.getElementById('watchStatus')";
const status = (host) => host.eval(`({ cls: ${STATUS}.className, text: ${STATUS}.textContent,
  button: document.getElementById('watchFolderBtn').textContent })`);

async function writeInChunks(file, bytes, parts) {
  const fd = fs.openSync(file, 'w');
  try {
    const step = Math.ceil(bytes.length / parts);
    for (let at = 0; at < bytes.length; at += step) {
      fs.writeSync(fd, bytes.subarray(at, Math.min(bytes.length, at + step)));
      await new Promise((resolve) => setTimeout(resolve, 50)); // a slow writer, not a wait for us
    }
  } finally {
    fs.closeSync(fd);
  }
}

test('a bounce written into the watched folder loads itself, and the folder is watched again at the next launch', { timeout: 240000 }, async () => {
  const home = tempHome();
  const folder = path.join(home.home, 'Bounces');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'old take.wav'), wavBytes({ frames: 4410 }));
  try {
    let host = await startHost({ display: x.display, home });
    try {
      await host.waitForBoot();
      await closeWelcome(host);
      // A cancelled dialog changes nothing.
      await host.dialogAnswers([null]);
      await clickElement(host, '#watchFolderBtn');
      await waitUntil(async () => (await host.dialogLog()).some((d) => d.kind === 'open-folder'), { what: 'the folder dialog' });
      const asked = (await host.dialogLog()).find((d) => d.kind === 'open-folder');
      assert.equal(asked.options.title, 'Select Hot Folder to Watch');
      await host.waitFor('!window.isHotFolderWatching()');
      assert.deepEqual(await status(host), { cls: 'watch-status watch-status-idle', text: '', button: '📡 Watch Hot Folder' });

      // A chosen folder is watched; the file already there is never loaded.
      await host.dialogAnswers([folder]);
      await clickElement(host, '#watchFolderBtn');
      await host.waitFor(`window.isHotFolderWatching() && ${STATUS}.textContent === '📡 Watching for new audio files…'`);
      assert.equal(await host.eval("document.getElementById('watchFolderBtnMstr').textContent"), '⬛ Stop Watching');
      assert.equal(await host.eval('window.getHotFolderPath()'), folder);
      assert.equal(await host.eval("_VLMPrefs.get('hotFolder')"), folder);
      assert.equal(await host.eval("document.getElementById('fileName').textContent"), '');

      // Another program writes a bounce in chunks: it loads itself once complete.
      await writeInChunks(path.join(folder, 'bounce 128bpm.wav'), wavBytes({ frames: 22050, rate: 44100 }), 10);
      await host.waitFor(`/^✓ bounce 128bpm\\.wav loaded at \\d\\d:\\d\\d:\\d\\d$/.test(${STATUS}.textContent)`);
      assert.equal(await host.eval(`${STATUS}.className`), 'watch-status watch-status-loaded');
      await host.waitFor("document.getElementById('fileName').textContent === 'bounce 128bpm.wav' && originalBuffer && originalBuffer.length === 22050");
      // A watched export asks for no tempo and keeps none guessed from its name.
      assert.equal(await host.eval('_bpmFileGuess'), null);
    } finally {
      await host.stop();
    }

    // The next launch watches the same folder again, without a dialog.
    host = await startHost({ display: x.display, home });
    try {
      await host.waitForBoot();
      await host.waitFor(`window.isHotFolderWatching() && ${STATUS}.textContent === '📡 Watching for new audio files…'`);
      assert.equal(await host.eval('window.getHotFolderPath()'), folder);
      assert.deepEqual((await host.dialogLog()).filter((d) => d.kind === 'open-folder'), []);
      fs.writeFileSync(path.join(folder, 'second.WAV'), wavBytes({ frames: 8820, rate: 44100 }));
      await host.waitFor(`/^✓ second\\.WAV loaded at /.test(${STATUS}.textContent)`);
      await host.waitFor("document.getElementById('fileName').textContent === 'second.WAV'");

      // The button stops the watch for good: nothing more loads, and the folder is forgotten.
      await clickElement(host, '#watchFolderBtn');
      await host.waitFor('!window.isHotFolderWatching()');
      assert.deepEqual(await status(host), { cls: 'watch-status watch-status-idle', text: '', button: '📡 Watch Hot Folder' });
      assert.equal(await host.eval("_VLMPrefs.get('hotFolder')"), '');
      await host.eval(`vlmHost.event.listen('folder-watch-new-file', (e) => (window.__afterStop = window.__afterStop || []).push(e.payload)).then(() => true)`);
      fs.writeFileSync(path.join(folder, 'after stop.wav'), wavBytes({ frames: 4410 }));
      // Nothing may come: the watcher's quickest report comes 400 ms after a write; wait several times that.
      await new Promise((resolve) => setTimeout(resolve, 2500));
      const reported = await host.eval('window.__afterStop || []');
      assert.deepEqual(reported, []);
      assert.equal(await host.eval("document.getElementById('fileName').textContent"), 'second.WAV');
    } finally {
      await host.stop();
    }
  } finally {
    home.cleanup();
  }
});

test('a remembered folder that is gone is forgotten at the next launch, and the status stays idle', { timeout: 180000 }, async () => {
  const home = tempHome();
  const folder = path.join(home.home, 'Gone');
  fs.mkdirSync(folder, { recursive: true });
  try {
    let host = await startHost({ display: x.display, home, dialogAnswers: [folder] });
    try {
      await host.waitForBoot();
      await closeWelcome(host);
      await clickElement(host, '#watchFolderBtn');
      await host.waitFor('window.isHotFolderWatching()');
    } finally {
      await host.stop();
    }
    fs.rmSync(folder, { recursive: true });
    host = await startHost({ display: x.display, home });
    try {
      await host.waitForBoot();
      await host.waitFor("_VLMPrefs.get('hotFolder') === ''");
      assert.equal(await host.eval('window.isHotFolderWatching()'), false);
      assert.deepEqual(await status(host), { cls: 'watch-status watch-status-idle', text: '', button: '📡 Watch Hot Folder' });
    } finally {
      await host.stop();
    }
  } finally {
    home.cleanup();
  }
});
