// The quick re-apply from the copy of the pre-remap cache kept in core memory: after an edit it
// gives what a full render with the same remapper gives, and a cache replaced by a render, by new
// arrays (a project opening) or by a new core instance is never read from a stale copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };

async function residentPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await page.evaluate(async () => {
    await ensureAudioContextRunning();
    window._rr = {
      // Stereo noise under a rising envelope, different everywhere, so that a misplaced read shows.
      source(seconds, seed0) {
        const sr = 48000;
        const length = Math.round(seconds * sr);
        const b = new AudioBuffer({ length, numberOfChannels: 2, sampleRate: sr });
        let seed = seed0;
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
      diff(a, b) {
        if (a[0].length !== b[0].length) return Infinity;
        let d = 0;
        for (let c = 0; c < 2; c++) for (let i = 0; i < a[c].length; i++) d = Math.max(d, Math.abs(a[c][i] - b[c][i]));
        return d;
      },
      // The debounced path every remapper edit takes; resolves when the re-applied buffer is in place.
      async edit() {
        const before = processedBuffer;
        _slicerLastEditedSlot = -1;
        _schedulePosmapUpdate();
        const t0 = performance.now();
        while (processedBuffer === before) {
          if (performance.now() - t0 > 20000) throw new Error('the edit was never re-applied');
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
      },
      slicer() {
        _posMapMode = 'slicer';
        _slicerMap = [3, 1, 2, 0, 5, 5, 7, 6];
        _slicerMultipliers = [1, 2, 3, 4, 1, 8, 1, 2];
        _slicerMultMode = ['normal', 'normal', 'triplet', 'dotted', 'normal', 'normal', 'normal', 'normal'];
        _slicerReverse = [false, true, false, false, true, false, false, false];
        _slicerHpfBypass = _slicerLpfBypass = _slicerRateBypass = _slicerWidthBypass = false;
        _slicerHpfStart = _slicerMap.map((_, i) => 40 + 100 * i);
        _slicerHpfEnd = _slicerMap.map((_, i) => 2000 - 200 * i);
        _slicerLpfEnd = _slicerMap.map((_, i) => 16000 - 1500 * i);
        _slicerRateEnd = _slicerMap.map((_, i) => 1 + i);
        _slicerWidthStart = _slicerMap.map((_, i) => i / 4);
      },
    };
  });
  return page;
}

// Each case: the remapper before the first render, then an edit re-applied quickly; a full render
// with the edited remapper must give the same samples.
const EDITS = [
  { name: 'curve mode, a curve edit', setup: 'curve', edit: 'curve' },
  { name: 'curve mode, a curve edit with a new wet gain and a free original', setup: 'curve', edit: 'curveGainFree' },
  { name: 'slicer mode with every slot effect ramping, an arrangement and ramp edit', setup: 'slicer', edit: 'slicer' },
  { name: 'slicer mode, a wet gain edit with Match Level and Safe Mode off', setup: 'slicer', edit: 'slicerGain' },
];

for (const c of EDITS) {
  test('quick re-apply after an edit equals a full render: ' + c.name, async () => {
    const page = await residentPage();
    const r = await page.evaluate(async ({ setup, edit }) => {
      originalBuffer = _rr.source(1.5, 5);
      _rt.control('tailLength', 0.4);
      _rt.control('originalMix', 35);
      _wetGainLinear = 0.8;
      _posMapEnabled = true;
      _posMapMode = 'curve';
      _posMapNodes = [{ x: 0, y: 0.1, curve: 0.5 }, { x: 0.5, y: 0.8 }, { x: 1, y: 0.3, curve: -0.4 }];
      if (setup === 'slicer') _rr.slicer();
      await processAudio();
      const first = _rr.channels();
      _quickApplyPosmap(); // the cache goes resident here
      const edits = {
        curve() { _posMapNodes = [{ x: 0, y: 1, curve: -0.7 }, { x: 0.3, y: 0.2, curve: 0.3 }, { x: 1, y: 0.6 }]; },
        curveGainFree() { edits.curve(); _wetGainLinear = 1.3; _origBypassRemapper = true; },
        slicer() {
          _slicerMap = [7, 6, 5, 4, 3, 2, 1, 0];
          _slicerMultipliers = [2, 1, 1, 3, 4, 1, 2, 1];
          _slicerReverse = [true, false, false, false, false, true, false, false];
          _slicerLpfStart = _slicerMap.map((_, i) => 12000 - 1000 * i);
          _slicerLpfCurve = _slicerMap.map((_, i) => (i % 2 ? 0.4 : -0.4));
          _slicerRateStart = _slicerMap.map((_, i) => 1 + (i % 3));
          _slicerWidthEnd = _slicerMap.map((_, i) => 2 - i / 4);
        },
        slicerGain() {
          _wetGainLinear = 0.5;
          _matchLevelEnabled = !_matchLevelEnabled;
          document.getElementById('safeModeCheck').checked = false; // else Safe Mode takes the gain back
        },
      };
      edits[edit]();
      await _rr.edit();
      const quick = _rr.channels();
      await processAudio();
      const full = _rr.channels();
      return { diff: _rr.diff(quick, full), moved: _rr.diff(first, full) };
    }, c);
    assert.ok(r.moved > 0.01, 'the edit changed nothing: ' + r.moved);
    assert.ok(r.diff <= 1e-6, 'quick re-apply differs from the render by ' + r.diff);
    assert.deepEqual(page.errors, []);
  });
}

test('a cache replaced by a render, by new arrays or in place, or a new core instance, is never read stale', async () => {
  const page = await residentPage();
  const r = await page.evaluate(async () => {
    document.getElementById('safeModeCheck').checked = false;
    _matchLevelEnabled = false;
    _wetGainLinear = 1;
    _rt.control('originalMix', 0);
    _posMapEnabled = true;
    _posMapMode = 'curve';
    _posMapNodes = [{ x: 0, y: 1, curve: 0 }, { x: 1, y: 0 }];
    const out = {};
    // A render of another source replaces the cache the copy was made from.
    originalBuffer = _rr.source(1, 5);
    await processAudio();
    _quickApplyPosmap();
    originalBuffer = _rr.source(1, 77);
    await processAudio();
    const second = _rr.channels();
    _quickApplyPosmap();
    out.afterRender = _rr.diff(second, _rr.channels());
    // New arrays, as a project opening installs them: with the remap off the result is the cache.
    _posMapEnabled = false;
    const N = _prePosmapL.length;
    const wave = (k) => Float32Array.from({ length: N }, (_, i) => 0.3 * Math.sin(i * k));
    _prePosmapL = wave(0.01);
    _prePosmapR = wave(0.02);
    _prePosmapDryL = new Float32Array(N);
    _prePosmapDryR = new Float32Array(N);
    _quickApplyPosmap();
    out.newArrays = _rr.diff(_rr.channels(), [_prePosmapL, _prePosmapR]);
    // Samples changed in place, announced.
    _prePosmapL.fill(0.25);
    _posmapCacheChanged();
    _quickApplyPosmap();
    out.inPlace = _rr.diff(_rr.channels(), [_prePosmapL, _prePosmapR]);
    // A fresh core instance (the page replaces a grown one): the copy in the old one is not used.
    _vlmCoreUse(await vlmCoreInstantiate(vlmCore.module));
    _prePosmapR = wave(0.03);
    _quickApplyPosmap();
    out.newCore = _rr.diff(_rr.channels(), [_prePosmapL, _prePosmapR]);
    out.blocks = vlmCore.exports.vlm_heap_blocks();
    // Without a cache the copy is let go at the next edit.
    _prePosmapL = _prePosmapR = _prePosmapDryL = _prePosmapDryR = null;
    _schedulePosmapUpdate();
    _cancelPosmapUpdate();
    out.blocksAfter = vlmCore.exports.vlm_heap_blocks();
    out.resident = _posmapResident;
    return out;
  });
  assert.equal(r.afterRender, 0);
  assert.equal(r.newArrays, 0);
  assert.equal(r.inPlace, 0);
  assert.equal(r.newCore, 0);
  assert.ok(r.blocks > 0, 'the copy holds blocks of the current instance');
  assert.equal(r.blocksAfter, 0);
  assert.equal(r.resident, null);
  assert.deepEqual(page.errors, []);
});

// The sound is switched before the drawing: re-applies in one go leave the processed waveform to a
// single redraw on the next frame, and that redraw shows the last of them.
test('re-applies redraw the processed waveform once, on the next frame, from the newest sound', async () => {
  const page = await residentPage();
  await page.evaluate(async () => {
    originalBuffer = _rr.source(1.5, 9);
    _posMapEnabled = true;
    _posMapMode = 'curve';
    _posMapNodes = [{ x: 0, y: 0 }, { x: 1, y: 1 }];
    await processAudio();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const draw = drawProcessedWaveform;
    window._rrDraws = 0;
    drawProcessedWaveform = (...args) => { window._rrDraws++; return draw(...args); };
    window._rrBefore = document.getElementById('waveformProcessed').toDataURL();
    // Three edits in one task: the last reads only the quiet first tenth of the source.
    _posMapNodes = [{ x: 0, y: 1 }, { x: 1, y: 0 }];
    _quickApplyPosmap();
    _posMapNodes = [{ x: 0, y: 0.5 }, { x: 1, y: 0.2 }];
    _quickApplyPosmap();
    _posMapNodes = [{ x: 0, y: 0 }, { x: 1, y: 0.1 }];
    _quickApplyPosmap();
    window._rrSync = window._rrDraws;
  });
  await page.waitForFunction(() => window._rrDraws > 0, null, WAIT);
  const r = await page.evaluate(async () => {
    // Two more frames: a second redraw would have come by then.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const canvas = document.getElementById('waveformProcessed');
    const shown = canvas.toDataURL();
    drawProcessedWaveform();
    return { sync: window._rrSync, draws: window._rrDraws - 1, changed: shown !== window._rrBefore,
      newest: shown === canvas.toDataURL() };
  });
  assert.equal(r.sync, 0, 'the re-apply drew before switching the sound');
  assert.equal(r.draws, 1, 'redraws after three re-applies in one go');
  assert.ok(r.changed, 'the waveform still shows the sound before the edits');
  assert.ok(r.newest, 'the redraw does not show the newest sound');
  assert.deepEqual(page.errors, []);
});
