// Project save in Chromium through the real compression workers: archives whose entries are cut into
// many chunks (seams inside samples, inside the header, at an entry's end) are read back by the real
// `unzip` (CRC checked, every entry "deflated"), by JSZip and by the page's own reader, sample for
// sample; the toast counts whole percents once each; and a save whose worker fails (an allocation
// that really fails, a worker that throws) tells the user and leaves the file it would replace as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import JSZip from 'jszip';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();

// A page with a 3 s stereo source (noise, a tone and exact silence, so matches reach across chunk
// seams), its render and the remapper's caches; toasts are recorded.
async function loadedPage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(async () => {
    window.__progress = [];
    window.__toasts = [];
    const inner = _projShowToast;
    window._projShowToast = (t) => { window[/^Saving…/.test(t) ? '__progress' : '__toasts'].push(String(t)); inner(t); };
    window.__b64 = (bytes) => {
      let s = '';
      for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
      return btoa(s);
    };
    await ensureAudioContextRunning();
    const rate = 48000;
    const n = 3 * rate;
    const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: rate });
    let seed = 11;
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < n; i++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        if (i > n / 2 && i < (2 * n) / 3) d[i] = 0;
        else d[i] = i % 3000 < 1500 ? 0.4 * Math.sin(i * 0.01 * (c + 1)) : 0.2 * (seed / 4294967296 * 2 - 1);
      }
    }
    originalBuffer = b;
    _origChannelData = _snapshotBuffer(b);
    _storedSampleRate = rate;
    document.getElementById('decay').value = '6.5';
    document.getElementById('decay').dispatchEvent(new Event('input', { bubbles: true }));
    if (!(await processAudio())) throw new Error('the render failed');
    if (!_prePosmapL) {
      _prePosmapL = b.getChannelData(0).slice(0, 40000);
      _prePosmapR = b.getChannelData(1).slice(0, 40000);
      _prePosmapDryL = _prePosmapL.map((v) => v / 2);
      _prePosmapDryR = _prePosmapR.map((v) => v / 3);
      _prePosmapSampleRate = rate;
    }
    _projName = 'Seams';
  });
  await page.evaluate(`window.expectedEntries = ${expectedEntries.toString()}`);
  return page;
}

// Every audio entry the page would write, as base64 of its bytes, made from the buffers (runs in the page).
function expectedEntries() {
  const entry = (channels, rate) => {
    const frames = channels[0].length;
    const out = new Uint8Array(12 + 4 * frames * channels.length);
    const v = new DataView(out.buffer);
    v.setUint32(0, rate, true);
    v.setUint32(4, channels.length, true);
    v.setUint32(8, frames, true);
    channels.forEach((ch, c) => out.set(new Uint8Array(ch.buffer, ch.byteOffset, frames * 4), 12 + 4 * frames * c));
    return window.__b64(out);
  };
  const of = (b) => Array.from({ length: b.numberOfChannels }, (_, c) => b.getChannelData(c));
  return {
    'audio/original.f32': entry(of(originalBuffer), originalBuffer.sampleRate),
    'audio/processed.f32': entry(of(processedBuffer), processedBuffer.sampleRate),
    'audio/preposmap.f32': entry([_prePosmapL, _prePosmapR], _prePosmapSampleRate),
    'audio/preposmap_dry.f32': entry([_prePosmapDryL, _prePosmapDryR], _prePosmapSampleRate),
  };
}

const ORDER = ['manifest.json', 'settings.json', 'audio/original.f32', 'audio/processed.f32', 'audio/preposmap.f32',
  'audio/preposmap_dry.f32'];

// Chunk sizes: one chunk per entry; seams inside samples; a seam exactly where the source's left
// channel ends (12-byte header + 3 s × 48 kHz × 4 bytes); many small ones (the settings entry spans several too).
const CHUNKS = [null, 65537, 12 + 3 * 48000 * 4, 4099];

