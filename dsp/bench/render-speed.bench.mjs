// The render-speed goals, measured side by side in one run on this machine, in headless Chromium
// on the real page:
// 1. the reverse reverb (only the reverb layer on, defaults, no tail) for each algorithmic engine,
//    the whole processAudio() on one 60 s stereo 48 kHz pink-noise file, against
//    `sox in.wav out.wav reverse reverb 50 50 100 reverse` on the same file;
// 2. pitch +12 semitones at mix 100 % (only the pitch layer on) against `sox in.wav out.wav pitch 1200`;
// 3. all fourteen layers on at their defaults over a 60 s stereo 48 kHz source (under 10 s);
// 4. whether the page keeps drawing while that long render runs, started with a result playing (the
//    render stops playback before it starts).
// Ours is timed in the page around `await processAudio()` after one warm-up render, sox as the
// process's wall time; both take the median of three runs. A layer whose stage is not on the page
// prints "not built".
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startSession, openPage } from '../../tests/web/lib/page.mjs';
import { installRenderFixtures } from '../../tests/web/lib/render-fixtures.mjs';
import { median, runChain, timeCommand, writePinkNoiseWav } from './lib/page-bench.mjs';

const SECONDS = 60;
const SR = 48000;
const RUNS = 3;
const SOURCE_URL = '/bench/render-speed-in.wav';
const CHAIN_LIMIT_MS = 10000;
const FRAME_GAP_LIMIT_MS = 100;

// ---- in the page ------------------------------------------------------------------------------

// The WAV at `url` as the page's source (read once per page), only `layer` on, the reverb engine
// `algo` when given and the controls set; then one warm-up render and `runs` timed ones.
async function renderLayer({ url, layer, algo, controls, runs }) {
  const stage = VLM_RENDER_STAGES[layer];
  if (!stage || typeof window[stage.fn] !== 'function') return { built: false };
  if (!window._benchSource) {
    const bytes = new DataView(await (await fetch(url)).arrayBuffer());
    const n = (bytes.byteLength - 44) / 4;
    const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: bytes.getUint32(24, true) });
    const l = b.getChannelData(0), r = b.getChannelData(1);
    for (let i = 0; i < n; i++) {
      l[i] = bytes.getInt16(44 + 4 * i, true) / 32768;
      r[i] = bytes.getInt16(46 + 4 * i, true) / 32768;
    }
    window._benchSource = b;
  }
  originalBuffer = window._benchSource;
  for (const key of VLM_LAYER_KEYS) if (!!layerStates[key] !== (key === layer)) toggleLayer(key);
  if (algo) {
    if (typeof setReverbAlgo !== 'function') return { built: false };
    setReverbAlgo(algo);
    if (typeof _reverbActiveAlgo === 'function' && _reverbActiveAlgo() !== algo) return { built: false };
  }
  for (const [id, v] of Object.entries(controls)) _rt.control(id, v);
  const times = [];
  for (let k = 0; k <= runs; k++) {
    const t0 = performance.now();
    const ok = await processAudio();
    const ms = performance.now() - t0;
    if (!ok) return { built: true, error: 'the render did not complete' };
    if (k > 0) times.push(ms);
  }
  let finite = true;
  for (let c = 0; c < 2; c++) {
    const d = processedBuffer.getChannelData(c);
    for (let i = 0; i < d.length && finite; i += 97) finite = Number.isFinite(d[i]);
  }
  return { built: true, times, finite };
}

// With the last result playing, one more render: every animation frame drawn while the render runs,
// whether the processing indicator shows in it, and the playhead positions the playhead loop draws.
async function drawDuringRender() {
  if (!processedBuffer || typeof playProcessed !== 'function') return { error: 'no result to play' };
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const playing = () => typeof _playback !== 'undefined' && !!_playback;
  const drawn = [];
  const drawPlayhead = window._playDrawPlayhead;
  if (typeof drawPlayhead === 'function') {
    window._playDrawPlayhead = (canvas, progress) => {
      drawn.push({ t: performance.now(), progress });
      return drawPlayhead(canvas, progress);
    };
  }
  const indicator = document.getElementById('processingIndicator');
  const frames = [];
  let recording = true;
  const onFrame = () => {
    if (_processAudioRunning) frames.push({ t: performance.now(), indicator: !!indicator && !indicator.hidden, playing: playing() });
    if (recording) requestAnimationFrame(onFrame);
  };
  try {
    await playProcessed();
    const playingBefore = playing();
    requestAnimationFrame(onFrame);
    for (let k = 0; k < 10; k++) await nextFrame();
    const drawnBefore = drawn.length;
    const t0 = performance.now();
    const ok = await processAudio();
    const t1 = performance.now();
    const stamps = [t0, ...frames.map((f) => f.t), t1];
    let longestGap = 0;
    for (let i = 1; i < stamps.length; i++) longestGap = Math.max(longestGap, stamps[i] - stamps[i - 1]);
    const during = drawn.filter((d) => d.t >= t0 && d.t <= t1);
    return {
      ok, ms: t1 - t0, frames: frames.length, longestGap, playingBefore, drawnBefore,
      indicatorFrames: frames.filter((f) => f.indicator).length, playingFrames: frames.filter((f) => f.playing).length,
      playheadPositions: new Set(during.map((d) => d.progress)).size,
    };
  } finally {
    recording = false;
    if (typeof drawPlayhead === 'function') window._playDrawPlayhead = drawPlayhead;
    if (typeof stopPlayback === 'function') stopPlayback();
  }
}

