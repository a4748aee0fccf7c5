// The ring modulator's stage in headless Chromium on the real page: 30 s of stereo 48 kHz noise on a
// wire in core memory, each carrier shape, with the panel's controls (LFO free at 0.5 Hz, 50 % deep)
// through applyRingMod, and with every lane automated (frequency, LFO rate, width and mix ramps in
// core memory, handed to the core as the render hands its lanes). Median of three runs, timed in the
// page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const SECONDS = 30;
const SR = 48000;
const RUNS = 3;

async function runCase({ shape, automated, seconds, sr, runs }) {
  const n = seconds * sr;
  const fill = (ptr, f) => { const a = vlmF32(ptr, n); for (let i = 0; i < n; i++) a[i] = f(i); };
  let seed = 7;
  const noise = () => { seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0; return (seed / 4294967296 * 2 - 1) * 0.5; };
  setRingShape(shape);
  setRingLfoSync('free');
  for (const [id, v] of [['ringLfoRate', 0.5], ['ringLfoDepth', 50]]) document.getElementById(id).value = String(v);
  const times = [];
  for (let run = 0; run < runs; run++) {
    const L = vlmAllocF32(n), R = vlmAllocF32(n);
    const lanes = [];
    try {
      fill(L, noise);
      fill(R, noise);
      const wire = { L, R, n, sr };
      if (!automated) {
        const t0 = performance.now();
        await applyRingMod(wire, sr);
        times.push(performance.now() - t0);
        continue;
      }
      // Render arrays in their render units: Hz, Hz, percent, fraction.
      const ramps = [(x) => 0.1 * Math.pow(20000, x), (x) => 10 * x, (x) => 100 * x, (x) => 1 - x];
      for (const f of ramps) {
        const p = vlmAllocF32(n);
        lanes.push(p);
        fill(p, (i) => f(i / n));
      }
      const t0 = performance.now();
      vlmWithAllocations((take) => {
        const params = take(vlmPutF64(vlmEffectRecord('ringmod', { sampleRate: sr })));
        const table = take(vlmAlloc(lanes.length * 4));
        vlmI32(table, lanes.length).set(lanes);
        vlmCore.exports.vlm_ringmod_process(L, R, n, params, table, VLM_RING_SHAPES.indexOf(shape), 0.5);
      });
      times.push(performance.now() - t0);
    } finally {
      for (const p of [L, R, ...lanes]) vlmFree(p);
    }
  }
  return [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
}

const session = await startSession();
try {
  const page = await openPage(session, '/');
  console.log(`ring modulator, ${SECONDS} s stereo ${SR / 1000} kHz in the page (median of ${RUNS}):`);
  for (const automated of [false, true]) {
    for (const shape of ['sine', 'square', 'saw', 'tri']) {
      const ms = await page.evaluate(runCase, { shape, automated, seconds: SECONDS, sr: SR, runs: RUNS });
      const label = `${shape}, ${automated ? 'every lane automated' : 'static'}`;
      console.log(`  ${label.padEnd(30)} ${(ms / 1000).toFixed(3)} s  (${(SECONDS * 1000 / ms).toFixed(0)}x real time)`);
    }
  }
} finally {
  await session.close();
}
