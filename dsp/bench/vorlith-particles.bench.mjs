// The particle tunnel's cost in the performance view, in headless Chromium with WebGL (SwiftShader)
// on the real page at 1440 × 900, a 60 s stereo 48 kHz render playing and the Chladni style chosen
// (so that the particles are drawn): the script time of one particle frame (moving and shading the
// 900 points, handing them to three.js and its render call), and the view's frame interval with the
// field on and off. SwiftShader renders on the CPU, so the intervals are an upper bound of what a
// GPU gives. Goal: a particle frame under 2 ms of script.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, setViewRender } from './lib/page-bench.mjs';

const RUNS = 2;
const WINDOW_MS = 5000;
const GOAL_MS = 2;
const WAIT = { timeout: 60000 };

// Frame stamps and particle-frame durations over one window.
async function window_(page, particles) {
  return page.evaluate(async ([ms, on]) => {
    if (window._vorlithSettings.particles !== on) document.getElementById('psetParticleToggle').click();
    await new Promise((r) => { const t0 = performance.now(); const f = () => (performance.now() - t0 > 500 ? r() : requestAnimationFrame(f)); f(); });
    window.__frames = [];
    window.__particleMs = [];
    await new Promise((r) => setTimeout(r, ms));
    return { frames: window.__frames.slice(), particleMs: window.__particleMs.slice() };
  }, [WINDOW_MS, particles]);
}

const gaps = (stamps) => stamps.slice(1).map((t, i) => t - stamps[i]);

const session = await startSession({ webgl: true });
try {
  console.log(`Particle tunnel, Vorlith view at 1440 × 900, 60 s render playing, Chromium + SwiftShader (${RUNS} runs of ${WINDOW_MS / 1000} s each way)`);
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/', { vorlith: true, context: { viewport: { width: 1440, height: 900 } } });
    await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, WAIT);
    await page.waitForFunction(() => !document.getElementById('vorlithSettingsBtn').disabled, null, WAIT);
    await page.click('#vorlithSettingsBtn');
    await page.selectOption('#psetVisMode', 'chladni');
    await page.click('#psetClose');
    await page.evaluate(() => ensureAudioContextRunning());
    await page.evaluate(setViewRender, { seconds: 60, tones: [[0.5, 110, 55]], countFrames: true });
    await page.evaluate(async () => {
      document.getElementById('psetParticleToggle').click();
      await playProcessed();
    });
    await page.waitForFunction(() => _vorlithParticlesLoad === 'ready', null, WAIT);
    await page.evaluate(() => {
      const real = window._vorlithParticlesFrame;
      window._vorlithParticlesFrame = () => {
        const t = performance.now();
        real();
        window.__particleMs.push(performance.now() - t);
      };
    });
    const on = await window_(page, true);
    const off = await window_(page, false);
    await page.evaluate(() => stopPlayback());
    await page.context().close();
    const f = (v) => v.toFixed(2);
    const g = [gaps(on.frames), gaps(off.frames)];
    const pm = on.particleMs;
    console.log(`run ${run + 1}: particle frame median ${f(median(pm))} ms, p90 ${f(quantile(pm, 0.9))} ms (goal < ${GOAL_MS}, ${pm.length} frames) | `
      + `frame interval on: median ${f(median(g[0]))} ms, p90 ${f(quantile(g[0], 0.9))} ms; off: median ${f(median(g[1]))} ms, p90 ${f(quantile(g[1], 0.9))} ms`);
  }
} finally {
  await session.close();
}
