// The Vorlith view's aurora and background picture in headless Chromium at 1440 × 900, on the real
// page: one aurora draw at full opacity (1080 × 675 backing store, WebGL 1 on SwiftShader), timed
// with a one-pixel read that makes the GPU finish it, by the gradient-table path and by the hashing
// path (alternately, so both see the same load); then the same aurora draws in the real host under
// Xvfb (WebKitGTK, WebGL on Mesa's llvmpipe, the view at the host's size); one background hue step (the pixel rotation
// of the covering part of the 1024 × 1024 picture and its copy to the 1670 × 1044 canvas), timed
// with a one-pixel read of the canvas; and the first painting of the picture at that size. The
// aurora draws on every second frame, so goal: an aurora draw under 33 ms (two 60 Hz frames); a hue
// step under 16 ms (it happens at most once a frame while the scale eases back).
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { startXvfb, tempHome, startHost } from '../../tests/host/harness.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const DRAWS = 40;
const AURORA_GOAL_MS = 33;
const HUE_GOAL_MS = 16;

// In the page: `draws` aurora draws at full opacity by each path in turn, each timed with a one-pixel
// read. The loops are stopped first, so nothing else draws meanwhile.
function auroraDraws(draws) {
  _vorlithAuroraStop();
  _vorlithStopFrames();
  const gl = _vorlithAuroraGL;
  const px = new Uint8Array(4);
  _vorlithAuroraO = 1;
  _vorlithAuroraE = 0.5;
  const fast = _vorlithAuroraFast;
  const times = { fast: [], hash: [] };
  for (let k = 0; k < draws + 1; k++) {
    for (const path of fast ? ['fast', 'hash'] : ['hash']) {
      _vorlithAuroraFast = path === 'fast' ? fast : null;
      const t = performance.now();
      _vorlithAuroraDraw();
      gl.readPixels(540, 405, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      if (k > 0) times[path].push(performance.now() - t);
    }
  }
  _vorlithAuroraFast = fast;
  return { ...times, size: [gl.canvas.width, gl.canvas.height] };
}

function auroraLines(where, r) {
  const out = [];
  for (const path of ['fast', 'hash']) {
    const a = r[path];
    if (!a.length) {
      out.push(`${where} aurora draw, ${path === 'fast' ? 'gradient table' : 'hashing'}: not available`);
      continue;
    }
    const m = median(a);
    out.push(`${where} aurora draw, ${path === 'fast' ? 'gradient table' : 'hashing (reference)'}, ${r.size.join(' × ')} `
      + `(${a.length} draws): median ${fmtMs(m)}, p90 ${fmtMs(quantile(a, 0.9))}; goal under ${AURORA_GOAL_MS} ms: `
      + `${m < AURORA_GOAL_MS ? 'met' : 'missed'}`);
  }
  return out;
}

const session = await startSession({ webgl: true });
try {
  const page = await openPage(session, '/', { vorlith: true, context: { viewport: { width: 1440, height: 900 } } });
  try {
    await page.waitForFunction(() => _vorlithAuroraProgram !== null && _vorlithBgCrop !== null, null, { timeout: 60000 });
    const au = await page.evaluate(auroraDraws, DRAWS);
    const r = await page.evaluate((draws) => {
      const canvas = document.getElementById('vorlithBgCanvas');
      const ctx = canvas.getContext('2d');
      const hue = [];
      for (let k = 0; k < draws + 1; k++) {
        const t = performance.now();
        _vorlithBgDraw(-6 * (1 + (k % 30)));
        ctx.getImageData(0, 0, 1, 1);
        hue.push(performance.now() - t);
      }
      canvas.width = 1;
      let t = performance.now();
      _vorlithPaintBackground();
      ctx.getImageData(0, 0, 1, 1);
      const paint = performance.now() - t;
      return { hue: hue.slice(1), firstHue: hue[0], paint,
        canvas: [canvas.width, canvas.height] };
    }, DRAWS);
    const f = fmtMs;
    const mh = median(r.hue);
    for (const l of auroraLines('Chromium', au)) console.log(l);
    console.log(`Vorlith background hue step, canvas ${r.canvas.join(' × ')} (${DRAWS} steps): median ${f(mh)}, ` +
      `p90 ${f(quantile(r.hue, 0.9))}, first (reads the picture's pixels) ${f(r.firstHue)}; goal under ${HUE_GOAL_MS} ms: ` +
      `${mh < HUE_GOAL_MS ? 'met' : 'missed'}`);
    console.log(`Vorlith background first paint at that size: ${f(r.paint)}`);
  } finally {
    await page.context().close();
  }
} finally {
  await session.close();
}

// ---- The real host -------------------------------------------------------------------------------

const x = await startXvfb();
try {
  const home = tempHome();
  const host = await startHost({ display: x.display, home, webgl: true, env: { LP_NUM_THREADS: undefined } });
  try {
    await host.waitForBoot({ vorlith: true });
    await host.waitFor('_vorlithAuroraProgram !== null', { timeout: 60000 });
    const au = await host.eval(`(${auroraDraws.toString()})(${DRAWS})`, 'main', { timeout: 120000 });
    for (const l of auroraLines('Host', au)) console.log(l);
  } finally {
    await host.stop();
    home.cleanup();
  }
} finally {
  await x.stop();
}
