// MIDI in and out of the comb and pitch lanes, in the page (headless Chromium): files written by mido
// are chosen through the panels' Import buttons, exported files are downloaded and read back by
// mido as an outside checker, and the alerts and the no-audio notice are answered as a user would.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { dialogShown, clickDialogButton } from './lib/dialogs.mjs';

const env = usePage();
const dir = mkdtempSync(join(tmpdir(), 'vlm-lane-midi-'));
after(() => rmSync(dir, { recursive: true, force: true }));

// A MIDI file written by mido: body appends to the track `t` of a type-0 file at 480 ticks per beat.
function midoFile(name, body) {
  const path = join(dir, name);
  const script = 'import sys, mido\nfrom mido import MidiFile, MidiTrack, Message, MetaMessage\n' +
    'mid = MidiFile(type=0, ticks_per_beat=480)\nt = MidiTrack(); mid.tracks.append(t)\n' + body +
    '\nmid.save(sys.argv[1])\n';
  execFileSync('/usr/bin/python3', ['-c', script, path]);
  return path;
}

function rawFile(name, bytes) {
  const path = join(dir, name);
  writeFileSync(path, Buffer.from(bytes));
  return path;
}

// What mido reads from a file: its type, division, track count and every message of track 0 with
// absolute ticks.
function midoRead(path) {
  const script = 'import sys, json, mido\nm = mido.MidiFile(sys.argv[1])\nout = []\ntick = 0\n' +
    'for msg in m.tracks[0]:\n  tick += msg.time\n  d = msg.dict(); d["tick"] = tick; d.pop("time", None); d.pop("channel", None); out.append(d)\n' +
    'print(json.dumps({"type": m.type, "tpb": m.ticks_per_beat, "tracks": len(m.tracks), "msgs": out}))\n';
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' }));
}

const chords = midoFile('chords.mid', `
t.append(MetaMessage('set_tempo', tempo=500000, time=0))
for n in (60, 64, 67): t.append(Message('note_on', note=n, velocity=90, time=0))
for n in (60, 64, 67): t.append(Message('note_off', note=n, velocity=0, time=480 if n == 60 else 0))
for n in (69, 62, 65): t.append(Message('note_on', note=n, velocity=90, time=0))
for n in (62, 65, 69): t.append(Message('note_off', note=n, velocity=0, time=480 if n == 62 else 0))
t.append(Message('note_on', note=72, velocity=90, time=0))
t.append(Message('note_off', note=72, velocity=0, time=480))`);
const melody = midoFile('melody.mid', `
t.append(Message('note_on', note=60, velocity=90, time=0))
t.append(Message('note_off', note=60, velocity=0, time=480))
t.append(Message('note_on', note=61, velocity=90, time=0))
t.append(Message('note_off', note=61, velocity=0, time=960))`);
const noNotes = midoFile('empty.mid', `
t.append(MetaMessage('set_tempo', tempo=400000, time=0))
t.append(Message('control_change', control=1, value=64, time=480))`);
const cut = rawFile('cut.mid', [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6]);
const division0 = rawFile('division0.mid', [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0,
  0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 9, 0, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0]);

async function lanePage() {
  const page = await openPage(env.session, '/');
  await expandPanel(page, 'combPanel');
  await expandPanel(page, 'pitchPanel');
  page.alerts = [];
  page.on('dialog', (d) => { page.alerts.push(d.message()); d.accept(); });
  return page;
}

// Chooses a file through the lane's Import MIDI button and waits for the import to finish.
async function importThrough(page, lane, path) {
  const before = await page.evaluate(() => [window._laneTestImports || 0]);
  await page.evaluate(() => {
    if (window._laneTestWrapped) return;
    window._laneTestWrapped = true;
    const wrapped = _laneMidiImport;
    // Counts finished imports, so the test waits on a condition rather than a delay.
    _laneMidiImport = async (...a) => { try { return await wrapped(...a); } finally { window._laneTestImports = (window._laneTestImports || 0) + 1; } };
  });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`#${lane}MidiImportBtn`)]);
  await chooser.setFiles(path);
  await page.waitForFunction((n) => (window._laneTestImports || 0) > n, before[0]);
  assert.equal(await page.evaluate((id) => document.getElementById(id).value, `${lane}MidiFile`), '', 'the chooser is cleared');
}

