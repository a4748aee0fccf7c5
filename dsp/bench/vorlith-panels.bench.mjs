// The Vorlith view's waveform panels in headless Chromium at 1440 x 900, over a 60 s stereo 48 kHz
// source and render: one draw while a playhead moves (the bakes copied, both playheads drawn), and
// one draw after a gain change (the processed panel baked again; its column extremes are cached).
// The very first draw, which also scans both snapshots' column extremes in the core, is reported
// apart. Timed in the page, each draw followed by a one-pixel read that makes the canvas rasterise
// what was drawn. Goal: a playhead draw under 2 ms, a re-bake under 16 ms (one 60 Hz frame).
// Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const RUNS = 3;
const DRAWS = 200;
const REBAKES = 40;
const GOAL_HEAD_MS = 2;
const GOAL_BAKE_MS = 16;

async function measure(page) {
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null,
    { timeout: 30000 });
  return page.evaluate(({ draws, rebakes }) => {
    // The frame loop stays out of the way: the draws are made here.
    _vorlithStopFrames();
    const sr = 48000;
    const n = 60 * sr;
    const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < n; i++) d[i] = (0.2 + 0.6 * (i / n)) * Math.sin((2 * Math.PI * (110 + 55 * c) * i) / sr);
    }
    originalBuffer = b;
    lastOriginalBuffer = b;
    _origChannelData = _snapshotBuffer(b);
    processedBuffer = b;
    lastProcessedBuffer = b;
    _procChannelData = _snapshotBuffer(b);
    _fadeInSec = 2;
    _fadeOutSec = 3;
    uploadedFileName = 'Benchmark source.wav';
    const ctx = document.getElementById('vorlithSpectrumBg').getContext('2d');
    const flush = () => ctx.getImageData(0, 0, 1, 1);
    let t = performance.now();
    _vorlithPanelsWork();
    flush();
    const first = performance.now() - t;
    const head = [];
    for (let k = 0; k < draws; k++) {
      _origSeekOffset = (k + 1) * 0.25;
      _procSeekOffset = 60 - (k + 1) * 0.25;
      t = performance.now();
      _vorlithPanelsWork();
      flush();
      head.push(performance.now() - t);
    }
    const bakesBefore = _vorlithPanelBakes;
    const bake = [];
    for (let k = 0; k < rebakes; k++) {
      outputGainDb = (k % 2) ? -3 : -6;
      t = performance.now();
      _vorlithPanelsWork();
      flush();
      bake.push(performance.now() - t);
    }
    outputGainDb = 0;
    return { first, head, bake, bakes: _vorlithPanelBakes - bakesBefore };
  }, { draws: DRAWS, rebakes: REBAKES });
}

const session = await startSession();
try {
  const f = fmtMs;
  const q = quantile;
  console.log(`Vorlith waveform panels at 1440 x 900, 60 s stereo 48 kHz source and render, Chromium ` +
    `(${RUNS} runs of ${DRAWS} playhead draws and ${REBAKES} re-bakes)`);
  const heads = [];
  const bakes = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/', { vorlith: true, context: { viewport: { width: 1440, height: 900 } } });
    try {
      const r = await measure(page);
      heads.push(median(r.head));
      bakes.push(median(r.bake));
      console.log(`run ${run + 1}: playhead draw median ${f(median(r.head))}, p90 ${f(q(r.head, 0.9))} | ` +
        `re-bake median ${f(median(r.bake))}, p90 ${f(q(r.bake, 0.9))} (${r.bakes} bakes) | first draw (scans) ${f(r.first)}`);
    } finally {
      await page.context().close();
    }
  }
  const h = median(heads);
  const b = median(bakes);
  console.log(`playhead draw: median ${f(h)}; goal under ${GOAL_HEAD_MS} ms: ${h < GOAL_HEAD_MS ? 'met' : 'missed'}`);
  console.log(`re-bake: median ${f(b)}; goal under ${GOAL_BAKE_MS} ms: ${b < GOAL_BAKE_MS ? 'met' : 'missed'}`);
} finally {
  await session.close();
}
