// One Master EQ tick with the panel open, as the loop runs it on every animation frame: the panel in
// full-screen mode at 1920 × 1080 CSS px (pixel ratio 1 and 2), the LFO section open, a band
// selected, three routes on two enabled LFOs, and a processed playback running so that the live
// spectrum is drawn behind the curve. Timed in the page: `meqDrawCurve()` alone, and followed by a
// one-pixel read of the curve canvas that makes it rasterise what was drawn.
// Goal: under 4 ms a tick. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const RUNS = 3;
const TICKS = 300;
const GOAL_MS = 4;

async function measure(page, ticks) {
  return page.evaluate(async (ticks) => {
    const sr = 48000;
    const n = 20 * sr;
    const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      let seed = 7 + c;
      for (let i = 0; i < n; i++) {
        seed = (seed * 1664525 + 1013904223) >>> 0;
        d[i] = 0.3 * Math.sin((2 * Math.PI * 220 * i) / sr) + 0.2 * (seed / 4294967296 - 0.5);
      }
    }
    processedBuffer = b;
    await playProcessed();
    Object.assign(meqState.bands[2], { gain: 6, freq: 800 });
    Object.assign(meqState.bands[1], { gain: -3 });
    meqState.bands[0].enabled = true;
    meqState.lfos[0].enabled = true;
    meqState.lfos[1].enabled = true;
    meqState.modRoutes.push({ lfoId: 0, bandIdx: 2, target: 'gain', amount: 60 },
      { lfoId: 1, bandIdx: 3, target: 'freq', amount: -40 }, { lfoId: 0, bandIdx: 2, target: 'q', amount: 30 });
    meqState.lfoSectionOpen = true;
    meqOpen();
    meqToggleFullscreen();
    meqSelectBand(2);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const canvas = document.getElementById('meqCurveCanvas');
    const ctx = canvas.getContext('2d');
    const flush = () => ctx.getImageData(0, 0, 1, 1);
    const call = [];
    const drawn = [];
    for (let k = 0; k < ticks; k++) {
      const t = performance.now();
      meqDrawCurve();
      call.push(performance.now() - t);
      flush();
      drawn.push(performance.now() - t);
    }
    const spectrum = !!analyserNode;
    stopPlayback();
    return { call, drawn, cssW: canvas.clientWidth, width: canvas.width, spectrum };
  }, ticks);
}

const session = await startSession();
try {
  const f = fmtMs;
  const q = quantile;
  console.log(`Master EQ panel tick, full screen at 1920 x 1080 CSS px, Chromium (${RUNS} runs of ${TICKS} ticks)`);
  for (const dpr of [1, 2]) {
    const medians = [];
    for (let run = 0; run < RUNS; run++) {
      const page = await openPage(session, '/', { context: { viewport: { width: 1920, height: 1080 }, deviceScaleFactor: dpr } });
      try {
        const r = await measure(page, TICKS);
        medians.push(median(r.drawn));
        console.log(`ratio ${dpr} run ${run + 1}: call median ${f(median(r.call))}, p95 ${f(q(r.call, 0.95))} | ` +
          `with raster median ${f(median(r.drawn))}, p95 ${f(q(r.drawn, 0.95))} | canvas ${r.cssW} CSS px, ` +
          `${r.width} device px | spectrum ${r.spectrum ? 'live' : 'absent'}`);
      } finally {
        await page.context().close();
      }
    }
    const m = median(medians);
    console.log(`ratio ${dpr}: median tick with raster ${f(m)}; goal under ${GOAL_MS} ms: ${m < GOAL_MS ? 'met' : 'missed'}`);
  }
} finally {
  await session.close();
}
