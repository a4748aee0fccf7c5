// Start-up and the animated background, in headless Chromium (WebGL on SwiftShader) and in the real
// host under Xvfb (WebKitGTK, WebGL on Mesa's llvmpipe with its usual threads):
// - time to vlmBooted: the page's own mark, from the start of the navigation (goal under 1 s in
//   Chromium; the host is reported);
// - the background's main-thread time per frame: its whole animation-frame callback (goal under
//   1 ms; WebKit's clock has 1 ms steps, so its mean over many frames is what counts there);
// - the frame time while it draws at 1440 × 900 (the host's web view is the window less its menu
//   bar), with the renderer's name, and with its drawing paused for comparison.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { startXvfb, tempHome, startHost } from '../../tests/host/harness.mjs';
import { median } from './lib/page-bench.mjs';

const BOOT_RUNS = 5;
const HOST_BOOT_RUNS = 3;
const FRAMES = 120;

// In the page: FRAMES frames with the background's callback timed, then FRAMES with its drawing
// paused. Resolves the callback times, the frame intervals of both and the renderer.
function measureFrames(frames) {
  return new Promise((resolve) => {
    const gl = _cbGl;
    if (!gl) {
      resolve({ error: 'no WebGL background' });
      return;
    }
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    const callback = [];
    const inner = window._cbFrame;
    window._cbFrame = (t) => {
      const t0 = performance.now();
      inner(t);
      callback.push(performance.now() - t0);
    };
    const drawing = [];
    const paused = [];
    let last = null;
    const tick = (now) => {
      if (last !== null) (drawing.length < frames ? drawing : paused).push(now - last);
      last = now;
      if (drawing.length === frames && paused.length === 0 && !document.getElementById('vorlithOverlay')) {
        const overlay = document.createElement('div');
        overlay.id = 'vorlithOverlay';
        overlay.className = 'vorlith-visible';
        document.body.appendChild(overlay);
      }
      if (paused.length < frames) requestAnimationFrame(tick);
      else resolve({ renderer, size: [_cbCanvas.width, _cbCanvas.height], callback: callback.slice(0, frames), drawing, paused });
    };
    requestAnimationFrame(tick);
  });
}

const ms = (v) => v.toFixed(3) + ' ms';
const mean = (a) => a.reduce((s, v) => s + v, 0) / a.length;

function frameLine(label, r) {
  if (r.error) return `${label}: ${r.error}`;
  const sorted = [...r.callback].sort((a, b) => a - b);
  return `${label}: renderer "${r.renderer}", canvas ${r.size[0]} × ${r.size[1]}\n`
    + `  main-thread time per frame: mean ${ms(mean(r.callback))}, median ${ms(median(r.callback))}, `
    + `p95 ${ms(sorted[Math.floor(0.95 * sorted.length)])} (goal under 1 ms)\n`
    + `  frame time while drawing: median ${ms(median(r.drawing))} (${(1000 / median(r.drawing)).toFixed(1)} frames/s); `
    + `drawing paused: median ${ms(median(r.paused))}`;
}

// ---- Chromium ------------------------------------------------------------------------------------

const session = await startSession({ webgl: true });
try {
  const boots = [];
  let frames = null;
  for (let run = 0; run < BOOT_RUNS; run++) {
    const page = await openPage(session, '/', { context: { viewport: { width: 1440, height: 900 } } });
    boots.push(await page.evaluate(() => performance.getEntriesByName('vlm-booted')[0].startTime));
    if (run === BOOT_RUNS - 1) frames = await page.evaluate(measureFrames, FRAMES);
    await page.context().close();
  }
  console.log(`Time to vlmBooted, Chromium (${BOOT_RUNS} fresh pages): median ${ms(median(boots))}, `
    + `min ${ms(Math.min(...boots))}, max ${ms(Math.max(...boots))} (goal under 1000 ms)`);
  console.log(frameLine(`Background, Chromium (${FRAMES} frames each)`, frames));
} finally {
  await session.close();
}

// ---- The real host -------------------------------------------------------------------------------

const x = await startXvfb();
try {
  const boots = [];
  let frames = null;
  for (let run = 0; run < HOST_BOOT_RUNS; run++) {
    const home = tempHome();
    // Mesa's own number of rendering threads, as on a desktop without a GPU.
    const host = await startHost({ display: x.display, home, env: { LP_NUM_THREADS: undefined } });
    try {
      await host.waitForBoot();
      boots.push(await host.eval(`performance.getEntriesByName('vlm-booted')[0].startTime`));
      if (run === HOST_BOOT_RUNS - 1) {
        await host.eval(`(() => { if (typeof _closePrefs === 'function') _closePrefs(); return true; })()`);
        frames = await host.eval(`(${measureFrames.toString()})(${FRAMES})`, 'main', { timeout: 300000 });
      }
    } finally {
      await host.stop();
      home.cleanup();
    }
  }
  console.log(`Time to vlmBooted, host (${HOST_BOOT_RUNS} launches, from the page's navigation start): median ${ms(median(boots))}, `
    + `min ${ms(Math.min(...boots))}, max ${ms(Math.max(...boots))}`);
  console.log(frameLine(`Background, host (${FRAMES} frames each)`, frames));
  console.log('  (WebKit reports a masked renderer name; the host draws with Mesa llvmpipe: LIBGL_ALWAYS_SOFTWARE=1 under Xvfb)');
} finally {
  await x.stop();
}
