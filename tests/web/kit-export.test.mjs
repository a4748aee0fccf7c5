// Slice and kit exports on the real page in Chromium, caught as downloads and checked by outside
// tools: unzip -t, xmllint, mido reads the MIDI file, fluidsynth plays the kit, sndfile-info reads
// a slice. The Sampler Export dialog driven by real clicks and keys, and the arrangement it puts back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';
import { dialogShown, clickDialogButton } from './lib/dialogs.mjs';
import { expandPanel } from './lib/panels.mjs';

const env = usePage();
let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'vlm-kit-export-')); });
after(() => { if (dir) rmSync(dir, { recursive: true, force: true }); });

const RATE = 48000;
const LEFT_HZ = [300, 500, 700, 900];    // source segment j: a tone of LEFT_HZ[j] on the left
const RIGHT_HZ = [400, 600, 800, 1000];  // and RIGHT_HZ[j] on the right

// A page with a real render in slicer mode at 4 slots (source "Drum & Bass.wav", left and right
// different), whose wet cache is then replaced by four tone segments that tell slots and sides apart.
async function kitPage({ render = true } = {}) {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await page.evaluate(async ({ render, RATE, LEFT_HZ, RIGHT_HZ }) => {
    await ensureAudioContextRunning();
    if (!vlmCore) await vlmCoreLoad();
    uploadedFileName = 'Drum & Bass.wav';
    document.getElementById('exportFilenameInput').value = '';
    _posMapEnabled = true;
    _posMapMode = 'slicer';
    _posMapAfterBuild = false;
    _slicerResetArrays(4);
    if (render) {
      _rt.reset();
      _matchLevelEnabled = false;
      originalBuffer = _rt.sine({ seconds: 1, sr: RATE, freq: 220, peak: 0.5 });
      await processAudio();
    }
    const T = 4 * RATE;
    const L = new Float32Array(T);
    const R = new Float32Array(T);
    for (let j = 0; j < 4; j++) {
      for (let i = Math.floor(j / 4 * T); i < Math.floor((j + 1) / 4 * T); i++) {
        L[i] = 0.3 * Math.sin(2 * Math.PI * LEFT_HZ[j] * i / RATE);
        R[i] = 0.2 * Math.sin(2 * Math.PI * RIGHT_HZ[j] * i / RATE);
      }
    }
    _prePosmapL = L;
    _prePosmapR = R;
    _prePosmapSampleRate = RATE;
    const bpm = document.getElementById('bpm');
    if (bpm) bpm.value = '120';
  }, { render, RATE, LEFT_HZ, RIGHT_HZ });
  return page;
}

// Runs fn in the page and saves the download it starts; returns its suggested name and path.
async function download(page, fn, arg) {
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.evaluate(fn, arg)]);
  const name = dl.suggestedFilename();
  const path = join(dir, `${Date.now()}-${Math.random().toString(36).slice(2)}-${name}`);
  await dl.saveAs(path);
  return { name, path };
}

// Same, for a download that a click or key press starts.
async function downloadBy(page, act) {
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), act()]);
  const name = dl.suggestedFilename();
  const path = join(dir, `${Date.now()}-${Math.random().toString(36).slice(2)}-${name}`);
  await dl.saveAs(path);
  return { name, path };
}

// Tests the archive, lists its entries and unpacks it; returns {entries, root}.
function unpack(zipPath) {
  const t = spawnSync('unzip', ['-t', zipPath], { encoding: 'utf8' });
  assert.equal(t.status, 0, t.stdout + t.stderr);
  const entries = execFileSync('unzip', ['-Z1', zipPath], { encoding: 'utf8' }).split('\n').filter(Boolean);
  const root = join(dir, 'unz-' + Math.random().toString(36).slice(2));
  mkdirSync(root);
  execFileSync('unzip', ['-q', zipPath, '-d', root]);
  return { entries, root };
}

