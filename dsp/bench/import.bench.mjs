// The import's own passes against the platform decode, in headless Chromium on the real page: a
// 10-minute stereo 48 kHz 16-bit WAV (seeded noise, made in the page) goes through the header
// check (_importCheckHeader), the 64-bit rewrite check (convertToDecodable, which for this file
// reads only the header), the platform decode (_importPlatformDecode) and the core's cleaning of
// the decoded channels (_importCleanSource). Goal: the check, the rewrite check and the cleaning
// together under 5 % of the decode. Each is the median of three runs after a warm-up.
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { median } from './lib/page-bench.mjs';

const SECONDS = 600;
const SR = 48000;
const RUNS = 3;
const GOAL_PERCENT = 5;

async function importPasses({ seconds, sr, runs }) {
  initAudioContext();
  await vlmCoreLoad();
  const frames = seconds * sr;
  const file = new ArrayBuffer(44 + frames * 4);
  const view = new DataView(file);
  const text = (at, s) => { for (let i = 0; i < 4; i++) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF'); view.setUint32(4, file.byteLength - 8, true); text(8, 'WAVE');
  text(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 2, true);
  view.setUint32(24, sr, true); view.setUint32(28, sr * 4, true); view.setUint16(32, 4, true); view.setUint16(34, 16, true);
  text(36, 'data'); view.setUint32(40, frames * 4, true);
  const samples = new Int16Array(file, 44);
  let state = 12345;
  for (let i = 0; i < samples.length; i++) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    samples[i] = (state >>> 16) - 32768 >> 2;
  }
  const timed = async (fn) => {
    const t0 = performance.now();
    const value = await fn();
    return [performance.now() - t0, value];
  };
  const ms = { check: [], convert: [], decode: [], clean: [] };
  let decoded = null;
  for (let k = 0; k <= runs; k++) {
    const [check, checked] = await timed(() => _importCheckHeader(file));
    const [convert, result] = await timed(() => convertToDecodable(checked, 'long.wav'));
    if (result.converted || result.buffer !== file) return { error: 'the 16-bit file was rewritten' };
    const copy = file.slice(0); // the decoder takes its bytes over
    const [decode, buffer] = await timed(() => _importPlatformDecode(copy));
    const [clean, replaced] = await timed(() => _importCleanSource(buffer));
    if (replaced !== 0) return { error: 'the cleaning replaced ' + replaced + ' samples' };
    if (k === 0) continue;
    ms.check.push(check);
    ms.convert.push(convert);
    ms.decode.push(decode);
    ms.clean.push(clean);
    decoded = { frames: buffer.length, rate: buffer.sampleRate };
  }
  return { ms, decoded, bytes: file.byteLength };
}

const session = await startSession();
try {
  const page = await openPage(session, '/');
  const r = await page.evaluate(importPasses, { seconds: SECONDS, sr: SR, runs: RUNS });
  if (r.error) throw new Error(r.error);
  const m = Object.fromEntries(Object.entries(r.ms).map(([k, v]) => [k, median(v)]));
  const passes = m.check + m.convert + m.clean;
  const percent = (100 * passes) / m.decode;
  console.log(`import of a ${SECONDS / 60}-minute stereo ${SR / 1000} kHz 16-bit WAV (${(r.bytes / 1048576).toFixed(0)} MB), ` +
    `Chromium, decoded to ${r.decoded.frames} frames at ${r.decoded.rate} Hz (median of ${RUNS})`);
  console.log(`header check ${m.check.toFixed(2)} ms | rewrite check ${m.convert.toFixed(2)} ms | ` +
    `cleaning ${m.clean.toFixed(1)} ms | decode ${m.decode.toFixed(0)} ms`);
  console.log(`check + rewrite check + cleaning = ${percent.toFixed(2)} % of the decode ` +
    `(goal under ${GOAL_PERCENT} %: ${percent < GOAL_PERCENT ? 'met' : 'NOT MET'})`);
  await page.context().close();
} finally {
  await session.close();
}
