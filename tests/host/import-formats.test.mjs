// The real host: each of the seven audio formats, made at test time by sox or ffmpeg, comes in
// through the native open dialog (answered by the test hook) and decodes in the web view; CAF is
// decoded by the host. A file over the size limit is refused from its size alone. The import
// corpus, one table per parser, runs into WebKit's decoders (GStreamer), where a Vorbis header
// declaring 4294967295 Hz ends the web process and an AIFF declaring 65535 channels never
// finishes: each case must end in a result or its Load Error within a watchdog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startXvfb, tempHome, startHost } from './harness.mjs';
import { makeFormatFixtures, wavBytes, aiffBytes } from '../fixtures/audio.mjs';
import { importCorpus } from '../fixtures/audio-corpus.mjs';
import { corpusCaseCheck, installCorpusProbes } from '../fixtures/import-corpus-checks.mjs';

let x;
let home;
let host;
let fixtures;
let rate;

before(async () => {
  x = await startXvfb();
  home = tempHome();
  const dir = path.join(home.root, 'fixtures');
  fs.mkdirSync(dir);
  fixtures = makeFormatFixtures(dir, { seconds: 0.5, rate: 44100 });
  host = await startHost({ display: x.display, home });
  await host.waitForBoot();
  rate = await host.eval('(initAudioContext(), audioContext.sampleRate)');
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

// WebKit's decoders: every corpus format, CAF through the host's own decoder. The bytes of the
// other formats go to the loader directly: the native road is covered above, and WebKit's own
// UI process gives out after some thousands of file reads (libpas assertion), sooner on a busy machine.
// Longer than the page's decode time limit (60 s), which ends any decode that hangs.
const WATCHDOG_MS = 90000;
const hostEvaluate = (fn) => host.eval(`(${fn})()`);
let corpus = null;

async function openThroughDialog(file) {
  await host.waitFor('!_importTriggerBusy');
  await host.dialogAnswers([file]);
  await host.eval('(_triggerImport(), true)');
}

// Writes the files, loads a first sound and puts the probes in place.
async function corpusReady() {
  const dir = path.join(home.root, 'corpus');
  if (!corpus) {
    fs.mkdirSync(dir, { recursive: true });
    corpus = importCorpus(dir, { rate, seed: 31 });
    for (const c of corpus.caf) fs.writeFileSync(path.join(dir, c.name), c.bytes);
  }
  const keep = path.join(dir, 'keep.wav');
  fs.writeFileSync(keep, wavBytes({ rate, frames: 4800 }));
  await host.eval('(window.__prevBuffer = originalBuffer, true)');
  await openThroughDialog(keep);
  await host.waitFor(`originalBuffer !== window.__prevBuffer && uploadedFileName === 'keep.wav'`, { timeout: 60000 });
  await installCorpusProbes(hostEvaluate);
  return dir;
}

// Starts the load of a case: CAF through the native open dialog (the host decodes it), the others
// as bytes handed to the loader.
async function startCase(dir, c) {
  if (c.name.endsWith('.caf')) return openThroughDialog(path.join(dir, c.name));
  return host.eval(`(() => {
    const bin = atob(${JSON.stringify(Buffer.from(c.bytes).toString('base64'))});
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    handleFileUpload({ name: ${JSON.stringify(c.name)}, size: u8.length, bytes: u8 });
    return true;
  })()`);
}

async function runCase(dir, c) {
  const before = await host.eval(`window.__corpusBefore(${JSON.stringify(c.label)})`);
  await startCase(dir, c);
  try {
    await host.waitFor(`window.__corpusSettled(${JSON.stringify(c.name)}, ${before.alerts})`, { timeout: WATCHDOG_MS });
  } catch (err) {
    assert.fail(`${c.label}: neither a result nor a message within ${WATCHDOG_MS} ms (${err.message})`);
  }
  return { before, after: await host.eval(`window.__corpusAfter(${JSON.stringify(c.name)}, ${before.alerts})`) };
}

for (const format of ['wav', 'aiff', 'flac', 'vorbis', 'opus', 'caf']) {
  test(`the ${format} corpus in the web view: each file loads or ends in its Load Error, and a refusal changes nothing`, async () => {
    const dir = await corpusReady();
    for (const c of corpus[format]) {
      const { before, after } = await runCase(dir, c);
      corpusCaseCheck(c, before, after, { decodes: true });
      assert.ok(host.running, `${c.label}: the host is running`);
    }
  });
}

// With the header check set aside, WebKit's own results: decodes of no frames, and a decode that
// never finishes. Each must end in its Load Error with the previous sound kept, and a decode left
// hanging must not hold up the next file.
test('in the web view, a decode of no frames and a decode past the time limit end in the Load Error', async () => {
  const dir = await corpusReady();
  await host.eval(`(window.__checkHeader = _importCheckHeader, _importCheckHeader = (bytes) => bytes,
    window.__decodeLimit = _IMPORT_DECODE_LIMIT_MS, true)`);
  try {
    const good = wavBytes({ rate, frames: 4800 });
    const aiff = aiffBytes({ rate, frames: 4410 });
    const cases = [
      { name: 'zero-data.wav', bytes: wavBytes({ rate, frames: 0 }), detail: 'Error: The file holds no audio.' },
      { name: 'trailing.wav', bytes: Buffer.concat([good, Buffer.from([0, 0, 0])]), detail: 'Error: The file holds no audio.' },
      // The offset steps over every sample, so the decode ends at once with nothing. (An offset near
      // 4 GB makes the web view's decoder crawl towards it for up to a minute on a busy machine.)
      { name: 'ssnd-offset.aiff', bytes: (() => { const b = Buffer.from(aiff); b.writeUInt32BE(4410 * 4, 46); return b; })(),
        detail: 'Error: The file holds no audio.' },
      { name: 'channels.aiff', bytes: (() => { const b = Buffer.from(aiff); b.writeUInt16BE(65535, 20); return b; })(),
        detail: 'Error: The file did not finish decoding within 3 seconds.', limit: 3000 }, // a real hang: the limit always wins
    ];
    for (const c of cases) {
      await host.eval(`(_IMPORT_DECODE_LIMIT_MS = ${c.limit || 'window.__decodeLimit'}, true)`);
      const { before, after } = await runCase(dir, { label: c.name, name: c.name, bytes: c.bytes });
      assert.deepEqual(after.alerts, [{ title: 'Load Error', message: 'Error loading audio file.\n\n' + c.detail }], c.name);
      assert.deepEqual(after.state, before.state, c.name);
      assert.equal(after.busy, false, c.name);
    }
  } finally {
    await host.eval('(_importCheckHeader = window.__checkHeader, _IMPORT_DECODE_LIMIT_MS = window.__decodeLimit, true)');
  }
  // The abandoned decode still hangs in its own context; the next file decodes in a new one.
  const next = {
    label: 'after the hang', name: 'after-hang.wav', bytes: wavBytes({ rate, frames: 2400 }), expect: { load: { channels: 2, frames: 2400 } },
  };
  const { before, after } = await runCase(dir, next);
  corpusCaseCheck(next, before, after, { decodes: true });
});

// The web process of this host: the WebKitWebProcess below it.
function webProcessThreads() {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* the process went away */ }
  }
  const below = (pid) => { for (let p = parents.get(pid); p; p = parents.get(p)) if (p === host.proc.pid) return true; return false; };
  for (const pid of parents.keys()) {
    let cmd = '';
    try { cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { continue; }
    if (cmd.includes('WebKitWebProcess') && below(pid)) {
      return Number(/Threads:\s*(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    }
  }
  throw new Error('no web process below the host');
}

test('imports one after another share one decoder: the web process gains no thread per import', async () => {
  await host.eval('(window.__alerts.length = 0, true)');
  const bytes = wavBytes({ rate, frames: 2400 }).toString('base64');
  const importOnce = (name) => host.eval(`(() => {
    const bin = atob(${JSON.stringify(bytes)});
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    handleFileUpload({ name: ${JSON.stringify(name)}, size: u8.length, bytes: u8 });
    return true;
  })()`);
  await importOnce('warm-up.wav');
  await host.waitFor(`uploadedFileName === 'warm-up.wav' && !!originalBuffer`);
  const threads = webProcessThreads();
  for (let k = 0; k < 30; k++) {
    await importOnce(`take-${k}.wav`);
    await host.waitFor(`uploadedFileName === 'take-${k}.wav' && !!originalBuffer && originalBuffer.length === 2400`);
  }
  assert.deepEqual(await host.eval('window.__alerts'), []);
  // A thread per decode would add 30; a few come and go on their own.
  const grown = webProcessThreads() - threads;
  assert.ok(grown < 10, `the web process gained ${grown} threads over 30 imports`);
});
