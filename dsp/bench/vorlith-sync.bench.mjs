// The Vorlith view's audio-state sync, as its 800 ms timer runs it with the view open, in headless
// Chromium on the real page: a 5-minute stereo 48 kHz source with its render, the tempo confirmed,
// nothing changed between calls (the steady state), and apart the call that meets a new source and
// brings the tempo step up. Timed in the page; per second is the steady call × 1.25 (800 ms timer).
// Goal: the steady sync well under 0.2 ms a second, a tenth of the 2 ms budget of all the view's
// polls and its meter. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, fmtMs, setProcessedTone } from './lib/page-bench.mjs';

const RUNS = 3;
const CALLS = 2000;
const SECONDS = 300;
const GOAL_MS_PER_S = 0.2;

const session = await startSession();
try {
  console.log(`Vorlith audio-state sync, view open, ${SECONDS} s stereo 48 kHz source and render, Chromium ` +
    `(${RUNS} runs of ${CALLS} calls, timed per 100)`);
  const steady = [];
  const fresh = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/', { vorlith: true });
    await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'));
    await setProcessedTone(page, SECONDS);
    const r = await page.evaluate((calls) => {
      originalBuffer = processedBuffer;
      _syncAudioState();
      // Timed in batches of 100: one call is below the page clock's resolution.
      const times = [];
      for (let k = 0; k < calls / 100; k++) {
        const t = performance.now();
        for (let j = 0; j < 100; j++) _syncAudioState();
        times.push((performance.now() - t) / 100);
      }
      // A new source without a render: the call that shows the tempo step.
      originalBuffer = new AudioBuffer({ length: processedBuffer.length, numberOfChannels: 2, sampleRate: 48000 });
      processedBuffer = null;
      const t = performance.now();
      _syncAudioState();
      return { times, fresh: performance.now() - t };
    }, CALLS);
    steady.push(...r.times);
    fresh.push(r.fresh);
    await session.closePages();
  }
  const perSecond = median(steady) * 1000 / 800;
  console.log(`  steady call   median ${fmtMs(median(steady))}   p95 ${fmtMs(quantile(steady, 0.95))}`);
  console.log(`  per second    ${fmtMs(perSecond)}   goal < ${GOAL_MS_PER_S} ms   ${perSecond < GOAL_MS_PER_S ? 'met' : 'NOT MET'}`);
  console.log(`  new source    median ${fmtMs(median(fresh))}   (shows the tempo step, writes the editor's tempo)`);
} finally {
  await session.close();
}
