// The position remap in headless Chromium on the real page: the full render of 60 s of stereo 48 kHz
// noise with the remap on, then the quick re-apply from its cache in curve mode and in slicer mode
// with every slot effect ramping in every slot. Medians of several runs, timed in the page; each
// re-apply's goal is printed with ours, the ratio and met / not met.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const RUNS = 7;

const session = await startSession();
try {
  const page = await openPage(session, '/');
  const r = await page.evaluate(async (runs) => {
    await ensureAudioContextRunning();
    const sr = 48000;
    const n = 60 * sr;
    const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
    let seed = 3;
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < n; i++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        d[i] = (seed / 4294967296 * 2 - 1) * 0.5;
      }
    }
    originalBuffer = b;
    const median = (xs) => xs.slice().sort((x, y) => x - y)[Math.floor(xs.length / 2)];
    const time = async (fn) => {
      const t = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        await fn();
        t.push(performance.now() - t0);
      }
      return median(t);
    };
    _posMapEnabled = true;
    _posMapMode = 'curve';
    _posMapNodes = [{ x: 0, y: 0, curve: -0.8 }, { x: 0.5, y: 0.5, curve: 0.4 }, { x: 1, y: 1 }];
    const render = await time(() => processAudio());
    const curve = await time(() => _quickApplyPosmap());
    _posMapMode = 'slicer';
    const k = _slicerMap.length;
    _slicerMultipliers = Array.from({ length: k }, (_, i) => [1, 2, 4, 8][i % 4]);
    const arrange = await time(() => _quickApplyPosmap());
    _slicerHpfBypass = _slicerLpfBypass = _slicerRateBypass = _slicerWidthBypass = false;
    const ramp = (a, z) => Array.from({ length: k }, (_, i) => (i % 2 ? z : a));
    _slicerHpfStart = ramp(30, 2000); _slicerHpfEnd = ramp(2000, 30); _slicerHpfCurve = ramp(0.3, -0.3);
    _slicerLpfStart = ramp(18000, 600); _slicerLpfEnd = ramp(600, 18000); _slicerLpfCurve = ramp(-0.2, 0.2);
    _slicerRateStart = ramp(1, 8); _slicerRateEnd = ramp(8, 1);
    _slicerWidthStart = ramp(0.2, 2); _slicerWidthEnd = ramp(2, 0.2);
    const effects = await time(() => _quickApplyPosmap());
    return { render, curve, arrange, effects, slots: k };
  }, RUNS);
  await page.context().close();
  const f = (ms) => ms.toFixed(1).padStart(7) + ' ms';
  // A goal line as the other speed benchmarks print one: ours, the peer (here the goal itself), the
  // ratio goal/ours and whether it is met. A missed goal is reported, never a failure.
  const goal = (label, ours, goalMs) => {
    const ratio = goalMs / ours;
    console.log(`${label}: ours ${f(ours)} | goal ${goalMs} ms | goal/ours ${ratio.toFixed(2)} (goal >= 1): ` +
      (ratio >= 1 ? 'met' : 'NOT met'));
  };
  console.log(`Position remap, 60 s stereo 48 kHz, Chromium (median of ${RUNS} runs)`);
  console.log(`full render with the remap on (curve mode): ${f(r.render)}`);
  console.log(`quick re-apply, slicer, arrangement only:   ${f(r.arrange)}`);
  goal('Quick re-apply, curve mode, 60 s', r.curve, 20);
  goal(`Quick re-apply, slicer with every slot effect ramping (${r.slots} slots)`, r.effects, 60);
} finally {
  await session.close();
}
