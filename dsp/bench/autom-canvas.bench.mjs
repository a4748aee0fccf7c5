// One redraw of the automation canvas, as a drag repaints it on every frame, in headless Chromium on
// the real page: the canvas 1440 CSS px wide at device pixel ratio 2 over a 60 s stereo 48 kHz
// result, with the "64 Random Steps" lane (257 points: 128 held levels, each held until 0.00002
// before the next cell) and, apart, the lane in attractor mode with 8 nodes. Timed in the page: the
// redraw call alone, and the redraw followed by a one-pixel read that makes the canvas rasterise
// what was drawn. The first redraw (which scans the backdrop's column peaks) is reported apart.
// Goal: under 8 ms a redraw, half a 60 Hz frame. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { seededRandom } from '../../tests/fixtures/seeded.mjs';
import { median, quantile, fmtMs, setProcessedTone } from './lib/page-bench.mjs';

const RUNS = 3;
const REDRAWS = 200;
const CELL = 0.00781218;
const HOLD = 0.00002;
const GOAL_MS = 8;

// 128 cells of held levels, then the end point at the last level.
function randomSteps() {
  const rnd = seededRandom(64);
  const pts = [];
  let level = 0.5;
  for (let k = 0; k < 128; k++) {
    level = Math.round(rnd.next() * 1000) / 1000;
    const next = k === 127 ? 1 : (k + 1) * CELL;
    pts.push({ x: k * CELL, y: level, curve: 0 }, { x: next - HOLD, y: level, curve: 0 });
  }
  pts.push({ x: 1, y: level });
  return pts;
}

function attractorNodes() {
  const rnd = seededRandom(8);
  return Array.from({ length: 8 }, (_, i) => ({ x: (i + 0.5) / 8, y: rnd.next(), sigma: 0.02 + 0.06 * rnd.next(),
    strength: 0.5 + rnd.next() }));
}

async function measure(page, { points, nodes, attractor, redraws }) {
  await setProcessedTone(page, 60);
  return page.evaluate(({ points, nodes, attractor, redraws }) => {
    document.getElementById('automCanvasWrap').style.width = '1440px';
    _automSizeCanvases();
    activeAutomParam = 'volume';
    automEnabled.volume = true;
    automEnvelopes.volume = points;
    automAttrNodes.volume = nodes;
    _automCurveSubModes.volume = attractor ? 'attractor' : 'standard';
    automGridOn = true;
    automYGridOn = true;
    const canvas = document.getElementById('automCanvas');
    const ctx = canvas.getContext('2d');
    const flush = () => ctx.getImageData(0, 0, 1, 1);
    let t = performance.now();
    _automRedrawNow();
    flush();
    const first = performance.now() - t;
    const call = [];
    const drawn = [];
    for (let k = 0; k < redraws; k++) {
      t = performance.now();
      _automRedrawNow();
      call.push(performance.now() - t);
      flush();
      drawn.push(performance.now() - t);
    }
    return { first, call, drawn, width: canvas.width, cssW: _automCssW };
  }, { points, nodes, attractor, redraws });
}

const session = await startSession();
try {
  const cases = [
    { name: '64 Random Steps', points: randomSteps(), nodes: [], attractor: false },
    { name: 'attractor, 8 nodes', points: randomSteps(), nodes: attractorNodes(), attractor: true },
  ];
  const f = fmtMs;
  const q = quantile;
  console.log(`Automation canvas redraw, 1440 CSS px at pixel ratio 2 over a 60 s stereo 48 kHz result, Chromium ` +
    `(${RUNS} runs of ${REDRAWS} redraws)`);
  for (const c of cases) {
    const medians = [];
    for (let run = 0; run < RUNS; run++) {
      const page = await openPage(session, '/', { context: { viewport: { width: 1700, height: 1000 }, deviceScaleFactor: 2 } });
      try {
        const r = await measure(page, { ...c, redraws: REDRAWS });
        medians.push(median(r.drawn));
        console.log(`${c.name.padEnd(20)} run ${run + 1}: call median ${f(median(r.call))}, p95 ${f(q(r.call, 0.95))} | ` +
          `with raster median ${f(median(r.drawn))}, p95 ${f(q(r.drawn, 0.95))} | first (peak scan) ${f(r.first)} | ` +
          `canvas ${r.cssW} CSS px, ${r.width} device px`);
      } finally {
        await page.context().close();
      }
    }
    const m = median(medians);
    console.log(`${c.name}: median redraw with raster ${f(m)}; goal under ${GOAL_MS} ms: ${m < GOAL_MS ? 'met' : 'missed'}`);
  }
} finally {
  await session.close();
}
