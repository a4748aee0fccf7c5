// The signal generator's longest buffer: 32 bars at 60 bpm and 96 kHz (12,288,000 frames a channel),
// generated through generateSignal in headless Chromium on the real page, which includes installing
// the source and drawing its waveform; the core's part (making the stereo buffer) is timed apart.
// Sine and square are the same on both channels (made once, copied); noise draws each channel; the
// decay envelope adds an exponential a frame. Goal: generateSignal under 0.5 s. Three runs a case,
// each in a fresh page after one warm-up generation.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, fmtMs } from './lib/page-bench.mjs';

const RUNS = 3;
const GOAL_MS = 500;

async function measure(page, { wave, env }) {
  return page.evaluate(async ({ wave, env }) => {
    setBPM(60);
    setSiggenLength(128);
    setSiggenSampleRate(96000);
    setSiggenWave(wave);
    setSiggenEnv(env);
    await generateSignal();            // warm-up: the core loaded, code compiled
    let t = performance.now();
    await generateSignal();
    const total = performance.now() - t;
    t = performance.now();
    const buffer = _siggenRender(wave, env, 440, 128, 60, 96000);
    const core = performance.now() - t;
    return { total, core, frames: originalBuffer.length, made: buffer.length };
  }, { wave, env });
}

const session = await startSession();
try {
  const cases = [
    { name: 'sine, flat', wave: 'sine', env: 'flat' },
    { name: 'sine, decay', wave: 'sine', env: 'decay' },
    { name: 'square, flat', wave: 'square', env: 'flat' },
    { name: 'noise, flat', wave: 'noise', env: 'flat' },
  ];
  console.log(`Signal generator, 32 bars at 60 bpm, 96 kHz stereo, Chromium (${RUNS} runs, fresh page each)`);
  for (const c of cases) {
    const totals = [];
    const cores = [];
    for (let run = 0; run < RUNS; run++) {
      const page = await openPage(session, '/', { context: { viewport: { width: 1440, height: 900 } } });
      try {
        const r = await measure(page, c);
        totals.push(r.total);
        cores.push(r.core);
        console.log(`${c.name.padEnd(14)} run ${run + 1}: generateSignal ${fmtMs(r.total)} | core buffer ${fmtMs(r.core)} | ` +
          `${r.frames} frames`);
      } finally {
        await page.context().close();
      }
    }
    const m = median(totals);
    console.log(`${c.name}: median generateSignal ${fmtMs(m)}, core buffer ${fmtMs(median(cores))}; goal under ` +
      `${GOAL_MS} ms: ${m < GOAL_MS ? 'met' : 'missed'}`);
  }
} finally {
  await session.close();
}