// A WAV file's format and channels as floats (16/24-bit integer or 32-bit float).
function readWav(path) {
  const b = readFileSync(path);
  assert.equal(b.toString('latin1', 0, 4), 'RIFF');
  let at = 12;
  let fmt = null;
  while (at + 8 <= b.length) {
    const id = b.toString('latin1', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') fmt = { format: b.readUInt16LE(at + 8), channels: b.readUInt16LE(at + 10), rate: b.readUInt32LE(at + 12), bits: b.readUInt16LE(at + 22), headerEnd: 0 };
    if (id === 'data') {
      const bytes = fmt.bits / 8;
      const frames = Math.floor(size / (bytes * fmt.channels));
      const ch = Array.from({ length: fmt.channels }, () => new Float64Array(frames));
      for (let i = 0; i < frames; i++) {
        for (let c = 0; c < fmt.channels; c++) {
          const o = at + 8 + (i * fmt.channels + c) * bytes;
          ch[c][i] = fmt.format === 3 ? b.readFloatLE(o) : fmt.bits === 16 ? b.readInt16LE(o) / 32768 : b.readIntLE(o, 3) / 8388608;
        }
      }
      return { ...fmt, dataStart: at + 8, frames, ch };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

function goertzel(x, from, to, hz, rate) {
  const w = 2 * Math.PI * hz / rate;
  let re = 0, im = 0;
  for (let i = from; i < to; i++) { re += x[i] * Math.cos(w * i); im += x[i] * Math.sin(w * i); }
  return Math.hypot(re, im) / (to - from);
}

// The tone among all eight that is strongest in x between from and to.
function loudestTone(x, from, to, rate) {
  const all = [...LEFT_HZ, ...RIGHT_HZ];
  const mags = all.map((hz) => goertzel(x, from, to, hz, rate));
  return all[mags.indexOf(Math.max(...mags))];
}

// The system's Python, where the distribution's mido is installed (a python3 earlier on PATH may lack it).
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

function midoNotes(path) {
  const script = 'import json, sys, mido\n' +
    'm = mido.MidiFile(sys.argv[1])\n' +
    'print(json.dumps({"type": m.type, "tpb": m.ticks_per_beat, "tracks": len(m.tracks), "events": [' +
    '[e.type, getattr(e, "note", None), e.time, getattr(e, "tempo", None), getattr(e, "name", None)] for e in m.tracks[0]]}))';
  return JSON.parse(execFileSync(PYTHON, ['-c', script, path], { encoding: 'utf8' }));
}

const arrangement = (page) => page.evaluate(() => JSON.stringify({
  division: _slicerDivision, map: _slicerMap, mult: _slicerMultipliers, modes: _slicerMultMode, rev: _slicerReverse,
  loop: _slicerLoopEnabled, bypass: [_slicerHpfBypass, _slicerLpfBypass, _slicerRateBypass, _slicerWidthBypass],
}));

test('a kit of a rearranged render: checked archive, preset and MIDI, and fluidsynth plays each slot on its key, left on the left', async () => {
  const page = await kitPage();
  await page.evaluate(() => { _slicerMap = [2, 0, 3, 1]; });
  const gain = await page.evaluate(() => _sliceExportGain());
  const { name, path } = await download(page, () => exportSlicerKit(60));
  assert.equal(name, 'Drum & Bass_kit.zip');
  const { entries, root } = unpack(path);
  const base = 'Drum & Bass';
  assert.deepEqual(entries.filter((e) => !e.endsWith('/')).sort(), [
    ...[1, 2, 3, 4].map((k) => `${base}/${base}_slice_${k}_of_4.wav`), `${base}/${base}.dspreset`, `${base}/${base}.mid`, `${base}/${base}.sf2`,
  ].sort());
  const folder = join(root, base);

  // Slot WAVs: 24-bit stereo at the cache's rate, slot k being the single-slot render of k at the
  // slice gain, so it holds source segment map[k].
  const map = [2, 0, 3, 1];
  const alone = await page.evaluate(() => [0, 1, 2, 3].map((k) => {
    const o = _posmapRenderSlot(k);
    const g = _sliceExportGain();
    return [Array.from(o.L, (v) => v * g), Array.from(o.R, (v) => v * g)];
  }));
  for (let k = 0; k < 4; k++) {
    const wav = readWav(join(folder, `${base}_slice_${k + 1}_of_4.wav`));
    assert.deepEqual([wav.format, wav.channels, wav.rate, wav.bits, wav.dataStart, wav.frames], [1, 2, RATE, 24, 44, RATE]);
    let err = 0;
    for (let c = 0; c < 2; c++) for (let i = 0; i < wav.frames; i++) err = Math.max(err, Math.abs(wav.ch[c][i] - alone[k][c][i]));
    assert.ok(err <= 1.5 / 8388608, `slot ${k}: ${err}`);
    assert.equal(loudestTone(wav.ch[0], 0, RATE, RATE), LEFT_HZ[map[k]], `slot ${k} left`);
    assert.equal(loudestTone(wav.ch[1], 0, RATE, RATE), RIGHT_HZ[map[k]], `slot ${k} right`);
  }
  assert.ok(gain > 0.1 && gain <= 1, String(gain));

  // The preset is well-formed and names the slot files, escaped.
  const preset = join(folder, `${base}.dspreset`);
  const lint = spawnSync('xmllint', ['--noout', preset], { encoding: 'utf8' });
  assert.equal(lint.status, 0, lint.stderr);
  const text = readFileSync(preset, 'utf8');
  assert.ok(text.includes('<tab name="Drum &amp; Bass">'));
  assert.ok(text.includes('path="Drum &amp; Bass_slice_4_of_4.wav" rootNote="63"'));

  // mido: one track, 480 ticks a quarter, 120 BPM, the four notes a second (960 ticks) each.
  const midi = midoNotes(join(folder, `${base}.mid`));
  assert.deepEqual([midi.type, midi.tpb, midi.tracks], [0, 480, 1]);
  assert.deepEqual(midi.events, [
    ['set_tempo', null, 0, 500000, null], ['track_name', null, 0, null, 'Drum & Bass'],
    ['note_on', 60, 0, null, null], ['note_off', 60, 960, null, null], ['note_on', 61, 0, null, null], ['note_off', 61, 960, null, null],
    ['note_on', 62, 0, null, null], ['note_off', 62, 960, null, null], ['note_on', 63, 0, null, null], ['note_off', 63, 960, null, null],
    ['end_of_track', null, 0, null, null],
  ]);

  // fluidsynth renders the MIDI file with the SoundFont: second k plays slot k's tones, each side on its own side.
  const out = join(dir, 'fluid-' + Date.now() + '.wav');
  const fs = spawnSync('fluidsynth', ['-ni', '-R', '0', '-C', '0', '-F', out, join(folder, `${base}.sf2`), join(folder, `${base}.mid`)],
    { encoding: 'utf8', timeout: 60000 });
  assert.equal(fs.status, 0, fs.stderr);
  const played = readWav(out);
  assert.equal(played.channels, 2);
  const r = played.rate;
  for (let k = 0; k < 4; k++) {
    const from = Math.round((k + 0.2) * r);
    const to = Math.round((k + 0.8) * r);
    const j = map[k];
    assert.equal(loudestTone(played.ch[0], from, to, r), LEFT_HZ[j], `note ${60 + k}: left`);
    assert.equal(loudestTone(played.ch[1], from, to, r), RIGHT_HZ[j], `note ${60 + k}: right`);
    // The left tone is (almost) absent on the right and the other way round.
    assert.ok(goertzel(played.ch[1], from, to, LEFT_HZ[j], r) < 0.05 * goertzel(played.ch[0], from, to, LEFT_HZ[j], r), `note ${60 + k}: left stays left`);
    assert.ok(goertzel(played.ch[0], from, to, RIGHT_HZ[j], r) < 0.05 * goertzel(played.ch[1], from, to, RIGHT_HZ[j], r), `note ${60 + k}: right stays right`);
  }
  assert.deepEqual(page.errors, []);
});

test('the starting-note question: its text, Cancel stops, a typed note past the top moves down', async () => {
  const page = await kitPage({ render: false });
  page.evaluate(() => { window.__kit = exportSlicerKit(); });
  const shown = await dialogShown(page);
  assert.deepEqual(shown, {
    title: 'Export Kit: Starting Note', icon: '🎹',
    message: 'Choose the starting note for slice 1: enter a note name or MIDI number.\nSlices map chromatically upward from there.\n\n' +
      'Default: C3 (MIDI 60)  →  C3 · C#3 · D3 … D#3',
    buttons: ['Cancel', 'Export Kit'],
  });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('adModal-input').value, document.getElementById('adModal-input').placeholder]),
    ['C3', 'e.g. C3, F#4, or 60']);
  await clickDialogButton(page, 'Cancel');
  assert.equal(await page.evaluate(() => window.__kit), false);

  page.evaluate(() => { window.__kit = exportSlicerKit(); });
  await dialogShown(page);
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'adModal-input');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('G8');
  const { path } = await downloadBy(page, () => page.keyboard.press('Enter'));
  const { root } = unpack(path);
  const midi = midoNotes(join(root, 'Drum & Bass', 'Drum & Bass.mid'));
  assert.deepEqual(midi.events.filter((e) => e[0] === 'note_on').map((e) => e[1]), [124, 125, 126, 127]);
  assert.deepEqual(page.errors, []);
});

