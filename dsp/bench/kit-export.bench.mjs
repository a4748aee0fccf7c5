// The sampler kit of a 60 s stereo 48 kHz render cut into 32 slots, in headless Chromium on the real
// page: exportSlicerKit() from the call to the downloaded archive, its stages (the 32 single-slot
// renders, the WAV coding, the SoundFont, MIDI and preset files, the ZIP step at DEFLATE level 6,
// the hand-over), the page's peak resident size and the core's heap. The ZIP step is set against
// `gzip -6` compressing the same bytes (the unpacked files, one after the other); goal: within 4×.
// Three runs, each in a fresh page.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, timeCommand } from './lib/page-bench.mjs';
import { measureInFreshPage } from './page-memory.mjs';

const RUNS = 3;
const GOAL_RATIO = 4;

// In the page: a 60 s cache of two tones and seeded noise per side, 32 equal slots.
function setUp() {
  const sr = 48000;
  const n = 60 * sr;
  const L = new Float32Array(n);
  const R = new Float32Array(n);
  let seed = 4242;
  for (let i = 0; i < n; i++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    const noise = 0.05 * ((seed / 4294967296) * 2 - 1);
    L[i] = 0.4 * Math.sin((2 * Math.PI * 110 * i) / sr) + 0.2 * Math.sin((2 * Math.PI * 1760 * i) / sr) + noise;
    R[i] = 0.4 * Math.sin((2 * Math.PI * 165 * i) / sr) + 0.2 * Math.sin((2 * Math.PI * 1760 * i) / sr) - noise;
  }
  _prePosmapL = L;
  _prePosmapR = R;
  _prePosmapSampleRate = sr;
  _posMapAfterBuild = false;
  _slicerResetArrays(32);
  uploadedFileName = 'bench.wav';
}

const session = await startSession();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-kit-bench-'));
try {
  const rows = [];
  for (let run = 0; run < RUNS; run++) {
    const zipFile = path.join(dir, `run${run}.zip`);
    const m = await measureInFreshPage(session, openPage, {
      setUp,
      work: async (page) => {
        await page.evaluate(async () => { if (!vlmCore) await vlmCoreLoad(); });
        const [download, inPage] = await Promise.all([
          page.waitForEvent('download', { timeout: 300000 }),
          page.evaluate(async () => {
            const start = performance.now();
            const ok = await exportSlicerKit(60);
            return { ok, total: performance.now() - start, stages: _kitExportTimings, coreHeap: vlmCore.memory.buffer.byteLength };
          }),
        ]);
        await download.saveAs(zipFile);
        return inPage;
      },
    });
    // The same bytes the ZIP step compressed, through gzip -6.
    const unz = path.join(dir, `unz${run}`);
    fs.mkdirSync(unz);
    execFileSync('unzip', ['-q', zipFile, '-d', unz]);
    const folder = path.join(unz, 'bench');
    const names = fs.readdirSync(folder).sort();
    const all = path.join(dir, `all${run}.bin`);
    fs.writeFileSync(all, Buffer.concat(names.map((f) => fs.readFileSync(path.join(folder, f)))));
    const gz = timeCommand('sh', ['-c', `gzip -6 -c "${all}" > /dev/null`], 3);
    rows.push({ ...m, raw: fs.statSync(all).size, zipSize: fs.statSync(zipFile).size, files: names.length, gzipMs: gz.times ? median(gz.times) : NaN });
  }
  const f = (ms) => ms.toFixed(0).padStart(5) + ' ms';
  console.log('Sampler kit, 32 slots over 60 s stereo 48 kHz, Chromium (' + RUNS + ' runs)');
  for (const [i, r] of rows.entries()) {
    const s = r.result.stages;
    const ratio = s.zip / r.gzipMs;
    console.log(`run ${i + 1}: whole kit ${f(r.result.total)} | slot renders ${f(s.render)} | WAVs ${f(s.wav)} | SF2+MIDI+preset ${f(s.files)} | ` +
      `ZIP ${f(s.zip)} vs gzip -6 ${f(r.gzipMs)} = ${ratio.toFixed(2)}× (goal ≤ ${GOAL_RATIO}×: ${ratio <= GOAL_RATIO ? 'met' : 'NOT met'}) | ` +
      `hand-over ${f(s.save)} | ${r.files} files, ${(r.raw / 1048576).toFixed(1)} MB -> ${(r.zipSize / 1048576).toFixed(1)} MB | ` +
      `page peak RSS ${(r.peakKb / 1024).toFixed(0)} MB (from ${(r.rssKb / 1024).toFixed(0)} MB${r.peaksReset ? '' : ', peak since start'}) | ` +
      `core heap ${(r.result.coreHeap / 1048576).toFixed(0)} MB`);
  }
} finally {
  await session.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
