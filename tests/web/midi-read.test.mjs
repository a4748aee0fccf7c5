// The MIDI readers (the import panel's and the lanes') and the variable-length encoder. They are
// pure, so the page script is loaded here without a browser; good files are written by mido, a real
// writer, and bad ones are built byte by byte to show each fault.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const source = readFileSync(new URL('../../src/midi/midi-read.js', import.meta.url), 'utf8');
const page = vm.createContext({});
vm.runInContext(source, page, { filename: 'midi-read.js' });

// Runs a mido script that writes one MIDI file to stdout and returns its bytes.
function mido(body) {
  const script = 'import sys, io, mido\nfrom mido import MidiFile, MidiTrack, Message, MetaMessage\n' +
    'mid = MidiFile(type=1, ticks_per_beat=480)\n' + body +
    '\nbuf = io.BytesIO(); mid.save(file=buf); sys.stdout.buffer.write(buf.getvalue())\n';
  return new Uint8Array(execFileSync('/usr/bin/python3', ['-c', script]));
}

const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
// A header (format, declared tracks, division) followed by raw track chunks.
function smf(tracks, { format = 1, count = tracks.length, division = 480 } = {}) {
  const out = [...ascii('MThd'), 0, 0, 0, 6, 0, format, count >> 8, count & 255, division >> 8, division & 255];
  for (const t of tracks) out.push(...ascii('MTrk'), ...u32(t.length), ...t);
  return new Uint8Array(out);
}

const plain = (v) => JSON.parse(JSON.stringify(v));
const summary = (bytes) => page._midiParsedSummary(page._midiParseAutomation(bytes));

const tempoThenNote = mido(`
t1 = MidiTrack(); mid.tracks.append(t1)
t1.append(MetaMessage('set_tempo', tempo=600000, time=0))
t2 = MidiTrack(); mid.tracks.append(t2)
t2.append(Message('note_on', note=60, velocity=100, time=480))
t2.append(Message('note_off', note=60, velocity=0, time=480))`);

test('a format-1 file times the notes of track 2 with the tempo of track 1', () => {
  assert.equal(summary(tempoThenNote), 'Parsed OK: 1 notes, 0 bend events, 0 CC lane(s) [none], duration 1.20s');
  const p = page._midiParseAutomation(tempoThenNote);
  assert.deepEqual(plain(p.notes), [{ startTick: 480, endTick: 960, note: 60, startTime: 0.6, endTime: 1.2 }]);
  assert.deepEqual(plain(page._midiParseFile(tempoThenNote)),
    { notes: [{ startTime: 0.6, endTime: 1.2, note: 60 }], totalTime: 1.2 });
});

test('a file that is not a MIDI file is refused with the panel\'s message', () => {
  const riff = new Uint8Array([...ascii('RIFF'), 36, 0, 0, 0, ...ascii('WAVEfmt '), 16, 0, 0, 0, 1, 0, 1, 0]);
  assert.throws(() => page._midiParseAutomation(riff), { message: 'Not a standard MIDI file (missing MThd header).' });
  assert.throws(() => page._midiParseAutomation(new Uint8Array(0)), { message: 'Not a standard MIDI file (missing MThd header).' });
});

