// Normalise and reverse of a 10-minute stereo 48 kHz result, in headless Chromium on the real page,
// against `sox in.wav out.wav gain -n -1` and `sox in.wav out.wav reverse` on the same file (goal:
// at least as fast as sox). Ours is timed in the page around the whole edit as a click runs it:
// normaliseAudio() (peak scan, the undo level's copy, the gain over the result and its fade-free
// copy, the waveform redraw) and reverseProcessed() (the fade-free copy reversed, copied into the
// result, the fades laid over it again, the redraw). Before each normalise the result is put back
// at its original level, untimed, so every run has a gain to apply. sox is timed as the process's
// wall time; both take the median of three runs.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, timeCommand, writePinkNoiseWav } from './lib/page-bench.mjs';

const SECONDS = 600;
const SR = 48000;
const RUNS = 3;
const SOURCE_URL = '/bench/result-edits-in.wav';
const PART_BYTES = 8 * 1048576;

// In the page: the WAV of `size` bytes at `url` (read in parts: one reply of the whole file is too
// large for the test browser's channel) as the result and its fade-free copy, with 50 ms output fades.
async function installResult({ url, size, part }) {
  const whole = new Uint8Array(size);
  for (let at = 0; at < size; at += part) whole.set(new Uint8Array(await (await fetch(url + '?at=' + at)).arrayBuffer()), at);
  const bytes = new DataView(whole.buffer);
  const n = (bytes.byteLength - 44) / 4;
  initAudioContext();
  const b = audioContext.createBuffer(2, n, bytes.getUint32(24, true));
  const l = b.getChannelData(0), r = b.getChannelData(1);
  for (let i = 0; i < n; i++) {
    l[i] = bytes.getInt16(44 + 4 * i, true) / 32768;
    r[i] = bytes.getInt16(46 + 4 * i, true) / 32768;
  }
  window._benchLevel = [l.slice(), r.slice()];
  _procChannelData = [l.slice(), r.slice()];
  _fadeInSec = 0.05;
  _fadeOutSec = 0.05;
  _applyOutputFades(b, _fadeInSec, _fadeOutSec);
  processedBuffer = b;
  lastProcessedBuffer = b;
  return { frames: n, rate: b.sampleRate };
}

async function timeEdits(runs) {
  const normalise = [];
  const reverse = [];
  const readouts = [];
  for (let k = 0; k < runs; k++) {
    // Back to the original level, so the normalise has a gain to apply.
    _procChannelData[0].set(window._benchLevel[0]);
    _procChannelData[1].set(window._benchLevel[1]);
    processedBuffer.copyToChannel(_procChannelData[0], 0);
    processedBuffer.copyToChannel(_procChannelData[1], 1);
    _reapplyOutputFades(processedBuffer);
    _wfPeaksInvalidate(processedBuffer);
    _undoProcChannelData = null;
    let t0 = performance.now();
    await normaliseAudio();
    normalise.push(performance.now() - t0);
    readouts.push(document.getElementById('normaliseResult').textContent);
    t0 = performance.now();
    reverseProcessed();
    reverse.push(performance.now() - t0);
  }
  return { normalise, reverse, readouts };
}

const sec = (ms) => (ms / 1000).toFixed(3) + ' s';

function printAgainstSox(label, ours, soxLabel, sox) {
  const soxText = sox.note || sec(median(sox.times));
  let tail = '';
  if (!sox.note) {
    const ratio = median(sox.times) / median(ours);
    tail = ` | sox/ours ${ratio.toFixed(2)} (goal >= 1): ${ratio >= 1 ? 'met' : 'NOT met'}`;
  }
  console.log(`${label}: ours ${sec(median(ours))} | ${soxLabel} ${soxText}${tail}`);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-result-edits-bench-'));
const input = path.join(dir, 'in.wav');
const output = path.join(dir, 'out.wav');
writePinkNoiseWav(input, { seconds: SECONDS, sr: SR, seed: 20241224 });
const session = await startSession();
try {
  const soxGain = timeCommand('sox', [input, output, 'gain', '-n', '-1'], RUNS);
  const soxReverse = timeCommand('sox', [input, output, 'reverse'], RUNS);
  fs.rmSync(output, { force: true });
  const page = await openPage(session, '/');
  const file = fs.readFileSync(input);
  await page.route('**' + SOURCE_URL + '?at=*', (route) => {
    const at = Number(new URL(route.request().url()).searchParams.get('at'));
    route.fulfill({ body: file.subarray(at, at + PART_BYTES), contentType: 'application/octet-stream' });
  });
  const info = await page.evaluate(installResult, { url: SOURCE_URL, size: file.length, part: PART_BYTES });
  const t = await page.evaluate(timeEdits, RUNS);
  console.log(`result: ${SECONDS / 60} min stereo ${info.rate / 1000} kHz (${info.frames} frames) of pink noise (seeded, 16-bit ` +
    `file for sox); median of ${RUNS} runs each; normalise readouts ${[...new Set(t.readouts)].join(', ')}`);
  printAgainstSox('normalise to -1 dBFS', t.normalise, 'sox gain -n -1', soxGain);
  printAgainstSox('reverse', t.reverse, 'sox reverse', soxReverse);
} finally {
  await session.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
