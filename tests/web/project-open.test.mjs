// Opening a project read on workers: a long-sound project far from the defaults comes back sample-
// and setting-identical whether the current save path, an earlier one (the committed archive), a
// streaming writer with data descriptors or a stored archive wrote it; a wrong CRC-32 or a cut entry
// is named as damaged while the rest opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import zlib from 'node:zlib';
import JSZip from 'jszip';
import * as fflate from 'fflate';
import { usePage, openPage } from './lib/page.mjs';
import { setUpRoundTripProject, buildProjectBytes } from '../fixtures/round-trip-project.mjs';
import { ENTRY, AUDIO_ENTRIES, zipBytes } from '../fixtures/projects.mjs';

const env = usePage();
const EARLIER = new URL('../fixtures/projects/earlier-save.vlm', import.meta.url);

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// What an archive holds, read here by JSZip: the settings and, per audio entry, its rate and the
// digest of each channel's bytes.
async function contentsOf(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  const out = { settings: JSON.parse(await zip.file(ENTRY.settings).async('string')),
    manifest: JSON.parse(await zip.file(ENTRY.manifest).async('string')), audio: {} };
  for (const name of AUDIO_ENTRIES) {
    const file = zip.file(name);
    if (!file) continue;
    const b = Buffer.from(await file.async('uint8array'));
    const [rate, channels, frames] = [b.readUInt32LE(0), b.readUInt32LE(4), b.readUInt32LE(8)];
    const digests = [];
    for (let c = 0; c < channels; c++) digests.push(sha(b.subarray(12 + 4 * frames * c, 12 + 4 * frames * (c + 1))));
    out.audio[name] = { rate, frames, digests };
  }
  return out;
}

// The raw entries of an archive, by name.
async function entriesOf(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  const out = {};
  for (const name of Object.keys(zip.files)) out[name] = Buffer.from(await zip.file(name).async('uint8array'));
  return out;
}

// The same entries written by a streaming writer: sizes and CRC after each entry's data (bit 3).
function streamedArchive(entries) {
  const parts = [];
  const zip = new fflate.Zip((err, chunk) => { if (err) throw err; parts.push(chunk); });
  for (const [name, data] of Object.entries(entries)) {
    const file = new fflate.ZipDeflate(name, { level: 3 });
    zip.add(file);
    file.push(data, true);
  }
  zip.end();
  return Buffer.concat(parts);
}

// The page after the open (`native`: whether the workers may use the browser's inflater, else fflate): the same digests for the AudioBuffers, their snapshots and the caches,
// the settings collected again, and the toasts.
async function openOn(page, bytes, name, { native = true } = {}) {
  await page.evaluate((useNative) => {
    _projNativeInflate = useNative;
    window.__alerts = [];
    window.alert = (m) => { window.__alerts.push(String(m)); };
    window.__toasts = [];
    const inner = _projShowToast;
    window._projShowToast = (t) => { window.__toasts.push(String(t)); inner(t); };
  }, native);
  return page.evaluate(async ([b64, n]) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const opened = await _projLoadFromAB(bytes, n, null);
    const hex = async (arr) => [...new Uint8Array(await crypto.subtle.digest('SHA-256',
      new Uint8Array(arr.buffer, arr.byteOffset, arr.byteLength)))].map((v) => v.toString(16).padStart(2, '0')).join('');
    const ofBuffer = async (b) => (b ? { rate: b.sampleRate, frames: b.length,
      digests: await Promise.all(Array.from({ length: b.numberOfChannels }, (_, c) => hex(b.getChannelData(c)))) } : null);
    const ofList = async (list) => (list ? Promise.all(list.map(hex)) : null);
    const dialog = document.getElementById('adModal-overlay');
    return {
      opened,
      audio: {
        'audio/original.f32': await ofBuffer(originalBuffer),
        'audio/processed.f32': await ofBuffer(processedBuffer),
        'audio/preposmap.f32': _prePosmapL ? { rate: _prePosmapSampleRate, frames: _prePosmapL.length,
          digests: await ofList([_prePosmapL, _prePosmapR]) } : null,
        'audio/preposmap_dry.f32': _prePosmapDryL ? { rate: _prePosmapSampleRate, frames: _prePosmapDryL.length,
          digests: await ofList([_prePosmapDryL, _prePosmapDryR]) } : null,
      },
      snapshots: { original: await ofList(_origChannelData), processed: await ofList(_procChannelData) },
      separateCaches: !!_prePosmapL && _prePosmapL.buffer !== _prePosmapR.buffer && _prePosmapDryL.buffer !== _prePosmapDryR.buffer,
      settings: JSON.parse(JSON.stringify(_projCollectSettings())),
      sourceStart: _prePosmapSourceStart,
      name: _projName,
      dirty: _projDirty,
      toasts: window.__toasts,
      alerts: window.__alerts,
      dialog: dialog && dialog.classList.contains('active') ? document.getElementById('adModal-message').textContent : null,
    };
  }, [Buffer.from(bytes).toString('base64'), name]);
}