// Runs an export in the page and saves the download: { name, path, bytes }.
async function exportThrough(page, lane) {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(`#${lane}MidiExportBtn`)]);
  const path = join(dir, `${Date.now()}-${Math.random().toString(36).slice(2)}-${dl.suggestedFilename()}`);
  await dl.saveAs(path);
  return { name: dl.suggestedFilename(), path, bytes: readFileSync(path) };
}

test('import: chords keep their top note; a staircase over the render; chromatic mode on; enabled left alone', async () => {
  const page = await lanePage();
  const levels = async (lane) => page.evaluate((k) => automEnvelopes[k].map((p) => [+p.x.toFixed(5), +p.y.toFixed(6)]), lane);
  await page.evaluate(() => { automEnvelopes.combFreq = [{ x: 0, y: 0.9, curve: 0 }]; });
  const envRef = await page.evaluateHandle(() => automEnvelopes.combFreq);
  await importThrough(page, 'combFreq', chords);
  // G4, A4, C5 at 0, 0.5 and 1 s of a 1.5 s file.
  const [yG, yA, yC] = await page.evaluate(() => [-2, 0, 3].map((s) => +_combFreqHzToY(440 * Math.pow(2, s / 12)).toFixed(6)));
  assert.deepEqual(await levels('combFreq'), [[0, yG], [0.33283, yG], [0.33333, yA], [0.66617, yA], [0.66667, yC], [1, yC]]);
  assert.ok(await page.evaluate((e) => e === automEnvelopes.combFreq, envRef), 'the lane is emptied in place');
  assert.deepEqual(await page.evaluate(() => [_combFreqChromatic, document.getElementById('combFreqChromaticBtn').classList.contains('active'),
    !!automEnabled.combFreq]), [true, true, false]);

  // The pitch lane: offsets from the root; notes past the range sit at its edge.
  await page.evaluate(() => { pitchEnvRange = 6; setPitchRoot(2); });
  await importThrough(page, 'pitch', chords);
  const ys = await page.evaluate(() => [67 - 62, 69 - 62, 72 - 62].map((st) => +_pitchStToY(st).toFixed(6)));
  assert.deepEqual(ys, [0.916667, 1, 1]);
  assert.deepEqual((await levels('pitch')).map((p) => p[1]), [ys[0], ys[0], 1, 1, 1, 1]);
  assert.deepEqual(page.alerts, []);
  assert.deepEqual(page.errors, []);
});

test('import: the lane\'s tuning and scale shape the nodes; fitting to the imported audio', async () => {
  const page = await lanePage();
  // Just tuning: C4 is 256 Hz, C♯4 268.8 Hz; 1.5 s of notes over the whole lane.
  await page.click('#combFreqChromaticBtn');
  await page.click('[data-comb-tuning="just432"]');
  await importThrough(page, 'combFreq', melody);
  const hz = await page.evaluate(() => automEnvelopes.combFreq.map((p) => [+p.x.toFixed(5), +_combFreqYToHz(p.y).toFixed(4)]));
  assert.deepEqual(hz, [[0, 256], [0.33283, 256], [0.33333, 268.8], [1, 268.8]]);

  // A scale snaps the new nodes: C♯ (offset 1) is not in C minor pentatonic and goes to C.
  await page.evaluate(() => { pitchEnvRange = 12; setPitchScale('minorPentatonic'); });
  await importThrough(page, 'pitch', melody);
  const sts = await page.evaluate(() => automEnvelopes.pitch.map((p) => +_pitchYToSt(p.y).toFixed(6)));
  assert.deepEqual(sts, [0, 0, 0, 0]);
  assert.equal(await page.evaluate(() => _pitchChromatic), true);

  // "Imported audio only": a 6 s source after a 2 s reverse build spans the lane from 25 %.
  await page.evaluate(() => {
    _VLMPrefs.set('midiFit', 'audio');
    originalBuffer = audioContext.createBuffer(1, 6 * 48000, 48000);
    document.getElementById('tailLength').value = '2';
  });
  await importThrough(page, 'pitch', melody);
  const xs = await page.evaluate(() => automEnvelopes.pitch.map((p) => +p.x.toFixed(5)));
  assert.deepEqual(xs, [0, 0.49950, 0.5, 1]);
  assert.deepEqual(page.alerts, []);

  // The same preference without audio: the whole lane, and the notice says so.
  await page.evaluate(() => { originalBuffer = null; });
  const done = importThrough(page, 'pitch', melody);
  const shown = await dialogShown(page);
  assert.deepEqual([shown.title, shown.icon, shown.message],
    ['MIDI Import', 'ℹ', 'No audio loaded, so the MIDI was fitted to the entire render.']);
  await clickDialogButton(page, shown.buttons[0]);
  await done;
  assert.deepEqual(await page.evaluate(() => automEnvelopes.pitch.map((p) => +p.x.toFixed(5))), [0, 0.33283, 0.33333, 1]);
  assert.deepEqual(page.errors, []);
});

