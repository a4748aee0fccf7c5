// The time and pitch stages in headless Chromium on the real page, on one 60 s stereo 48 kHz file
// (written as a 16-bit WAV in a temporary folder and handed to the page as it is): our pitch stage
// at +12 semitones (applyPitchShift, mix 100 %) beside `sox in.wav out.wav pitch 1200` on the same
// file (the process's wall time), then each of the five stages at its panel's defaults. Each stage
// runs in a fresh page on a wire in core memory, timed in the page; pitch and sox take the median of
// three runs. A stage whose function is not on the page prints "not built".
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, timeCommand, writeStereo16Wav } from './lib/page-bench.mjs';

const SECONDS = 60;
const SR = 48000;
const N = SECONDS * SR;
const RUNS = 3;
const LAYERS = ['delay', 'granular', 'pitch', 'comb', 'shimmer'];

// Two sines and a little seeded noise per channel, interleaved 16-bit PCM.
function writeWav(file) {
  const data = Buffer.alloc(N * 4);
  let seed = 99;
  for (let i = 0; i < N; i++) {
    for (let c = 0; c < 2; c++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      const v = 0.4 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / SR) + 0.2 * Math.sin((2 * Math.PI * 1320 * i) / SR) +
        0.05 * ((seed / 4294967296) * 2 - 1);
      data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(v * 32767))), (2 * i + c) * 2);
    }
  }
  writeStereo16Wav(file, data, SR);
}

// In the page: the file's samples onto a wire, then the layer's stage with the arguments the render
// passes it; controls not on the page are created hidden with the given values.
async function runStage({ layer, controls }) {
  const stage = VLM_RENDER_STAGES[layer];
  if (typeof window[stage.fn] !== 'function') return { built: false };
  for (const [id, v] of Object.entries(controls)) {
    let el = document.getElementById(id);
    if (!el) {
      el = Object.assign(document.createElement('input'), { type: 'range', id, hidden: true, min: -1e6, max: 1e6, step: 'any' });
      document.body.appendChild(el);
    }
    el.value = String(v);
  }
  const bytes = new DataView(await (await fetch('/bench/time-pitch-in.wav')).arrayBuffer());
  const n = (bytes.byteLength - 44) / 4;
  const sr = bytes.getUint32(24, true);
  const L = vlmAllocF32(n), R = vlmAllocF32(n);
  try {
    const l = vlmF32(L, n), r = vlmF32(R, n);
    for (let i = 0; i < n; i++) {
      l[i] = bytes.getInt16(44 + 4 * i, true) / 32768;
      r[i] = bytes.getInt16(46 + 4 * i, true) / 32768;
    }
    const wire = { L, R, n, sr };
    const t0 = performance.now();
    await window[stage.fn](...stage.args(wire, { sr, tailSamples: 0, originalSamples: n }));
    const ms = performance.now() - t0;
    const out = vlmF32(L, n);
    let finite = true;
    for (let i = 0; i < n && finite; i += 97) finite = Number.isFinite(out[i]);
    return { built: true, ms, finite };
  } catch (err) {
    return { built: true, error: String(err) };
  } finally {
    vlmFree(L);
    vlmFree(R);
  }
}

const sec = (ms) => (ms / 1000).toFixed(2) + ' s';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-time-pitch-bench-'));
const input = path.join(dir, 'in.wav');
writeWav(input);
const session = await startSession();

async function inPage(layer, controls) {
  const page = await openPage(session, '/');
  await page.route('**/bench/time-pitch-in.wav', (route) => route.fulfill({ path: input, contentType: 'audio/wav' }));
  try {
    return await page.evaluate(runStage, { layer, controls });
  } finally {
    await page.context().close();
  }
}

function describe(r) {
  if (!r.built) return 'not built';
  if (r.error) return 'failed: ' + r.error;
  return sec(r.ms) + (r.finite ? '' : ' (non-finite output!)');
}

try {
  console.log(`one ${SECONDS} s stereo ${SR / 1000} kHz file: ${input}`);
  // Pitch +12 semitones against sox, side by side.
  const ours = [];
  let oursNote = null;
  for (let k = 0; k < RUNS && !oursNote; k++) {
    const r = await inPage('pitch', { pitchShift: 12, pitchMix: 100 });
    if (!r.built || r.error) oursNote = describe(r);
    else ours.push(r.ms);
  }
  const sox = timeCommand('sox', [input, path.join(dir, 'out.wav'), 'pitch', '1200'], RUNS);
  const soxRuns = sox.times;
  const soxNote = sox.note || null;
  const oursText = oursNote || sec(median(ours)) + ' (median of ' + RUNS + ', in the page)';
  const soxText = soxNote || sec(median(soxRuns)) + ' (median of ' + RUNS + ', process wall time)';
  console.log(`pitch +12 semitones, mix 100 %: ours ${oursText} | sox pitch 1200 ${soxText}`);
  if (!oursNote && !soxNote) {
    const met = median(ours) <= median(soxRuns);
    console.log(`goal "pitch at least as fast as sox": ${met ? 'met' : 'NOT met'} ` +
      `(ours/sox = ${(median(ours) / median(soxRuns)).toFixed(2)})`);
  }
  // Each stage at its panel's defaults.
  for (const layer of LAYERS) {
    const r = await inPage(layer, {});
    let line = `${layer} at its defaults, ${SECONDS} s stereo: ${describe(r)}`;
    if (layer === 'shimmer' && r.built && !r.error) line += ` | goal "shimmer under 3 s": ${r.ms < 3000 ? 'met' : 'NOT met'}`;
    console.log(line);
  }
} finally {
  await session.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
