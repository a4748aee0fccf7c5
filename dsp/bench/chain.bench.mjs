// The whole chain in headless Chromium on the real page: a 60 s stereo 48 kHz source through
// processAudio() with all fourteen layers on at their panels' defaults (goal: under 10 s), median of
// three renders in one page. Each stage function is wrapped to time it, so the line per stage shows
// where a render spends its time (the remainder is the render's own passes: reverse, tail, spatial
// stage, limiter, normalising, buffers).
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { installRenderFixtures } from '../../tests/web/lib/render-fixtures.mjs';

const SECONDS = 60;
const SR = 48000;
const RUNS = 3;

async function runChain({ seconds, sr, runs }) {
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

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const s = (ms) => (ms / 1000).toFixed(3) + ' s';

const session = await startSession();
try {
  const page = await openPage(session, '/');
  await installRenderFixtures(page);
  const r = await page.evaluate(runChain, { seconds: SECONDS, sr: SR, runs: RUNS });
  console.log(`whole chain, ${SECONDS} s stereo ${SR / 1000} kHz in the page, all fourteen layers at their defaults`);
  if (r.error) {
    console.log('failed: ' + r.error);
  } else {
    const total = median(r.totals);
    console.log(`render: ${s(total)} (median of ${RUNS}; goal under 10 s)` +
      (r.missing.length ? `; not built: ${r.missing.join(', ')}` : ''));
    for (const [fn, times] of Object.entries(r.stageMs)) console.log(`  ${fn}: ${s(median(times))}`);
  }
  await page.context().close();
} finally {
  await session.close();
}