test('tempo, note pairing, controllers, bend and polyphony', () => {
  const cases = [
    { name: 'two tempo events: the last one read applies to the whole file',
      body: `t = MidiTrack(); mid.tracks.append(t)
t.append(MetaMessage('set_tempo', tempo=1000000, time=0))
t.append(Message('note_on', note=64, velocity=90, time=480))
t.append(MetaMessage('set_tempo', tempo=250000, time=0))
t.append(Message('note_off', note=64, velocity=0, time=480))`,
      notes: [[64, 0.25, 0.5]], totalTime: 0.5 },
    { name: 'note-on with velocity 0 closes the note',
      body: `t = MidiTrack(); mid.tracks.append(t)
t.append(Message('note_on', note=70, velocity=80, time=0))
t.append(Message('note_on', note=70, velocity=0, time=960))`,
      notes: [[70, 0, 1]], totalTime: 1 },
    { name: 'overlapping note-ons of one pitch keep only the later start; a lone note-off is ignored',
      body: `t = MidiTrack(); mid.tracks.append(t)
t.append(Message('note_off', note=50, velocity=0, time=0))
t.append(Message('note_on', note=60, velocity=80, time=0))
t.append(Message('note_on', note=60, velocity=80, time=480))
t.append(Message('note_off', note=60, velocity=0, time=480))`,
      notes: [[60, 0.5, 1]], totalTime: 1 },
    { name: 'channels are merged and a note held at the track end closes at its last tick',
      body: `t = MidiTrack(); mid.tracks.append(t)
t.append(Message('note_on', channel=3, note=62, velocity=80, time=0))
t.append(Message('note_off', channel=9, note=62, velocity=0, time=240))
t.append(Message('note_on', channel=1, note=67, velocity=80, time=0))
t.append(Message('control_change', control=7, value=100, time=720))`,
      notes: [[62, 0, 0.25], [67, 0.25, 1]], totalTime: 1, cc: { 7: [[100, 1]] } },
    { name: 'a three-note chord has polyphony 3; bend and CC 1 and 74 are timed',
      body: `t = MidiTrack(); mid.tracks.append(t)
for n in (60, 64, 67): t.append(Message('note_on', note=n, velocity=80, time=0))
t.append(Message('pitchwheel', pitch=8191, time=240))
t.append(Message('control_change', control=74, value=127, time=0))
t.append(Message('pitchwheel', pitch=-8192, time=240))
t.append(Message('control_change', control=1, value=3, time=0))
for n in (60, 64, 67): t.append(Message('note_off', note=n, velocity=0, time=0))`,
      notes: [[60, 0, 0.5], [64, 0, 0.5], [67, 0, 0.5]], totalTime: 0.5, poly: 3,
      bend: [[8191, 0.25], [-8192, 0.5]], cc: { 1: [[3, 0.5]], 74: [[127, 0.25]] },
      summary: 'Parsed OK: 3 notes, 2 bend events, 2 CC lane(s) [1, 74], duration 0.50s' },
    { name: 'back-to-back notes do not overlap (ends before starts)',
      body: `t = MidiTrack(); mid.tracks.append(t)
t.append(Message('note_on', note=60, velocity=80, time=0))
t.append(Message('note_off', note=60, velocity=0, time=480))
t.append(Message('note_on', note=62, velocity=80, time=0))
t.append(Message('note_off', note=62, velocity=0, time=480))`,
      notes: [[60, 0, 0.5], [62, 0.5, 1]], totalTime: 1, poly: 1 },
    { name: 'a file with no timed events lasts 1 s',
      body: `t = MidiTrack(); mid.tracks.append(t)
t.append(MetaMessage('track_name', name='empty', time=0))`,
      notes: [], totalTime: 1, poly: 0,
      summary: 'Parsed OK: 0 notes, 0 bend events, 0 CC lane(s) [none], duration 1.00s' },
  ];
  for (const c of cases) {
    const bytes = mido(c.body);
    const p = plain(page._midiParseAutomation(bytes));
    const notes = p.notes.map((n) => [n.note, n.startTime, n.endTime]).sort((a, b) => a[1] - b[1] || a[0] - b[0]);
    assert.deepEqual(notes, c.notes, c.name);
    assert.equal(p.totalTime, c.totalTime, c.name);
    if ('poly' in c) assert.equal(p.maxPolyphony, c.poly, c.name);
    assert.deepEqual(p.bend.map((e) => [e.value, e.time]), c.bend || [], c.name);
    const cc = {};
    for (const k of Object.keys(p.cc)) cc[k] = p.cc[k].map((e) => [e.value, e.time]);
    assert.deepEqual(cc, c.cc || {}, c.name);
    if (c.summary) assert.equal(page._midiParsedSummary(p), c.summary, c.name);
    // The lanes' reader agrees on the notes.
    const lane = plain(page._midiParseFile(bytes));
    assert.deepEqual(lane.notes.map((n) => [n.note, n.startTime, n.endTime]).sort((a, b) => a[1] - b[1] || a[0] - b[0]),
      c.notes, c.name + ' (lane reader)');
  }
});