test('the kit\'s base name never leaves its folder', async () => {
  const page = await kitPage({ render: false });
  // [name field, source file name, archive name, folder]
  const cases = [
    ['..', 'song.wav', 'slicer_kit_kit.zip', 'slicer_kit'],
    ['../x', 'song.wav', 'x_kit.zip', 'x'],
    ['', '..', 'slicer_kit_kit.zip', 'slicer_kit'],
    ['', '../../evil.wav', 'evil_kit.zip', 'evil'],
    ['', '..\\up.wav', 'up_kit.zip', 'up'],
    ['', '', 'kit_kit.zip', 'kit'],
    ['My Kit.wav', 'song.wav', 'My_Kit_kit.zip', 'My_Kit'],
    ['', '.hidden.wav', 'hidden_kit.zip', 'hidden'],
  ];
  for (const [field, source, zipName, folder] of cases) {
    await page.evaluate(([field, source]) => {
      document.getElementById('exportFilenameInput').value = field;
      uploadedFileName = source;
    }, [field, source]);
    const { name, path } = await download(page, () => exportSlicerKit(60));
    assert.equal(name, zipName, JSON.stringify([field, source]));
    const { entries } = unpack(path);
    for (const e of entries) {
      assert.ok(e.startsWith(folder + '/'), e);
      assert.ok(!e.split('/').includes('..') && !e.includes('\\'), e);
    }
    assert.ok(entries.includes(`${folder}/${folder}.dspreset`), entries.join(','));
  }
  assert.deepEqual(page.errors, []);
});

