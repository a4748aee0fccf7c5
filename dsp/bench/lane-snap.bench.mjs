// Snapping a whole lane of 10,000 nodes to its notes, as switching chromatic mode on or choosing a
// scale does, in headless Chromium on the real page: the comb lane among all 80 notes (440 TET) and
// in D major, and the pitch lane over ±24 semitones among all 49 and in C minor pentatonic. Each
// operation is timed in the page from a fresh copy of the same seeded nodes (the redraw it asks for
// runs in the next animation frame and is not counted). Goal: one 16 ms frame. Three runs, each in
// a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { seededRandom } from '../../tests/fixtures/seeded.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const RUNS = 3;
const REPEATS = 60;
const NODES = 10000;
const GOAL_MS = 16;

function nodes() {
  const rnd = seededRandom(10000);
  return Array.from({ length: NODES }, (_, i) => ({ x: i / (NODES - 1), y: rnd.next(), curve: 0 }));
}

async function measure(page, pts, repeats) {
  return page.evaluate(({ pts, repeats }) => {
    pitchEnvRange = 24;
    const copy = () => pts.map((p) => ({ ...p }));
    const time = (prepare, op) => {
      const out = [];
      for (let k = 0; k < repeats; k++) {
        prepare();
        const t = performance.now();
        op();
        out.push(performance.now() - t);
      }
      return out;
    };
    const combOn = () => { automEnvelopes.combFreq = copy(); if (_combFreqChromatic) toggleCombFreqChromatic(); };
    const pitchOn = () => { automEnvelopes.pitch = copy(); if (_pitchChromatic) togglePitchChromatic(); };
    return {
      'comb, chromatic on (80 notes)': time(() => { setCombFreqScale(''); combOn(); }, toggleCombFreqChromatic),
      'comb, scale D major': time(() => { setCombFreqScale(''); setCombFreqRoot(2); combOn(); toggleCombFreqChromatic(); },
        () => setCombFreqScale('ionian')),
      'pitch, chromatic on (49 st)': time(() => { setPitchScale(''); pitchOn(); }, togglePitchChromatic),
      'pitch, scale C minor pent.': time(() => { setPitchScale(''); pitchOn(); togglePitchChromatic(); },
        () => setPitchScale('minorPentatonic')),
    };
  }, { pts, repeats });
}

const session = await startSession();
try {
  const pts = nodes();
  console.log(`Lane snapping, ${NODES} nodes, Chromium (${RUNS} runs of ${REPEATS})`);
  const medians = {};
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/');
    try {
      const r = await measure(page, pts, REPEATS);
      for (const [name, times] of Object.entries(r)) {
        (medians[name] = medians[name] || []).push(median(times));
        console.log(`${name.padEnd(30)} run ${run + 1}: median ${fmtMs(median(times))}, p95 ${fmtMs(quantile(times, 0.95))}`);
      }
    } finally {
      await page.context().close();
    }
  }
  for (const [name, m] of Object.entries(medians)) {
    const v = median(m);
    console.log(`${name}: median ${fmtMs(v)}; goal under ${GOAL_MS} ms: ${v < GOAL_MS ? 'met' : 'missed'}`);
  }
} finally {
  await session.close();
}
