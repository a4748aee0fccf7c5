// One settings emit and one settings apply of the pop-out sync, in headless Chromium on the real page
// (the whole settings snapshot taken each time, the message turned to JSON as the host's event
// service does). Emit: one slider changed since the baseline, the delta found and sent. Apply: a
// one-slider delta from another window, compared with the current snapshot and applied, then the
// baseline taken again. Goal: under 4 ms each. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const RUNS = 3;
const ROUNDS = 200;
const GOAL_MS = 4;

async function measure(page, rounds) {
  return page.evaluate((n) => {
    const bus = { emit: (name, payload) => { JSON.stringify(payload); return Promise.resolve(); }, listen: () => Promise.resolve() };
    document.documentElement.classList.add('vlm-child-window');
    _initPanelStateSync(bus);
    const slider = document.getElementById('delayMix');
    const emit = [];
    const apply = [];
    for (let k = 0; k < n; k++) {
      slider.value = String(k % 2 ? 40 : 60);
      let t = performance.now();
      _psEmitNow();
      emit.push(performance.now() - t);
      t = performance.now();
      _psApplyNow({ domInputs: { tailLength: { value: String(1 + (k % 30)) } } });
      apply.push(performance.now() - t);
    }
    return { emit, apply, keys: Object.keys(_projCollectSettings()).length,
      inputs: Object.keys(_projCollectSettings().domInputs).length };
  }, rounds);
}

const session = await startSession();
try {
  const f = fmtMs;
  const q = quantile;
  console.log(`Pop-out settings sync in Chromium (${RUNS} runs of ${ROUNDS} emits and applies)`);
  const medians = { emit: [], apply: [] };
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/');
    try {
      const r = await measure(page, ROUNDS);
      medians.emit.push(median(r.emit));
      medians.apply.push(median(r.apply));
      console.log(`run ${run + 1}: emit median ${f(median(r.emit))}, p95 ${f(q(r.emit, 0.95))} | ` +
        `apply median ${f(median(r.apply))}, p95 ${f(q(r.apply, 0.95))} | snapshot of ${r.keys} keys, ${r.inputs} inputs`);
    } finally {
      await page.context().close();
    }
  }
  for (const what of ['emit', 'apply']) {
    const m = median(medians[what]);
    console.log(`${what}: median ${f(m)}; goal under ${GOAL_MS} ms: ${m < GOAL_MS ? 'met' : 'missed'}`);
  }
} finally {
  await session.close();
}
