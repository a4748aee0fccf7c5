// The performance view's frame interval with everything it draws, in headless Chromium (WebGL on
// SwiftShader) and in the real host under Xvfb (WebKitGTK, WebGL on Mesa's llvmpipe): the view open
// at 1440 × 900 (the host's web view is its window less the menu bar), a four-second stereo render
// playing in a loop, per visualiser style. The master loop's frames are time-stamped over about 5 s;
// the median and the 90th percentile of their intervals are reported.
// Goal: The Vorlith ("vorlith-lite") at a median of 33 ms or less in the host.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { startXvfb, tempHome, startHost } from '../../tests/host/harness.mjs';

const STYLES = ['chladni', 'geodesic', 'vorlith-lite'];
const WINDOW_MS = 5000;
const SETTLE_MS = 1000;

// In the page: a looping render playing in the open view.
async function startPlaying() {
  await ensureAudioContextRunning();
  const sr = 48000;
  const n = 4 * sr;
  const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
  let seed = 12345;
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    for (let i = 0; i < n; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      d[i] = 0.4 * Math.sin((2 * Math.PI * (110 + 55 * c) * i) / sr) + 0.2 * Math.sin((2 * Math.PI * 1760 * i) / sr)
        + 0.05 * ((seed / 4294967296) * 2 - 1);
    }
  }
  originalBuffer = b;
  processedBuffer = b;
  lastProcessedBuffer = b;
  uploadedFileName = 'Bench loop.wav';
  _bpmStepConfirmed = true;
  _syncAudioState();
  _loopPlayback = true;
  await playProcessed();
  window.__frameStamps = null;
  const frame = window._vorlithFrame;
  window._vorlithFrame = (t) => {
    if (window.__frameStamps) window.__frameStamps.push(performance.now());
    return frame(t);
  };
  return !!_playback;
}

// In the page: switches to `mode` ({ style } or { lite }), lets it settle, then stamps the master
// loop's frames for `ms`.
async function measure({ mode, settleMs, ms }) {
  _cymaticsSetVisMode(mode.style);
  const wait = (t) => new Promise((resolve) => {
    const end = performance.now() + t;
    const step = () => (performance.now() >= end ? resolve() : requestAnimationFrame(step));
    requestAnimationFrame(step);
  });
  await wait(settleMs);
  window.__frameStamps = [];
  await wait(ms);
  const stamps = window.__frameStamps;
  window.__frameStamps = null;
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
  const at = (q) => gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))];
  return { frames: stamps.length, median: at(0.5), p90: at(0.9), playing: _vorlithPlaying() };
}

function line(where, label, r) {
  return `${where}, ${label}: median ${r.median.toFixed(1)} ms, p90 ${r.p90.toFixed(1)} ms `
    + `(${r.frames} frames in ${WINDOW_MS / 1000} s${r.playing ? '' : ', NOT PLAYING'})`;
}

async function runAll(where, evaluate) {
  for (const style of STYLES) {
    const r = await evaluate(measure, { mode: { style }, settleMs: SETTLE_MS, ms: WINDOW_MS });
    console.log(line(where, `"${style}"`, r));
  }
}

// ---- Chromium ------------------------------------------------------------------------------------

const session = await startSession({ webgl: true });
try {
  const page = await openPage(session, '/', { vorlith: true, context: { viewport: { width: 1440, height: 900 } } });
  await page.waitForFunction(() => document.getElementById('vorlithOverlay').classList.contains('vorlith-visible'), null, { timeout: 60000 });
  if (!(await page.evaluate(startPlaying))) throw new Error('the render did not start playing');
  await runAll('Chromium', (fn, arg) => page.evaluate(fn, arg));
} finally {
  await session.close();
}

// ---- The real host -------------------------------------------------------------------------------

const x = await startXvfb();
try {
  const home = tempHome();
  // Mesa's own number of rendering threads, as on a desktop without a GPU.
  const host = await startHost({ display: x.display, home, webgl: true, env: { LP_NUM_THREADS: undefined } });
  try {
    await host.waitForBoot({ vorlith: true });
    await host.eval(`(() => { if (typeof _closePrefs === 'function') _closePrefs(); return true; })()`);
    await host.waitFor("document.getElementById('vorlithOverlay').classList.contains('vorlith-visible')", { timeout: 60000 });
    const size = await host.eval('[window.innerWidth, window.innerHeight]');
    if (!(await host.eval(`(${startPlaying.toString()})()`, 'main', { timeout: 120000 }))) throw new Error('the host did not play');
    console.log(`Host web view: ${size[0]} × ${size[1]} CSS px`);
    await runAll('Host', (fn, arg) => host.eval(`(${fn.toString()})(${JSON.stringify(arg)})`, 'main', { timeout: 120000 }));
  } finally {
    await host.stop();
    home.cleanup();
  }
} finally {
  await x.stop();
}
