// MIDI files for the tests, written by mido (a real writer) from a few lines of Python that fill
// `mid` (a type-1 file at 480 ticks per quarter note).
import { execFileSync } from 'node:child_process';

export function mido(body) {
  const script = 'import sys, io, mido\nfrom mido import MidiFile, MidiTrack, Message, MetaMessage\n' +
    'mid = MidiFile(type=1, ticks_per_beat=480)\n' + body +
    '\nbuf = io.BytesIO(); mid.save(file=buf); sys.stdout.buffer.write(buf.getvalue())\n';
  return new Uint8Array(execFileSync('/usr/bin/python3', ['-c', script]));
}
