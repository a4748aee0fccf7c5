// The performance view's own cost while it is open and a 5-minute stereo 48 kHz render plays, in
// headless Chromium on the real page: the page time its polls (every timer the view's scripts set)
// and the output meter take per second, and the interval between the view's master frames.
// Goals: under 2 ms of page time per second; a median frame interval of 20 ms or less.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const RUNS = 3;
const WINDOW_MS = 10000;
const VIEW_FILES = /\/(vorlith|macros)\/|\/audio\/peak-meter\.js/;

// Before any page script: timers set by the view's files are timed, callback by callback.
function timeViewTimers(pattern) {
  const viewFiles = new RegExp(pattern);
  window.__viewTimerMs = 0;
  for (const name of ['setInterval', 'setTimeout']) {
    const original = window[name];
    window[name] = function (fn, ms, ...args) {
      if (typeof fn !== 'function' || !viewFiles.test(String(new Error().stack))) return original.call(window, fn, ms, ...args);
      return original.call(window, function (...a) {
        const t0 = performance.now();
        try { return fn.apply(this, a); } finally { window.__viewTimerMs += performance.now() - t0; }
      }, ms, ...args);
    };
  }
}

const session = await startSession();
try {
  const rows = [];
  for (let run = 0; run < RUNS; run++) {
    const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript(timeViewTimers, VIEW_FILES.source);
    session.contexts.add(context);
    const page = await context.newPage();
    await page.goto(session.baseUrl + '/', { timeout: 60000 });
    await page.waitForFunction(() => window.vlmBooted === true && document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'),
      null, { timeout: 60000 });
    await page.evaluate(async () => {
      await ensureAudioContextRunning();
      const sr = 48000;
      const n = 300 * sr;
      const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
      for (let c = 0; c < 2; c++) {
        const d = b.getChannelData(c);
        for (let i = 0; i < n; i++) d[i] = 0.5 * Math.sin((2 * Math.PI * (110 + 55 * c) * i) / sr);
      }
      originalBuffer = b;
      processedBuffer = b;
      lastProcessedBuffer = b;
      _bpmStepConfirmed = true;
      _syncAudioState();
      window.__meterMs = 0;
      window.__frames = [];
      const meter = window._pmeterFrame;
      window._pmeterFrame = (place) => {
        const t0 = performance.now();
        try { return meter(place); } finally { window.__meterMs += performance.now() - t0; }
      };
      const frame = window._vorlithFrame;
      window._vorlithFrame = (t) => { window.__frames.push(performance.now()); return frame(t); };
      await playProcessed();
    });
    // Settle for a second, then measure a window of the view playing.
    await page.waitForFunction(() => window.__frames.length > 30, null, { timeout: 60000 });
    const start = await page.evaluate(() => ({ timers: window.__viewTimerMs, meter: window.__meterMs, frames: window.__frames.length, t: performance.now() }));
    await page.waitForFunction((s) => performance.now() - s.t >= s.ms, { t: start.t, ms: WINDOW_MS }, { timeout: WINDOW_MS * 3, polling: 250 });
    const end = await page.evaluate(() => {
      const r = { timers: window.__viewTimerMs, meter: window.__meterMs, frames: window.__frames.slice(), t: performance.now() };
      stopPlayback();
      return r;
    });
    await context.close();
    const seconds = (end.t - start.t) / 1000;
    const stamps = end.frames.slice(start.frames);
    const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
    rows.push({
      timers: (end.timers - start.timers) / seconds,
      meter: (end.meter - start.meter) / seconds,
      median: gaps[Math.floor(gaps.length / 2)],
      p95: gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * 0.95))],
      fps: stamps.length / seconds,
    });
  }
  console.log(`Vorlith view open, 5 min stereo 48 kHz render playing, Chromium (${RUNS} runs of ${WINDOW_MS / 1000} s)`);
  for (const [i, r] of rows.entries()) {
    console.log(`run ${i + 1}: polls ${r.timers.toFixed(3)} ms/s + meter ${r.meter.toFixed(3)} ms/s = ${(r.timers + r.meter).toFixed(3)} ms/s (goal < 2) | `
      + `frame interval median ${r.median.toFixed(2)} ms (goal <= 20), p95 ${r.p95.toFixed(2)} ms | ${r.fps.toFixed(1)} frames/s`);
  }
} finally {
  await session.close();
}
