// Start-up and the animated background, in headless Chromium (WebGL on SwiftShader) and in the real
// host under Xvfb (WebKitGTK, WebGL on Mesa's llvmpipe with its usual threads):
// - time to vlmBooted: the page's own mark, from the start of the navigation (goal under 1 s in
//   Chromium; the host is reported);
// - the background's main-thread time per frame (goal under 1 ms): all of it, from how much less
//   often the thread comes free while it draws, and its frame callback alone (WebKit's clock has
//   1 ms steps, so the mean over many frames is what counts there);
// - the frame time while it draws at 1440 × 900 (the host's web view is the window less its menu
//   bar), with the renderer's name, and with its drawing paused for comparison.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { startXvfb, tempHome, startHost } from '../../tests/host/harness.mjs';
import { median } from './lib/page-bench.mjs';

const BOOT_RUNS = 5;
const HOST_BOOT_RUNS = 3;
const FRAMES = 120;

// In the page: FRAMES frames with the background's callback timed, then a second of main-thread
// pings (a message-channel loop counts how often the thread comes free) while it draws; the same
// with its drawing paused. The share of pings lost while drawing, spread over the frames drawn in
// that second, is the background's whole main-thread time per frame (in WebKitGTK the drawing
// itself runs on the page's thread, outside the frame callback).
async function measureFrames(frames) {
  const gl = _cbGl;
  if (!gl) return { error: 'no WebGL background' };
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const renderer = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
  const callback = [];
  const inner = window._cbFrame;
  window._cbFrame = (t) => {
    const t0 = performance.now();
    inner(t);
    callback.push(performance.now() - t0);
  };
  const intervals = (n) => new Promise((resolve) => {
    const out = [];
    let last = null;
    const tick = (now) => {
      if (last !== null) out.push(now - last);
      last = now;
      if (out.length < n) requestAnimationFrame(tick);
      else resolve(out);
    };
    requestAnimationFrame(tick);
  });
  const pings = (ms) => new Promise((resolve) => {
    const channel = new MessageChannel();
    let count = 0;
    let framesSeen = 0;
    let running = true;
    const frame = () => { framesSeen++; if (running) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    const end = performance.now() + ms;
    channel.port1.onmessage = () => {
      count++;
      if (performance.now() < end) channel.port2.postMessage(0);
      else { running = false; resolve({ count, frames: framesSeen }); }
    };
    channel.port2.postMessage(0);
  });
  const drawing = await intervals(frames);
  const busy = await pings(1000);
  const overlay = document.createElement('div');
  overlay.id = 'vorlithOverlay';
  overlay.className = 'vorlith-visible';
  document.body.appendChild(overlay);
  const paused = await intervals(frames);
  const free = await pings(1000);
  overlay.remove();
  const perFrame = (Math.max(0, 1 - busy.count / free.count) * 1000) / Math.max(1, busy.frames);
  return { renderer, size: [_cbCanvas.width, _cbCanvas.height], callback: callback.slice(0, frames), drawing, paused, perFrame };
}

const ms = (v) => v.toFixed(3) + ' ms';
const mean = (a) => a.reduce((s, v) => s + v, 0) / a.length;

function frameLine(label, r) {
  if (r.error) return `${label}: ${r.error}`;
  const sorted = [...r.callback].sort((a, b) => a - b);
  return `${label}: renderer "${r.renderer}", canvas ${r.size[0]} × ${r.size[1]}\n`
    + `  main-thread time per frame: ${ms(r.perFrame)} in all (goal under 1 ms); its frame callback alone `
    + `mean ${ms(mean(r.callback))}, median ${ms(median(r.callback))}, p95 ${ms(sorted[Math.floor(0.95 * sorted.length)])}\n`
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
    const host = await startHost({ display: x.display, home, webgl: true, env: { LP_NUM_THREADS: undefined } });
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