for (const chunk of CHUNKS) {
  test(`chunks of ${chunk || 'the default size'}: unzip, JSZip and the page read back every byte`, { timeout: 120000 }, async () => {
    const page = await loadedPage();
    const got = await page.evaluate(async (size) => {
      if (size) _VLM_ZIP_CHUNK_BYTES = size;
      const settings = JSON.stringify(_projCollectSettings());
      const bytes = await _projBuildFile();
      return { file: window.__b64(bytes), entries: expectedEntries(), settings };
    }, chunk);
    const file = Buffer.from(got.file, 'base64');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-save-'));
    try {
      const out = path.join(dir, 'Seams.vlm');
      fs.writeFileSync(out, file);
      execFileSync('unzip', ['-tq', out]);
      const listing = execFileSync('unzip', ['-Z', '-v', out], { encoding: 'utf8' });
      const methods = [...listing.matchAll(/compression method:\s+(\S+)/g)].map((m) => m[1]);
      assert.deepEqual(methods, ORDER.map(() => 'deflated'));
      assert.deepEqual(execFileSync('unzip', ['-Z1', out], { encoding: 'utf8' }).trim().split('\n'), ORDER);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
    const zip = await JSZip.loadAsync(file, { checkCRC32: true });
    assert.deepEqual(Object.keys(zip.files), ORDER);
    for (const [name, b64] of Object.entries(got.entries)) {
      const bytes = Buffer.from(await zip.file(name).async('uint8array'));
      assert.ok(bytes.equals(Buffer.from(b64, 'base64')), name + ' is the page\'s bytes');
    }
    assert.equal(await zip.file('settings.json').async('string'), got.settings);
    assert.equal(JSON.parse(await zip.file('manifest.json').async('string')).name, 'Seams');

    // The page's own reader opens it with the same samples and settings.
    const reopened = await page.evaluate(async (b64) => {
      const before = { entries: expectedEntries(), settings: JSON.stringify(_projCollectSettings()) };
      window.alert = (m) => { throw new Error(m); };
      const ok = await _projLoadFromAB(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), 'Seams', null);
      const after = { entries: expectedEntries(), settings: JSON.stringify(_projCollectSettings()) };
      return { ok, same: JSON.stringify(before) === JSON.stringify(after), name: _projName };
    }, got.file);
    assert.deepEqual(reopened, { ok: true, same: true, name: 'Seams' });
    assert.deepEqual(page.errors, []);
  });
}

test('the toast counts the save in whole percents, each once, up to 100', { timeout: 120000 }, async () => {
  const page = await loadedPage();
  const progress = await page.evaluate(async () => {
    _VLM_ZIP_CHUNK_BYTES = 20011;
    await _projBuildFile();
    return window.__progress;
  });
  const percents = progress.map((t) => Number(/^Saving… (\d+)%$/.exec(t)[1]));
  assert.ok(percents.length > 50, 'a save of many chunks shows many steps: ' + percents.length);
  assert.equal(percents.at(-1), 100);
  assert.equal(new Set(percents).size, percents.length, 'no percent twice');
  assert.ok(percents.every((p, i) => i === 0 || p > percents[i - 1]), 'rising');
});

// A save to a real file handle (the origin's private file system) whose compression fails midway.
for (const fault of ['alloc', 'throw']) {
  test(`a save whose worker fails (${fault}) says why and leaves the previous file as it was`, { timeout: 120000 }, async () => {
    const page = await loadedPage();
    const result = await page.evaluate(async (kind) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle('kept.vlm', { create: true });
      _projFileHandle = handle;
      _projFilePath = null;
      if (!(await saveProject())) throw new Error('the first save failed');
      const read = async () => new Uint8Array(await (await handle.getFile()).arrayBuffer());
      const old = await read();
      document.getElementById('decay').value = '9';
      document.getElementById('decay').dispatchEvent(new Event('input', { bubbles: true }));
      _VLM_ZIP_CHUNK_BYTES = 65536;
      _vlmZipTestFault = { seq: 9, fault: kind };
      window.__alerts = [];
      window.alert = (m) => window.__alerts.push(String(m));
      const saved = await saveProject();
      _vlmZipTestFault = null;
      const now = await read();
      const overlay = document.getElementById('adModal-overlay');
      return {
        saved,
        dirty: _projDirty,
        same: old.length === now.length && old.every((v, i) => v === now[i]),
        length: now.length,
        shown: overlay.classList.contains('active'),
        title: document.getElementById('adModal-title').textContent,
        icon: document.getElementById('adModal-icon').textContent,
        message: document.getElementById('adModal-message').textContent,
        plainAlerts: window.__alerts,
      };
    }, fault);
    assert.equal(result.saved, false);
    assert.equal(result.dirty, true);
    assert.ok(result.same && result.length > 0, 'the previous file is byte for byte what it was');
    assert.equal(result.shown, true);
    assert.equal(result.title, 'Save Failed');
    assert.equal(result.icon, '⚠');
    assert.match(result.message, fault === 'alloc' ? /^Could not save project: out of memory/ : /^Could not save project: a compression worker stopped/);
    assert.deepEqual(result.plainAlerts, []);
    // The failure is reported, not thrown: only the save's own log line reaches the console.
    assert.ok(page.errors.every((e) => /^\[VLM\] write/.test(e)), page.errors.join('\n'));
  });
}
