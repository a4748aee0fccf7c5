// WebAssembly throughput of each reverb engine under node: 30 s of stereo noise at 48 kHz with the
// panel's defaults, in place, as the page's stage calls it. Prints the median and the fastest of a few
// runs and the median as a multiple of real time. The convolution engine uses the built impulse
// response (44.1 kHz, so it is resampled as well). Engine names as arguments run only those (the
// machine may be shared: more runs with VLM_BENCH_RUNS).
import fs from 'node:fs';
import path from 'node:path';
import { readRecords } from '../tools/effect-records.mjs';
import { loadCore, repoRoot as root, webDir as web } from './wasm-core.mjs';

const { ex, alloc } = await loadCore();
const f32 = (p, n) => new Float32Array(ex.memory.buffer, p, n);

const SECONDS = 30;
const SR = 48000;
const N = SECONDS * SR;

// The built impulse response: a 44-byte header, then interleaved float frames.
const wav = fs.readFileSync(path.join(web, 'ir', 'vlm_ir_1.wav'));
const irFrames = (wav.length - 44) / 8;
const irL = alloc(irFrames * 4);
const irR = alloc(irFrames * 4);
{
  const inter = new Float32Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + 44 + irFrames * 8));
  const l = f32(irL, irFrames), r = f32(irR, irFrames);
  for (let i = 0; i < irFrames; i++) { l[i] = inter[2 * i]; r[i] = inter[2 * i + 1]; }
}

let seed = 1;
const rand = () => { seed = (seed * 1103515245 + 12345) >>> 0; return seed / 4294967296; };
const srcL = new Float32Array(N).map(() => (rand() * 2 - 1) * 0.5);
const srcR = new Float32Array(N).map(() => (rand() * 2 - 1) * 0.5);
const L = alloc(N * 4);
const R = alloc(N * 4);
// The panel's defaults, as the page's record builder sends them (declared in the registry file).
const [reverb] = readRecords(JSON.parse(fs.readFileSync(path.join(root, 'src', 'autom', 'registry.json'), 'utf8')))
  .filter((r) => r.module === 'reverb');
const context = { sampleRate: SR, tempo: 120 };
const record = reverb.fields.map((f) => (f.context ? context[f.context] : f.default));
const params = alloc(record.length * 8);
new Float64Array(ex.memory.buffer, params, record.length).set(record);
const laneCount = reverb.fields.filter((f) => f.lane).length;
const lanes = alloc(laneCount * 4);
new Int32Array(ex.memory.buffer, lanes, laneCount).fill(0);

const only = process.argv.slice(2);
const runs = Math.max(1, Number(process.env.VLM_BENCH_RUNS) || 3);
for (const [name, engine] of [['schroeder', 0], ['fdn', 1], ['plate', 2], ['convolution', 3]]) {
  if (only.length && !only.includes(name)) continue;
  const times = [];
  for (let k = 0; k < runs; k++) {
    f32(L, N).set(srcL);
    f32(R, N).set(srcR);
    const t0 = performance.now();
    const st = ex.vlm_reverb_process(engine, L, R, N, params, lanes, irL, irR, irFrames, 44100);
    times.push(performance.now() - t0);
    if (st !== 0) throw new Error(name + ': out of memory');
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(runs / 2)];
  console.log(`reverb ${name}, 30 s stereo 48 kHz: median ${median.toFixed(0)} ms, fastest ${times[0].toFixed(0)} ms ` +
    `of ${runs}, ${(SECONDS / (median / 1000)).toFixed(1)} x real time`);
}