test('one slot as a WAV file: its name and format, and what happens without a render or for a slot out of range', async () => {
  const page = await kitPage({ render: false });
  const { name, path } = await download(page, () => _exportSliceToWAV(1));
  assert.equal(name, 'Drum & Bass_slice_2_of_4.wav');
  const info = execFileSync('sndfile-info', [path], { encoding: 'utf8' });
  assert.match(info, /Sample Rate\s*:\s*48000/);
  assert.match(info, /Channels\s*:\s*2/);
  assert.match(info, /Bit Width\s*:\s*24/);
  assert.match(info, /data\s*:\s*288000/);
  const wav = readWav(path);
  assert.equal(loudestTone(wav.ch[0], 0, 48000, RATE), 500);
  assert.equal(await page.evaluate(() => Promise.all([_exportSliceToWAV(4), _exportSliceToWAV(-1), _exportSliceToWAV(1.5)])).then((r) => r.join()), 'false,false,false');

  await page.evaluate(() => { _prePosmapL = null; window.__slice = _exportSliceToWAV(0); });
  assert.deepEqual(await dialogShown(page), { title: 'No Audio', icon: '⚠', message: 'Process audio first, then open the slicer to export slices.', buttons: ['OK'] });
  await clickDialogButton(page, 'OK');
  page.evaluate(() => { window.__kit = exportSlicerKit(60); });
  assert.equal((await dialogShown(page)).message, 'Process audio first, then open the slicer to export a kit.');
  await clickDialogButton(page, 'OK');
  assert.deepEqual(page.errors, []);
});

