// Damaged and hostile project files in Chromium: a seeded corpus (tests/fixtures/projects.mjs) of
// entries off by a frame, out-of-range headers, broken settings, unreadable manifests, zip bombs,
// overlong names and flipped bits. Every open ends in a result or its clear message, within a
// watchdog; a refused open changes nothing; damaged entries are named; no sample is left non-finite,
// also through a render and an export; and Save never writes over a project opened with problems.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import JSZip from 'jszip';
import { usePage, openPage } from './lib/page.mjs';
import { AUDIO_ENTRIES, ENTRY, damagedProjects, f32Entry, manifestText, zipBytes } from '../fixtures/projects.mjs';
import { wavChunks } from '../fixtures/audio.mjs';

const env = usePage();

const WATCHDOG_MS = 120000; // far beyond any open of these files: only a hang reaches it
const PROBLEMS = 'Opened with problems: ';
const REFUSED = 'Could not read project file: ';
// The logs a dropped entry leaves; anything else on the console is a fault.
const DROP_LOG = /^\[VLM\] (original audio|processed audio|pre-remap cache|pre-remap dry cache) load error|^\[VLM\] (settings apply|manifest read) error/;

// The page variable that holds each audio entry once it has loaded.
const HOLDER = {
  [ENTRY.original]: 'originalBuffer',
  [ENTRY.processed]: 'processedBuffer',
  [ENTRY.prePosmap]: '_prePosmapL',
  [ENTRY.prePosmapDry]: '_prePosmapDryL',
};

function watchdog(promise, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what + ': no result within ' + WATCHDOG_MS + ' ms')), WATCHDOG_MS);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// A page whose platform alerts are recorded, with helpers: a previous sound, render and project set
// up again before each open, the dialog on screen read and acknowledged, and a scan of every
// buffer the page holds for samples that are not finite.
async function corpusPage() {
  const page = await openPage(env.session, '/');
  await page.evaluate(() => {
    window.__alerts = [];
    window.alert = (m) => { window.__alerts.push(String(m)); };
    window.confirm = () => true;
    window.__bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    window.__prepare = async () => {
      await ensureAudioContextRunning();
      const source = audioContext.createBuffer(2, 4800, 48000);
      for (let c = 0; c < 2; c++) source.getChannelData(c).fill(0.25 * (c + 1));
      originalBuffer = source;
      _origChannelData = _snapshotBuffer(source);
      processedBuffer = audioContext.createBuffer(2, 4800, 48000);
      _projName = 'Previous';
      _projFilePath = '/home/me/previous.vlm';
      _projDamaged = false;
      _projSetDirty(true);
      window.__before = { original: originalBuffer, processed: processedBuffer };
    };
    window.__state = () => ({
      sameSource: originalBuffer === window.__before.original,
      sameRender: processedBuffer === window.__before.processed,
      name: _projName,
      path: _projFilePath,
      dirty: _projDirty,
      damaged: _projDamaged,
      recent: localStorage.getItem('vlm_recent_v2'),
    });
    window.__takeDialog = () => {
      const overlay = document.getElementById('adModal-overlay');
      if (!overlay || !overlay.classList.contains('active')) return null;
      const shown = { icon: document.getElementById('adModal-icon').textContent,
        message: document.getElementById('adModal-message').textContent };
      document.querySelector('#adModal-buttons .btn-primary').click();
      return shown;
    };
    window.__allFinite = () => {
      const arrays = [];
      for (const b of [originalBuffer, processedBuffer, window._loopedBuffer]) {
        if (b) for (let c = 0; c < b.numberOfChannels; c++) arrays.push(b.getChannelData(c));
      }
      arrays.push(_prePosmapL, _prePosmapR, _prePosmapDryL, _prePosmapDryR, ...(_origChannelData || []), ...(_procChannelData || []));
      return arrays.every((a) => !a || a.every(Number.isFinite));
    };
  });
  return page;
}

function load(page, bytes, name, filePath = null) {
  return page.evaluate(([b64, n, p]) => _projLoadFromAB(window.__bytes(b64), n, p),
    [Buffer.from(bytes).toString('base64'), name, filePath]);
}