async function savedNow() {
  const page = await openPage(env.session, '/');
  await setUpRoundTripProject(page, 3);
  const bytes = await buildProjectBytes(page);
  assert.deepEqual(page.errors, []);
  return bytes;
}

test('a 3 s project opens sample- and setting-identical, whichever writer made its archive', async () => {
  const now = await savedNow();
  const earlier = fs.readFileSync(EARLIER);
  const cases = [
    ['written by the current save path', now],
    ['written by the earlier save path (committed archive)', earlier],
    ['written by the earlier save path, read with fflate', earlier, { native: false }],
    ['streamed with sizes after the data', streamedArchive(await entriesOf(earlier))],
    ['stored, not compressed', await (await JSZip.loadAsync(earlier)).generateAsync({ type: 'nodebuffer', compression: 'STORE' })],
  ];
  for (const [label, bytes, how] of cases) {
    const want = await contentsOf(bytes);
    assert.equal(Object.keys(want.audio).length, 4, label);
    assert.equal(want.settings._posMapEnabled, true, label + ': the remapper is on');
    assert.ok(Object.values(want.settings.layerStates).every(Boolean), label + ': every layer on');
    const page = await openPage(env.session, '/');
    const got = await openOn(page, bytes, 'round', how);
    assert.equal(got.opened, true, label);
    assert.deepEqual(got.audio, want.audio, label + ': samples');
    assert.deepEqual(got.snapshots, { original: want.audio[ENTRY.original].digests, processed: want.audio[ENTRY.processed].digests },
      label + ': channel snapshots');
    assert.equal(got.separateCaches, true, label + ': each cache channel has memory of its own');
    assert.deepEqual(got.settings, want.settings, label + ': settings');
    const rate = want.audio[ENTRY.prePosmap].rate;
    const inputs = want.settings.domInputs;
    assert.equal(got.sourceStart, Math.floor(Number(inputs.tailLength.value) * rate) + Math.floor(Number(inputs.silenceTail.value) * rate),
      label + ': where the source starts in the cache');
    assert.deepEqual([got.name, got.dirty, got.alerts, got.dialog], [want.manifest.name, false, [], null], label);
    // Progress in whole percents, rising, to 100, then the confirmation.
    const progress = got.toasts.filter((t) => t.startsWith('Opening…')).map((t) => {
      assert.match(t, /^Opening… \d{1,3}%$/);
      return Number(t.slice(9, -1));
    });
    assert.ok(progress.length >= 2, label + ': ' + got.toasts.join(' | '));
    assert.deepEqual(progress, [...progress].sort((x, y) => x - y), label);
    assert.equal(new Set(progress).size, progress.length, label + ': each percent once');
    assert.equal(progress.at(-1), 100, label);
    assert.equal(got.toasts.at(-1), 'Opened: ' + want.manifest.name, label);
    assert.deepEqual(page.errors, [], label);
    await page.context().close();
  }
});

