// One draw of the remapper canvas in attractor style with 16 nodes, as a drag repaints it every
// frame, in headless Chromium on the real page: the canvas 1440 × 340 CSS px at device pixel ratio 2
// over a 60 s stereo 48 kHz render, the time and position grids shown, one node dragged (glow and
// tooltip) and one hovered. Timed in the page: the draw call alone, and the draw followed by a
// one-pixel read that makes the canvas rasterise what was drawn. The first draw (which scans the
// waveform's column peaks) is reported apart. Goal: under 4 ms a draw. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { seededRandom } from '../../tests/fixtures/seeded.mjs';
import { median, quantile, fmtMs, setProcessedTone } from './lib/page-bench.mjs';
import { expandPanel } from '../../tests/web/lib/panels.mjs';

const RUNS = 3;
const DRAWS = 200;
const GOAL_MS = 4;

function attractorNodes() {
  const rnd = seededRandom(16);
  return Array.from({ length: 16 }, (_, i) => ({ x: (i + 0.5) / 16, y: rnd.next(), sigma: 0.02 + 0.08 * rnd.next(),
    strength: 0.5 + 1.5 * rnd.next(), colorIdx: i % 8 }));
}

async function measure(page, { nodes, draws }) {
  await setProcessedTone(page, 60);
  return page.evaluate(({ nodes, draws }) => {
    _prePosmapSourceStart = 0;
    const wrap = document.getElementById('posMapCanvasWrap');
    wrap.style.width = '1440px';
    wrap.style.height = '340px';
    _posMapMode = 'curve';
    _pmCurveSubMode = 'attractor';
    _pmAttrNodes = nodes;
    _pmGridOn = true;
    _pmYGridOn = true;
    _pmSizeCanvases();
    _pmAttrDragIdx = 5;
    _pmAttrHoverIdx = 9;
    const canvas = document.getElementById('posMapCanvas');
    const ctx = canvas.getContext('2d');
    const flush = () => ctx.getImageData(0, 0, 1, 1);
    let t = performance.now();
    _pmDrawNow();
    flush();
    const first = performance.now() - t;
    const call = [];
    const drawn = [];
    for (let k = 0; k < draws; k++) {
      // A drag moves the node a little each frame.
      nodes[5].y = 0.3 + 0.4 * ((k % 20) / 20);
      t = performance.now();
      _pmDrawNow();
      call.push(performance.now() - t);
      flush();
      drawn.push(performance.now() - t);
    }
    return { first, call, drawn, width: canvas.width, cssW: _pmCssW };
  }, { nodes, draws });
}

const session = await startSession();
try {
  const f = fmtMs;
  const q = quantile;
  console.log(`Remapper canvas draw, attractor style with 16 nodes, 1440 CSS px at pixel ratio 2 over a 60 s stereo ` +
    `48 kHz render, Chromium (${RUNS} runs of ${DRAWS} draws)`);
  const medians = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/', { context: { viewport: { width: 1700, height: 1000 }, deviceScaleFactor: 2 } });
    try {
      await expandPanel(page, 'posmapPanel');
      const r = await measure(page, { nodes: attractorNodes(), draws: DRAWS });
      medians.push(median(r.drawn));
      console.log(`run ${run + 1}: call median ${f(median(r.call))}, p95 ${f(q(r.call, 0.95))} | ` +
        `with raster median ${f(median(r.drawn))}, p95 ${f(q(r.drawn, 0.95))} | first (peak scan) ${f(r.first)} | ` +
        `canvas ${r.cssW} CSS px, ${r.width} device px`);
    } finally {
      await page.context().close();
    }
  }
  const m = median(medians);
  console.log(`16 attractor nodes: median draw with raster ${f(m)}; goal under ${GOAL_MS} ms: ${m < GOAL_MS ? 'met' : 'missed'}`);
} finally {
  await session.close();
}
