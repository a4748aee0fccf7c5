// The remap stage of the render, the quick re-apply from the pre-remap cache, its debounce, the live
// playback refresh and the single-slot render, on the real page in Chromium with the real core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };

async function remapPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    window._rm = {
      // A stereo ramp-modulated noise that is different everywhere, so a misplaced read shows.
      source(seconds = 1, sr = 48000) {
        const length = Math.round(seconds * sr);
        const b = new AudioBuffer({ length, numberOfChannels: 2, sampleRate: sr });
        let seed = 11;
        for (let c = 0; c < 2; c++) {
          const d = b.getChannelData(c);
          for (let i = 0; i < length; i++) {
            seed = (seed * 1103515245 + 12345) >>> 0;
            d[i] = (0.2 + 0.5 * i / length) * (seed / 4294967296 * 2 - 1);
          }
        }
        return b;
      },
      channels() { return [processedBuffer.getChannelData(0).slice(), processedBuffer.getChannelData(1).slice()]; },
      same(a, b) {
        let diff = 0;
        for (let c = 0; c < 2; c++) for (let i = 0; i < a[c].length; i++) diff = Math.max(diff, Math.abs(a[c][i] - b[c][i]));
        return a[0].length === b[0].length ? diff : Infinity;
      },
      finite(ch) { return ch.every((d) => d.every(Number.isFinite)); },
    };
  });
  return page;
}

test('a quick re-apply with nothing changed reproduces the render exactly, in both modes', async () => {
  const page = await remapPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rm.source(1);
    _rt.control('tailLength', 0.5);
    _rt.control('originalMix', 40);
    _wetGainLinear = 0.7;
    const out = {};
    // Curve mode: a bent curve, Slice After Build on, the dry following the remapper.
    _posMapEnabled = true;
    _posMapMode = 'curve';
    _posMapNodes = [{ x: 0, y: 0.2, curve: 0.6 }, { x: 0.4, y: 0.9 }, { x: 1, y: 0.1, curve: -0.3 }];
    await processAudio();
    const curve = _rm.channels();
    _quickApplyPosmap();
    out.curve = _rm.same(curve, _rm.channels());
    out.changed = _rm.same(curve, [_prePosmapL, _prePosmapR]);
    // Slicer mode with every slot effect ramping and the original playing freely.
    _posMapMode = 'slicer';
    _origBypassRemapper = true;
    _slicerMap = [3, 1, 2, 0, 5, 5, 7, 6];
    _slicerMultipliers = [1, 2, 3, 4, 1, 8, 1, 2];
    _slicerMultMode = ['normal', 'normal', 'triplet', 'dotted', 'normal', 'normal', 'normal', 'normal'];
    _slicerReverse = [false, true, false, false, true, false, false, false];
    _slicerHpfBypass = _slicerLpfBypass = _slicerRateBypass = _slicerWidthBypass = false;
    _slicerHpfStart = _slicerHpfStart.map((_, i) => 40 + 100 * i);
    _slicerLpfEnd = _slicerLpfEnd.map((_, i) => 16000 - 1500 * i);
    _slicerRateEnd = _slicerRateEnd.map((_, i) => 1 + i);
    _slicerWidthStart = _slicerWidthStart.map((_, i) => i / 4);
    await processAudio();
    const slicer = _rm.channels();
    _quickApplyPosmap();
    out.slicer = _rm.same(slicer, _rm.channels());
    out.finite = _rm.finite(slicer);
    return out;
  });
  assert.equal(r.curve, 0);
  assert.ok(r.changed > 0.01, 'the curve changed nothing');
  assert.equal(r.slicer, 0);
  assert.equal(r.finite, true);
  assert.deepEqual(page.errors, []);
});

