// The Vorlith view's aurora and background picture in headless Chromium at 1440 × 900, on the real
// page: one aurora draw at full opacity (1080 × 675 backing store, WebGL 1 on SwiftShader), timed
// with a one-pixel read that makes the GPU finish it; one background hue step (the pixel rotation
// of the covering part of the 1024 × 1024 picture and its copy to the 1670 × 1044 canvas), timed
// with a one-pixel read of the canvas; and the first painting of the picture at that size. The
// aurora draws on every second frame, so goal: an aurora draw under 33 ms (two 60 Hz frames); a hue
// step under 16 ms (it happens at most once a frame while the scale eases back).
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const DRAWS = 40;
const AURORA_GOAL_MS = 33;
const HUE_GOAL_MS = 16;

const session = await startSession({ webgl: true });
try {
  const page = await openPage(session, '/', { vorlith: true, context: { viewport: { width: 1440, height: 900 } } });
  try {
    await page.waitForFunction(() => _vorlithAuroraProgram !== null && _vorlithBgCrop !== null, null, { timeout: 60000 });
    const r = await page.evaluate((draws) => {
      _vorlithAuroraStop();
      _vorlithStopFrames();
      const gl = _vorlithAuroraGL;
      const px = new Uint8Array(4);
      _vorlithAuroraO = 1;
      _vorlithAuroraE = 0.5;
      const aurora = [];
      for (let k = 0; k < draws + 1; k++) {
        const t = performance.now();
        _vorlithAuroraDraw();
        gl.readPixels(540, 405, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
        aurora.push(performance.now() - t);
      }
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
      return { aurora: aurora.slice(1), firstAurora: aurora[0], hue: hue.slice(1), firstHue: hue[0], paint,
        canvas: [canvas.width, canvas.height] };
    }, DRAWS);
    const f = fmtMs;
    const ma = median(r.aurora), mh = median(r.hue);
    console.log(`Vorlith aurora draw, 1080 × 675 (${DRAWS} draws): median ${f(ma)}, p90 ${f(quantile(r.aurora, 0.9))}, ` +
      `first ${f(r.firstAurora)}; goal under ${AURORA_GOAL_MS} ms: ${ma < AURORA_GOAL_MS ? 'met' : 'missed'}`);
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
