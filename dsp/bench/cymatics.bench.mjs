// The cymatics sphere's cost per frame, in headless Chromium on the real page at 1440 × 900 with the
// view open and a rendered 20 s stereo 48 kHz source of tones and noise playing, per sphere style:
// one frame step of the sphere timed in the page (the call, and the call followed by a one-pixel
// read that makes the canvas rasterise what was drawn), and the interval of the sphere's own
// animation frames over 5 s of its real loop (no WebGL here, so the tunnel is not drawn).
// Goal: the loop keeps a median frame interval of 20 ms or less. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { installRenderFixtures } from '../../tests/web/lib/render-fixtures.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const RUNS = 3;
const STEPS = 300;
const LOOP_MS = 5000;
const GOAL_MS = 20;

async function playingPage(session) {
  const page = await openPage(session, '/', { vorlith: true, context: { viewport: { width: 1440, height: 900 } } });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'));
  await installRenderFixtures(page);
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    originalBuffer = _rt.tonesAndNoise({ seconds: 20, sr: 48000 });
    uploadedFileName = 'Bench.wav';
    await processAudio();
    await playProcessed();
  });
  return page;
}

async function measure(page, style) {
  return page.evaluate(async ([s, steps, loopMs]) => {
    _cymaticsSetVisMode(s);
    _cymaticsStop();
    const ctx = document.getElementById('vorlithCymaticsCanvas').getContext('2d');
    const call = [], drawn = [];
    for (let k = 0; k < steps; k++) {
      const t = performance.now();
      _cymaticsStep(t);
      call.push(performance.now() - t);
      ctx.getImageData(0, 0, 1, 1);
      drawn.push(performance.now() - t);
    }
    // the real loop: intervals between its frames
    const stamps = [];
    const real = window._cymaticsStep;
    window._cymaticsStep = (t) => { stamps.push(t); real(t); };
    _cymaticsStart();
    await new Promise((resolve) => setTimeout(resolve, loopMs));
    window._cymaticsStep = real;
    const gaps = stamps.slice(1).map((t, i) => t - stamps[i]);
    return { call, drawn, gaps };
  }, [style, STEPS, LOOP_MS]);
}

const session = await startSession();
try {
  const all = { chladni: { call: [], drawn: [], gaps: [] }, geodesic: { call: [], drawn: [], gaps: [] } };
  for (let run = 0; run < RUNS; run++) {
    const page = await playingPage(session);
    for (const style of Object.keys(all)) {
      const r = await measure(page, style);
      for (const k of ['call', 'drawn', 'gaps']) all[style][k].push(...r[k]);
    }
    await page.context().close();
  }
  console.log(`Cymatics sphere, 1440 × 900, a render playing, Chromium without WebGL (${RUNS} runs of ${STEPS} steps and ${LOOP_MS / 1000} s of its loop)`);
  for (const [style, r] of Object.entries(all)) {
    const m = median(r.gaps);
    console.log(`  ${style.padEnd(9)} step median ${fmtMs(median(r.call))}  drawn median ${fmtMs(m)}  p90 ${fmtMs(quantile(r.drawn, 0.9))}` +
      `  frame interval median ${fmtMs(median(r.gaps))}  p90 ${fmtMs(quantile(r.gaps, 0.9))}  ${m <= GOAL_MS ? 'goal met' : 'GOAL MISSED'} (${GOAL_MS} ms)`);
  }
} finally {
  await session.close();
}
