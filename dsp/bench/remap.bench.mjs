// WebAssembly throughput of the remapper through its C interface (copies included) over 60 s of stereo
// at 48 kHz, under node: curve mode with straight and with bowed segments, attractor nodes, the slicer
// arrangement alone and the slicer with all four slot effects ramping in every slot.
import { loadCore, seededRandom, timeRuns } from './wasm-core.mjs';

const { ex, mem, alloc } = await loadCore();
const doubles = (values) => { const p = alloc(values.length * 8); new Float64Array(mem(), p, values.length).set(values); return p; };

const N = 60 * 48000;
const rand = seededRandom(3);
const time = (label, runs, fn) => timeRuns(label, runs, N, fn);
function check(rc) { if (rc !== 0) throw new Error(`remap returned ${rc}`); }

const L = alloc(N * 4); const R = alloc(N * 4);
{
  const a = new Float32Array(mem(), L, N); const b = new Float32Array(mem(), R, N);
  for (let i = 0; i < N; i++) { a[i] = rand() * 2 - 1; b[i] = rand() * 2 - 1; }
}
const straight = doubles([0, 0, 0, 0.499, 1, 0, 0.5, 0, 0, 1, 1, NaN]);
const bowed = doubles(Array.from({ length: 9 }, (_, k) => [k / 8, rand(), rand() * 2 - 1]).flat());
const vortex = doubles([0.15, 0.06, 0.06, 1.4, 0.30, 0.42, 0.07, 1.6, 0.45, 0.27, 0.08, 1.8,
  0.62, 0.74, 0.09, 2.0, 0.78, 0.53, 0.10, 2.2, 0.92, 0.95, 0.11, 2.4]);
const plainCurve = doubles([0, 1, 1, 0]); const loopCurve = doubles([0, 1, 2, 1]); const attrCurve = doubles([1, 1, 1, 0]);
time('curve, straight segments', 5, () => check(ex.vlm_remap_curve(L, R, N, plainCurve, straight, 4)));
time('curve, bowed segments, fx loop x2', 3, () => check(ex.vlm_remap_curve(L, R, N, loopCurve, bowed, 9)));
time('curve, 6 attractor nodes', 3, () => check(ex.vlm_remap_curve(L, R, N, attrCurve, vortex, 6)));

function slots(effects) {
  const rec = [];
  for (let k = 0; k < 16; k++) {
    rec.push((k * 5) % 16, [1, 2, 3, 4][k % 4], k % 8 === 6 ? 2 : 0, k % 3 === 0 ? 1 : 0);
    if (effects) rec.push(20 + 10 * k, 2000 + 100 * k, 0.3, 2, 18000, 800 + 50 * k, -0.2, 4, 1, 16, 0, 0, 2, 0);
    else rec.push(...new Array(14).fill(NaN));
  }
  return doubles(rec);
}
const plain = slots(false); const ramps = slots(true);
const off = doubles([48000, 1, 0, 0, 0, 0, 0, 0]); const allOn = doubles([48000, 1, 0, 0, 1, 1, 1, 1]);
time('slicer arrangement, 16 slots', 5, () => check(ex.vlm_remap_slicer(L, R, N, off, plain, 16)));
time('slicer, all slot effects ramping', 3, () => check(ex.vlm_remap_slicer(L, R, N, allOn, ramps, 16)));
