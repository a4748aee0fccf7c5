// The whole chain in headless Chromium on the real page: a 60 s stereo 48 kHz source through
// processAudio() with all fourteen layers on at their panels' defaults (goal: under 10 s), median of
// three renders in one page. Each stage function is wrapped to time it, so the line per stage shows
// where a render spends its time (the remainder is the render's own passes: reverse, tail, spatial
// stage, limiter, normalising, buffers).
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { installRenderFixtures } from '../../tests/web/lib/render-fixtures.mjs';
import { median, runChain } from './lib/page-bench.mjs';

const SECONDS = 60;
const SR = 48000;
const RUNS = 3;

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
