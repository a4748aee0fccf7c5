// The chorus stage in headless Chromium on the real page, over 30 s of stereo noise at 48 kHz on a
// wire in core memory: at the panel's defaults and at 8 voices (sine and random, quadrature,
// feedback 50 %) through applyChorus, and at 8 voices with every lane automated (sweeping lane
// arrays in the render's units, passed to the core call as a render passes them). Each setting runs
// in a fresh page; the median of three runs, timed in the page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const SECONDS = 30;
const SR = 48000;
const RUNS = 3;

async function runChorus({ seconds, sr, controls, shape, phase, lanes }) {
  if (typeof applyChorus !== 'function') return { built: false };
  for (const [id, v] of Object.entries(controls)) document.getElementById(id).value = String(v);
  setChorusShape(shape);
  setChorusPhase(phase);
  const n = seconds * sr;
  const L = vlmAllocF32(n), R = vlmAllocF32(n);
  const owned = [L, R];
  try {
    let s = 7;
    const l = vlmF32(L, n), r = vlmF32(R, n);
    for (let i = 0; i < n; i++) {
      s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
      l[i] = (s / 4294967296 - 0.5);
      s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
      r[i] = (s / 4294967296 - 0.5);
    }
    const wire = { L, R, n, sr };
    let t0;
    if (!lanes) {
      t0 = performance.now();
      await applyChorus(wire, sr);
    } else {
      // Render units: rate Hz, depth 0..1, feedback percent, tone Hz, width 0..1, mix 0..1.
      const ends = { chorusRate: [0.1, 8], chorusDepth: [0, 1], chorusFeedback: [0, 90], chorusTone: [2000, 20000],
        chorusWidth: [0, 1], chorusMix: [0.3, 1] };
      const offsets = {};
      Object.entries(ends).forEach(([key, [lo, hi]], k) => {
        const p = vlmAllocF32(n);
        owned.push(p);
        const a = vlmF32(p, n);
        for (let i = 0; i < n; i++) a[i] = lo + (hi - lo) * (0.5 - 0.5 * Math.cos((2 * Math.PI * (k + 2) * i) / n));
        offsets[key] = p;
      });
      const params = vlmPutF64(vlmEffectRecord('chorus', { sampleRate: sr }));
      const laneTable = vlmEffectLaneTable('chorus', offsets);
      const table = vlmAlloc(laneTable.length * 4);
      owned.push(params, table);
      vlmI32(table, laneTable.length).set(laneTable);
      t0 = performance.now();
      const st = vlmCore.exports.vlm_chorus_process(L, R, n, params, table, 42, VLM_CHORUS_SHAPES.indexOf(shape),
        VLM_CHORUS_PHASES.indexOf(phase), 0);
      if (st !== 0) throw new Error('out of memory');
    }
    const ms = performance.now() - t0;
    const out = vlmF32(L, n);
    let finite = true;
    for (let i = 0; i < n && finite; i += 97) finite = Number.isFinite(out[i]);
    return { built: true, ms, finite };
  } catch (err) {
    return { built: true, error: String(err) };
  } finally {
    for (const p of owned) vlmFree(p);
  }
}

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

const SETTINGS = [
  { what: 'defaults (4 voices, sine, normal)', controls: {}, shape: 'sine', phase: 'normal' },
  { what: '8 voices, sine, quadrature, feedback 50 %', controls: { chorusVoices: 8, chorusFeedback: 50 },
    shape: 'sine', phase: 'quadrature' },
  { what: '8 voices, random, quadrature, feedback 50 %', controls: { chorusVoices: 8, chorusFeedback: 50 },
    shape: 'random', phase: 'quadrature' },
  { what: '8 voices, sine, quadrature, every lane automated', controls: { chorusVoices: 8 }, shape: 'sine',
    phase: 'quadrature', lanes: true },
];

const session = await startSession();
try {
  for (const s of SETTINGS) {
    const times = [];
    let note = null;
    for (let k = 0; k < RUNS && !note; k++) {
      const page = await openPage(session, '/');
      try {
        const r = await page.evaluate(runChorus, { seconds: SECONDS, sr: SR, ...s });
        if (!r.built) note = 'not built';
        else if (r.error) note = 'failed: ' + r.error;
        else if (!r.finite) note = 'non-finite output!';
        else times.push(r.ms);
      } finally {
        await page.context().close();
      }
    }
    const text = note || (median(times) / 1000).toFixed(3) + ' s (median of ' + RUNS + ', in the page)';
    console.log(`chorus ${s.what}, ${SECONDS} s stereo ${SR / 1000} kHz: ${text}`);
  }
} finally {
  await session.close();
}
