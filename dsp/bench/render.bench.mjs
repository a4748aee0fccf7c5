// WebAssembly throughput of the render's automation arrays (10 lanes of 257-point envelopes) and
// output stage over 60 s of stereo at 48 kHz, under node. Prints samples (per channel) per second.
import { loadCore, seededRandom, timeRuns } from './wasm-core.mjs';

const { ex, mem, alloc } = await loadCore();

const N = 60 * 48000;
const rand = seededRandom(7);
const time = (label, runs, fn) => timeRuns(label, runs, N, fn);

// Ten lanes of 257 points (power curves with some Hermite segments), hpf control units.
const lanes = [];
for (let k = 0; k < 10; k++) {
  const pts = new Float64Array(257 * 8);
  for (let i = 0; i < 257; i++) {
    const herm = i % 8 === 3;
    pts.set([i / 256, rand(), rand() * 2 - 1, 1, herm ? (rand() * 2 - 1) * 4 : 0, herm ? 1 : 0, 0, 0], i * 8);
  }
  const p = alloc(pts.byteLength);
  new Float64Array(mem(), p, pts.length).set(pts);
  lanes.push(p);
}
const req = alloc(80);
const hpfIndex = (() => {
  const bytes = new TextEncoder().encode('hpf\0');
  const p = alloc(bytes.length);
  new Uint8Array(mem(), p, bytes.length).set(bytes);
  return ex.vlm_autom_registry_find(p);
})();
new Float64Array(mem(), req, 10).set([1, hpfIndex, 0, 1, 1, 0, 0, 1000, 200, 0.5]);
const out = alloc(N * 4);
time('automation, 10 lanes x 60 s', 3, () => {
  for (const p of lanes) ex.vlm_autom_fill(req, p, 257, 0, 0, N, out);
});

const inL = alloc(N * 4); const inR = alloc(N * 4); const L = alloc(N * 4); const R = alloc(N * 4);
const dL = alloc(N * 4); const dR = alloc(N * 4); const peak = alloc(8);
{
  const a = new Float32Array(mem(), inL, N); const b = new Float32Array(mem(), inR, N);
  for (let i = 0; i < N; i++) { a[i] = (rand() * 2 - 1) * 1.1; b[i] = (rand() * 2 - 1) * 0.9; }
}
time('output stage, 60 s stereo', 5, () => {
  ex.vlm_render_build_wire(inL, inR, N, 1.1, L, R, N);
  ex.vlm_render_scale(L, R, N, 0.8);
  ex.vlm_render_soft_limit_stereo(L, R, N, 0.95);
  ex.vlm_render_normalise_peak(L, R, N, 0.95);
  ex.vlm_render_reverse(L, R, N);
  ex.vlm_render_build_dry(inL, inR, N, 0, 0.3, 0, dL, dR, N);
  ex.vlm_render_remove_dc(L, R, N);
  const g = ex.vlm_rms_stereo(inL, inR, N) / ex.vlm_rms_stereo(L, R, N);
  ex.vlm_render_scale(L, R, N, g);
  ex.vlm_render_add(L, R, dL, dR, N);
  ex.vlm_render_safe_mode(L, R, N, peak);
});