test('import failures: each shows its alert and leaves the lane and its mode as they were', async () => {
  const page = await lanePage();
  await page.evaluate(() => {
    automEnvelopes.combFreq = [{ x: 0, y: 0.25, curve: 0 }, { x: 1, y: 0.75 }];
    automEnvelopes.pitch = [{ x: 0, y: 0.4, curve: 0 }, { x: 1, y: 0.6 }];
  });
  const cases = [
    ['combFreq', noNotes, 'No notes found in this MIDI file.', null],
    ['combFreq', cut, 'Could not parse this MIDI file. Please try a standard .mid file.', 'MIDI import error:'],
    ['pitch', division0, 'Could not parse this MIDI file. Please try a standard .mid file.', 'Pitch MIDI import error:'],
    ['pitch', noNotes, 'No notes found in this MIDI file.', null],
  ];
  for (const [lane, file, alert, logged] of cases) {
    page.alerts.length = 0;
    page.errors.length = 0;
    await importThrough(page, lane, file);
    assert.deepEqual(page.alerts, [alert], file);
    assert.equal(page.errors.length, logged ? 1 : 0, file);
    if (logged) assert.ok(page.errors[0].startsWith(logged), page.errors[0]);
  }
  assert.ok(page.errors.length === 0);
  assert.deepEqual(await page.evaluate(() => [automEnvelopes.combFreq.map((p) => p.y), automEnvelopes.pitch.map((p) => p.y),
    _combFreqChromatic, _pitchChromatic]), [[0.25, 0.75], [0.4, 0.6], false, false]);
});

test('export: bytes of a two-node lane, read back by mido: one note over the whole timeline', async () => {
  const page = await lanePage();
  await page.evaluate(() => { automEnvelopes.combFreq = [{ x: 1, y: _combFreqHzToY(440), curve: 0 }, { x: 0, y: _combFreqHzToY(440) }]; });
  const f = await exportThrough(page, 'combFreq');
  assert.equal(f.name, 'comb-freq-envelope.mid');
  // Header, then the track: tempo (120 bpm), the name, note on, note off after 8 s (7680 ticks), end.
  const name = [...'Comb Freq Automation'].map((c) => c.charCodeAt(0));
  const track = [0, 0xff, 0x51, 3, 0x07, 0xa1, 0x20, 0, 0xff, 0x03, name.length, ...name,
    0, 0x90, 69, 100, 0xbc, 0x00, 0x80, 69, 0, 0, 0xff, 0x2f, 0];
  assert.deepEqual([...f.bytes], [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xe0,
    0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, track.length, ...track]);
  const m = midoRead(f.path);
  assert.deepEqual([m.type, m.tpb, m.tracks], [0, 480, 1]);
  assert.deepEqual(m.msgs.map((x) => [x.type, x.tick, x.note ?? x.tempo ?? x.name ?? null]), [
    ['set_tempo', 0, 500000], ['track_name', 0, 'Comb Freq Automation'], ['note_on', 0, 69], ['note_off', 7680, 69],
    ['end_of_track', 7680, null]]);
  assert.deepEqual(page.errors, []);
});

// Notes mido reads from an export: [note, start tick, end tick], in order of their starts.
function notesOf(path) {
  const msgs = midoRead(path).msgs;
  const open = new Map();
  const out = [];
  for (const x of msgs) {
    if (x.type === 'note_on' && x.velocity > 0) open.set(x.note, [x.note, x.tick]);
    else if (x.type === 'note_off' || x.type === 'note_on') { const o = open.get(x.note); out.push([o[0], o[1], x.tick]); open.delete(x.note); }
  }
  return out.sort((a, b) => a[1] - b[1]);
}

