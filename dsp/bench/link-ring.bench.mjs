// One frame of the Link bar ring in headless Chromium on the real page: both rings (the transport's
// shown, the Vorlith view's in the page), the phase carried on from a status anchor at 120 bpm with
// the frame time moving 16.7 ms a frame, so every frame writes a new dash offset, and every 30th
// frame also asks for the status (answered by a stand-in for the host). Timed in the page, as means
// over blocks of 30 frames: the frame's drawing call alone, and the call followed by a read of the
// arc's computed style, which makes the page apply what was written. Goal: under 0.5 ms a frame. Three runs, each in a fresh page.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median, quantile, fmtMs } from './lib/page-bench.mjs';

const RUNS = 3;
const FRAMES = 600;
const GOAL_MS = 0.5;

async function measure(page, frames) {
  return page.evaluate(async (n) => {
    window.vlmInvoke = (command) => Promise.resolve(command === 'link_status'
      ? { enabled: true, phase: 1.25, tempo: 120, playing: true, peers: 3 } : null);
    toggleLink();
    // The page's own loop is stopped: the frames are driven here, one at a time.
    cancelAnimationFrame(_linkPhaseRAF);
    _linkPhaseRAF = null;
    const arc = document.querySelector('#linkPhase .link-phase-arc');
    // The page clock is coarse (0.1 ms), so frames are timed in blocks of 30 and each block's mean is kept.
    const call = [];
    const applied = [];
    let now = performance.now();
    _linkPhaseAnchor = { phase: 0, tempo: 120, t: now };
    _linkPhaseLastPoll = now;
    for (let block = 0; block < n / 30; block++) {
      let drawing = 0;
      const t0 = performance.now();
      for (let k = 0; k < 30; k++) {
        now += 1000 / 60;
        const t = performance.now();
        _linkDrawPhase(now);
        drawing += performance.now() - t;
        getComputedStyle(arc).strokeDashoffset;
      }
      applied.push((performance.now() - t0) / 30);
      call.push(drawing / 30);
      await new Promise((resolve) => setTimeout(resolve, 0));   // lets a status reply land
    }
    return { call, applied, offset: arc.style.strokeDashoffset, peers: arc.parentNode.parentNode.textContent };
  }, frames);
}

const session = await startSession();
try {
  const f = fmtMs;
  const q = quantile;
  console.log(`Link bar ring, one frame over both rings, Chromium (${RUNS} runs of ${FRAMES} frames)`);
  const medians = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(session, '/', { context: { viewport: { width: 1500, height: 900 } } });
    try {
      const r = await measure(page, FRAMES);
      medians.push(median(r.applied));
      console.log(`run ${run + 1}: call median ${f(median(r.call))}, p95 ${f(q(r.call, 0.95))} | with style applied median ` +
        `${f(median(r.applied))}, p95 ${f(q(r.applied, 0.95))} | last offset ${r.offset}, peers "${r.peers}"`);
    } finally {
      await page.context().close();
    }
  }
  const m = median(medians);
  console.log(`Link ring frame: median with style applied ${f(m)}; goal under ${GOAL_MS} ms: ${m < GOAL_MS ? 'met' : 'missed'}`);
} finally {
  await session.close();
}