test('every project of the damaged corpus ends in a result or its clear message', { timeout: 900000 }, async () => {
  const page = await corpusPage();
  const cases = damagedProjects(31);
  for (const c of cases) {
    await page.evaluate(() => window.__prepare());
    const before = await page.evaluate(() => window.__state());
    page.errors.length = 0;
    const opened = await watchdog(load(page, c.bytes, c.fileName), c.label);
    const after = await page.evaluate((holders) => ({
      state: window.__state(),
      alerts: window.__alerts.splice(0),
      dialog: window.__takeDialog(),
      loaded: Object.fromEntries(Object.entries(holders).map(([entry, v]) => [entry, window[v] !== null])),
      finite: window.__allFinite(),
      inputs: { presetName: document.getElementById('presetName').value.length },
    }), HOLDER);
    const { expect } = c;
    const label = c.label;
    if (expect.refused || (expect.any && !opened)) {
      assert.equal(opened, false, label);
      assert.equal(after.alerts.length, 1, label);
      assert.ok(after.alerts[0].startsWith(REFUSED), label + ': ' + after.alerts[0]);
      if (expect.refused) assert.match(after.alerts[0].slice(REFUSED.length), expect.refused, label);
      assert.equal(after.dialog, null, label);
      assert.deepEqual(after.state, before, label);
      assert.deepEqual(page.errors, [], label);
      continue;
    }
    assert.equal(opened, true, label);
    assert.deepEqual(after.alerts, [], label);
    assert.equal(after.finite, true, label + ': non-finite samples');
    assert.deepEqual(page.errors.filter((e) => !DROP_LOG.test(e)), [], label);
    if (expect.any) {
      if (after.dialog) {
        assert.match(after.dialog.message, /^Opened with problems: [a-z_/]+\.(json|f32)(, [a-z_/]+\.(json|f32))*$/, label);
      }
      assert.equal(after.state.damaged, after.dialog !== null, label);
      for (const entry of AUDIO_ENTRIES) {
        if (!expect.entries.includes(entry)) assert.equal(after.loaded[entry], false, label + ': ' + entry);
      }
      continue;
    }
    const problems = expect.problems;
    assert.deepEqual(after.dialog, problems.length ? { icon: '⚠', message: PROBLEMS + problems.join(', ') } : null, label);
    assert.equal(after.state.damaged, problems.length > 0, label);
    assert.equal(after.state.dirty, false, label);
    const loaded = Object.fromEntries(AUDIO_ENTRIES.map((e) => [e, expect.entries.includes(e) && !problems.includes(e)]));
    assert.deepEqual(after.loaded, loaded, label);
    if (expect.name) assert.equal(after.state.name, expect.name, label);
    if (expect.inputs) assert.deepEqual(after.inputs, expect.inputs, label);
  }
});

test('names from a file are cut to 255 units: the file name, the source and export names, the Recent entry', async () => {
  const page = await corpusPage();
  const bytes = zipBytes([{ name: ENTRY.original, data: f32Entry({ frames: 3, bodyBytes: 24 }) }]);
  const long = 'b'.repeat(254) + '\u{1F3B5}' + 'x'.repeat(10 * 1024 * 1024); // a surrogate pair at units 254-255
  const r = await page.evaluate(async ([b64, name]) => {
    const opened = await _projOpenBytes(window.__bytes(b64), name, null, null);
    return { opened, name: _projName, bar: document.getElementById('projectNameDisplay').textContent, source: uploadedFileName,
      export: _exportFileName(48000, 24), recent: _recentProjects[0].name };
  }, [bytes.toString('base64'), long]);
  const cut = 'b'.repeat(254); // the 255th unit would be half a pair
  assert.deepEqual(r, { opened: true, name: cut, bar: cut, source: cut, export: cut + '_reverse_48k_24bit.wav', recent: cut });
  assert.deepEqual(page.errors, []);
});

// A project whose four audio entries hold NaN, infinities and huge values among a sine.
function poisonedProject() {
  const frames = 4800;
  const planar = (phase) => {
    const out = new Float32Array(2 * frames);
    for (let i = 0; i < out.length; i++) out[i] = 0.3 * Math.sin(i * 0.05 + phase);
    for (let i = 17; i < out.length; i += 97) out[i] = [NaN, Infinity, -Infinity, 3e38, -1e30][i % 5];
    return Array.from(out);
  };
  return zipBytes([
    { name: ENTRY.manifest, data: manifestText('Poisoned') },
    { name: ENTRY.settings, data: '{}' },
    ...AUDIO_ENTRIES.map((name, k) => ({ name, data: f32Entry({ rate: 48000, frames, samples: planar(k) }) })),
  ]);
}

test('non-finite samples in every audio entry are made safe, and the render and a 32-bit export stay finite', async () => {
  const page = await corpusPage();
  assert.equal(await load(page, poisonedProject(), 'poisoned'), true);
  const r = await page.evaluate(async () => {
    const loaded = { finite: window.__allFinite(), dialog: window.__takeDialog(), stored: processedBuffer !== null };
    const rendered = await processAudio();
    return { ...loaded, rendered, after: window.__allFinite(), length: processedBuffer && processedBuffer.length };
  });
  assert.deepEqual(r, { finite: true, dialog: null, stored: true, rendered: true, after: true, length: r.length });
  assert.ok(r.length > 0);
  await page.evaluate(() => _VLMPrefs.set('exportBitDepth', 32));
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.evaluate(() => exportWAV(48000))]);
  const bytes = await streamBytes(await download.createReadStream());
  const data = wavChunks(bytes).data;
  assert.ok(data && data.size > 0);
  const samples = new Float32Array(bytes.buffer.slice(bytes.byteOffset + data.at + 8, bytes.byteOffset + data.at + 8 + data.size));
  assert.ok(samples.every(Number.isFinite), 'the exported samples are finite');
  assert.deepEqual(page.errors, []);
});