test('export: equal pitches split unless Force Legato, short segments dropped, tunings, roots, tempo and the edges', async () => {
  const page = await lanePage();
  // Pitch lane ±12 with root D: 0 st is D4 (62), +3 st F4 (65). Timeline 8 s at 120 bpm: 7680 ticks.
  await page.evaluate(() => {
    pitchEnvRange = 12;
    setPitchRoot(2);
    const at = (x, st) => ({ x, y: _pitchStToY(st), curve: 0 });
    automEnvelopes.pitch = [at(0, 0), at(0.25, 0), at(0.5, 0), at(1, 3)];
  });
  let f = await exportThrough(page, 'pitch');
  assert.equal(f.name, 'pitch-shift-envelope.mid');
  assert.deepEqual(notesOf(f.path), [[62, 0, 1920], [62, 1920, 3840], [62, 3840, 7680]]);
  // At 1920 the note off comes before the next note on.
  const at1920 = midoRead(f.path).msgs.filter((x) => x.tick === 1920).map((x) => x.type);
  assert.deepEqual(at1920, ['note_off', 'note_on']);
  await page.click('#pitchLegatoBtn');
  f = await exportThrough(page, 'pitch');
  assert.deepEqual(notesOf(f.path), [[62, 0, 7680]]);
  await page.click('#pitchLegatoBtn');

  // 23 ticks is under 24 (25 ms at 120 bpm is 24 ticks) and is dropped; 24 is kept.
  await page.evaluate(() => {
    const at = (tick, st) => ({ x: tick / 7680, y: _pitchStToY(st), curve: 0 });
    automEnvelopes.pitch = [at(0, 3), at(3840, 7), at(3863, 5), at(5000, 10), at(5024, -2), at(7680, -2)];
  });
  f = await exportThrough(page, 'pitch');
  assert.deepEqual(notesOf(f.path), [[65, 0, 3840], [67, 3863, 5000], [72, 5000, 5024], [60, 5024, 7680]]);

  // Comb lane: A4 of the tuning (432 for just), the lane's 20..2000 Hz ends; tempo from the bpm control.
  await page.evaluate(() => {
    document.getElementById('bpm').value = '90';
    setCombFreqTuning('just432');
    const at = (x, y) => ({ x, y, curve: 0 });
    automEnvelopes.combFreq = [at(0, _combFreqHzToY(432)), at(0.25, 0), at(0.5, 1), at(0.75, _combFreqHzToY(440)), at(1, 1)];
  });
  f = await exportThrough(page, 'combFreq');
  // 8 s at 90 bpm is 5760 ticks; tempo round(60e6 / 90) = 666667.
  assert.deepEqual(notesOf(f.path), [[69, 0, 1440], [16, 1440, 2880], [96, 2880, 4320], [69, 4320, 5760]]);
  assert.equal(midoRead(f.path).msgs[0].tempo, 666667);
  await page.evaluate(() => setCombFreqTuning('440'));
  f = await exportThrough(page, 'combFreq');
  assert.deepEqual(notesOf(f.path).map((n) => n[0]), [69, 15, 95, 69]);
  assert.deepEqual(page.errors, []);
});

test('export with fewer than two nodes: the alert, and nothing is saved', async () => {
  const page = await lanePage();
  let downloads = 0;
  page.on('download', () => { downloads++; });
  for (const [lane, pts] of [['combFreq', []], ['pitch', [{ x: 0.5, y: 0.5, curve: 0 }]]]) {
    page.alerts.length = 0;
    await page.evaluate(([k, p]) => { automEnvelopes[k] = p; }, [lane, pts]);
    const [dialog] = await Promise.all([page.waitForEvent('dialog'), page.click(`#${lane}MidiExportBtn`)]);
    assert.equal(dialog.type(), 'alert');
    assert.deepEqual(page.alerts, ['No envelope to export. Draw some nodes first.']);
  }
  page.alerts.length = 0;
  const saved = await page.evaluate(async () => [await _combFreqExportMidi(), await _pitchExportMidi()]);
  assert.deepEqual(saved, [false, false]);
  assert.equal(page.alerts.length, 2);
  assert.equal(downloads, 0);
  assert.deepEqual(page.errors, []);
});
