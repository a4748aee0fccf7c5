// The automation playback indicators in headless Chromium on the real page: one ghost pass
// (_updateAutomGhosts) with 16 lanes on, each a 16-point curved envelope, the Filters parameter
// panel open so that its lanes have both kinds of ghost, progress moving as in playback (goal:
// under 0.5 ms a pass); the same pass at an unchanged progress (nothing to write); one frame of
// the live header drawings for the same lanes (no goal: it draws); and the waveform snapshot of a
// 10-minute stereo 48 kHz buffer sent to pop-outs (goal: under 100 ms). Three runs, each in a
// fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median } from './lib/page-bench.mjs';

const RUNS = 3;
const PASSES = 3000;
const LANES = 16;
const MINUTES = 10;

async function measure([passes, lanes, minutes]) {
  for (const p of document.querySelectorAll('.panel-collapsed')) p.classList.remove('panel-collapsed');
  _automInstallPanel();
  _initAutomGhosts();
  selectAutomModule('filters');
  // The Filters lanes first (both ghosts), then others in registry order.
  const keys = _AUTOM_PARAM_LIST.filter((k) => AUTOM_PARAMS[k].module === 'filters');
  for (const k of _AUTOM_PARAM_LIST) {
    if (keys.length >= lanes) break;
    if (!keys.includes(k) && document.getElementById('automGhost-' + k)) keys.push(k);
  }
  let seed = 7;
  const rnd = () => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return seed / 4294967296; };
  for (const k of keys) {
    automEnvelopes[k] = Array.from({ length: 16 }, (_, i) => ({ x: i / 15, y: rnd(), curve: 2 * rnd() - 1 }));
    automEnabled[k] = true;
  }
  const stats = (a) => {
    const s = [...a].sort((x, y) => x - y);
    return { median: s[Math.floor(s.length / 2)], p95: s[Math.floor(0.95 * s.length)], max: s[s.length - 1],
      mean: s.reduce((t, v) => t + v, 0) / s.length };
  };
  // The page clock is coarse (0.1 ms): passes are timed in blocks, each block giving its mean.
  const BLOCK = 50;
  const blocks = (progressAt) => {
    const out = [];
    for (let i = 0; i < passes; i += BLOCK) {
      const t0 = performance.now();
      for (let k = i; k < i + BLOCK; k++) _updateAutomGhosts(progressAt(k));
      out.push((performance.now() - t0) / BLOCK);
    }
    return out;
  };
  const moving = blocks((k) => k / passes);
  const still = blocks(() => 0.5);
  const sig = [];
  for (let i = 0; i < 60; i++) {
    const t0 = performance.now();
    _updateSigGraphicsLive(i / 60);
    sig.push(performance.now() - t0);
  }
  _hideAutomGhosts();
  const shown = document.querySelectorAll('.autom-ghost-wrap:not([style*="none"])').length;

  const sr = 48000;
  const n = minutes * 60 * sr;
  const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    for (let i = 0; i < n; i++) d[i] = (0.2 + 0.6 * (i / n)) * Math.sin((2 * Math.PI * (110 + 55 * c) * i) / sr);
  }
  let sent = null;
  window.vlmHost = { event: { emit: (name, payload) => { sent = payload; return Promise.resolve(); },
    listen: () => Promise.resolve(() => {}) } };
  isHost = true;
  const snap = [];
  for (let i = 0; i < 3; i++) {
    const t0 = performance.now();
    _automEmitWaveformSnapshot(b, true);
    snap.push(performance.now() - t0);
  }
  const ok = sent && sent.peaks.length === 16384 && sent.peaks.some((v) => v > 16000);
  return { keys: keys.length, shown, moving: stats(moving), still: stats(still), sig: stats(sig), snap, ok };
}

const session = await startSession();
try {
  const rows = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/');
    const r = await page.evaluate(measure, [PASSES, LANES, MINUTES]);
    await page.context().close();
    if (!r.ok) throw new Error('the snapshot came out wrong');
    if (r.keys !== LANES) throw new Error(`only ${r.keys} lanes with ghosts`);
    rows.push(r);
  }
  const f = (ms) => (ms * 1000).toFixed(1).padStart(6) + ' µs';
  console.log(`Automation indicators, Chromium (${RUNS} runs, a fresh page each): ghost pass with ${LANES} lanes on ` +
    `(${PASSES} passes timed in blocks of 50, goal < 0.5 ms), snapshot of a ${MINUTES} min stereo 48 kHz buffer (goal < 100 ms)`);
  for (const [i, r] of rows.entries()) {
    console.log(`run ${i + 1}: ghost pass while moving: block means median ${f(r.moving.median)}, p95 ${f(r.moving.p95)}, ` +
      `max ${f(r.moving.max)} | ` +
      `unchanged median ${f(r.still.median)} | live header drawings median ${(r.sig.median).toFixed(2)} ms | ` +
      `${r.shown} ghosts shown after stop | snapshot ${r.snap.map((ms) => ms.toFixed(1) + ' ms').join(', ')}`);
  }
  const all = rows.map((r) => r.moving.median);
  console.log(`ghost pass median over runs ${f(median(all))}; snapshot median ${median(rows.flatMap((r) => r.snap)).toFixed(1)} ms`);
} finally {
  await session.close();
}
