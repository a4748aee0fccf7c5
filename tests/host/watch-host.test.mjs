// The watched folder in the real host: the page starts the watch with the real command, real files
// are written into a folder of the test home, and each finished audio file reaches every window
// once; a path that is not a folder is refused with the host's own text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost, waitUntil, sleep } from './harness.mjs';

let x;
let home;
let host;

before(async () => {
  x = await startXvfb({ width: 1280, height: 800 });
  home = tempHome();
  host = await startHost({ display: x.display, home });
  await host.waitForBoot();
  await host.eval(`vlmHost.window.open({ label: 'vlm-effects', url: '/?view=effects', title: 'Effects', width: 700, height: 500 })`);
  await waitUntil(async () => (await host.windows()).includes('vlm-effects'), { what: 'the second window' });
  await host.waitForBoot({ window: 'vlm-effects' });
  const listen = `vlmHost.event.listen('folder-watch-new-file', (e) => {
    (window.__watched = window.__watched || []).push(e.payload);
    (window.__watchedAt = window.__watchedAt || {})[e.payload] = Date.now();
  }).then(() => true)`;
  for (const w of ['main', 'vlm-effects']) await host.eval(listen, w);
}, { timeout: 180000 });

after(async () => {
  if (host && host.running) await host.stop();
  if (home) home.cleanup();
  if (x) await x.stop();
}, { timeout: 60000 });

const invoke = (command, args) => host.eval(`vlmInvoke(${JSON.stringify(command)}, ${JSON.stringify(args)})
  .then((value) => ({ ok: true, value }), (err) => ({ ok: false, error: String(err && err.message !== undefined ? err.message : err) }))`);

const received = (w) => host.eval('window.__watched || []', w);

async function waitForPath(p) {
  for (const w of ['main', 'vlm-effects']) {
    await host.waitFor(`(window.__watched || []).includes(${JSON.stringify(p)})`, { window: w, timeout: 20000 });
  }
}

test('a new audio file reaches every window once, after it has been written; the rest does not', { timeout: 120000 }, async () => {
  const folder = path.join(home.home, 'Bounces');
  fs.mkdirSync(folder);
  const before = path.join(folder, 'already-there.wav');
  fs.writeFileSync(before, 'old take');
  assert.deepEqual(await invoke('start_folder_watch', { path: folder }), { ok: true, value: null });

  fs.appendFileSync(before, ' rewritten');
  fs.writeFileSync(path.join(folder, 'notes.txt'), 'not audio');
  fs.mkdirSync(path.join(folder, 'stems'));
  fs.writeFileSync(path.join(folder, 'stems', 'bass.wav'), 'in a sub-folder');
  const empty = path.join(folder, 'empty.wav');
  fs.writeFileSync(empty, '');
  // An export written in chunks every 50 ms for a second (the writer's own pace, not a wait).
  const bounce = path.join(folder, 'bounce.wav');
  let lastWrite = 0;
  for (let i = 0; i < 20; i++) {
    fs.appendFileSync(bounce, Buffer.alloc(8192, i));
    lastWrite = Date.now();
    await sleep(50);
  }
  // A writer's temporary name, renamed into place.
  const take = path.join(folder, 'take.wav');
  fs.writeFileSync(take + '.tmp', Buffer.alloc(4096, 1));
  fs.renameSync(take + '.tmp', take);
  // A name that is not UTF-8 arrives with a replacement character.
  fs.writeFileSync(Buffer.concat([Buffer.from(folder + '/odd-'), Buffer.from([0xff]), Buffer.from('.WAV')]), 'data');
  const odd = folder + '/odd-\uFFFD.WAV';

  await waitForPath(bounce);
  await waitForPath(take);
  await waitForPath(odd);
  const delay = (await host.eval(`window.__watchedAt[${JSON.stringify(bounce)}]`)) - lastWrite;
  assert.ok(delay >= 300, `reported ${delay} ms after the last write, before the file had settled`);
  const marker = path.join(folder, 'zz-marker.flac');
  fs.writeFileSync(marker, 'marker');
  await waitForPath(marker);
  for (const w of ['main', 'vlm-effects']) {
    assert.deepEqual([...(await received(w))].sort(), [bounce, take, odd, marker].sort(), w);
  }

  // The empty file receives data at last: reported then.
  fs.writeFileSync(empty, 'now with data');
  await waitForPath(empty);
  assert.equal((await received('vlm-effects')).filter((p) => p === empty).length, 1);

  assert.deepEqual(await invoke('stop_folder_watch', {}), { ok: true, value: null });
});

test('a path that is not a folder is refused with the host\'s text, and the earlier watch has stopped', { timeout: 120000 }, async () => {
  const folder = path.join(home.home, 'Exports');
  fs.mkdirSync(folder);
  assert.deepEqual(await invoke('start_folder_watch', { path: folder }), { ok: true, value: null });
  const file = path.join(folder, 'readme.txt');
  fs.writeFileSync(file, 'x');
  assert.deepEqual(await invoke('start_folder_watch', { path: file }), { ok: false, error: 'Not a directory: ' + file });

  // The refused start left nothing watching Exports: a file there is never reported, while one in a
  // folder watched afterwards is.
  fs.writeFileSync(path.join(folder, 'after.wav'), 'after the refusal');
  const next = path.join(home.home, 'Next');
  fs.mkdirSync(next);
  assert.deepEqual(await invoke('start_folder_watch', { path: next }), { ok: true, value: null });
  const marker = path.join(next, 'marker.wav');
  fs.writeFileSync(marker, 'marker');
  await waitForPath(marker);
  assert.equal((await received('main')).includes(path.join(folder, 'after.wav')), false);
  await invoke('stop_folder_watch', {});
});
