// The waveform redraw on each playhead frame while a stereo 48 kHz result plays, in headless
// Chromium on the real page: every drawProcessedWaveform call the frame loop makes is timed in the
// page, for a 10-second and a 10-minute result, in L/R lanes, with the result's gain envelope off
// and on (8 curved points, so the per-column gains are evaluated on every frame). The peaks are
// scanned once before playback starts; the scan is reported apart. Goal: under 2 ms a frame, and
// the 10-minute result within 20 % of the 10-second one. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const RUNS = 3;
const FRAMES = 120;
const CASES = [
  { seconds: 10, envelope: false }, { seconds: 600, envelope: false },
  { seconds: 10, envelope: true }, { seconds: 600, envelope: true },
];

const session = await startSession();
try {
  const rows = [];
  for (const c of CASES) {
    for (let run = 0; run < RUNS; run++) {
      const page = await openPage(session, '/', { context: { viewport: { width: 1600, height: 1000 } } });
      const scan = await page.evaluate(async ({ seconds, envelope }) => {
        await ensureAudioContextRunning();
        const sr = 48000;
        const n = seconds * sr;
        const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
        for (let ch = 0; ch < 2; ch++) {
          const d = b.getChannelData(ch);
          for (let i = 0; i < n; i++) d[i] = (0.3 + 0.5 * (i / n)) * Math.sin((2 * Math.PI * (110 + 55 * ch) * i) / sr);
        }
        processedBuffer = b;
        lastProcessedBuffer = b;
        if (envelope) {
          masterGainEnvEnabled = true;
          masterGainEnvPoints = [];
          for (let k = 0; k < 8; k++) masterGainEnvPoints.push({ x: k / 7, y: k % 2 ? 0.5 : 0.25, curve: ((k % 3) - 1) * 0.5 });
        }
        document.getElementById('waveformProcessedEmpty').hidden = true;
        document.getElementById('waveformProcessed').scrollIntoView();
        const t0 = performance.now();
        drawProcessedWaveform();
        const first = performance.now() - t0;
        window.__draws = [];
        const draw = window.drawProcessedWaveform;
        window.drawProcessedWaveform = (...args) => {
          const s = performance.now();
          draw(...args);
          if (_playback) window.__draws.push(performance.now() - s);
        };
        return first;
      }, c);
      await page.evaluate(() => playProcessed());
      await page.waitForFunction((k) => window.__draws.length >= k, FRAMES, { timeout: 300000, polling: 50 });
      const r = await page.evaluate(() => {
        stopPlayback();
        return { draws: window.__draws.slice(), width: document.getElementById('waveformProcessed').width };
      });
      await page.context().close();
      const d = r.draws.sort((a, b) => a - b);
      const pick = (q) => d[Math.min(d.length - 1, Math.floor(q * d.length))];
      rows.push({ ...c, run, scan, median: pick(0.5), p95: pick(0.95), max: d[d.length - 1],
        mean: d.reduce((s, v) => s + v, 0) / d.length, width: r.width });
    }
  }
  const f = (ms) => ms.toFixed(3).padStart(8) + ' ms';
  console.log(`Waveform redraw per playhead frame, stereo 48 kHz result in L/R lanes, Chromium (${RUNS} runs of ${FRAMES} frames)`);
  for (const r of rows) {
    console.log(`${String(r.seconds).padStart(4)} s, envelope ${r.envelope ? 'on ' : 'off'} run ${r.run + 1}: ` +
      `median ${f(r.median)}, mean ${f(r.mean)}, p95 ${f(r.p95)}, max ${f(r.max)} | first draw with scan ${f(r.scan)} | canvas ${r.width} px`);
  }
  // The page's clock ticks in 0.1 ms steps, so the comparison uses the means over all runs.
  const mean = (list) => list.reduce((s, v) => s + v, 0) / list.length;
  for (const envelope of [false, true]) {
    const short = mean(rows.filter((r) => r.envelope === envelope && r.seconds === 10).map((r) => r.mean));
    const long = mean(rows.filter((r) => r.envelope === envelope && r.seconds === 600).map((r) => r.mean));
    console.log(`envelope ${envelope ? 'on ' : 'off'}: 10 min ${f(long)} against 10 s ${f(short)} (${((long / short - 1) * 100).toFixed(1)} %); ` +
      `goal under 2 ms and within 20 %: ${long < 2 && long <= short * 1.2 ? 'met' : 'missed'}`);
  }
} finally {
  await session.close();
}
