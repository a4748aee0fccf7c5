// Global undo in headless Chromium on the real page, with every automation lane holding a 64-point
// envelope and the slicer at its largest division, 32 slots: the time of one capture plus commit (two settings snapshots
// and their JSON comparison; goal under 16 ms, one frame, so a commit never stalls a drag), the time
// of one undo (a whole snapshot applied), and the JS heap a full history of 100 snapshots holds
// (goal under 50 MB).
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const RUNS = 40;
const GOAL_COMMIT_MS = 16;
const GOAL_HISTORY_MB = 50;

// In the page: the heavy settings.
function fillSettings() {
  let seed = 17;
  const rnd = () => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return seed / 4294967296; };
  for (const key of Object.keys(AUTOM_PARAMS)) {
    if (AUTOM_PARAMS[key].alias) continue;
    automEnvelopes[key] = Array.from({ length: 64 }, (_, i) => ({ x: i / 63, y: rnd(), curve: rnd() - 0.5 }));
  }
  const div = document.getElementById('slicerDivisionSelect');
  div.value = '32';
  onSlicerDivisionChange();
  return { lanes: Object.keys(automEnvelopes).length, slots: _slicerMap.length, bytes: JSON.stringify(_projCollectSettings()).length };
}

function timeCommits(runs) {
  const el = document.getElementById('decay');
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    _guCapture();
    el.value = String(1 + (i % 9));
    _guCommit();
    times.push(performance.now() - t0);
  }
  const t0 = performance.now();
  for (let i = 0; i < 10; i++) globalUndo();
  const undo = (performance.now() - t0) / 10;
  times.sort((a, b) => a - b);
  return { median: times[times.length >> 1], worst: times[times.length - 1], undo };
}

const session = await startSession();
try {
  const page = await openPage(session, '/');
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const size = await page.evaluate(fillSettings);
  const t = await page.evaluate(timeCommits, RUNS);
  await page.evaluate(() => { _guClearHistory(); window.__history = []; });
  const before = await heap();
  await page.evaluate(() => { for (let i = 0; i < 100; i++) window.__history.push(_guSnapshot()); });
  const after = await heap();
  const mb = (after - before) / 1048576;
  console.log(`Global undo, ${size.lanes} automation lanes of 64 points, slicer at ${size.slots} slots, `
    + `snapshot ${(size.bytes / 1024).toFixed(0)} KB as JSON, Chromium`);
  console.log(`capture + commit: median ${t.median.toFixed(2)} ms, worst ${t.worst.toFixed(2)} ms of ${RUNS} `
    + `(goal < ${GOAL_COMMIT_MS} ms) ${t.median < GOAL_COMMIT_MS ? 'MET' : 'MISSED'}`);
  console.log(`undo (a whole snapshot applied): ${t.undo.toFixed(1)} ms`);
  console.log(`history of 100 snapshots: ${mb.toFixed(1)} MB of JS heap (goal < ${GOAL_HISTORY_MB} MB) `
    + `${mb < GOAL_HISTORY_MB ? 'MET' : 'MISSED'}`);
} finally {
  await session.close();
}
