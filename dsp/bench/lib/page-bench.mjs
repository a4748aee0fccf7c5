// Pieces the page benchmarks share: the whole chain rendered in the page, a seeded pink-noise WAV
// for side-by-side runs against an outside command, and the wall time of such a command.
import fs from 'node:fs';
import { spawnSync } from 'node:child_process';

export const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

// The value a share p of the list lies at or below (0.95: the 95th percentile).
export const quantile = (list, p) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(p * list.length))];

// A time for a table column: milliseconds with three decimals, right-aligned.
export const fmtMs = (ms) => ms.toFixed(3).padStart(7) + ' ms';

// Sets the page's processed render to a `seconds` long stereo tone at 48 kHz (110 and 165 Hz) that
// swells from 0.2 to 0.8, a waveform the canvas benchmarks draw behind what they measure.
export async function setProcessedTone(page, seconds) {
  await page.evaluate((seconds) => {
    const sr = 48000;
    const n = seconds * sr;
    const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < n; i++) d[i] = (0.2 + 0.6 * (i / n)) * Math.sin((2 * Math.PI * (110 + 55 * c) * i) / sr);
    }
    processedBuffer = b;
  }, seconds);
}

// In the page (pass to page.evaluate, or embed as `(${setViewRender})(args)` in a host's eval): the
// source and the render become one `seconds` long stereo buffer at 48 kHz, a sum of sines given as
// [amplitude, Hz, Hz added on the right channel], with the tempo confirmed. With `countFrames` every
// frame of the performance view's loop is time-stamped into window.__frames (emptied here).
export function setViewRender({ seconds, tones, countFrames = false }) {
  const sr = 48000;
  const n = seconds * sr;
  const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    const rates = tones.map(([amp, hz, right = 0]) => [amp, (2 * Math.PI * (hz + right * c)) / sr]);
    for (let i = 0; i < n; i++) {
      let v = 0;
      for (const [amp, w] of rates) v += amp * Math.sin(w * i);
      d[i] = v;
    }
  }
  originalBuffer = b;
  processedBuffer = b;
  lastProcessedBuffer = b;
  _bpmStepConfirmed = true;
  _syncAudioState();
  if (countFrames) {
    if (!window.__framesCounted) {
      window.__framesCounted = true;
      const frame = window._vorlithFrame;
      window._vorlithFrame = (t) => { window.__frames.push(performance.now()); return frame(t); };
    }
    window.__frames = [];
  }
}

// In the page (pass to page.evaluate, needs installRenderFixtures): a `seconds` long stereo source
// through processAudio() with all fourteen layers on at their panels' defaults, `runs` times. Each
// stage function is wrapped to time it. Returns the render times, the times of each stage and the
// layers whose stage is not on the page.
export async function runChain({ seconds, sr, runs }) {
  originalBuffer = _rt.tonesAndNoise({ seconds, sr, seed: 4242 });
  for (const key of VLM_LAYER_KEYS) if (!layerStates[key]) toggleLayer(key);
  const missing = VLM_LAYER_KEYS.filter((key) => typeof window[VLM_RENDER_STAGES[key].fn] !== 'function');
  const stageMs = {};
  for (const fn of [...VLM_LAYER_KEYS.map((key) => VLM_RENDER_STAGES[key].fn), 'applySpatialEffects']) {
    const inner = window[fn];
    if (typeof inner !== 'function') continue;
    stageMs[fn] = [];
    window[fn] = async (...args) => {
      const t0 = performance.now();
      try {
        return await inner(...args);
      } finally {
        stageMs[fn].push(performance.now() - t0);
      }
    };
  }
  const totals = [];
  for (let k = 0; k < runs; k++) {
    const t0 = performance.now();
    const ok = await processAudio();
    totals.push(performance.now() - t0);
    if (!ok) return { error: 'the render did not complete', missing };
  }
  return { totals, stageMs, missing };
}

// A stereo 16-bit WAV of pink noise: seeded white noise (one stream, channels interleaved) through
// Paul Kellet's refined filter per channel, scaled to a peak of `peak`. The same file on every run.
export function writePinkNoiseWav(file, { seconds, sr, seed = 1, peak = 0.5 }) {
  const n = seconds * sr;
  let state = seed >>> 0;
  const white = () => { state = (Math.imul(state, 1103515245) + 12345) >>> 0; return (state / 4294967296) * 2 - 1; };
  const pink = new Float64Array(2 * n);
  const b = [new Float64Array(7), new Float64Array(7)];
  for (let i = 0; i < n; i++) {
    for (let c = 0; c < 2; c++) {
      const w = white(), f = b[c];
      f[0] = 0.99886 * f[0] + w * 0.0555179;
      f[1] = 0.99332 * f[1] + w * 0.0750759;
      f[2] = 0.96900 * f[2] + w * 0.1538520;
      f[3] = 0.86650 * f[3] + w * 0.3104856;
      f[4] = 0.55000 * f[4] + w * 0.5329522;
      f[5] = -0.7616 * f[5] - w * 0.0168980;
      pink[2 * i + c] = f[0] + f[1] + f[2] + f[3] + f[4] + f[5] + f[6] + w * 0.5362;
      f[6] = w * 0.115926;
    }
  }
  let max = 0;
  for (const v of pink) max = Math.max(max, Math.abs(v));
  const scale = max > 0 ? (peak * 32767) / max : 0;
  const data = Buffer.alloc(4 * n);
  for (let k = 0; k < 2 * n; k++) data.writeInt16LE(Math.round(pink[k] * scale), 2 * k);
  writeStereo16Wav(file, data, sr);
}

// A stereo 16-bit PCM WAV file of the interleaved samples in `data` (a Buffer).
export function writeStereo16Wav(file, data, sr) {
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVE', 8);
  h.write('fmt ', 12); h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(2, 22);
  h.writeUInt32LE(sr, 24); h.writeUInt32LE(sr * 4, 28); h.writeUInt16LE(4, 32); h.writeUInt16LE(16, 34);
  h.write('data', 36); h.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([h, data]));
}

// The wall time (ms) of `runs` runs of a command: { times } or { note } when a run failed.
export function timeCommand(cmd, args, runs) {
  const times = [];
  for (let k = 0; k < runs; k++) {
    const t0 = process.hrtime.bigint();
    const p = spawnSync(cmd, args);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (p.error || p.status !== 0) return { note: 'failed: ' + (p.error ? p.error.message : String(p.stderr).trim()) };
    times.push(ms);
  }
  return { times };
}
