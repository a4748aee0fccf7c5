// Flatten in headless Chromium on the real page: a 60 s stereo 48 kHz result with Out Gain +3 dB,
// the Master EQ (static gains and two LFO routes) and the dynamics ("glue" 60 % with the limiter)
// baked in and installed as the new source. Time is taken in the page, for the whole Flatten and
// for its two offline bakes; memory as the page process's resident size before (the page with its
// result built) and its peak during the work. Three runs, a fresh page each.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { measureInFreshPage } from './page-memory.mjs';

const RUNS = 3;
const SECONDS = 60;

// In the page: the source and its result, the output stages set; the bakes timed where they run.
function setUp(seconds) {
  const sr = 48000;
  const n = seconds * sr;
  const make = () => new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
  const b = make();
  let seed = 5;
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    for (let i = 0; i < n; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      d[i] = 0.4 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / sr) + 0.1 * (seed / 4294967296 * 2 - 1);
    }
  }
  originalBuffer = make();
  processedBuffer = b;
  lastProcessedBuffer = b;
  setOutputGainDb(3);
  meqState.bands[1].gain = 3;
  meqState.bands[4].gain = -4;
  Object.assign(meqState.lfos[0], { enabled: true, rateHz: 0.5, depth: 60 });
  Object.assign(meqState.lfos[1], { enabled: true, tempoSync: true, division: '1/8' });
  meqState.modRoutes = [{ lfoId: 0, bandIdx: 2, target: 'freq', amount: 80 }, { lfoId: 1, bandIdx: 3, target: 'gain', amount: 50 }];
  Object.assign(masterDynState, { type: 'glue', amount: 60, limiterEnabled: true, limiterThresh: -1 });
  window.__stageMs = {};
  for (const [name, key] of [['_meqBakeOffline', 'eq'], ['_dynBakeOffline', 'dyn']]) {
    const bake = window[name];
    window[name] = async (buffer) => {
      const t = performance.now();
      try { return await bake(buffer); } finally { window.__stageMs[key] = performance.now() - t; }
    };
  }
}

async function flatten() {
  const t = performance.now();
  const ok = await sendBufferToOriginalAndReset();
  return { ms: performance.now() - t, ok, frames: originalBuffer.length, stages: window.__stageMs };
}

const session = await startSession();
try {
  const rows = [];
  let peaksReset = true;
  for (let run = 0; run < RUNS; run++) {
    const m = await measureInFreshPage(session, openPage, { setUp, arg: SECONDS, work: (page) => page.evaluate(flatten) });
    const r = m.result;
    peaksReset = m.peaksReset && peaksReset;
    if (!r.ok || r.frames !== SECONDS * 48000) throw new Error('Flatten did not install the 60 s source: ' + JSON.stringify(r));
    rows.push({ ...r, rssKb: m.rssKb, peakKb: m.peakKb });
  }
  const f = (ms) => ms.toFixed(0).padStart(6) + ' ms';
  const mb = (kb) => (kb / 1024).toFixed(0).padStart(4) + ' MB';
  console.log(`Flatten, ${SECONDS} s stereo 48 kHz, Out Gain +3 dB, EQ (2 LFO routes) and dynamics on, Chromium `
    + `(${RUNS} runs, a fresh page each)` + (peaksReset ? '' : ' [peaks count from the page start: clear_refs refused]'));
  for (const [i, r] of rows.entries()) {
    const rest = r.ms - r.stages.eq - r.stages.dyn;
    console.log(`run ${i + 1}: ${f(r.ms)} | EQ bake ${f(r.stages.eq)} | dynamics bake ${f(r.stages.dyn)} | `
      + `gain, copy, guard and reset ${f(rest)} | page RSS before ${mb(r.rssKb)}, peak ${mb(r.peakKb)} `
      + `(+${mb(r.peakKb - r.rssKb).trim()})`);
  }
} finally {
  await session.close();
}
