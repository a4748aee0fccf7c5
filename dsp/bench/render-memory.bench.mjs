// Resident memory of two renders in a row: ten minutes of stereo at 48 kHz through processAudio() with
// all fourteen layers on at their panels' defaults, rendered twice in one page, in headless Chromium
// (the page's renderer process, which holds the core's worker too) and in the real host under Xvfb
// (the WebKit web process). Goal: resident memory after the second render at most 1.1 times that
// after the first. Each render's time and peak are printed with the core memory the render left
// (the page's instance, the worker's), and resident memory is read right after the render and once
// more after the collector has run: forced through the DevTools protocol in Chromium; in WebKit,
// which cannot be asked, after resident memory has stopped falling for a few seconds.
import fs from 'node:fs';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { startXvfb, tempHome, startHost, sleep } from '../../tests/host/harness.mjs';
import { renderers, resetPeaks } from './page-memory.mjs';

const SECONDS = 600;
const SR = 48000;
const GOAL = 1.1;
const SETTLE_QUIET_MS = 15000; // WebKit: resident memory not falling for this long counts as settled
const SETTLE_MAX_MS = 60000;   // ... or this long after the render at most

// In the page: the source (two sines and seeded noise per channel) and every layer on.
function setUpChain({ seconds, sr }) {
  const length = seconds * sr;
  const b = new AudioBuffer({ length, numberOfChannels: 2, sampleRate: sr });
  let seed = 4242;
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    const f1 = (2 * Math.PI * (110 + 55 * c)) / sr;
    const f2 = (2 * Math.PI * 1760) / sr;
    for (let i = 0; i < length; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      d[i] = 0.4 * Math.sin(f1 * i) + 0.2 * Math.sin(f2 * i) + 0.05 * ((seed / 4294967296) * 2 - 1);
    }
  }
  originalBuffer = b;
  for (const key of VLM_LAYER_KEYS) if (!layerStates[key]) toggleLayer(key);
  return VLM_LAYER_KEYS.filter((key) => typeof window[VLM_RENDER_STAGES[key].fn] === 'function').length;
}

// In the page: one render, its time and the core memory it left (null: no worker).
async function renderOnce() {
  const t0 = performance.now();
  const ok = await processAudio();
  return { ok, ms: performance.now() - t0, pageCore: vlmCore.memory.buffer.byteLength,
    workerCore: _vlmCoreWorker ? _vlmCoreWorker.memoryBytes || 0 : null, length: processedBuffer ? processedBuffer.length : 0 };
}

function status(pid) {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number((new RegExp(name + ':\\s*(\\d+)').exec(text) || [0, 0])[1]) * 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

// The WebKit web processes started by the host.
function webProcesses(hostPid) {
  const out = [];
  for (const name of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const st = fs.readFileSync(`/proc/${name}/status`, 'utf8');
      const cmd = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (Number(/PPid:\s*(\d+)/.exec(st)[1]) === hostPid && cmd.includes('WebKitWebProcess')) out.push(Number(name));
    } catch { /* the process went away */ }
  }
  return out;
}

// Resident memory once it has stopped falling (or the longest wait has passed).
async function settled(pid) {
  const start = Date.now();
  let low = status(pid).rss;
  let since = Date.now();
  while (Date.now() - since < SETTLE_QUIET_MS && Date.now() - start < SETTLE_MAX_MS) {
    await sleep(500);
    const now = status(pid).rss;
    if (now < low - 1048576) { low = now; since = Date.now(); }
  }
  return { rss: status(pid).rss, waitedMs: Date.now() - start };
}

// Two renders through `evaluate`, measured on process pid; `collect` runs the collector.
async function twoRenders(evaluate, pid, collect) {
  const rows = [];
  for (let k = 0; k < 2; k++) {
    resetPeaks([pid]);
    const r = await evaluate(renderOnce);
    if (!r.ok || r.length < SECONDS * SR) throw new Error(`render ${k + 1} did not complete: ${JSON.stringify(r)}`);
    const right = status(pid);
    const after = await collect();
    rows.push({ ...r, peak: right.peak, rightAfter: right.rss, collected: after.rss, waitedMs: after.waitedMs });
  }
  return rows;
}

const gb = (b) => (b / 1073741824).toFixed(2) + ' GB';
const mb = (b) => (b / 1048576).toFixed(0) + ' MB';

// later: what the second reading is ("after a forced collection", "settled").
function report(title, stages, rows, later) {
  console.log(`${title}: ${stages} layers`);
  for (const [k, r] of rows.entries()) {
    const worker = r.workerCore === null ? 'let go' : mb(r.workerCore);
    const waited = r.waitedMs === undefined ? '' : ` (${(r.waitedMs / 1000).toFixed(0)} s)`;
    console.log(`  render ${k + 1}: ${(r.ms / 1000).toFixed(1)} s, peak ${gb(r.peak)}, resident right after ${gb(r.rightAfter)}, ` +
      `${later}${waited} ${gb(r.collected)} | core memory left: page ${mb(r.pageCore)}, worker ${worker}`);
  }
  const ratio = (key) => rows[1][key] / rows[0][key];
  const verdict = (x) => `${x.toFixed(2)}× (${x <= GOAL ? 'met' : 'NOT met'})`;
  console.log(`  second against first (goal ≤ ${GOAL}×): right after ${verdict(ratio('rightAfter'))}, ` +
    `${later} ${verdict(ratio('collected'))}`);
}

console.log(`Resident memory of two renders in a row, ${SECONDS / 60} min stereo ${SR / 1000} kHz, all fourteen layers at their defaults`);

const session = await startSession();
try {
  const before = new Set(renderers().keys());
  const page = await openPage(session, '/');
  const stages = await page.evaluate(setUpChain, { seconds: SECONDS, sr: SR });
  // The page's renderer: the new one that holds the source.
  const mine = [...renderers()].filter(([pid]) => !before.has(pid)).sort((a, b) => b[1].rssKb - a[1].rssKb);
  if (!mine.length) throw new Error('no renderer process of the page found');
  const pid = mine[0][0];
  const cdp = await page.context().newCDPSession(page);
  const rows = await twoRenders((fn) => page.evaluate(fn), pid, async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return { rss: status(pid).rss };
  });
  report('Chromium, the page\'s renderer process', stages, rows, 'after a forced collection');
  await page.context().close();
} finally {
  await session.close();
}

const xvfb = await startXvfb();
const home = tempHome();
const host = await startHost({ display: xvfb.display, home });
try {
  await host.waitForBoot();
  const stages = await host.eval(`(${setUpChain})(${JSON.stringify({ seconds: SECONDS, sr: SR })})`);
  const pid = webProcesses(host.proc.pid).map((p) => [p, status(p).rss]).sort((a, b) => b[1] - a[1])[0][0];
  const rows = await twoRenders((fn) => host.eval(`(${fn})()`, 'main', { timeout: 3600000 }), pid, () => settled(pid));
  report('WebKitGTK, the web process of the real host', stages, rows, 'settled');
} finally {
  await host.stop();
  home.cleanup();
  await xvfb.stop();
}
