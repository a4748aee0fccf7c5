// The ".vlm" project file and the project manager in Chromium: the raw audio entry's layout, the
// archive read back by node and by the real `unzip`, the manifest's name, Recent, New, and crafted
// or broken archives, which open with what can be read or not at all and change nothing they should not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import JSZip from 'jszip';
import { usePage, openPage, closeVorlithAtStart } from './lib/page.mjs';

const env = usePage();

// A raw audio entry made here, independently of the page: header fields as given, then `body`
// (planar float32) or `bodyBytes` bytes of zeros.
function f32({ rate = 44100, channels = 2, frames, samples, bodyBytes }) {
  const body = samples ? Buffer.from(new Float32Array(samples).buffer) : Buffer.alloc(bodyBytes);
  const head = Buffer.alloc(12);
  head.writeUInt32LE(rate, 0);
  head.writeUInt32LE(channels, 4);
  head.writeUInt32LE(frames, 8);
  return Buffer.concat([head, body]);
}

async function zipOf(entries, compression = 'DEFLATE') {
  const zip = new JSZip();
  for (const [name, data] of Object.entries(entries)) zip.file(name, typeof data === 'string' ? data : data);
  return zip.generateAsync({ type: 'nodebuffer', compression });
}

const stereo3 = () => f32({ frames: 3, samples: [0.1, 0.2, 0.3, -0.1, -0.2, -0.3] });
const manifest = (name) => JSON.stringify({ version: 1, created: '2024-01-01T00:00:00.000Z', name });

// A page with a source loaded and a render, a name, unsaved changes and one Recent entry; alerts,
// confirms and toasts are recorded.
async function workingPage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(async () => {
    window.__alerts = [];
    window.__confirms = [];
    window.__confirmAnswer = true;
    window.alert = (m) => { window.__alerts.push(String(m)); };
    window.confirm = (m) => { window.__confirms.push(String(m)); return window.__confirmAnswer; };
    window.__toasts = [];
    window.__progress = [];
    const inner = _projShowToast;
    window._projShowToast = (t) => { window[/^(Saving|Opening)…/.test(t) ? '__progress' : '__toasts'].push(String(t)); inner(t); };
    window.__bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    await ensureAudioContextRunning();
    const b = audioContext.createBuffer(2, 4800, 48000);
    for (let c = 0; c < 2; c++) b.getChannelData(c).fill(0.25 * (c + 1));
    originalBuffer = b;
    _origChannelData = _snapshotBuffer(b);
    processedBuffer = audioContext.createBuffer(2, 4800, 48000);
    _projName = 'Mine';
    _projFilePath = '/home/me/mine.vlm';
    _projAddToRecent(null, 'Mine', '/home/me/mine.vlm');
    _projSetDirty(true);
    window.__before = { original: originalBuffer, processed: processedBuffer };
  });
  return page;
}

// What a load that must not take effect would have changed.
const untouched = () => ({
  sameSource: originalBuffer === window.__before.original,
  sameRender: processedBuffer === window.__before.processed,
  name: _projName,
  path: _projFilePath,
  dirty: _projDirty,
  recent: _recentProjects.map((e) => e.name),
  stored: localStorage.getItem('vlm_recent_v2'),
  polluted: ({}).name !== undefined || ({}).polluted !== undefined,
});

// The dialog on screen ({title, icon, message}), acknowledged; null when there is none.
const takeDialog = () => {
  const overlay = document.getElementById('adModal-overlay');
  if (!overlay || !overlay.classList.contains('active')) return null;
  const shown = { title: document.getElementById('adModal-title').textContent,
    icon: document.getElementById('adModal-icon').textContent, message: document.getElementById('adModal-message').textContent };
  document.querySelector('#adModal-buttons .btn-primary').click();
  return shown;
};

async function load(page, bytes, name = 'take2', pathArg = null) {
  return page.evaluate(([b64, n, p]) => _projLoadFromAB(window.__bytes(b64), n, p), [Buffer.from(bytes).toString('base64'), name, pathArg]);
}

