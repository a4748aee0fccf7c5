// Project save and open in headless Chromium on the real page: a 5-minute stereo 48 kHz source and
// its render written to a ".vlm" archive (DEFLATE level 3) and opened again. The save runs through
// the real streaming path (the compression workers, pieces to a sink that counts them) and is set
// against `zip -3` on the same four raw entries, written to a temporary folder, in the same run.
// Prints the time of each, the archive's size, the longest gap between the page's frames during the
// save, the page's peak JS heap while each ran (CDP Performance metrics, sampled) and the renderer's
// peak resident memory since it started (VmHWM), with what is resident (VmRSS) after the render.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const SECONDS = 300;
const RATE = 48000;
const SAMPLE_MS = 50;

// Samples the page's JS heap until stop() is called; resolves the largest value seen, in bytes.
function heapSampler(cdp) {
  let peak = 0;
  let running = true;
  const loop = (async () => {
    while (running) {
      try {
        const { metrics } = await cdp.send('Performance.getMetrics');
        const used = metrics.find((m) => m.name === 'JSHeapUsedSize');
        if (used) peak = Math.max(peak, used.value);
      } catch { /* the page is between tasks; the next sample catches up */ }
      await new Promise((resolve) => setTimeout(resolve, SAMPLE_MS));
    }
  })();
  return { async stop() { running = false; await loop; return peak; } };
}

async function rendererMemory(browser, field) {
  try {
    const cdp = await browser.newBrowserCDPSession();
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    const kb = processInfo.filter((p) => p.type === 'renderer').map((p) => {
      const m = new RegExp(field + ':\\s+(\\d+) kB').exec(fs.readFileSync(`/proc/${p.id}/status`, 'utf8'));
      return m ? Number(m[1]) : 0;
    });
    return Math.max(0, ...kb) * 1024;
  } catch {
    return NaN;
  }
}
const rendererPeakRss = (browser) => rendererMemory(browser, 'VmHWM');

const verdict = (met) => (met ? 'met' : 'NOT met');