// Opens Export ▸ Sampler Export… with the mouse.
async function openSamplerFromMenu(page) {
  await page.locator('#projMenuTitle-export').click();
  await page.locator('#projMenuList-export .proj-menu-opt', { hasText: 'Sampler Export…' }).click();
}

test('Sampler Export with the remapper off: Cancel, Escape and the backdrop leave the arrangement; an export uses equal slices and puts it back', async () => {
  const page = await kitPage({ render: false });
  await page.evaluate(() => {
    _posMapEnabled = false;
    _slicerResetArrays(8);
    _slicerMap = [7, 7, 1, 0, 3, 2, 5, 4];
    _slicerMultipliers = [2, 1, 3, 1, 1, 4, 1, 1];
    _slicerMultMode = ['triplet', 'normal', 'dotted', 'normal', 'normal', 'normal', 'normal', 'normal'];
    _slicerReverse = [true, false, false, true, false, false, false, false];
    _slicerHpfBypass = false;
    _slicerWidthBypass = false;
    _slicerHpfStart = _slicerHpfStart.map(() => 2000);
    _slicerLoopEnabled = false;
  });
  const before = await arrangement(page);
  const dialog = '#samplerExportOverlay';

  await openSamplerFromMenu(page);
  await page.waitForSelector(dialog);
  const form = await page.evaluate(() => ({
    title: document.querySelector('.sx-title').textContent,
    focused: document.activeElement.id,
    placeholder: document.getElementById('samplerExportName').placeholder,
    slots: [...document.getElementById('samplerExportSlots').options].map((o) => o.textContent),
    selected: document.getElementById('samplerExportSlots').value,
    root: [document.getElementById('samplerExportRoot').value, document.getElementById('samplerExportRoot').placeholder],
    loop: document.getElementById('samplerExportLoop').checked,
    hint: document.querySelector('.sx-hint').textContent,
    buttons: [...document.querySelectorAll('.sx-buttons button')].map((b) => b.textContent),
  }));
  assert.deepEqual(form, {
    title: '🎹 Sampler Export', focused: 'samplerExportName', placeholder: 'filename (auto)',
    slots: ['4 slices', '8 slices', '16 slices', '32 slices'], selected: '8', root: ['C3', 'C3, F#4, or 60'], loop: false,
    hint: '(one-shot if unchecked)', buttons: ['Cancel', 'Export Kit 🎹'],
  });
  await page.screenshot({ path: '/tmp/kit-sampler-dialog.png' });
  await page.click('#samplerExportCancel');
  await page.waitForSelector(dialog, { state: 'detached' });

  await openSamplerFromMenu(page);
  await page.waitForSelector(dialog);
  await page.keyboard.press('Escape');
  await page.waitForSelector(dialog, { state: 'detached' });

  await openSamplerFromMenu(page);
  await page.waitForSelector(dialog);
  await page.mouse.click(10, 10);
  await page.waitForSelector(dialog, { state: 'detached' });
  assert.equal(await arrangement(page), before);

  // An export: name, 4 slices, root D3, loop on, Enter in the root field.
  await openSamplerFromMenu(page);
  await page.waitForSelector(dialog);
  await page.keyboard.type('Loop Kit');
  await page.selectOption('#samplerExportSlots', '4');
  await page.click('#samplerExportRoot', { clickCount: 3 });
  await page.keyboard.type('D3');
  await page.click('#samplerExportLoop');
  const { name, path } = await downloadBy(page, async () => {
    await page.focus('#samplerExportRoot');
    await page.keyboard.press('Enter');
  });
  assert.equal(name, 'Loop_Kit_kit.zip');
  const { root } = unpack(path);
  const folder = join(root, 'Loop_Kit');
  assert.deepEqual(readdirSync(folder).filter((f) => f.endsWith('.wav')).length, 4);
  const preset = readFileSync(join(folder, 'Loop_Kit.dspreset'), 'utf8');
  assert.deepEqual([...preset.matchAll(/rootNote="(\d+)"/g)].map((m) => Number(m[1])), [62, 63, 64, 65]);
  assert.equal([...preset.matchAll(/loopEnabled="true" loopStart="0" loopEnd="-1"/g)].length, 4);
  // Plain equal slices: slot k is segment k, played forwards once, with no slot effect.
  for (let k = 0; k < 4; k++) {
    const wav = readWav(join(folder, `Loop_Kit_slice_${k + 1}_of_4.wav`));
    assert.equal(wav.frames, RATE);
    assert.equal(loudestTone(wav.ch[0], 0, RATE, RATE), LEFT_HZ[k], `slot ${k}`);
    // Forwards and not repeated: the slot follows segment k's own waveform (correlation near 1).
    let xy = 0, xx = 0, yy = 0;
    for (let i = 480; i < RATE - 480; i++) {
      const want = Math.sin(2 * Math.PI * LEFT_HZ[k] * (k * RATE + i) / RATE);
      xy += wav.ch[0][i] * want; xx += wav.ch[0][i] ** 2; yy += want * want;
    }
    assert.ok(xy / Math.sqrt(xx * yy) > 0.99, `slot ${k}: ${xy / Math.sqrt(xx * yy)}`);
  }
  assert.equal(await arrangement(page), before);
  assert.equal(await page.evaluate(() => document.getElementById('exportFilenameInput').value), 'Loop Kit');
  assert.equal(await page.evaluate(() => document.getElementById('slicerLoopToggleBtn').textContent), '▣ One-Shot');
  assert.deepEqual(page.errors, []);
});

