// The Vorlith view's polls while a 5-minute render plays, in headless Chromium on the real page:
// the view open at 1296 x 860 with the panels laid out and the render playing, each poll wrapped
// to time it over 10 s. Reported: the page time the polls take per second and the median interval
// between animation frames over the same time. Goals: under 2 ms per second, 20 ms or less a frame.
// Chromium coarsens performance.now() to 0.1 ms, so single poll times are rounded; their sum over
// many calls is what counts. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { installRenderFixtures } from '../../tests/web/lib/render-fixtures.mjs';
import { median } from './lib/page-bench.mjs';

const RUNS = 3;
const SECONDS = 10;
const POLLS = ['_vorlithPollSliders', '_vorlithPollTransport', '_vorlithPollSlow', '_vorlithPollFileName', '_vorlithPollChips'];

async function run(session) {
  const page = await openPage(session, '/', { vorlith: true, context: { viewport: { width: 1296, height: 860 } } });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, { timeout: 60000 });
  await installRenderFixtures(page);
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    originalBuffer = _rt.tonesAndNoise({ seconds: 300, sr: 48000 });
    uploadedFileName = 'Five minutes.wav';
  });
  await page.click('#vorlithAutoProcess');
  await page.click('#vorlithProcessBtn');
  await page.waitForFunction(() => !!processedBuffer && !_vorlithRendering, null, { timeout: 300000 });
  await page.click('#vorlithPlayBtn');
  await page.waitForFunction(() => !!_playback, null, { timeout: 30000 });
  return page.evaluate(async ({ polls, seconds }) => {
    const spent = Object.fromEntries(polls.map((n) => [n, 0]));
    for (const name of polls) {
      const real = window[name];
      window[name] = (...args) => {
        const t = performance.now();
        try { return real(...args); } finally { spent[name] += performance.now() - t; }
      };
    }
    const frames = [];
    let last = 0;
    let going = true;
    const tick = (now) => {
      if (last) frames.push(now - last);
      last = now;
      if (going) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const t0 = performance.now();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    going = false;
    const elapsed = (performance.now() - t0) / 1000;
    stopPlayback();
    return { perSecond: Object.values(spent).reduce((a, b) => a + b, 0) / elapsed,
      each: Object.fromEntries(Object.entries(spent).map(([k, v]) => [k, v / elapsed])), frames };
  }, { polls: POLLS, seconds: SECONDS });
}

const session = await startSession();
try {
  console.log(`Vorlith view polls with a 5-minute render playing, 1296 x 860, Chromium (${RUNS} runs of ${SECONDS} s)`);
  for (let r = 0; r < RUNS; r++) {
    const res = await run(session);
    await session.closePages();
    const each = Object.entries(res.each).map(([k, v]) => `${k.replace('_vorlithPoll', '')} ${v.toFixed(3)}`).join(', ');
    console.log(`  run ${r + 1}: polls ${res.perSecond.toFixed(3)} ms per second (goal < 2) [${each}]; ` +
      `median frame interval ${median(res.frames).toFixed(1)} ms (goal <= 20)`);
  }
} finally {
  await session.close();
}
