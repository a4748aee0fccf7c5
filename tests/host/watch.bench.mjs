// The folder watcher, measured with the real watcher in vlm_watch_probe (all times CLOCK_MONOTONIC,
// which process.hrtime reads too):
// - the report's delay after a file's last write, over 20 files written in chunks; goal 300–450 ms;
// - the first event of a new file against inotifywait on the same writes; goal within 5 ms;
// - the checker's CPU with 2,000 files pending; goal under 2 % of one core.
// Figures only; nothing here fails on a figure.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { buildDir, sleep, waitUntil } from './harness.mjs';

const FILES = 20;
const CHUNKS = 6;
const PENDING = 2000;
const probe = path.join(buildDir(), 'vlm_watch_probe');
const nowNs = () => Number(process.hrtime.bigint());
const ms = (ns) => ns / 1e6;
const sorted = (a) => [...a].sort((x, y) => x - y);
const median = (a) => sorted(a)[Math.floor(a.length / 2)];
const f2 = (x) => x.toFixed(2);

if (!fs.existsSync(probe)) {
  console.log(`Folder watch benchmark skipped: no ${probe} (build first)`);
  process.exit(0);
}
const haveInotifywait = spawnSync('inotifywait', ['--help']).error === undefined;

// A child whose stdout lines are handed to `onLine` with the moment they arrived.
function start(cmd, args, onLine) {
  const child = spawn(cmd, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = readline.createInterface({ input: child.stdout });
  lines.on('line', (l) => onLine(l, nowNs()));
  let err = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return { child, stderr: () => err, stop: async () => { child.stdin.end(); child.kill('SIGTERM'); await exited; } };
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-watch-bench-'));
try {
  // 1. Delay after the last write: files written side by side, a chunk each every 50 ms.
  {
    const dir = path.join(tmp, 'delay');
    fs.mkdirSync(dir);
    const reports = new Map();
    let ready = false;
    const p = start(probe, ['watch', dir], (l) => {
      if (l === 'ready') ready = true;
      const m = /^report (\d+) (.*)$/.exec(l);
      if (m) reports.set(m[2], Number(m[1]));
    });
    await waitUntil(() => ready, { what: 'the probe to watch' });
    const lastWrite = new Map();
    for (let c = 0; c < CHUNKS; c++) {
      for (let i = 0; i < FILES; i++) {
        // Staggered ends, so the reports do not all fall on one checker wake-up.
        if (c >= CHUNKS - (i % 3)) continue;
        const f = path.join(dir, `take-${i}.wav`);
        fs.appendFileSync(f, Buffer.alloc(16384, c));
        lastWrite.set(f, nowNs());
      }
      await sleep(50); // the writer's pace
    }
    await waitUntil(() => reports.size >= FILES, { timeout: 30000, what: 'every report' });
    const delays = [...lastWrite].map(([f, t]) => ms(reports.get(f) - t));
    console.log(`report delay after the last write (${FILES} files): median ${f2(median(delays))} ms, ` +
      `min ${f2(Math.min(...delays))} ms, max ${f2(Math.max(...delays))} ms (goal 300–450 ms)`);
    await p.stop();
  }

  // 2. First event of each new file: the watcher's event source against inotifywait.
  if (!haveInotifywait) {
    console.log('first event against inotifywait skipped: inotifywait not installed (inotify-tools)');
  } else {
    const dir = path.join(tmp, 'events');
    fs.mkdirSync(dir);
    const ours = new Map(); // path → [stamped by the probe, arrived here]
    const theirs = new Map(); // path → arrived here
    let ready = false;
    const p = start(probe, ['events', dir], (l, at) => {
      if (l === 'ready') ready = true;
      const m = /^event (\d+) (.*)$/.exec(l);
      if (m && !ours.has(m[2])) ours.set(m[2], [Number(m[1]), at]);
    });
    const w = start('inotifywait', ['-m', '-e', 'create,modify,close_write,attrib,moved_to', '--format', '%w%f', dir], (l, at) => {
      if (!theirs.has(l)) theirs.set(l, at);
    });
    await waitUntil(() => ready && w.stderr().includes('Watches established'), { what: 'both watches' });
    const written = new Map();
    for (let i = 0; i < FILES; i++) {
      const f = path.join(dir, `new-${i}.wav`);
      written.set(f, nowNs());
      fs.writeFileSync(f, 'x');
      await waitUntil(() => ours.has(f) && theirs.has(f), { what: `both to see ${f}` });
    }
    const stamped = [...written].map(([f, t]) => ms(ours.get(f)[0] - t));
    const oursHere = [...written].map(([f, t]) => ms(ours.get(f)[1] - t));
    const theirsHere = [...written].map(([f, t]) => ms(theirs.get(f) - t));
    const gap = [...written].map(([f]) => ms(ours.get(f)[1] - theirs.get(f)));
    console.log(`first event after the write (${FILES} files), median: watcher thread ${f2(median(stamped))} ms; ` +
      `through a pipe: ours ${f2(median(oursHere))} ms, inotifywait ${f2(median(theirsHere))} ms; ` +
      `ours − inotifywait median ${f2(median(gap))} ms, worst ${f2(Math.max(...gap))} ms (goal within 5 ms)`);
    await p.stop();
    await w.stop();
  }

  // 3. Checker CPU with 2,000 files pending (empty files: each stays pending for its whole check).
  {
    const dir = path.join(tmp, 'cpu');
    fs.mkdirSync(dir);
    const r = spawnSync(probe, ['cpu', dir, String(PENDING), '5'], { encoding: 'utf8' });
    const m = /^cpu ([\d.]+) (\d+)$/m.exec(r.stdout || '');
    if (m) console.log(`checker CPU with ${m[2]} files pending: ${f2(Number(m[1]))} % of one core (goal under 2 %)`);
    else console.log('checker CPU: the probe failed: ' + (r.stderr || r.status));
  }
} finally {
  fs.rmSync(tmp, { recursive: true, force: true });
}