async function streamBytes(stream) {
  const parts = [];
  for await (const chunk of stream) parts.push(chunk);
  return Buffer.concat(parts);
}

// A project whose settings are not JSON, written to a file of the page's private file system (a
// real file handle); the page opens it through that handle. Returns the page.
async function openDamagedThroughHandle(page) {
  const bytes = zipBytes([
    { name: ENTRY.manifest, data: manifestText('Hurt') },
    { name: ENTRY.settings, data: '{"domInputs": ' },
    { name: ENTRY.original, data: f32Entry({ frames: 3, samples: [0.1, 0.2, 0.3, -0.1, -0.2, -0.3] }) },
  ]);
  const opened = await page.evaluate(async (b64) => {
    const root = await navigator.storage.getDirectory();
    window.__fileBytes = async (name) => {
      const file = await (await root.getFileHandle(name)).getFile();
      return Array.from(new Uint8Array(await file.arrayBuffer()));
    };
    window.__hurt = await root.getFileHandle('hurt.vlm', { create: true });
    const w = await window.__hurt.createWritable();
    await w.write(window.__bytes(b64));
    await w.close();
    return _projOpenBytes(await (await window.__hurt.getFile()).arrayBuffer(), 'hurt', null, window.__hurt);
  }, bytes.toString('base64'));
  assert.equal(opened, true);
  assert.equal((await page.evaluate(() => window.__takeDialog())).message, PROBLEMS + ENTRY.settings);
  return [...bytes];
}

// Waits for the Save As prompt and answers it with `text`, or cancels it for null.
async function answerSaveAs(page, text) {
  await page.waitForFunction(() => document.getElementById('adModal-overlay').classList.contains('active') &&
    document.getElementById('adModal-title').textContent === 'Save Project As');
  if (text === null) {
    await page.click('#adModal-buttons .btn-secondary');
  } else {
    await page.fill('#adModal-input', text);
    await page.click('#adModal-buttons .btn-primary');
  }
}

const editDecay = (value) => {
  const el = document.getElementById('decay');
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
};

test('Ctrl+S on a project opened with problems asks for a new file; later saves go to that file', async () => {
  const page = await corpusPage();
  const original = await openDamagedThroughHandle(page);
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    window.__healed = await root.getFileHandle('healed.vlm', { create: true });
    window.showSaveFilePicker = async () => window.__healed; // the picker's answer
  });
  await page.evaluate(editDecay, '8');

  // A cancelled Save As leaves the file, the flag and the changes as they were.
  await page.keyboard.press('Control+s');
  await answerSaveAs(page, null);
  await page.waitForFunction(() => _projSaving === null);
  assert.deepEqual(await page.evaluate(() => [_projDamaged, _projDirty]), [true, true]);
  assert.deepEqual(await page.evaluate(() => window.__fileBytes('hurt.vlm')), original);

  await page.keyboard.press('Control+s');
  await answerSaveAs(page, 'Healed');
  await page.waitForFunction(() => _projSaving === null && !_projDirty);
  assert.deepEqual(await page.evaluate(() => window.__fileBytes('hurt.vlm')), original);
  const saved = async () => JSZip.loadAsync(Buffer.from(await page.evaluate(() => window.__fileBytes('healed.vlm'))));
  let zip = await saved();
  assert.equal(JSON.parse(await zip.file(ENTRY.manifest).async('string')).name, 'Healed');
  assert.equal(JSON.parse(await zip.file(ENTRY.settings).async('string')).domInputs.decay.value, '8');
  assert.equal((await zip.file(ENTRY.original).async('uint8array')).length, 36);
  assert.deepEqual(await page.evaluate(() => [_projDamaged, _projName, _projFileHandle === window.__healed]), [false, 'Healed', true]);

  // The next Save writes the new file without asking.
  await page.evaluate(editDecay, '9');
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => _projSaving === null && !_projDirty);
  assert.equal(await page.evaluate(() => document.getElementById('adModal-overlay').classList.contains('active')), false);
  zip = await saved();
  assert.equal(JSON.parse(await zip.file(ENTRY.settings).async('string')).domInputs.decay.value, '9');
  assert.deepEqual(await page.evaluate(() => window.__fileBytes('hurt.vlm')), original);
  assert.deepEqual(page.errors.filter((e) => !DROP_LOG.test(e)), []);
});

test('after a Save As that downloads, Save never writes to the file the project was opened from', async () => {
  const page = await corpusPage();
  const original = await openDamagedThroughHandle(page);
  await page.evaluate(() => { window.showSaveFilePicker = undefined; }); // a browser without the picker downloads
  for (const name of ['Copy', 'Copy']) {
    const download = page.waitForEvent('download');
    const saving = page.evaluate(() => saveProject());
    await answerSaveAs(page, name);
    assert.equal(await saving, true);
    assert.equal((await download).suggestedFilename(), 'Copy.vlm');
    assert.deepEqual(await page.evaluate(() => [_projDamaged, _projFileHandle]), [false, null]);
  }
  assert.deepEqual(await page.evaluate(() => window.__fileBytes('hurt.vlm')), original);
});
