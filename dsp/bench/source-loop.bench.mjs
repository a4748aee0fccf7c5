// The looped source on the real page in headless Chromium: buildLoopedBuffer() making a x8
// palindrome of a 60 s stereo 48 kHz source (copies into the core, the core's loop, copies into the
// new buffer), and the core's heap afterwards. Five builds in one page after one warm-up.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';

const RUNS = 5;

const session = await startSession();
try {
  const page = await openPage(session, '/');
  const r = await page.evaluate((runs) => {
    initAudioContext();
    const sr = 48000;
    const n = 60 * sr;
    const b = audioContext.createBuffer(2, n, sr);
    for (let c = 0; c < 2; c++) {
      const d = b.getChannelData(c);
      for (let i = 0; i < n; i++) d[i] = 0.6 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / sr);
    }
    originalBuffer = b;
    lastOriginalBuffer = b;
    audioLoopCount = 8;
    audioLoopPalindrome = true;
    buildLoopedBuffer();
    const times = [];
    for (let k = 0; k < runs; k++) {
      const t0 = performance.now();
      buildLoopedBuffer();
      times.push(performance.now() - t0);
    }
    if (!_loopedBuffer || _loopedBuffer.length !== 8 * n) throw new Error('no loop was built');
    return { times, coreHeap: vlmCore.memory.buffer.byteLength };
  }, RUNS);
  const sorted = r.times.slice().sort((a, b) => a - b);
  console.log('buildLoopedBuffer x8 palindrome, 60 s stereo 48 kHz source (8 min looped), Chromium (' + RUNS + ' builds)');
  console.log(`median ${sorted[Math.floor(RUNS / 2)].toFixed(0)} ms | min ${sorted[0].toFixed(0)} ms | max ${sorted[RUNS - 1].toFixed(0)} ms | ` +
    `core heap ${(r.coreHeap / 1048576).toFixed(0)} MB`);
  await page.context().close();
} finally {
  await session.close();
}