test('the remap covers what follows the build, or everything; a free original is added unremapped', async () => {
  const page = await remapPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rm.source(1);
    _rt.control('tailLength', 0.5);
    _matchLevelEnabled = false;
    document.getElementById('safeModeCheck').checked = false;
    await processAudio();
    const plain = _rm.channels();
    const r0 = _prePosmapSourceStart;
    _posMapEnabled = true;
    _posMapMode = 'curve';
    _posMapNodes = [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 0 }];
    _quickApplyPosmap();
    const after = _rm.channels();
    const M = plain[0].length - r0;
    let buildDiff = 0;
    let revDiff = 0;
    for (let i = 0; i < r0; i++) buildDiff = Math.max(buildDiff, Math.abs(after[0][i] - plain[0][i]));
    for (let i = 0; i < M; i++) revDiff = Math.max(revDiff, Math.abs(after[0][r0 + i] - plain[0][r0 + M - 1 - i]));
    _posMapAfterBuild = false;
    _quickApplyPosmap();
    const whole = _rm.channels();
    let wholeDiff = 0;
    const N = plain[0].length;
    for (let i = 0; i < N; i++) wholeDiff = Math.max(wholeDiff, Math.abs(whole[1][i] - plain[1][N - 1 - i]));
    // The dry signal, reversed with the wet or left where it is.
    _rt.control('originalMix', 100);
    _posMapAfterBuild = true;
    await processAudio();
    const follows = _rm.channels();
    _origBypassRemapper = true;
    _quickApplyPosmap();
    const free = _rm.channels();
    let freeDiff = 0;
    for (let i = 0; i < M; i++) {
      const wet = follows[0][r0 + i] - _prePosmapDryL[r0 + M - 1 - i];
      freeDiff = Math.max(freeDiff, Math.abs(free[0][r0 + i] - (wet + _prePosmapDryL[r0 + i])));
    }
    return { r0, buildDiff, revDiff, wholeDiff, freeDiff, dryPeak: _rt.peak(_prePosmapDryL) };
  });
  assert.equal(r.r0, 24000);
  assert.equal(r.buildDiff, 0);
  assert.ok(r.revDiff < 1e-6, 'region not reversed: ' + r.revDiff);
  assert.ok(r.wholeDiff < 1e-6, 'whole render not reversed: ' + r.wholeDiff);
  assert.ok(r.dryPeak > 0.1);
  assert.ok(r.freeDiff < 1e-6, 'free original: ' + r.freeDiff);
});

test('region start clamps to N - 2; slot geometry follows the region', async () => {
  const page = await remapPage();
  const r = await page.evaluate(() => {
    _posMapAfterBuild = true;
    const clamp = [_posmapRegionStart(2, 5000), _posmapRegionStart(100, 30.7), _posmapRegionStart(100, -4)];
    _posMapAfterBuild = false;
    clamp.push(_posmapRegionStart(100, 30));
    _posMapAfterBuild = true;
    _prePosmapSourceStart = 24000;
    processedBuffer = new AudioBuffer({ length: 72000, numberOfChannels: 2, sampleRate: 48000 });
    _slicerMap = [0, 1, 2, 3];
    const at = [0.1, 0.5, 0.5 + 12000 / 48000, 1.49].map((s) => _slicerSlotAtSeconds(s));
    return { clamp, at, progress: _slicerSlotAtProgress(0.75) };
  });
  assert.deepEqual(r.clamp, [0, 30, 0, 0]);
  assert.equal(r.at[0].index < 0, true);
  assert.deepEqual(r.at.slice(1).map((s) => [s.index, s.start]), [[0, 0.5], [1, 0.75], [3, 1.25]]);
  assert.deepEqual([r.progress.index, r.progress.start], [2, 1]);
});

test('the re-apply waits 150 ms after the last edit, holds while a drag is held, renders without a cache', async () => {
  const page = await remapPage();
  const r = await page.evaluate(async () => {
    const delays = [];
    const realSetTimeout = window.setTimeout;
    window.setTimeout = (fn, ms) => { delays.push(ms); return realSetTimeout(fn, ms); };
    let applies = 0;
    const realApply = window._quickApplyPosmap;
    window._quickApplyPosmap = () => { applies++; realApply(); };
    try {
      originalBuffer = _rm.source(0.5);
      await processAudio();
      _posMapEnabled = true;
      _schedulePosmapUpdate();
      _schedulePosmapUpdate();
      _schedulePosmapUpdate();
      await new Promise((resolve) => { const poll = () => (applies ? resolve() : realSetTimeout(poll, 10)); poll(); });
      const afterBurst = applies;
      _pmDragActive = true;
      _schedulePosmapUpdate();
      const heldTimer = _posmapUpdateTimer;
      _pmDragActive = false;
      // Without a cache and with a source, the debounce renders.
      _prePosmapL = null;
      const before = processedBuffer;
      _schedulePosmapUpdate();
      await new Promise((resolve) => { const poll = () => (processedBuffer !== before && _prePosmapL ? resolve() : realSetTimeout(poll, 10)); poll(); });
      return { afterBurst, heldTimer, delays: delays.filter((d) => d === 150).length, rendered: !!_prePosmapL };
    } finally {
      window.setTimeout = realSetTimeout;
      window._quickApplyPosmap = realApply;
    }
  });
  assert.equal(r.afterBurst, 1);
  assert.equal(r.heldTimer, 0);
  assert.ok(r.delays >= 4, '150 ms timers: ' + r.delays);
  assert.equal(r.rendered, true);
});

