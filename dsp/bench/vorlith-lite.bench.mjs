// The Vorlith while a 60 s stereo 48 kHz render plays, at 1440 × 900 in headless Chromium with
// WebGL (SwiftShader) on the real page: the view's master frame interval (median and 90th
// percentile), and the page time of the artwork's step and of the wave band's draw per frame.
// Then what the artwork costs the build: the bytes the seven generated pictures add to the web
// root, and the time to draw them (once per generator change; assembles copy them from a cache).
// Goal: a median frame interval of 33 ms or less (the real host's goal; Chromium's figure is a
// guide, SwiftShader draws the waves on the CPU). Three runs, each in a fresh page.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, statSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, fmtMs, setViewRender } from './lib/page-bench.mjs';

const RUNS = 3;
const WINDOW_MS = 10000;
const GOAL_MS = 33;
const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

async function measure(session) {
  const page = await openPage(session, '/', { vorlith: true, context: { viewport: { width: 1440, height: 900 } } });
  try {
    await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, { timeout: 60000 });
    await page.evaluate(async () => {
      window._cymaticsSetVisMode('vorlith-lite');
      await ensureAudioContextRunning();
    });
    await page.evaluate(setViewRender, { seconds: 60, tones: [[0.4, 110, 55], [0.15, 2400]], countFrames: true });
    await page.evaluate(async () => {
      window.__step = [];
      window.__waves = [];
      const timed = (name, into) => {
        const real = window[name];
        window[name] = (...args) => {
          const t0 = performance.now();
          real(...args);
          window[into].push(performance.now() - t0);
        };
      };
      timed('_vorlithLiteRender', '__step');
      timed('_vorlithLiteDrawWaves', '__waves');
      await playProcessed();
    });
    await page.waitForFunction(() => window.__frames.length > 120 && Number(document.getElementById('plVorlith').style.opacity) > 0.99,
      null, { timeout: 60000 });
    const start = await page.evaluate(() => {
      window.__step = [];
      window.__waves = [];
      return { frames: window.__frames.length, t: performance.now() };
    });
    await page.waitForFunction((s) => performance.now() - s.t >= s.ms, { t: start.t, ms: WINDOW_MS }, { timeout: WINDOW_MS * 3, polling: 500 });
    const end = await page.evaluate(() => {
      const r = { frames: window.__frames.slice(), step: window.__step.slice(), waves: window.__waves.slice() };
      stopPlayback();
      return r;
    });
    const stamps = end.frames.slice(start.frames);
    const gaps = stamps.slice(1).map((t, i) => t - stamps[i]);
    return { median: median(gaps), p90: quantile(gaps, 0.9), step: median(end.step), stepP90: quantile(end.step, 0.9),
      waves: median(end.waves), wavesP90: quantile(end.waves, 0.9) };
  } finally {
    await page.context().close();
  }
}

const session = await startSession({ webgl: true });
try {
  const rows = [];
  for (let run = 0; run < RUNS; run++) rows.push(await measure(session));
  console.log(`The Vorlith, 60 s stereo 48 kHz render playing, 1440 × 900, Chromium with WebGL (${RUNS} runs of ${WINDOW_MS / 1000} s)`);
  for (const [i, r] of rows.entries()) {
    console.log(`run ${i + 1}: frame interval median ${fmtMs(r.median)} (goal <= ${GOAL_MS}), p90 ${fmtMs(r.p90)} | `
      + `artwork step median ${fmtMs(r.step)}, p90 ${fmtMs(r.stepP90)} | waves draw median ${fmtMs(r.waves)}, p90 ${fmtMs(r.wavesP90)}`);
  }
} finally {
  await session.close();
}

// The artwork's share of the web root, and the time to draw it afresh.
const images = join(ROOT, process.env.VLM_BUILD || 'build', 'web', 'images');
const files = readdirSync(images).filter((f) => /^layer_\d\.png$/.test(f)).sort();
const bytes = files.reduce((sum, f) => sum + statSync(join(images, f)).size, 0);
console.log(`artwork: ${files.length} pictures, ${bytes} bytes in the web root (${files.map((f) => statSync(join(images, f)).size).join(' + ')})`);
const out = mkdtempSync(join(tmpdir(), 'vorlith-layers-bench-'));
try {
  const t0 = performance.now();
  execFileSync('node', [join(ROOT, 'scripts', 'images', 'vorlith-layers.mjs'), out]);
  console.log(`artwork: drawn afresh in ${((performance.now() - t0) / 1000).toFixed(2)} s`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