test('a 2-channel 3-frame entry is 36 bytes, left channel first, inside an archive unzip accepts', async () => {
  const page = await openPage(env.session, '/');
  const b64 = await page.evaluate(async () => {
    originalBuffer = new AudioBuffer({ numberOfChannels: 2, length: 3, sampleRate: 44100 });
    originalBuffer.copyToChannel(new Float32Array([0.5, -0.25, 1]), 0);
    originalBuffer.copyToChannel(new Float32Array([-1, 0.75, 0.125]), 1);
    _projName = 'Drone';
    const bytes = await _projBuildFile();
    let s = '';
    for (const v of bytes) s += String.fromCharCode(v);
    return btoa(s);
  });
  const file = Buffer.from(b64, 'base64');
  const zip = await JSZip.loadAsync(file);
  assert.deepEqual(Object.keys(zip.files), ['manifest.json', 'settings.json', 'audio/original.f32']);
  const entry = Buffer.from(await zip.file('audio/original.f32').async('uint8array'));
  assert.equal(entry.length, 36);
  const view = new DataView(entry.buffer, entry.byteOffset, entry.length);
  assert.deepEqual([view.getUint32(0, true), view.getUint32(4, true), view.getUint32(8, true)], [44100, 2, 3]);
  const samples = [];
  for (let at = 12; at < 36; at += 4) samples.push(view.getFloat32(at, true));
  assert.deepEqual(samples, [0.5, -0.25, 1, -1, 0.75, 0.125]);
  const m = JSON.parse(await zip.file('manifest.json').async('string'));
  assert.deepEqual(Object.keys(m), ['version', 'created', 'name']);
  assert.equal(m.name, 'Drone');
  assert.ok(!Number.isNaN(Date.parse(m.created)));

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-proj-'));
  try {
    const out = path.join(dir, 'Drone.vlm');
    fs.writeFileSync(out, file);
    execFileSync('unzip', ['-tq', out]);
    assert.match(execFileSync('unzip', ['-v', out], { encoding: 'utf8' }), /Defl:/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the manifest name wins over the file name; the source keeps the file name', async () => {
  const page = await workingPage();
  const bytes = await zipOf({ 'manifest.json': manifest('Drone'), 'settings.json': '{}', 'audio/original.f32': stereo3() });
  assert.equal(await load(page, bytes, 'take2', '/home/me/take2.vlm'), true);
  const r = await page.evaluate(() => ({
    name: _projName, path: _projFilePath, dirty: _projDirty, bar: document.getElementById('projectNameDisplay').textContent,
    dot: document.getElementById('projectDirtyDot').hidden, toasts: window.__toasts, file: document.getElementById('fileName').textContent,
    rate: document.getElementById('fileSampleRate').textContent, frames: originalBuffer.length, render: processedBuffer,
    right: Array.from(_origChannelData[1]),
  }));
  assert.deepEqual(r, {
    name: 'Drone', path: '/home/me/take2.vlm', dirty: false, bar: 'Drone', dot: true, toasts: ['Opened: Drone'],
    file: 'take2', rate: '44100 Hz', frames: 3, render: null, right: [-0.1, -0.2, -0.3].map(Math.fround),
  });
});

test('a file that is not a ZIP is refused with its reason and changes nothing, by load or by drop', async () => {
  const page = await workingPage();
  const before = await page.evaluate(untouched);
  assert.equal(await load(page, Buffer.from('not a zip at all, just text')), false);
  const alerts = await page.evaluate(() => window.__alerts);
  assert.equal(alerts.length, 1);
  assert.match(alerts[0], /^Could not read project file: .+/);
  assert.deepEqual(await page.evaluate(untouched), before);
  // Dropped, it is not listed in Recent either.
  await page.evaluate(async () => {
    window.__confirmAnswer = true;
    await _routeDroppedFile(new File(['PK but broken'], 'broken.vlm'), null, () => {});
  });
  assert.equal((await page.evaluate(() => window.__alerts)).length, 2);
  assert.deepEqual(await page.evaluate(untouched), before);
  assert.deepEqual(page.errors, []);
});

test('a project with no audio entries opens its settings alone and keeps no source', async () => {
  const page = await workingPage();
  const settings = JSON.stringify({ domInputs: { decay: { value: '9.5' } } });
  assert.equal(await load(page, await zipOf({ 'manifest.json': manifest('Settings only'), 'settings.json': settings })), true);
  const r = await page.evaluate(() => ({
    name: _projName, decay: document.getElementById('decay').value, source: originalBuffer, render: processedBuffer,
    channels: _origChannelData, info: document.getElementById('fileInfo').classList.contains('active'),
    empty: document.getElementById('waveformOriginalEmpty').hidden, play: document.getElementById('playOriginalBtn').disabled,
    process: document.getElementById('processBtn').disabled,
  }));
  assert.deepEqual(r, { name: 'Settings only', decay: '9.5', source: null, render: null, channels: null, info: false,
    empty: false, play: true, process: true });
});

test('Recent: ten entries newest first, one per name, stored by name and path, the older list migrated', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(() => {
    for (let i = 1; i <= 11; i++) _projAddToRecent(null, 'p' + i, '/x/p' + i + '.vlm');
    _projAddToRecent(null, 'p5', '/y/p5.vlm');
    return { names: _recentProjects.map((e) => e.name), stored: JSON.parse(localStorage.getItem('vlm_recent_v2')) };
  });
  assert.deepEqual(r.names, ['p5', 'p11', 'p10', 'p9', 'p8', 'p7', 'p6', 'p4', 'p3', 'p2']);
  assert.deepEqual(r.stored[0], { name: 'p5', path: '/y/p5.vlm' });
  assert.equal(r.stored.length, 10);

  await page.evaluate(() => {
    localStorage.removeItem('vlm_recent_v2');
    localStorage.setItem('vlm_recent_names', JSON.stringify(['old one', 7, 'old two']));
  });
  await page.reload();
  await page.waitForFunction(() => window.vlmBooted === true);
  await closeVorlithAtStart(page);
  assert.deepEqual(await page.evaluate(() => _recentProjects.map((e) => [e.name, e.path])), [['old one', null], ['old two', null]]);
});

test('Save As in a browser: the name asked, a download, one Recent entry for two saves; a cancel changes nothing', async () => {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    window.showSaveFilePicker = undefined; // the download path, as in a browser without the picker
    window.__toasts = [];
    window.__progress = [];
    const inner = _projShowToast;
    window._projShowToast = (t) => { window[/^(Saving|Opening)…/.test(t) ? '__progress' : '__toasts'].push(String(t)); inner(t); };
    const el = document.getElementById('decay');
    el.value = '6';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal(await page.evaluate(() => _projDirty), true);
  const answerPrompt = async (text) => {
    await page.waitForFunction(() => document.getElementById('adModal-overlay').classList.contains('active'));
    const dialog = await page.evaluate(() => ({ title: document.getElementById('adModal-title').textContent,
      message: document.getElementById('adModal-message').textContent }));
    assert.deepEqual(dialog, { title: 'Save Project As', message: 'Name your project:' });
    if (text === null) await page.click('#adModal-buttons .btn-secondary');
    else {
      await page.fill('#adModal-input', text);
      await page.click('#adModal-buttons .btn-primary');
    }
  };
  const cancelled = page.evaluate(() => saveProjectAs());
  await answerPrompt(null);
  assert.equal(await cancelled, false);
  assert.deepEqual(await page.evaluate(() => [_projName, _projDirty, _recentProjects.length, window.__toasts]), ['Untitled', true, 0, []]);

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-proj-'));
  try {
    for (let i = 0; i < 2; i++) {
      const download = page.waitForEvent('download');
      const saving = page.evaluate(() => saveProjectAs());
      await answerPrompt('Loop');
      const d = await download;
      assert.equal(await saving, true);
      assert.equal(d.suggestedFilename(), 'Loop.vlm');
      const out = path.join(dir, 'Loop.vlm');
      await d.saveAs(out);
      execFileSync('unzip', ['-tq', out]);
      const zip = await JSZip.loadAsync(fs.readFileSync(out));
      assert.equal(JSON.parse(await zip.file('manifest.json').async('string')).name, 'Loop');
      assert.equal(JSON.parse(await zip.file('settings.json').async('string')).domInputs.decay.value, '6');
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  assert.deepEqual(await page.evaluate(() => [_projName, _projDirty, _recentProjects.map((e) => e.name), window.__toasts]),
    ['Loop', false, ['Loop'], ['Downloaded: Loop.vlm', 'Downloaded: Loop.vlm']]);
  // The compression counts its progress up to 100 % in the toast.
  assert.equal(await page.evaluate(() => window.__progress[window.__progress.length - 1]), 'Saving… 100%');
});

test('crafted audio entries are skipped with a logged reason, named to the user, and the others still load', async () => {
  const page = await workingPage();
  const huge = f32({ frames: 0xffffffff, bodyBytes: 24 });
  const cases = {
    'huge frame count': huge,
    'shorter than its header': f32({ frames: 1000, bodyBytes: 100 }),
    'longer than its header': f32({ frames: 3, bodyBytes: 100 }),
    'no header': Buffer.alloc(7),
    'no channels': f32({ channels: 0, frames: 3, bodyBytes: 0 }),
    'too many channels': f32({ channels: 33, frames: 1, bodyBytes: 33 * 4 }),
    'rate 0': f32({ rate: 0, frames: 3, bodyBytes: 24 }),
    'rate above 768 kHz': f32({ rate: 768001, frames: 3, bodyBytes: 24 }),
  };
  const processed = f32({ frames: 2, samples: [0.5, 0.5, -0.5, -0.5] });
  for (const [label, entry] of Object.entries(cases)) {
    const bytes = await zipOf({ 'manifest.json': manifest(label), 'audio/original.f32': entry, 'audio/processed.f32': processed });
    page.errors.length = 0;
    assert.equal(await load(page, bytes), true, label);
    const r = await page.evaluate(() => ({ name: _projName, source: originalBuffer, render: processedBuffer && processedBuffer.length,
      cached: _procChannelData && Array.from(_procChannelData[1]) }));
    assert.deepEqual(r, { name: label, source: null, render: 2, cached: [-0.5, -0.5] }, label);
    assert.equal(page.errors.length, 1, label + ': ' + page.errors.join('\n'));
    assert.match(page.errors[0], /\[VLM\] original audio load error/, label);
    assert.deepEqual(await page.evaluate(takeDialog), { title: 'Damaged Project', icon: '⚠',
      message: 'Opened with problems: audio/original.f32' }, label);
  }
  // A render of one channel, or at another rate than the source, is not a render of this project.
  for (const render of [f32({ channels: 1, frames: 3, bodyBytes: 12 }), f32({ rate: 22050, frames: 3, bodyBytes: 24 })]) {
    const bytes = await zipOf({ 'audio/original.f32': stereo3(), 'audio/processed.f32': render });
    page.errors.length = 0;
    assert.equal(await load(page, bytes), true);
    assert.deepEqual(await page.evaluate(() => [originalBuffer.length, processedBuffer]), [3, null]);
    assert.match(page.errors.join('\n'), /\[VLM\] processed audio load error/);
    assert.equal((await page.evaluate(takeDialog)).message, 'Opened with problems: audio/processed.f32');
  }
});

test('an archive whose directory claims a huge entry is refused before anything is allocated', async () => {
  const page = await workingPage();
  const bytes = await zipOf({ 'audio/original.f32': stereo3() }, 'STORE');
  // Patch the uncompressed size in both the local header and the central directory to 1.5 GB.
  for (const [sig, at] of [[0x04034b50, 22], [0x02014b50, 24]]) {
    for (let i = 0; i + 4 <= bytes.length; i++) {
      if (bytes.readUInt32LE(i) === sig) bytes.writeUInt32LE(1610612736, i + at);
    }
  }
  const before = await page.evaluate(untouched);
  page.errors.length = 0;
  assert.equal(await load(page, bytes), false);
  assert.deepEqual(await page.evaluate(() => window.__alerts),
    ['Could not read project file: audio/original.f32: entry claims 1610612736 bytes from 36 compressed']);
  assert.deepEqual(await page.evaluate(untouched), before);
  assert.deepEqual(page.errors, []);
});

test('a crafted manifest or snapshot sets no file input, no export name and no prototype', async () => {
  const page = await workingPage();
  const exportBefore = await page.evaluate(() => document.getElementById('exportFilenameInput').value);
  const cases = [
    // [manifest text, settings text, expected name, expected decay]
    [JSON.stringify({ name: 'Crafted', domInputs: { exportFilenameInput: { value: '../../evil' } } }),
      JSON.stringify({ domInputs: { audioFile: { value: 'C:\\fakepath\\x.wav' }, exportFilenameInput: { value: '..' },
        decay: { value: '5' } } }), 'Crafted', '5'],
    ['{"__proto__": {"name": "Evil"}, "constructor": {"name": "Evil"}}',
      '{"__proto__": {"polluted": 1}, "domInputs": {"__proto__": {"value": "1"}, "decay": {"value": "6"}}}', 'take2', '6'],
    ['{"name": "__proto__"}', '{"domInputs": {"constructor": {"value": "x"}, "decay": {"value": "7"}}}', '__proto__', '7'],
    ['{"name": 42}', '[1, 2, 3]', 'take2', '7'],
  ];
  for (const [m, s, name, decay] of cases) {
    assert.equal(await load(page, await zipOf({ 'manifest.json': m, 'settings.json': s })), true, m);
    const r = await page.evaluate(() => ({
      name: _projName, exportName: document.getElementById('exportFilenameInput').value,
      audioFile: document.getElementById('audioFile').value, polluted: ({}).name !== undefined || ({}).polluted !== undefined,
      decay: document.getElementById('decay').value,
    }));
    assert.deepEqual(r, { name, exportName: exportBefore, audioFile: '', polluted: false, decay }, m);
  }
});

test('New asks about unsaved changes, then resets the parameters and drops the sound', async () => {
  const page = await workingPage();
  await page.evaluate(() => {
    for (const [id, v] of [['decay', '9'], ['bpm', '150'], ['modDepth', '55'], ['wetGain', '6']]) document.getElementById(id).value = v;
    toggleLayer('reverb');
    window.__confirmAnswer = false;
  });
  assert.equal(await page.evaluate(() => newProject()), false);
  assert.deepEqual(await page.evaluate(() => [window.__confirms, originalBuffer !== null, _projName, document.getElementById('decay').value]),
    [['You have unsaved changes. Start a new project anyway?'], true, 'Mine', '9']);
  await page.evaluate(() => { window.__confirmAnswer = true; });
  assert.equal(await page.evaluate(() => newProject()), true);
  const r = await page.evaluate(() => ({
    values: ['decay', 'bpm', 'bpmInput', 'modDepth', 'modRate', 'wetGain', 'reverbMix'].map((id) => document.getElementById(id).value),
    layers: Object.values(layerStates).some(Boolean), wet: _wetGainLinear, source: originalBuffer, render: processedBuffer,
    name: _projName, path: _projFilePath, dirty: _projDirty, toasts: window.__toasts,
    info: document.getElementById('fileInfo').classList.contains('active'), bpmLabel: document.getElementById('bpmValue').textContent,
  }));
  assert.deepEqual(r, {
    values: ['4', '120', '120.000', '20', '2', '0', '80'], layers: false, wet: 1, source: null, render: null,
    name: 'Untitled', path: null, dirty: false, toasts: ['New project'], info: false, bpmLabel: '120.000',
  });
});

test('edits of editor controls mark the project changed; preferences and the rename prompt do not', async () => {
  const page = await openPage(env.session, '/');
  const r = await page.evaluate(async () => {
    const fire = (id) => document.getElementById(id).dispatchEvent(new Event('input', { bubbles: true }));
    const out = [];
    _openPrefs(false);
    fire('prefMicrofadeMs'); out.push(_projDirty);
    fire('exportFilenameInput'); out.push(_projDirty);
    const renaming = _projRenameClick();
    document.getElementById('adModal-input').value = '  Night Drive ';
    fire('adModal-input'); out.push(_projDirty);
    document.querySelector('#adModal-buttons .btn-primary').click();
    out.push(await renaming, _projName, _projDirty, document.getElementById('projectDirtyDot').hidden);
    _projSetDirty(false);
    fire('decay'); out.push(_projDirty);
    return out;
  });
  assert.deepEqual(r, [false, false, false, true, 'Night Drive', true, false, true]);
});

test('project shortcuts wait while a question is on screen', async () => {
  const page = await workingPage();
  const r = await page.evaluate(async () => {
    const press = (key) => _projectHandleKeydown(new KeyboardEvent('keydown', { key, ctrlKey: true, cancelable: true }));
    const asking = adConfirm('Still there?', { title: 'Question' });
    const during = ['n', 'o', 's'].map(press);
    document.querySelector('#adModal-buttons .btn-secondary').click();
    await asking;
    window.__confirmAnswer = false; // keep the project: only the question of New is wanted
    const after = press('n');
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { during, after, confirms: window.__confirms, name: _projName };
  });
  assert.deepEqual(r, { during: [false, false, false], after: true,
    confirms: ['You have unsaved changes. Start a new project anyway?'], name: 'Mine' });
});
