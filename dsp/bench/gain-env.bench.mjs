// The result's gain-envelope bake at export, in headless Chromium on the real page:
// _bakeOutGainAndEnv over a 10-minute stereo 48 kHz result with the envelope on (16 curved
// points) and the output gain at -3 dB. Timed: the whole bake (its envelope table, the copies
// into the core and the per-sample gain there) and, apart, the table's 16384 evaluations of
// getMasterGainValue alone. Memory as the page process's resident size before the bake and its
// peak during it. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { measureInFreshPage } from './page-memory.mjs';

const RUNS = 3;
const MINUTES = 10;
const POINTS = 16;

function setUp([minutes, count]) {
  const sr = 48000;
  const n = minutes * 60 * sr;
  const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    for (let i = 0; i < n; i++) d[i] = 0.5 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / sr);
  }
  processedBuffer = b;
  outputGainDb = -3;
  masterGainEnvEnabled = true;
  masterGainEnvPoints = [];
  for (let k = 0; k < count; k++) {
    masterGainEnvPoints.push({ x: k / (count - 1), y: k % 2 ? 0.6 : 0.2, curve: ((k % 5) - 2) * 0.4 });
  }
}

async function bake() {
  if (!vlmCore) await vlmCoreLoad();
  let t = performance.now();
  const size = Math.min(processedBuffer.length, _VLM_EXPORT_TABLE_MAX);
  let sum = 0;
  for (let k = 0; k < size; k++) sum += getMasterGainValue(k / (size - 1));
  const tableMs = performance.now() - t;
  t = performance.now();
  const out = _bakeOutGainAndEnv(processedBuffer);
  const ms = performance.now() - t;
  return { ms, tableMs, frames: out.length, check: Number.isFinite(sum) && out !== processedBuffer };
}

const session = await startSession();
try {
  const rows = [];
  let peaksReset = true;
  for (let run = 0; run < RUNS; run++) {
    const m = await measureInFreshPage(session, openPage, { setUp, arg: [MINUTES, POINTS], work: (page) => page.evaluate(bake) });
    const r = m.result;
    peaksReset = m.peaksReset && peaksReset;
    if (!r.check || r.frames !== MINUTES * 60 * 48000) throw new Error('the bake gave no new buffer of the full length');
    rows.push({ ...r, rssKb: m.rssKb, peakKb: m.peakKb });
  }
  const mb = (kb) => (kb / 1024).toFixed(0) + ' MB';
  console.log(`Gain-envelope bake, ${MINUTES} min stereo 48 kHz, ${POINTS} curved points, Out Gain -3 dB, Chromium ` +
    `(${RUNS} runs, a fresh page each)` + (peaksReset ? '' : ' [peaks count from the page start: clear_refs refused]'));
  for (const [i, r] of rows.entries()) {
    console.log(`run ${i + 1}: bake ${r.ms.toFixed(0).padStart(5)} ms (the 16384-entry envelope table alone: ${r.tableMs.toFixed(1)} ms) | ` +
      `page RSS before ${mb(r.rssKb)}, peak ${mb(r.peakKb)} (+${mb(r.peakKb - r.rssKb)})`);
  }
} finally {
  await session.close();
}
