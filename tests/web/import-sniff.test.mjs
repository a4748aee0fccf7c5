// The core's header check over files real encoders write (sox, ffmpeg, and the program's own format
// fixtures): every one is recognised with its channels and rate, and none is refused or repaired.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { usePage, openPage } from './lib/page.mjs';
import { makeFormatFixtures } from '../fixtures/audio.mjs';

const env = usePage();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-sniff-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const sox = (file, { rate, channels, bits, encoding }) => {
  const out = path.join(dir, file);
  const synth = Array.from({ length: channels }, (_, c) => ['sine', String(220 * (c + 1))]).flat();
  const sampleFormat = bits ? ['-b', String(bits), '-e', encoding] : [];
  execFileSync('sox', ['-n', '-r', String(rate), '-c', String(channels), ...sampleFormat, out,
    'synth', '0.2', ...synth, 'gain', '-6'], { stdio: 'pipe' });
  return fs.readFileSync(out);
};
const ffmpeg = (file, args) => {
  const out = path.join(dir, file);
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=330:duration=0.2:sample_rate=44100',
    ...args, out], { stdio: 'pipe' });
  return fs.readFileSync(out);
};
// An ID3v2.4 tag of `size` zero bytes before the given bytes (as some taggers write on FLAC files).
const withId3 = (bytes, size) => {
  const tag = Buffer.from([0x49, 0x44, 0x33, 4, 0, 0, (size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f]);
  return Buffer.concat([tag, Buffer.alloc(size), bytes]);
};

test('files written by real encoders pass the header check with their channels and rate', async () => {
  const fixtures = makeFormatFixtures(dir, { seconds: 0.3, rate: 44100 });
  const read = (ext) => fs.readFileSync(fixtures[ext]);
  const signed = 'signed-integer';
  const float = 'floating-point';
  const cases = [
    ['fixture WAV', read('wav'), 'WAV', 2, 44100],
    ['fixture AIFF', read('aiff'), 'AIFF', 2, 44100],
    ['fixture FLAC', read('flac'), 'FLAC', 2, 44100],
    ['fixture Ogg', read('ogg'), 'Ogg Vorbis', 2, 44100],
    ['fixture Opus', read('opus'), 'Ogg Opus', 2, null],
    ['fixture CAF', read('caf'), 'CAF', 2, 44100],
    ['fixture MP3', read('mp3'), '', 0, 0],
    ['fixture M4A', read('m4a'), '', 0, 0],
    ['24-bit 6-channel 96 kHz WAV (extensible)', sox('six.wav', { rate: 96000, channels: 6, bits: 24, encoding: signed }), 'WAV', 6, 96000],
    ['32-bit float mono 8 kHz WAV', sox('f32.wav', { rate: 8000, channels: 1, bits: 32, encoding: float }), 'WAV', 1, 8000],
    ['64-bit float WAV', sox('f64.wav', { rate: 48000, channels: 2, bits: 64, encoding: float }), 'WAV', 2, 48000],
    ['AIFF-C', sox('c.aifc', { rate: 22050, channels: 1, bits: 16, encoding: signed }), 'AIFF', 1, 22050],
    ['24-bit 192 kHz FLAC', sox('hi.flac', { rate: 192000, channels: 1, bits: 24, encoding: signed }), 'FLAC', 1, 192000],
    ['FLAC behind an ID3 tag', withId3(read('flac'), 300), 'FLAC', 2, 44100],
    ['mono 22050 Hz Vorbis', sox('mono.ogg', { rate: 22050, channels: 1 }), 'Ogg Vorbis', 1, 22050],
    ['float CAF', sox('f.caf', { rate: 48000, channels: 2, bits: 32, encoding: float }), 'CAF', 2, 48000],
    ['24-bit CAF', sox('24.caf', { rate: 88200, channels: 3, bits: 24, encoding: signed }), 'CAF', 3, 88200],
    ['mono Opus', ffmpeg('mono.opus', ['-c:a', 'libopus', '-b:a', '64k']), 'Ogg Opus', 1, null],
    ['MP3 with an ID3 tag', ffmpeg('tagged.mp3', ['-c:a', 'libmp3lame', '-metadata', 'title=Take']), '', 0, 0],
  ];
  const page = await openPage(env.session, '/');
  const reports = await page.evaluate(async (files) => {
    await vlmCoreLoad();
    return files.map((b64) => {
      const bin = atob(b64);
      const u8 = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
      const r = _importSniff(u8.buffer);
      return { format: _IMPORT_SNIFF_FORMATS[r.format], fault: r.fault, channels: r.channels, rate: r.sampleRate, repair: r.repair };
    });
  }, cases.map((c) => c[1].toString('base64')));
  cases.forEach(([label, , format, channels, rate], i) => {
    const r = reports[i];
    assert.deepEqual({ format: r.format, fault: r.fault, channels: r.channels, repair: r.repair },
      { format, fault: 0, channels, repair: null }, label);
    if (rate !== null) assert.equal(r.rate, rate, label);
  });
});
