// The cost of one playhead frame while a 10-minute stereo 48 kHz result plays, in headless Chromium on
// the real page: every call of the frame loop is timed in the page. The first frame (which draws the
// waveform for the first time) is reported apart from the frames after it. Three runs, each in a
// fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const RUNS = 3;
const FRAMES = 120;

const session = await startSession();
try {
  const rows = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/');
    await page.evaluate(async () => {
      await ensureAudioContextRunning();
      const sr = 48000;
      const n = 600 * sr;
      const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
      for (let c = 0; c < 2; c++) {
        const d = b.getChannelData(c);
        for (let i = 0; i < n; i++) d[i] = (0.3 + 0.5 * (i / n)) * Math.sin((2 * Math.PI * (110 + 55 * c) * i) / sr);
      }
      processedBuffer = b;
      lastProcessedBuffer = b;
      document.getElementById('waveformProcessedEmpty').hidden = true;
      document.getElementById('waveformProcessed').scrollIntoView();
      window.__frames = [];
      const frame = window.animatePlayhead;
      window.animatePlayhead = function () {
        const t0 = performance.now();
        frame();
        window.__frames.push(performance.now() - t0);
      };
    });
    const wall0 = await page.evaluate(() => performance.now());
    await page.evaluate(() => playProcessed());
    await page.waitForFunction((n) => window.__frames.length > n, FRAMES, { timeout: 300000, polling: 50 });
    const r = await page.evaluate((w0) => {
      stopPlayback();
      const wall = performance.now() - w0;
      return { frames: window.__frames.slice(), wall, width: document.getElementById('waveformProcessed').width };
    }, wall0);
    await page.context().close();
    const rest = r.frames.slice(1).sort((a, b) => a - b);
    const pick = (q) => rest[Math.min(rest.length - 1, Math.floor(q * rest.length))];
    rows.push({ first: r.frames[0], median: pick(0.5), p95: pick(0.95), max: rest[rest.length - 1],
      mean: rest.reduce((s, v) => s + v, 0) / rest.length, fps: (r.frames.length / r.wall) * 1000, width: r.width });
  }
  const f = (ms) => ms.toFixed(2).padStart(7) + ' ms';
  console.log(`Playhead frame, 10 min stereo 48 kHz result playing, Chromium (${RUNS} runs of ${FRAMES} frames)`);
  for (const [i, r] of rows.entries()) {
    console.log(`run ${i + 1}: first frame ${f(r.first)} | later frames median ${f(r.median)}, mean ${f(r.mean)}, ` +
      `p95 ${f(r.p95)}, max ${f(r.max)} | ${r.fps.toFixed(1)} frames/s | canvas ${r.width} px`);
  }
} finally {
  await session.close();
}