// The directory's CRC-32 of `name` in both headers of a zipBytes archive, replaced by `crc`.
function withCrc(bytes, name, crc) {
  const out = Buffer.from(bytes);
  const key = Buffer.from(name);
  for (const [sig, crcAt, nameLenAt, nameAt] of [[0x04034b50, 14, 26, 30], [0x02014b50, 16, 28, 46]]) {
    for (let at = 0; at + nameAt <= out.length; at++) {
      if (out.readUInt32LE(at) !== sig || out.readUInt16LE(at + nameLenAt) !== key.length) continue;
      if (!out.subarray(at + nameAt, at + nameAt + key.length).equals(key)) continue;
      out.writeUInt32LE(crc >>> 0, at + crcAt);
    }
  }
  return out;
}

test('an entry with a wrong CRC-32 or cut short is named as damaged; the rest opens', async () => {
  const entries = await entriesOf(fs.readFileSync(EARLIER));
  const order = [ENTRY.manifest, ENTRY.settings, ...AUDIO_ENTRIES];
  const plain = zipBytes(order.map((name) => ({ name, data: entries[name] })));
  const processedCrc = zlib.crc32 ? zlib.crc32(entries[ENTRY.processed]) : null;
  const deflatedOriginal = zlib.deflateRawSync(entries[ENTRY.original], { level: 3 });
  const cases = [
    ['a wrong CRC-32 on the render', withCrc(plain, ENTRY.processed, (processedCrc ?? 0x12345678) ^ 1), ENTRY.processed],
    ['a wrong CRC-32 on the settings', withCrc(plain, ENTRY.settings, 0), ENTRY.settings],
    ['the source\'s compressed data cut in half', zipBytes(order.map((name) => (name === ENTRY.original
      ? { name, deflated: deflatedOriginal.subarray(0, deflatedOriginal.length >> 1), size: entries[name].length }
      : { name, data: entries[name] }))), ENTRY.original],
  ];
  const want = await contentsOf(plain);
  for (const [what, bytes, damaged] of cases) for (const native of [true, false]) {
    const label = what + (native ? '' : ', read with fflate');
    const page = await openPage(env.session, '/');
    const got = await openOn(page, bytes, 'hurt', { native });
    assert.equal(got.opened, true, label);
    assert.equal(got.dialog, 'Opened with problems: ' + damaged, label);
    for (const name of AUDIO_ENTRIES) {
      assert.deepEqual(got.audio[name], name === damaged ? null : want.audio[name], label + ': ' + name);
    }
    if (damaged !== ENTRY.settings) assert.equal(got.settings.domInputs.tailLength.value, want.settings.domInputs.tailLength.value, label);
    assert.ok(page.errors.length > 0 && page.errors.every((e) => e.includes(damaged)), label + ': logged ' + page.errors.join(' | '));
    await page.context().close();
  }
});

test('a long entry of near silence, packed hundreds of times, opens', async () => {
  const frames = 4 * 1024 * 1024; // 32 MiB of stereo samples, all zero but one each second
  const body = new Float32Array(2 * frames);
  for (let i = 0; i < body.length; i += 48000) body[i] = 0.5;
  const head = Buffer.alloc(12);
  head.writeUInt32LE(48000, 0);
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(frames, 8);
  const entry = Buffer.concat([head, Buffer.from(body.buffer)]);
  const bytes = zipBytes([{ name: ENTRY.manifest, data: JSON.stringify({ version: 1, created: '2024-01-01T00:00:00.000Z', name: 'Quiet' }) },
    { name: ENTRY.original, data: entry }]);
  assert.ok(entry.length / bytes.length > 200, 'packed ' + (entry.length / bytes.length).toFixed(0) + ' times');
  const page = await openPage(env.session, '/');
  const got = await openOn(page, bytes, 'quiet');
  assert.equal(got.opened, true);
  assert.deepEqual(got.audio[ENTRY.original], { rate: 48000, frames,
    digests: [sha(entry.subarray(12, 12 + 4 * frames)), sha(entry.subarray(12 + 4 * frames))] });
  assert.deepEqual([got.name, got.alerts, got.dialog], ['Quiet', [], null]);
  assert.deepEqual(page.errors, []);
});
