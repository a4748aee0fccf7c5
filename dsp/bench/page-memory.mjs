// Resident memory of the browser's renderer processes for page benchmarks: only renderers that
// descend from this process count (the browser is our child, so other programs' browsers never do).
import fs from 'node:fs';

// pid -> {rssKb, peakKb} (VmRSS, VmHWM) of every renderer process descended from ancestorPid.
export function renderers(ancestorPid = process.pid) {
  const procs = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const field = (name) => { const m = new RegExp(name + ':\\s*(\\d+)').exec(status); return m ? Number(m[1]) : 0; };
      procs.set(Number(pid), { ppid: field('PPid'), renderer: cmd.includes('--type=renderer'), rssKb: field('VmRSS'), peakKb: field('VmHWM') });
    } catch { /* the process went away */ }
  }
  const out = new Map();
  for (const [pid, p] of procs) {
    if (!p.renderer) continue;
    for (let up = p.ppid, hops = 0; up > 1 && hops < 16; up = procs.has(up) ? procs.get(up).ppid : 0, hops++) {
      if (up === ancestorPid) { out.set(pid, { rssKb: p.rssKb, peakKb: p.peakKb }); break; }
    }
  }
  return out;
}

// Starts a new peak for the given processes at their present size (clear_refs 5). Returns false
// where the kernel refuses, in which case the peak counts from the process's start.
export function resetPeaks(pids) {
  let ok = true;
  for (const pid of pids) {
    try { fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); } catch { ok = false; }
  }
  return ok;
}

// One measured run in a fresh page of the session: setUp(arg) runs in the page, then work(page)
// runs while the page's renderer is watched. Gives work's result with the renderer's resident size
// before the work, its peak during it, and whether that peak could be restarted (see resetPeaks).
export async function measureInFreshPage(session, openPage, { setUp, arg, work }) {
  const before = renderers();
  const page = await openPage(session, '/');
  try {
    await page.evaluate(setUp, arg);
    const mine = [...renderers()].filter(([pid]) => !before.has(pid));
    const rssKb = mine.reduce((s, [, p]) => Math.max(s, p.rssKb), 0);
    const peaksReset = resetPeaks(mine.map(([pid]) => pid));
    const result = await work(page);
    const after = renderers();
    const peakKb = mine.reduce((s, [pid]) => Math.max(s, after.has(pid) ? after.get(pid).peakKb : 0), 0);
    return { result, rssKb, peakKb, peaksReset };
  } finally {
    await page.context().close();
  }
}
