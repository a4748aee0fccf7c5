// The whole WAV export of a 60 s stereo result (rendered at 48 kHz) at 96 kHz / 24-bit, in headless
// Chromium on the real page: exportWAV() from start to the downloaded file, its stages (resample,
// gain and envelope bake, encode in the core, handing the bytes over), and memory: the page
// process's peak resident size and the core's heap. Three runs, each in a fresh page.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { renderers } from './page-memory.mjs';

const RUNS = 3;

const session = await startSession();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-export-bench-'));
try {
  const rows = [];
  for (let run = 0; run < RUNS; run++) {
    const before = new Map([...renderers()].map(([pid, r]) => [pid, r.peakKb]));
    const page = await openPage(session, '/');
    await page.evaluate(() => {
      const sr = 48000;
      const n = 60 * sr;
      const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
      for (let c = 0; c < 2; c++) {
        const d = b.getChannelData(c);
        for (let i = 0; i < n; i++) d[i] = 0.6 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / sr);
      }
      processedBuffer = b;
      _VLMPrefs.set('exportBitDepth', 24);
      // Output gain and an envelope, so the bake stage does its full work.
      window.outputGainDb = -3;
      window.masterGainEnvEnabled = true;
      window.masterGainEnvPoints = [{ x: 0, y: 0.3 }, { x: 1, y: 0.2 }];
      window.getMasterGainValue = (t) => 0.5 + 0.5 * t;
    });
    const t0 = Date.now();
    const [download, inPage] = await Promise.all([
      page.waitForEvent('download', { timeout: 300000 }),
      page.evaluate(async () => {
        const start = performance.now();
        await exportWAV(96000);
        return { total: performance.now() - start, stages: _vlmExportTimings, coreHeap: vlmCore.memory.buffer.byteLength };
      }),
    ]);
    const file = path.join(dir, `run${run}.wav`);
    await download.saveAs(file);
    const wall = Date.now() - t0;
    const size = fs.statSync(file).size;
    let peakKb = 0;
    for (const [pid, r] of renderers()) if (!before.has(pid) || r.peakKb > before.get(pid)) peakKb = Math.max(peakKb, r.peakKb);
    rows.push({ wall, size, peakKb, ...inPage });
    await page.context().close();
  }
  const f = (ms) => ms.toFixed(0).padStart(6) + ' ms';
  console.log('WAV export, 60 s stereo 48 kHz -> 96 kHz / 24-bit, Chromium (' + RUNS + ' runs)');
  for (const [i, r] of rows.entries()) {
    const s = r.stages;
    console.log(`run ${i + 1}: whole export ${f(r.total)} (to the saved file ${f(r.wall)}) | resample ${f(s.resample)} | ` +
      `gain+envelope ${f(s.gain)} | EQ ${f(s.eq)} | dynamics ${f(s.dynamics)} | encode ${f(s.encode)} | hand-over ${f(s.save)} | ` +
      `file ${(r.size / 1048576).toFixed(1)} MB | page peak RSS ${(r.peakKb / 1024).toFixed(0)} MB | core heap ${(r.coreHeap / 1048576).toFixed(0)} MB`);
  }
} finally {
  await session.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