test('running status and the readers\' differences: the lane reader takes no signature and skips no data for unknown statuses', () => {
  // Running status: one 90 status, then two more events in its data form.
  const running = smf([[0, 0x90, 60, 80, 0x83, 0x60, 60, 0, 0, 62, 80, 0x83, 0x60, 0x80, 62, 0, 0, 0xff, 0x2f, 0]]);
  const p = plain(page._midiParseAutomation(running));
  assert.deepEqual(p.notes.map((n) => [n.note, n.startTick, n.endTick]), [[60, 0, 480], [62, 480, 960]]);
  // A signature the panel refuses still reads in the lanes.
  const unsigned = running.slice();
  unsigned.set(ascii('XXXX'), 0);
  assert.throws(() => page._midiParseAutomation(unsigned), /missing MThd/);
  assert.equal(page._midiParseFile(unsigned).notes.length, 2);
  // F1 (a status of no known length): the panel skips two data bytes, the lane reader none, so
  // only the lane reader sees the note that follows it.
  const f1 = smf([[0, 0xf1, 0, 0x90, 64, 80, 0x83, 0x60, 0x80, 64, 0]]);
  assert.deepEqual(plain(page._midiParseFile(f1)).notes.map((n) => n.note), [64]);
  assert.equal(page._midiParseAutomation(f1).notes.length, 0);
});

test('the variable-length encoder, and the reader reading its output back', () => {
  const cases = [[0, [0x00]], [127, [0x7f]], [128, [0x81, 0x00]], [960, [0x87, 0x40]], [8192, [0xc0, 0x00]],
    [16383, [0xff, 0x7f]], [16384, [0x81, 0x80, 0x00]], [0x0fffffff, [0xff, 0xff, 0xff, 0x7f]], [479.6, [0x83, 0x5f]]];
  for (const [v, want] of cases) {
    assert.deepEqual(plain(page._midiVLQ(v)), want, String(v));
    const cur = { pos: 0, end: want.length };
    assert.equal(page._midiReadVarLen(new Uint8Array(want), cur), Math.floor(v));
    assert.equal(cur.pos, want.length);
  }
  for (const bad of [-1, 0x10000000, NaN, Infinity]) assert.throws(() => page._midiVLQ(bad), { name: 'RangeError' }, String(bad));
});

