// The MIDI import panel's reader on a 1 MB Standard MIDI File (two tracks: the tempo, then notes,
// pitch bend and CC 74 in turn) against mido reading the same file. The page's reader runs under
// node in a vm context (the same V8 as the page); mido's time is taken inside Python, without the
// interpreter's start-up. Goal: faster than mido. Five reads each, medians reported.
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';
import { median, fmtMs } from './lib/page-bench.mjs';

const RUNS = 5;
const dir = mkdtempSync(join(tmpdir(), 'vlm-midi-bench-'));
const file = join(dir, 'big.mid');
try {
  // Each step writes a note on, a bend, a CC and a note off (16 bytes); 65,536 steps make 1 MB.
  execFileSync('/usr/bin/python3', ['-c', `
import mido
from mido import MidiFile, MidiTrack, Message, MetaMessage
mid = MidiFile(type=1, ticks_per_beat=480)
t1 = MidiTrack(); mid.tracks.append(t1); t1.append(MetaMessage('set_tempo', tempo=500000, time=0))
t2 = MidiTrack(); mid.tracks.append(t2)
for i in range(65536):
    t2.append(Message('note_on', note=36 + i % 48, velocity=90, time=0))
    t2.append(Message('pitchwheel', pitch=(i * 37) % 16000 - 8000, time=0))
    t2.append(Message('control_change', control=74, value=i % 128, time=0))
    t2.append(Message('note_off', note=36 + i % 48, velocity=0, time=120))
mid.save(${JSON.stringify(file)})
`]);
  const bytes = new Uint8Array(readFileSync(file));

  const page = vm.createContext({});
  vm.runInContext(readFileSync(new URL('../../src/midi/midi-read.js', import.meta.url), 'utf8'), page);
  const ours = [];
  let parsed = null;
  page._midiParseAutomation(bytes); // warm-up
  for (let r = 0; r < RUNS; r++) {
    const t = performance.now();
    parsed = page._midiParseAutomation(bytes);
    ours.push(performance.now() - t);
  }

  const out = execFileSync('/usr/bin/python3', ['-c', `
import time, mido
times = []
for r in range(${RUNS}):
    t = time.perf_counter(); mid = mido.MidiFile(${JSON.stringify(file)}); times.append((time.perf_counter() - t) * 1000)
    n = sum(len(tr) for tr in mid.tracks)
times.sort(); print(times[len(times) // 2], n)
`]).toString().trim().split(/\s+/);
  const theirs = Number(out[0]);

  const m = median(ours);
  console.log(`MIDI reader on ${(bytes.length / 1048576).toFixed(2)} MB (${parsed.notes.length} notes, ${parsed.bend.length} bend ` +
    `events, CC lanes ${Object.keys(parsed.cc).join(', ')}; mido: ${out[1]} messages)`);
  console.log(`  panel reader median ${fmtMs(m)} | mido median ${fmtMs(theirs)} | ${(theirs / m).toFixed(1)}× faster; ` +
    `goal faster than mido: ${m < theirs ? 'met' : 'missed'}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