// ---- around the page --------------------------------------------------------------------------

const sec = (ms) => (ms / 1000).toFixed(3) + ' s';
const verdict = (met) => (met ? 'met' : 'NOT met');

async function withPage(session, input, fn) {
  const page = await openPage(session, '/');
  await page.route('**' + SOURCE_URL, (route) => route.fulfill({ path: input, contentType: 'audio/wav' }));
  await installRenderFixtures(page);
  try {
    return await fn(page);
  } finally {
    await page.context().close();
  }
}

// One goal line: ours against the peer, the peer/ours ratio and whether it reaches `minRatio`.
function printAgainstPeer(label, ours, peerLabel, peer, minRatio) {
  let oursText;
  if (!ours.built) oursText = 'not built';
  else if (ours.error) oursText = 'failed: ' + ours.error;
  else oursText = sec(median(ours.times)) + (ours.finite ? '' : ' (non-finite output!)');
  const peerText = peer.note || sec(median(peer.times));
  let tail = '';
  if (ours.built && !ours.error && !peer.note) {
    const ratio = median(peer.times) / median(ours.times);
    tail = ` | sox/ours ${ratio.toFixed(2)} (goal >= ${minRatio}): ${verdict(ratio >= minRatio)}`;
  }
  console.log(`${label}: ours ${oursText} | ${peerLabel} ${peerText}${tail}`);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-render-speed-bench-'));
const input = path.join(dir, 'in.wav');
const output = path.join(dir, 'out.wav');
writePinkNoiseWav(input, { seconds: SECONDS, sr: SR, seed: 20240719 });
const session = await startSession();
try {
  console.log(`machine: ${os.cpus().length} CPUs (${os.availableParallelism()} available to this process)`);
  console.log(`source: ${SECONDS} s stereo ${SR / 1000} kHz 16-bit pink noise (seeded), the same file for both sides; ` +
    `median of ${RUNS} runs each, ours around await processAudio() in the page after one warm-up ` +
    '(which includes the render\'s wait for the processing indicator to paint), sox as process wall time');

  const reverbCmd = 'sox reverse reverb 50 50 100 reverse';
  const soxReverb = timeCommand('sox', [input, output, 'reverse', 'reverb', '50', '50', '100', 'reverse'], RUNS);
  const soxPitch = timeCommand('sox', [input, output, 'pitch', '1200'], RUNS);
  await withPage(session, input, async (page) => {
    for (const [algo, name, minRatio] of [['schroeder', 'Schroeder', 2], ['fdn', 'FDN', 1], ['plate', 'plate', 1]]) {
      const ours = await page.evaluate(renderLayer, { url: SOURCE_URL, layer: 'reverb', algo, controls: {}, runs: RUNS });
      printAgainstPeer(`1. reverse reverb, ${name} at its defaults`, ours, reverbCmd, soxReverb, minRatio);
    }
    const ours = await page.evaluate(renderLayer,
      { url: SOURCE_URL, layer: 'pitch', controls: { pitchShift: 12, pitchMix: 100 }, runs: RUNS });
    printAgainstPeer('2. pitch +12 semitones, mix 100 %', ours, 'sox pitch 1200', soxPitch, 1);
  });

  await withPage(session, input, async (page) => {
    const chain = await page.evaluate(runChain, { seconds: SECONDS, sr: SR, runs: RUNS });
    const label = `3. all fourteen layers at their defaults, ${SECONDS} s stereo ${SR / 1000} kHz`;
    if (chain.error) {
      console.log(`${label}: failed: ${chain.error}`);
      return;
    }
    const total = median(chain.totals);
    const missing = chain.missing.length ? ` (not built: ${chain.missing.join(', ')})` : '';
    console.log(`${label}: ours ${sec(total)}${missing} | goal under ${CHAIN_LIMIT_MS / 1000} s: ` +
      verdict(total < CHAIN_LIMIT_MS && !chain.missing.length));
    console.log('   a 10-minute source with all fourteen on inside the page\'s memory: see tests/web/chain-long.test.mjs');

    const d = await page.evaluate(drawDuringRender);
    const label4 = '4. page drawing during that render (started while the result played; the render stops playback)';
    if (d.error || !d.ok) {
      console.log(`${label4}: failed: ${d.error || 'the render did not complete'}`);
      return;
    }
    console.log(`${label4}: render ${sec(d.ms)}, ${d.frames} frames drawn, longest gap between frames ` +
      `${d.longestGap.toFixed(0)} ms (goal under ${FRAME_GAP_LIMIT_MS} ms): ${verdict(d.longestGap < FRAME_GAP_LIMIT_MS)}`);
    console.log(`   in those frames: processing indicator shown in ${d.indicatorFrames}, playback running in ` +
      `${d.playingFrames}; playhead drawn at ${d.playheadPositions} positions during the render ` +
      `(playing before it: ${d.playingBefore ? 'yes' : 'no'}, ${d.drawnBefore} playhead draws in the 10 frames before it)`);
  });
} finally {
  await session.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
