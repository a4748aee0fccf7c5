// One drawing of the slicer full view, as a drag repaints it on every frame, in headless Chromium
// on the real page: a 1700 × 1000 CSS px window at device pixel ratio 2, 32 slots over a 60 s
// stereo 48 kHz result, every slot with its own source slot, repeats, reverse flag and ramps on
// all four effect lanes (all switched on). Timed in the page, each followed by a one-pixel read of
// every canvas, which makes them rasterise what was drawn: a drag frame (one column's source slot
// or one slot's ramp end changed, as a bar or ramp drag changes them; the full view repaints only
// what changed), and apart a whole repaint of all five canvases (opening, a resize, a slot-count
// change). The first drawing (which builds the waveform cache) is reported apart.
// Goal: under 4 ms a drag frame. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { seededRandom } from '../../tests/fixtures/seeded.mjs';
import { median, quantile, fmtMs, setProcessedTone } from './lib/page-bench.mjs';

const RUNS = 3;
const DRAWS = 200;
const GOAL_MS = 4;

function slotState() {
  const rnd = seededRandom(32);
  const pick = (list) => list[Math.floor(rnd.next() * list.length)];
  const n = 32;
  const s = { map: [], mult: [], mode: [], rev: [], lists: {} };
  const lists = ['_slicerHpfStart', '_slicerHpfEnd', '_slicerLpfStart', '_slicerLpfEnd', '_slicerRateStart',
    '_slicerRateEnd', '_slicerWidthStart', '_slicerWidthEnd', '_slicerHpfCurve', '_slicerLpfCurve', '_slicerRateCurve',
    '_slicerWidthCurve', '_slicerHpfQ', '_slicerLpfQ'];
  for (const name of lists) s.lists[name] = [];
  for (let i = 0; i < n; i++) {
    s.map.push(Math.floor(rnd.next() * n));
    const mode = pick(['normal', 'triplet', 'dotted']);
    s.mode.push(mode);
    s.mult.push(pick({ normal: [1, 2, 4, 8], triplet: [3, 6, 12], dotted: [2, 4, 8] }[mode]));
    s.rev.push(rnd.next() < 0.3);
    s.lists._slicerHpfStart.push(20 + rnd.next() * 2000);
    s.lists._slicerHpfEnd.push(20 + rnd.next() * 4000);
    s.lists._slicerLpfStart.push(500 + rnd.next() * 19500);
    s.lists._slicerLpfEnd.push(200 + rnd.next() * 19800);
    s.lists._slicerRateStart.push(pick([1, 2, 4, 8, 16]));
    s.lists._slicerRateEnd.push(pick([1, 2, 4, 8, 16, 32]));
    s.lists._slicerWidthStart.push(rnd.next() * 2);
    s.lists._slicerWidthEnd.push(rnd.next() * 2);
    for (const c of ['_slicerHpfCurve', '_slicerLpfCurve', '_slicerRateCurve', '_slicerWidthCurve']) s.lists[c].push((rnd.next() - 0.5) * 0.9);
    s.lists._slicerHpfQ.push(0.5 + rnd.next() * 11.5);
    s.lists._slicerLpfQ.push(0.5 + rnd.next() * 11.5);
  }
  return s;
}

async function measure(page, { state, draws }) {
  await setProcessedTone(page, 60);
  return page.evaluate(({ state, draws }) => {
    document.getElementById('slicerDivisionSelect').value = '32';
    onSlicerDivisionChange();
    _slicerMap = state.map;
    _slicerMultipliers = state.mult;
    _slicerMultMode = state.mode;
    _slicerReverse = state.rev;
    for (const [name, list] of Object.entries(state.lists)) window[name] = list;
    _slicerHpfBypass = _slicerLpfBypass = _slicerRateBypass = _slicerWidthBypass = false;
    openSlicerFullscreen();
    const canvases = ['slicerFsCanvas', 'slicerFsLane-hpf', 'slicerFsLane-lpf', 'slicerFsLane-rate', 'slicerFsLane-width']
      .map((id) => document.getElementById(id));
    const ctxs = canvases.map((c) => c.getContext('2d'));
    const flush = () => { for (const ctx of ctxs) ctx.getImageData(0, 0, 1, 1); };
    _slicerWaveCache = null;
    let t = performance.now();
    _drawSlicerCanvas();
    flush();
    const first = performance.now() - t;
    const time = (before) => {
      const list = [];
      for (let k = 0; k < draws; k++) {
        before(k);
        t = performance.now();
        _drawSlicerCanvas();
        flush();
        list.push(performance.now() - t);
      }
      return list;
    };
    const col = time((k) => { _slicerMap[k % 32] = (_slicerMap[k % 32] + 1) % 32; });
    const ramp = time((k) => { _slicerLpfEnd[k % 32] = 200 + (k * 997) % 19000; });
    const whole = time(() => { _slicerPainted = {}; });
    return { first, col, ramp, whole, sizes: canvases.map((c) => c.width + '×' + c.height).join(', ') };
  }, { state, draws });
}

const session = await startSession();
try {
  const state = slotState();
  const f = fmtMs;
  const q = quantile;
  console.log(`Slicer full view drawing, 32 slots, 1700 × 1000 CSS px at pixel ratio 2 over a 60 s stereo 48 kHz result, ` +
    `Chromium (${RUNS} runs of ${DRAWS} drawings)`);
  const medians = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/', { context: { viewport: { width: 1700, height: 1000 }, deviceScaleFactor: 2 } });
    try {
      const r = await measure(page, { state, draws: DRAWS });
      medians.push(Math.max(median(r.col), median(r.ramp)));
      console.log(`run ${run + 1}: drag frame (column) median ${f(median(r.col))}, p95 ${f(q(r.col, 0.95))} | ` +
        `drag frame (ramp) median ${f(median(r.ramp))}, p95 ${f(q(r.ramp, 0.95))} | whole repaint median ` +
        `${f(median(r.whole))} | first (waveform cache) ${f(r.first)} | canvases ${r.sizes} device px`);
    } finally {
      await page.context().close();
    }
  }
  const m = median(medians);
  console.log(`full view, 32 slots: median drag frame (the slower kind) with raster ${f(m)}; goal under ${GOAL_MS} ms: ${m < GOAL_MS ? 'met' : 'missed'}`);
} finally {
  await session.close();
}