test('live refresh: a whole-buffer change switches at the playing position; a slot edit at its slot', async () => {
  const page = await remapPage();
  await page.evaluate(async () => {
    originalBuffer = _rm.source(4);
    _posMapEnabled = true;
    _posMapMode = 'slicer';
    await processAudio();
    await playProcessed();
  });
  await page.waitForFunction(() => audioContext.currentTime - playStartTime > 1.1, null, WAIT);
  const r = await page.evaluate(() => {
    const out = {};
    // A whole-buffer change: the new buffer plays on at the same position.
    const src0 = currentSource;
    _slicerLastEditedSlot = -1;
    _slicerMap.reverse();
    const t0 = audioContext.currentTime;
    const pos0 = t0 - playStartTime;
    _quickApplyPosmap();
    out.whole = { switched: currentSource !== src0 && currentSource.buffer === processedBuffer,
      jump: audioContext.currentTime - playStartTime - pos0, dirty: _slicerBufferDirty };
    // An edit of a slot ahead waits for it; an edit behind restarts at that slot's start.
    const src1 = currentSource;
    _slicerLastEditedSlot = 7;
    _slicerReverse[7] = true;
    _quickApplyPosmap();
    out.ahead = { kept: currentSource === src1, dirty: _slicerBufferDirty };
    _slicerLastEditedSlot = 0;
    _slicerReverse[0] = true;
    _quickApplyPosmap();
    out.behind = { dirty: _slicerBufferDirty, pos: audioContext.currentTime - playStartTime, seek: _procSeekOffset };
    return out;
  });
  await page.evaluate(() => stopPlayback());
  assert.equal(r.whole.switched, true);
  assert.equal(r.whole.dirty, false);
  assert.ok(Math.abs(r.whole.jump) < 0.25, 'position jumped by ' + r.whole.jump);
  assert.deepEqual(r.ahead, { kept: true, dirty: true });
  assert.equal(r.behind.dirty, false);
  assert.equal(r.behind.seek, 0);
  assert.ok(r.behind.pos < 0.25, 'restarted at ' + r.behind.pos);
});

test('the single-slot render reads its source slot across the region; hostile slot arrays stay inside the buffer', async () => {
  const page = await remapPage();
  const r = await page.evaluate(async () => {
    // A ramp cache (value = index) after a 24000-sample build: each slot's samples are its read positions.
    const N = 72000;
    _prePosmapL = Float32Array.from({ length: N }, (_, j) => j);
    _prePosmapR = _prePosmapL.slice();
    _prePosmapDryL = new Float32Array(N);
    _prePosmapDryR = new Float32Array(N);
    _prePosmapSampleRate = 44100;
    _prePosmapSourceStart = 24000;
    _posMapAfterBuild = true;
    _slicerMap = [2, 0, 3, 1];
    _slicerMultipliers = [1, 1, 1, 1];
    _slicerMultMode = ['normal', 'normal', 'normal', 'normal'];
    _slicerReverse = [false, false, true, false];
    const M = N - 24000;
    const slots = [];
    for (let s = 0; s < 4; s++) {
      const slot = _posmapRenderSlot(s);
      let err = 0;
      for (let j = 0; j < slot.numSamples; j++) {
        const w = j / (slot.numSamples - 1);
        const offset = _slicerReverse[s] ? 1 - w : w;
        err = Math.max(err, Math.abs(slot.L[j] - (24000 + (_slicerMap[s] + offset) / 4 * (M - 1))));
      }
      slots.push([slot.numSamples, slot.sr, err]);
    }
    const none = [_posmapRenderSlot(4), _posmapRenderSlot(-1), _posmapRenderSlot(1.5)];
    // A map and multipliers straight from a broken file, past any page-side repair.
    originalBuffer = _rm.source(1);
    _posMapEnabled = true;
    _posMapMode = 'slicer';
    _slicerMap = [99, -5, NaN, 1e300];
    _slicerMultipliers = [NaN, -3, 1e12, 0];
    await processAudio();
    return { slots, none, finite: _rm.finite(_rm.channels()), slotFinite: _rm.finite([_posmapRenderSlot(0).L]) };
  });
  for (const [len, sr, err] of r.slots) {
    assert.equal(len, 12000);
    assert.equal(sr, 44100);
    assert.ok(err < 0.01, 'read position off by ' + err);
  }
  assert.deepEqual(r.none, [null, null, null]);
  assert.equal(r.finite, true);
  assert.equal(r.slotFinite, true);
});
