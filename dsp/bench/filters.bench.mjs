// The filters stage in headless Chromium on the real page, inside a real render of 30 s of stereo
// noise at 48 kHz: static (the panel's sweep off, one design per filter) and with every lane
// automated (all four filters redesigned at every sample). The stage is timed in the page around
// applyFilters, so the time includes building its lane arrays; three runs each, in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const RUNS = 3;
const SECONDS = 30;

function setUp({ seconds, automated }) {
  const sr = 48000;
  const n = seconds * sr;
  const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
  let seed = 5;
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    for (let i = 0; i < n; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      d[i] = 0.5 * (seed / 4294967296 * 2 - 1);
    }
  }
  originalBuffer = b;
  toggleLayer('filters');
  _setFiltHz('hpf', 120);
  _setFiltHz('lpf', 6000);
  for (const [id, v] of [['hpfResonance', 30], ['lpfResonance', 50], ['filterStereoSpread', 20]]) {
    document.getElementById(id).value = String(v);
  }
  if (automated) {
    setSweepOscSync('free');
    for (const key of ['hpf', 'lpf', 'hpfResonance', 'lpfResonance', 'filterStereoSpread', 'filterSweep']) {
      automEnabled[key] = true;
      automEnvelopes[key] = [{ x: 0, y: 0.1, curve: 0 }, { x: 0.5, y: 0.9, curve: 0 }, { x: 1, y: 0.3 }];
    }
  }
  const stage = applyFilters;
  window._benchStageMs = 0;
  window.applyFilters = async (...args) => {
    const t = performance.now();
    await stage(...args);
    window._benchStageMs += performance.now() - t;
  };
}

const session = await startSession();
try {
  for (const automated of [false, true]) {
    const ms = [];
    for (let run = 0; run < RUNS; run++) {
      const page = await openPage(session, '/');
      await page.evaluate(setUp, { seconds: SECONDS, automated });
      ms.push(await page.evaluate(async () => { await processAudio(); return window._benchStageMs; }));
      await page.context().close();
    }
    const mean = ms.reduce((a, b) => a + b, 0) / ms.length;
    console.log(`filters ${automated ? 'every lane automated' : 'static'}, 30 s stereo 48 kHz in the page: ` +
      `${mean.toFixed(0)} ms per run (${ms.map((v) => v.toFixed(0)).join(', ')}), ${(SECONDS / (mean / 1000)).toFixed(1)} x real time`);
  }
} finally {
  await session.close();
}