test('Sampler Export: a failing archive is reported and the arrangement comes back; without a render it asks for one; the slicing remapper goes straight to the kit', async () => {
  const page = await kitPage({ render: false });
  await page.evaluate(() => {
    _posMapEnabled = false;
    _slicerResetArrays(16);
    _slicerMap = _slicerMap.map((v, i) => 15 - i);
    _slicerReverse[3] = true;
    _slicerLoopEnabled = true;
    JSZip.prototype.generateAsync = function () { return Promise.reject(new Error('zip broke')); };
  });
  const before = await arrangement(page);
  await openSamplerFromMenu(page);
  await page.waitForSelector('#samplerExportOverlay');
  assert.equal(await page.evaluate(() => document.getElementById('samplerExportSlots').value), '16');
  await page.click('#samplerExportGo');
  assert.deepEqual(await dialogShown(page), { title: 'Export Error', icon: '✕', message: 'Export failed: zip broke', buttons: ['OK'] });
  await clickDialogButton(page, 'OK');
  await page.waitForFunction(() => !document.getElementById('adModal-overlay').classList.contains('active'));
  assert.equal(await arrangement(page), before);
  page.errors.length = 0; // the failure is logged as an error on purpose

  // With the remapper slicing: the kit of the user's arrangement, starting with its question.
  await page.evaluate(() => { _posMapEnabled = true; _posMapMode = 'slicer'; });
  await page.evaluate(() => _menuSamplerExport());
  assert.equal((await dialogShown(page)).title, 'Export Kit: Starting Note');
  assert.equal(await page.evaluate(() => document.getElementById('samplerExportOverlay')), null);
  await clickDialogButton(page, 'Cancel');

  await page.evaluate(() => { _prePosmapL = null; });
  await openSamplerFromMenu(page);
  assert.deepEqual(await dialogShown(page), { title: 'No Audio', icon: '⚠', message: 'Process audio first before exporting a sampler kit.', buttons: ['OK'] });
  assert.equal(await page.evaluate(() => document.getElementById('samplerExportOverlay')), null);
  await clickDialogButton(page, 'OK');
  assert.deepEqual(page.errors, []);
});

