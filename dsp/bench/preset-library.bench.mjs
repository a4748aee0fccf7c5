// One load of the preset library, as start-up runs it, in headless Chromium on the real page and
// the real embedded library files (the core library, packs/index.json and each pack's manifest,
// served over loopback HTTP): _fetchBuiltinPresets() from the first request to the rebuilt lists.
// The first load of a page is reported apart (cold caches and compilation). Three runs, each in a
// fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const RUNS = 3;
const LOADS = 30;

const session = await startSession();
try {
  console.log(`Preset library load (_fetchBuiltinPresets), Chromium, real library files (${RUNS} runs of ${LOADS} loads)`);
  const medians = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/');
    try {
      const r = await page.evaluate(async (loads) => {
        let t = performance.now();
        await _fetchBuiltinPresets();
        const first = performance.now() - t;
        const times = [];
        for (let k = 0; k < loads; k++) {
          t = performance.now();
          await _fetchBuiltinPresets();
          times.push(performance.now() - t);
        }
        return { first, times, presets: _builtinPresets.length, packs: _installedPackIds.length };
      }, LOADS);
      const m = median(r.times);
      medians.push(m);
      console.log(`run ${run + 1}: median ${fmtMs(m)}, p95 ${fmtMs(quantile(r.times, 0.95))} | first ${fmtMs(r.first)} | ` +
        `${r.presets} presets in ${r.packs} packs`);
    } finally {
      await page.context().close();
    }
  }
  console.log(`library load: median ${fmtMs(median(medians))}`);
} finally {
  await session.close();
}