// Every outcome of a read of a bad file: a result whose numbers are all finite, or an Error with
// one of the readers' own messages.
const OWN_MESSAGES = /^(Not a standard MIDI file \(|Invalid MIDI file: the time division is 0)/;
function outcome(fn, bytes) {
  let r;
  try {
    r = fn(bytes);
  } catch (e) {
    assert.ok(e && e.name === 'Error' && typeof e.message === 'string', 'not an Error: ' + e);
    assert.match(e.message, OWN_MESSAGES);
    return { error: e.message };
  }
  const times = [r.totalTime];
  for (const n of r.notes) times.push(n.startTime, n.endTime, n.note);
  for (const e of r.bend || []) times.push(e.time, e.value);
  for (const k in r.cc || {}) for (const e of r.cc[k]) times.push(e.time, e.value);
  for (const t of times) assert.ok(Number.isFinite(t), 'a number that is not finite: ' + t);
  for (const n of r.notes) assert.ok(n.endTime >= n.startTime && n.note >= 0 && n.note <= 127);
  if ('maxPolyphony' in r) assert.ok(Number.isInteger(r.maxPolyphony));
  return r;
}

test('bad files end in a result or a clear error, in both readers', () => {
  const note = [0, 0x90, 60, 80, 0x83, 0x60, 0x80, 60, 0];
  const cases = [
    { name: 'truncated chunk (declared 100 bytes, 9 present)',
      bytes: (() => { const f = smf([note]); f.set(u32(100), 18); return f; })(), notes: 1 },
    { name: 'track length FFFFFFFF',
      bytes: (() => { const f = smf([note]); f.set(u32(0xffffffff), 18); return f; })(), notes: 1 },
    { name: 'running status from the first event', bytes: smf([[0, 60, 80, 0x83, 0x60, 0x80, 60, 0]]) },
    // Without the limit, 8F FF FF FF 7F read with 32-bit shifts turns negative and the read jumps back.
    { name: 'a five-byte number as a meta length',
      bytes: smf([[...note, 0, 0xff, 0x01, 0x8f, 0xff, 0xff, 0xff, 0x7f, ...ascii('text')]]), notes: 1 },
    { name: 'a five-byte delta time', bytes: smf([[...note, 0x8f, 0xff, 0xff, 0xff, 0x7f, 0x90, 62, 80]]), notes: 1 },
    { name: 'division 0', bytes: smf([note], { division: 0 }),
      error: 'Invalid MIDI file: the time division is 0 ticks per quarter note.' },
    { name: '65535 declared tracks, one present', bytes: smf([note], { count: 65535 }), notes: 1 },
    { name: 'a header cut short', bytes: new Uint8Array(ascii('MThd\0\0\0\x06\0')),
      error: 'Not a standard MIDI file (the header is cut short).' },
    { name: 'MTrk at the very end', bytes: new Uint8Array([...smf([note]), ...ascii('MTrk'), 0]), notes: 1 },
    { name: 'an event cut by the track end', bytes: smf([[...note, 0, 0x90, 62]]), notes: 1 },
    { name: 'a sysex longer than its track', bytes: smf([[...note, 0, 0xf0, 0x8f, 0x7f, 1, 2, 3], note]), notes: 2 },
  ];
  for (const c of cases) {
    for (const [reader, fn] of [['panel', page._midiParseAutomation], ['lane', page._midiParseFile]]) {
      const r = outcome(fn, c.bytes);
      if (c.error) assert.equal(r.error, c.error, c.name + ' / ' + reader);
      else assert.ok(!r.error, c.name + ' / ' + reader + ': ' + r.error);
      if (c.notes !== undefined) assert.equal(r.notes.length, c.notes, c.name + ' / ' + reader);
    }
  }
});

test('a seeded mutation loop over a good file: every mutant reads to a result or a clear error', () => {
  const good = mido(`
t1 = MidiTrack(); mid.tracks.append(t1)
t1.append(MetaMessage('set_tempo', tempo=400000, time=0))
t1.append(MetaMessage('track_name', name='lead', time=0))
t2 = MidiTrack(); mid.tracks.append(t2)
t2.append(Message('sysex', data=[1, 2, 3, 4], time=0))
for i in range(24):
    t2.append(Message('note_on', note=48 + i, velocity=90, time=60))
    t2.append(Message('pitchwheel', pitch=(i * 677) % 16000 - 8000, time=30))
    t2.append(Message('control_change', control=74, value=i * 5, time=0))
    t2.append(Message('program_change', program=i, time=0))
    t2.append(Message('aftertouch', value=i, time=0))
    t2.append(Message('note_off', note=48 + i, velocity=0, time=90))`);
  let seed = 0x9e3779b9;
  const rand = () => { seed = (seed * 1664525 + 1013904223) >>> 0; return seed / 4294967296; };
  let errors = 0;
  for (let round = 0; round < 3000; round++) {
    let m = good.slice();
    const edits = 1 + Math.floor(rand() * 8);
    for (let e = 0; e < edits; e++) {
      const kind = rand();
      const at = Math.floor(rand() * m.length);
      if (kind < 0.6) m[at] = Math.floor(rand() * 256);
      else if (kind < 0.75) m[at] = [0x00, 0x7f, 0x80, 0xff, 0xf0, 0xf7][Math.floor(rand() * 6)];
      else if (kind < 0.9) m = m.slice(0, Math.max(4, at));
      else { const bytes = m.slice(at, at + Math.floor(rand() * 16)); const n = new Uint8Array(m.length + bytes.length); n.set(m.slice(0, at)); n.set(bytes, at); n.set(m.slice(at), at + bytes.length); m = n; }
    }
    for (const fn of [page._midiParseAutomation, page._midiParseFile]) {
      if (outcome(fn, m).error) errors++;
    }
  }
  // Most mutants still read: the readers tolerate damage rather than refusing the file.
  assert.ok(errors < 3000, 'errors: ' + errors);
});
