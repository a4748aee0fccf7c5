// The main key handler's cost per key press, in headless Chromium on the real page with a 10 s
// result in place: a mix of keys that hit no shortcut (letters without a row, digits, arrows,
// a plain H, Ctrl+K) and keys that do a cheap one (L toggles the loop, ? the overlay, Escape with
// nothing open, the checks of the result buttons). Timed in the page: the handler called alone, and
// the whole dispatch of a real KeyboardEvent on the document (every key listener of the page).
// Goal: under 0.1 ms a key for the handler. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, setProcessedTone } from './lib/page-bench.mjs';

const RUNS = 3;
const SAMPLES = 40;
const BATCH = 50;
const GOAL_MS = 0.1;
// Even count of each toggle, so that every round leaves the page as it found it.
const KEYS = [
  { key: 'x' }, { key: 'k' }, { key: 'j' }, { key: '7' }, { key: 'ArrowLeft' }, { key: 'h' }, { key: 'k', ctrlKey: true },
  { key: 'F2' }, { key: 'Escape' }, { key: 'l' }, { key: 'l' }, { key: '?' }, { key: '?' }, { key: 'b' }, { key: 'w' },
  { key: 'u' }, { key: 'ArrowDown' }, { key: 'Shift', shiftKey: true }, { key: 'n' }, { key: 'y' },
];

// Each sample times BATCH rounds in one go (a single key costs less than the clock's step).
async function measure(page) {
  await setProcessedTone(page, 10);
  return page.evaluate(({ keys, samples, batch }) => {
    const make = () => keys.map((k) => new KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, k)));
    document.activeElement.blur();
    const time = (run) => {
      const rounds = Array.from({ length: batch }, make);
      const t = performance.now();
      for (const events of rounds) for (const ev of events) run(ev);
      return (performance.now() - t) / (batch * keys.length);
    };
    const handler = [];
    const dispatch = [];
    for (let s = 0; s < samples; s++) {
      handler.push(time((ev) => _kbOnKeydown(ev)));
      dispatch.push(time((ev) => document.dispatchEvent(ev)));
    }
    return { handler, dispatch, loop: _loopPlayback, overlay: document.getElementById('kbHelp-overlay').classList.contains('active') };
  }, { keys: KEYS, samples: SAMPLES, batch: BATCH });
}

const session = await startSession();
try {
  const f = (ms) => (ms * 1000).toFixed(2).padStart(6) + ' µs';
  console.log(`Main key handler per key, ${KEYS.length} keys a round, ${SAMPLES} samples of ${BATCH} rounds, a 10 s result loaded, Chromium (${RUNS} runs)`);
  const medians = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/', { context: { viewport: { width: 1440, height: 900 } } });
    try {
      const r = await measure(page);
      if (r.loop || r.overlay) throw new Error('a round did not leave the page as it found it');
      medians.push(median(r.handler));
      console.log(`run ${run + 1}: handler median ${f(median(r.handler))}, p95 ${f(quantile(r.handler, 0.95))} | ` +
        `whole dispatch median ${f(median(r.dispatch))}, p95 ${f(quantile(r.dispatch, 0.95))}`);
    } finally {
      await page.context().close();
    }
  }
  const m = median(medians);
  console.log(`main key handler: median ${f(m)} a key; goal under ${GOAL_MS} ms (100 µs): ${m < GOAL_MS ? 'met' : 'missed'}`);
} finally {
  await session.close();
}
