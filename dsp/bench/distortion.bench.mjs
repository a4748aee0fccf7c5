// WebAssembly throughput of the distortion layer under node, as the page's stage calls it: 30 s of
// stereo noise at 48 kHz in place, each shaper at 100 % drive with ÷4 (static), then with every lane
// automated (drive, tone, a fractional rate, gain and mix all moving). Prints multiples of real time.
import fs from 'node:fs';
import path from 'node:path';
import { readRecords } from '../tools/effect-records.mjs';
import { loadCore, repoRoot as root, seededRandom } from './wasm-core.mjs';

const { ex, alloc } = await loadCore();
const f32 = (p, n) => new Float32Array(ex.memory.buffer, p, n);

const SECONDS = 30;
const SR = 48000;
const N = SECONDS * SR;
const TYPES = ['soft', 'hard', 'fold', 'crush'];

const rand = seededRandom(1);
const srcL = new Float32Array(N).map(() => (rand() * 2 - 1) * 0.5);
const srcR = new Float32Array(N).map(() => (rand() * 2 - 1) * 0.5);
const L = alloc(N * 4);
const R = alloc(N * 4);
const [decl] = readRecords(JSON.parse(fs.readFileSync(path.join(root, 'src', 'autom', 'registry.json'), 'utf8')))
  .filter((r) => r.module === 'distortion');
// The panel's defaults, with Drive 100 % and Rate Reduction ÷4.
const record = decl.fields.map((f) => ({ distortion: 100, distortionDownsample: 4 })[f.control] ?? f.default);
const params = alloc(record.length * 8);
new Float64Array(ex.memory.buffer, params, record.length).set(record);
const laneFields = decl.fields.filter((f) => f.lane);
const table = alloc(laneFields.length * 4);
// Lane values in the kernel's units, by field.
const laneValue = { drive: (t) => 2 * t, tone: (t) => 0.5 + 0.5 * Math.sin(9 * t), hold: (t) => 1 + 63 * t,
  gain: (t) => Math.pow(10, (36 * t - 18) / 20), mix: (t) => 1 - t };
const laneSrc = laneFields.map((f) => new Float32Array(N).map((_, i) => laneValue[f.field](i / N)));
const lanePtrs = laneFields.map(() => alloc(N * 4));

function run(type, automated) {
  f32(L, N).set(srcL);
  f32(R, N).set(srcR);
  // The core converts lanes in place (here identity), so each run gets fresh copies.
  lanePtrs.forEach((p, k) => f32(p, N).set(laneSrc[k]));
  new Int32Array(ex.memory.buffer, table, laneFields.length).set(automated ? lanePtrs : lanePtrs.map(() => 0));
  const t0 = performance.now();
  ex.vlm_distortion_process(L, R, N, params, table, TYPES.indexOf(type));
  return performance.now() - t0;
}

for (const automated of [false, true]) {
  for (const type of TYPES) {
    run(type, automated);
    const runs = 3;
    let ms = 0;
    for (let k = 0; k < runs; k++) ms += run(type, automated);
    ms /= runs;
    console.log(`distortion ${type}, ${automated ? 'every lane automated' : 'static (100 %, ÷4)'}, 30 s stereo 48 kHz: ` +
      `${ms.toFixed(0)} ms per run, ${(SECONDS / (ms / 1000)).toFixed(0)} x real time`);
  }
}