test('the slice level: Match Level, wet gain, Safe Mode and output gain multiply; the dynamics bake and its failure', async () => {
  const page = await kitPage({ render: false });
  // [Match Level on, its gain, wet gain, Safe Mode reduction, output dB, factor]
  const cases = [
    [true, 2, 0.5, 0.8, 0, 0.8],
    [false, 2, 0.5, 0.8, 0, 0.4],
    [true, 1.5, 1, 1, -6.0206, 0.75],
    [false, 3, 1, 0.5, 6.0206, 1],
  ];
  const got = await page.evaluate(async (cases) => {
    const out = [];
    for (const [match, rms, wet, safe, db] of cases) {
      _matchLevelEnabled = match; _lastRmsGain = rms; _wetGainLinear = wet; _lastSafeGain = safe; window.outputGainDb = db;
      const plain = _posmapRenderSlot(2);
      const slice = await _renderSliceBuffer(2);
      let ratio = 0;
      for (let i = 1000; i < 1010; i++) ratio = Math.max(ratio, Math.abs(slice.L[i] / plain.L[i] - _sliceExportGain()));
      out.push([_sliceExportGain(), ratio, slice.numSamples, slice.sr]);
    }
    return out;
  }, cases);
  got.forEach(([g, err, n, sr], i) => {
    assert.ok(Math.abs(g - cases[i][5]) < 1e-4, `case ${i}: ${g}`);
    assert.ok(err < 1e-5, `case ${i}: the slot follows the factor`);
    assert.deepEqual([n, sr], [RATE, RATE]);
  });

  // Master Dynamics on: the slot goes through the bake (a hard squash changes it, same length).
  const dyn = await page.evaluate(async () => {
    _matchLevelEnabled = false; _wetGainLinear = 1; _lastSafeGain = 1; window.outputGainDb = 0;
    masterDynState.bypassed = false;
    masterDynState.amount = 100;
    const plain = _posmapRenderSlot(0);
    const baked = await _renderSliceBuffer(0);
    let diff = 0;
    for (let i = 0; i < plain.numSamples; i++) diff = Math.max(diff, Math.abs(baked.L[i] - plain.L[i]));
    // A bake that fails leaves the slot as it was, and says so in the log.
    _dynBakeOffline = async () => { throw new Error('bake broke'); };
    const kept = await _renderSliceBuffer(0, 0);
    const single = await _renderSliceBuffer(0);
    let same = 0;
    for (let i = 0; i < plain.numSamples; i++) same = Math.max(same, Math.abs(kept.L[i] - plain.L[i]), Math.abs(single.R[i] - plain.R[i]));
    return { diff, same, len: [baked.numSamples, baked.L.length, kept.L.length] };
  });
  assert.ok(dyn.diff > 0.01, String(dyn.diff));
  assert.equal(dyn.same, 0);
  assert.deepEqual(dyn.len, [RATE, RATE, RATE]);
  assert.equal(page.errors.length, 2);
  assert.match(page.errors[0], /^\[Dynamics slicer export\] slice 0 .*bake broke/);
  assert.match(page.errors[1], /^\[Dynamics slice export\] .*bake broke/);
});

test('the slicer\'s "⬇ Export Kit" button asks for the starting note and saves the kit', async () => {
  const page = await kitPage({ render: false });
  await expandPanel(page, 'posmapPanel');
  await page.click('#slicerLoopToggleBtn');
  await page.click('#slicerExportKitBtn');
  assert.equal((await dialogShown(page)).title, 'Export Kit: Starting Note');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'adModal-input');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('F#4');
  const { name, path } = await downloadBy(page, () => page.click('#adModal-buttons .btn-primary'));
  assert.equal(name, 'Drum & Bass_kit.zip');
  const { root } = unpack(path);
  const preset = readFileSync(join(root, 'Drum & Bass', 'Drum & Bass.dspreset'), 'utf8');
  assert.deepEqual([...preset.matchAll(/rootNote="(\d+)"/g)].map((m) => Number(m[1])), [78, 79, 80, 81]);
  assert.equal([...preset.matchAll(/loopEnabled="true"/g)].length, 4);
  assert.deepEqual(page.errors, []);
});
