// The master stages baked offline, in headless Chromium on the real page: the EQ bake with two LFO
// routes and the dynamics bake over a 60 s stereo 48 kHz buffer, and the whole exportWAV at
// 96 kHz / 24-bit with both stages on. Each measurement runs in a fresh page; time is taken in the
// page, memory as the page process's resident size before the work (the page with its input
// built) and its peak during the work. Three runs.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { measureInFreshPage } from './page-memory.mjs';

const RUNS = 3;
const SECONDS = 60;

// In the page: a 60 s stereo 48 kHz result, the EQ with static gains and two LFO routes, the
// dynamics at "glue" 60 % with the limiter.
function setUp(seconds) {
  const sr = 48000;
  const n = seconds * sr;
  const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
  let seed = 3;
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    for (let i = 0; i < n; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      d[i] = 0.4 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / sr) + 0.1 * (seed / 4294967296 * 2 - 1);
    }
  }
  processedBuffer = b;
  _VLMPrefs.set('exportBitDepth', 24);
  meqState.bands[1].gain = 3;
  meqState.bands[4].gain = -4;
  Object.assign(meqState.lfos[0], { enabled: true, rateHz: 0.5, depth: 60 });
  Object.assign(meqState.lfos[1], { enabled: true, tempoSync: true, division: '1/8' });
  meqState.modRoutes = [{ lfoId: 0, bandIdx: 2, target: 'freq', amount: 80 }, { lfoId: 1, bandIdx: 3, target: 'gain', amount: 50 }];
  Object.assign(masterDynState, { type: 'glue', amount: 60, limiterEnabled: true, limiterThresh: -1 });
}

const WORK = {
  eq: async () => {
    const t = performance.now();
    const out = await _meqBakeOffline(processedBuffer);
    return { ms: performance.now() - t, frames: out.length };
  },
  dyn: async () => {
    let t = performance.now();
    const lat = await _mdynChainLatency(processedBuffer.sampleRate);
    const probeMs = performance.now() - t;
    t = performance.now();
    const out = await _dynBakeOffline(processedBuffer);
    return { ms: performance.now() - t, probeMs, lat, frames: out.length };
  },
  export: async () => {
    const t = performance.now();
    await exportWAV(96000);
    return { ms: performance.now() - t, stages: _vlmExportTimings, coreHeap: vlmCore.memory.buffer.byteLength };
  },
};

const session = await startSession();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-master-bench-'));
let peaksReset = true;
async function measure(kind, run) {
  const work = async (page) => {
    if (kind !== 'export') return page.evaluate(WORK[kind]);
    const [download, result] = await Promise.all([
      page.waitForEvent('download', { timeout: 300000 }),
      page.evaluate(WORK.export),
    ]);
    const file = path.join(dir, `run${run}.wav`);
    await download.saveAs(file);
    return { ...result, size: fs.statSync(file).size };
  };
  const m = await measureInFreshPage(session, openPage, { setUp, arg: SECONDS, work });
  peaksReset = m.peaksReset && peaksReset;
  return { ...m.result, rssKb: m.rssKb, peakKb: m.peakKb };
}

try {
  const rows = { eq: [], dyn: [], export: [] };
  for (let run = 0; run < RUNS; run++) for (const kind of Object.keys(rows)) rows[kind].push(await measure(kind, run));
  const f = (ms) => ms.toFixed(0).padStart(6) + ' ms';
  const mb = (kb) => (kb / 1024).toFixed(0).padStart(4) + ' MB';
  const mem = (r) => `page RSS before ${mb(r.rssKb)}, peak ${mb(r.peakKb)} (+${mb(r.peakKb - r.rssKb).trim()})`;
  console.log(`Master stages offline, ${SECONDS} s stereo 48 kHz, Chromium (${RUNS} runs, a fresh page each)` +
    (peaksReset ? '' : ' [peaks count from the page start: clear_refs refused]'));
  for (const [i, r] of rows.eq.entries()) {
    console.log(`EQ bake, 7 bands + 2 LFO routes, run ${i + 1}: ${f(r.ms)} | ${mem(r)}`);
  }
  for (const [i, r] of rows.dyn.entries()) {
    console.log(`Dynamics bake, glue 60 % + limiter, run ${i + 1}: ${f(r.ms)} (look-ahead probe ${f(r.probeMs)}, ${r.lat} frames) | ${mem(r)}`);
  }
  for (const [i, r] of rows.export.entries()) {
    const s = r.stages;
    console.log(`exportWAV 96 kHz / 24-bit with EQ and dynamics, run ${i + 1}: ${f(r.ms)} | resample ${f(s.resample)} | ` +
      `gain ${f(s.gain)} | EQ ${f(s.eq)} | dynamics ${f(s.dynamics)} | encode ${f(s.encode)} | hand-over ${f(s.save)} | ` +
      `file ${(r.size / 1048576).toFixed(1)} MB | ${mem(r)} | core heap ${(r.coreHeap / 1048576).toFixed(0)} MB`);
  }
} finally {
  await session.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
