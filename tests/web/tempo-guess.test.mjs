// The tempo guess from a file name, over a table of names. The guess is pure, so the page's own
// script is loaded here without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(new URL('../../src/audio/tempo-guess.js', import.meta.url), 'utf8');
const page = vm.createContext({});
vm.runInContext(source, page, { filename: 'tempo-guess.js' });

const guess = (name) => {
  const r = page._guessBpmFromFileName(name);
  return r === null ? null : { ...r };
};

test('tempo guesses from file names', () => {
  const cases = [
    // A tagged number, before or after the tag, in any case.
    ['Pad 120 bpm.wav', { bpm: 120, source: '120 bpm' }],
    ['BPM_101.25 take.wav', { bpm: 101.25, source: 'BPM_101.25' }],
    ['bpm-90 groove.wav', { bpm: 90, source: 'bpm-90' }],
    ['300bpm.wav', { bpm: 300, source: '300bpm' }],
    ['Song.128bpm.wav', { bpm: 128, source: '128bpm' }],
    ['Loop BPM 140.take.wav', { bpm: 140, source: 'BPM 140' }],
    // The tagged number is a whole number, never the tail of a longer one.
    ['Beat 1200bpm.wav', null],
    ['Loop bpm1200.wav', null],
    ['Mix bpm 120.5555.wav', null],
    ['Pad 1200 bpm 96.wav', { bpm: 96, source: 'bpm 96' }],
    // Out of range tagged numbers give nothing.
    ['Drone 45bpm.wav', null],
    // Energy centres: pairs before singles.
    ['HeartThroat.wav', { bpm: 126, source: 'Heart / Throat' }],
    ['solarplexus.wav', { bpm: 112.5, source: 'Solar Plexus' }],
    // Plain numbers skip sample rates and bit depths, and stop at 200.
    ['Kick 44.1kHz 24bit 128.wav', { bpm: 128, source: '128' }],
    ['Take 300.wav', null],
    ['Take 1280.wav', null],
    ['no numbers.wav', null],
  ];
  for (const [name, expected] of cases) assert.deepEqual(guess(name), expected, name);
});