const session = await startSession();
try {
  const page = await openPage(session, '/');
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');

  const prepared = await page.evaluate(async ([seconds, rate]) => {
    await ensureAudioContextRunning();
    const n = seconds * rate;
    const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: rate });
    let seed = 7;
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < n; i++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        d[i] = 0.3 * Math.sin(i * (0.013 + 0.002 * c)) + 0.1 * (seed / 4294967296 * 2 - 1);
      }
    }
    originalBuffer = b;
    _origChannelData = _snapshotBuffer(b);
    _storedSampleRate = rate;
    const rendered = await processAudio();
    return { rendered, frames: processedBuffer ? processedBuffer.length : 0 };
  }, [SECONDS, RATE]);
  if (!prepared.rendered) throw new Error('the render failed');
  const afterRender = await rendererPeakRss(session.browser);

  const residentAfterRender = await rendererMemory(session.browser, 'VmRSS');

  // The save as Save runs it, into a sink that counts the pieces and drops them; frames are counted
  // meanwhile to see that the page keeps drawing.
  let sampler = heapSampler(cdp);
  const saved = await page.evaluate(async () => {
    let frames = 0;
    let longest = 0;
    let last = performance.now();
    let drawing = true;
    const tick = (t) => {
      longest = Math.max(longest, t - last);
      last = t;
      frames++;
      if (drawing) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    let bytes = 0;
    let pieces = 0;
    const t0 = performance.now();
    await _projWriteArchive({ write: (piece) => { bytes += piece.length; pieces++; } });
    const ms = performance.now() - t0;
    drawing = false;
    return { ms, bytes, pieces, frames, longest };
  });
  const saveHeap = await sampler.stop();
  const afterSave = await rendererPeakRss(session.browser);

  // The four raw entries, as the archive holds them, written to a folder for zip -3.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-bench-save-'));
  let zipMs = NaN;
  try {
    await page.exposeFunction('__benchPut', (name, b64) => {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.appendFileSync(path.join(dir, name), Buffer.from(b64, 'base64'));
    });
    await page.evaluate(async () => {
      for (const entry of _projArchiveEntries().filter((e) => e.name.endsWith('.f32'))) {
        for (const part of entry.parts) {
          for (let at = 0; at < part.length; at += 4194304) {
            const chunk = part.subarray(at, Math.min(part.length, at + 4194304));
            let s = '';
            for (let i = 0; i < chunk.length; i += 32768) s += String.fromCharCode.apply(null, chunk.subarray(i, i + 32768));
            await window.__benchPut(entry.name, btoa(s));
          }
        }
      }
    });
    const t0 = performance.now();
    execFileSync('zip', ['-3', '-q', '-r', path.join(dir, 'peer.zip'), 'audio'], { cwd: dir });
    zipMs = performance.now() - t0;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }

  // ---- open: a whole archive in memory, and the same archive on disk for `unzip -p` ----
  await page.evaluate(async () => { window.__benchBytes = await _projBuildFile(); });
  // Copied out of the page in pieces (not timed).
  const tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-bench-'));
  const archivePath = path.join(tmpDir, 'bench.vlm');
  const fd = fs.openSync(archivePath, 'w');
  for (let at = 0; ; at += 16 << 20) {
    const b64 = await page.evaluate(async (from) => {
      const all = window.__benchBytes;
      const size = all instanceof Blob ? all.size : all.byteLength;
      if (from >= size) return null;
      const to = Math.min(size, from + (16 << 20));
      const piece = all instanceof Blob ? new Uint8Array(await all.slice(from, to).arrayBuffer()) : all.subarray(from, to);
      let s = '';
      for (let i = 0; i < piece.length; i += 0x8000) s += String.fromCharCode.apply(null, piece.subarray(i, i + 0x8000));
      return btoa(s);
    }, at);
    if (b64 === null) break;
    fs.writeSync(fd, Buffer.from(b64, 'base64'));
  }
  fs.closeSync(fd);

  sampler = heapSampler(cdp);
  let opened;
  try {
    opened = await page.evaluate(async () => {
      window.alert = (m) => { throw new Error(m); };
      // The longest gap between frames while the open runs: the page keeps drawing.
      let last = performance.now();
      let gap = 0;
      let drawing = true;
      const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (drawing) requestAnimationFrame(frame); };
      requestAnimationFrame(frame);
      const t0 = performance.now();
      const ok = await _projLoadFromAB(window.__benchBytes, 'bench', null);
      const ms = performance.now() - t0;
      drawing = false;
      window.__benchBytes = null;
      return { ok, ms, gap, source: originalBuffer ? originalBuffer.length : 0, render: processedBuffer ? processedBuffer.length : 0 };
    });
  } catch (err) {
    opened = { ok: false, error: String(err.message || err).split('\n')[0] };
  }
  const openHeap = await sampler.stop();
  const afterOpen = await rendererPeakRss(session.browser);
  const openWhole = opened.ok && opened.source === SECONDS * RATE && opened.render === prepared.frames;

  const unzipRuns = [];
  for (let i = 0; i < 3; i++) {
    const t0 = process.hrtime.bigint();
    const r = spawnSync('unzip', ['-p', archivePath], { stdio: ['ignore', 'ignore', 'pipe'] });
    if (r.status !== 0) throw new Error('unzip -p failed: ' + String(r.stderr));
    unzipRuns.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  fs.rmSync(tmpDir, { recursive: true, force: true });
  const unzipMs = unzipRuns.sort((x, y) => x - y)[1];

  const mb = (bytes) => (bytes / 1048576).toFixed(0).padStart(6) + ' MB';
  const ms = (t) => t.toFixed(0).padStart(7) + ' ms';
  console.log(`Project save and open, ${SECONDS / 60}-minute stereo ${RATE / 1000} kHz source and its render, Chromium`);
  console.log(`machine: ${os.cpus().length} CPUs; other work may share them`);
  console.log(`archive: ${mb(saved.bytes)} in ${saved.pieces} pieces (four audio entries, DEFLATE level 3)`);
  const saveRatio = saved.ms / zipMs;
  console.log(`Save, ${SECONDS / 60}-minute stereo project: ours ${ms(saved.ms)} | zip -3 ${ms(zipMs)} | ours/zip ` +
    `${saveRatio.toFixed(3)} (goal <= 0.25): ${verdict(saveRatio <= 0.25)}`);
  const peakRatio = afterSave / afterRender;
  console.log(`Renderer peak after save: ${mb(afterSave)} | after the render ${mb(afterRender)} | ratio ` +
    `${peakRatio.toFixed(2)} (goal <= 1.2): ${verdict(peakRatio <= 1.2)}`);
  console.log(`   resident after the render ${mb(residentAfterRender)}; during the save ${saved.frames} frames drawn, ` +
    `longest gap ${saved.longest.toFixed(0)} ms; peak JS heap ${mb(saveHeap)}`);
  if (openWhole) {
    const openRatio = opened.ms / unzipMs;
    console.log(`Open, same project: ours ${ms(opened.ms)} | unzip -p to /dev/null ${ms(unzipMs)} (median of 3) | ` +
      `ours/unzip ${openRatio.toFixed(2)} (goal <= 1): ${verdict(openRatio <= 1)}`);
    console.log(`   longest gap between frames during the open: ${opened.gap.toFixed(0)} ms; peak JS heap ${mb(openHeap)}`);
  }
  else console.log(`open: failed or incomplete: ${JSON.stringify(opened)}`);
  console.log(`renderer peak resident memory: after the render ${mb(afterRender)}, after save ${mb(afterSave)}, after open ${mb(afterOpen)}`);
  if (!openWhole) process.exitCode = 1;
} finally {
  await session.close();
}
