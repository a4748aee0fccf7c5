// The performance view's own cost while it is open and a 5-minute stereo 48 kHz render plays, in
// headless Chromium on the real page. A CPU profile of a 10 s window gives the page time spent in
// the view's scripts (every sample whose stack passes through them, the browser calls they make
// included): the output meter apart from the rest (the polls, the plain panels). The view's master
// frames are time-stamped for their interval.
// Goals: polls and meter under 2 ms of page time per second; a median frame interval of 20 ms or less.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { setViewRender } from './lib/page-bench.mjs';

const RUNS = 3;
const WINDOW_MS = 10000;
const VIEW_FILE = /\/(vorlith|macros)\/[^/]+\.js$|\/audio\/peak-meter\.js$/;
const METER_FILE = /\/audio\/peak-meter\.js$/;

// Page time per second in the view's scripts, from a CPU profile: [meter, everything else of the view].
function viewTime(profile, seconds) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const kind = new Map();
  const classify = (id) => {
    if (kind.has(id)) return kind.get(id);
    const url = byId.get(id).callFrame.url;
    const up = parent.has(id) ? classify(parent.get(id)) : null;
    const k = METER_FILE.test(url) ? 'meter' : up || (VIEW_FILE.test(url) ? 'view' : null);
    kind.set(id, k);
    return k;
  };
  const ms = { meter: 0, view: 0 };
  profile.samples.forEach((id, i) => {
    const k = classify(id);
    if (k) ms[k] += (profile.timeDeltas[i + 1] || 0) / 1000;
  });
  return [ms.meter / seconds, ms.view / seconds];
}

const session = await startSession();
try {
  const rows = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/', { vorlith: true, context: { viewport: { width: 1440, height: 900 } } });
    await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, { timeout: 60000 });
    await page.evaluate(() => ensureAudioContextRunning());
    await page.evaluate(setViewRender, { seconds: 300, tones: [[0.5, 110, 55]], countFrames: true });
    await page.evaluate(() => playProcessed());
    // Settle (the panels draw the new render once), then profile a window of the view playing.
    await page.waitForFunction(() => window.__frames.length > 120, null, { timeout: 60000 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    const start = await page.evaluate(() => ({ frames: window.__frames.length, t: performance.now() }));
    await cdp.send('Profiler.start');
    await page.waitForFunction((s) => performance.now() - s.t >= s.ms, { t: start.t, ms: WINDOW_MS }, { timeout: WINDOW_MS * 3, polling: 500 });
    const { profile } = await cdp.send('Profiler.stop');
    const end = await page.evaluate(() => {
      const r = { frames: window.__frames.slice(), t: performance.now() };
      stopPlayback();
      return r;
    });
    await page.context().close();
    const seconds = (end.t - start.t) / 1000;
    const stamps = end.frames.slice(start.frames);
    const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
    const [meter, view] = viewTime(profile, (profile.endTime - profile.startTime) / 1e6);
    rows.push({ meter, view, median: gaps[Math.floor(gaps.length / 2)],
      p95: gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * 0.95))], fps: stamps.length / seconds });
  }
  console.log(`Vorlith view open, 5 min stereo 48 kHz render playing, Chromium (${RUNS} runs of ${WINDOW_MS / 1000} s)`);
  for (const [i, r] of rows.entries()) {
    console.log(`run ${i + 1}: polls and panels ${r.view.toFixed(3)} ms/s + meter ${r.meter.toFixed(3)} ms/s = ${(r.view + r.meter).toFixed(3)} ms/s (goal < 2) | `
      + `frame interval median ${r.median.toFixed(2)} ms (goal <= 20), p95 ${r.p95.toFixed(2)} ms | ${r.fps.toFixed(1)} frames/s`);
  }
} finally {
  await session.close();
}
