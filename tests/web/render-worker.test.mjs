// The render's kernels on the core's worker: the same result as on the page bit for bit, a page
// that keeps drawing (the processing spinner turning) while a kernel runs, and the fallbacks: a
// worker that cannot start leaves the render on the page, a failed call gets a fresh worker.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

async function open() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await page.evaluate(() => {
    // Renders that draw nothing at random: the render's seed and the granular layer's draws fixed.
    window._wk = {
      async render() {
        const fresh = _vlmFreshSeed;
        const random = Math.random;
        let s = 5;
        _vlmFreshSeed = () => 1234;
        Math.random = () => { s = (Math.imul(s, 1103515245) + 12345) >>> 0; return s / 4294967296; };
        try {
          if (!(await processAudio())) throw new Error('the render did not complete');
        } finally {
          _vlmFreshSeed = fresh;
          Math.random = random;
        }
        return [Array.from(_procChannelData[0]), Array.from(_procChannelData[1])];
      },
      allLayersOn() {
        for (const key of VLM_LAYER_KEYS) if (!layerStates[key]) toggleLayer(key);
      },
      // Counts animation frames from now on: `calls` lists each vlmCoreRun call with the frames drawn
      // between its start and its end, `spinnerDuringCalls` the processing spinner's turns seen in them.
      watchFrames() {
        const w = { frames: 0, calls: [], out: 0, spinnerDuringCalls: new Set() };
        const tick = () => {
          w.frames++;
          const spinner = document.querySelector('#processingIndicator .vlm-spinner');
          if (w.out > 0 && spinner) w.spinnerDuringCalls.add(getComputedStyle(spinner).transform);
          w.raf = requestAnimationFrame(tick);
        };
        w.raf = requestAnimationFrame(tick);
        const run = vlmCoreRun;
        vlmCoreRun = async (fn, args) => {
          const at = w.frames;
          w.out++;
          try {
            return await run(fn, args);
          } finally {
            w.out--;
            w.calls.push({ fn, frames: w.frames - at });
          }
        };
        w.stop = () => { cancelAnimationFrame(w.raf); vlmCoreRun = run; };
        return w;
      },
    };
  });
  return page;
}

test('every kernel gives the same result on the worker as on the page, lanes and envelopes included', async () => {
  const page = await open();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.tonesAndNoise({ seconds: 1.5, sr: 48000 });
    _wk.allLayersOn();
    // Every lane automated with a ramp, the pitch layer's older point list set, and the impulse
    // response engine, so that every kind of region a call carries goes to the worker and back.
    for (const { from } of _AUTOM_ARRAYS) {
      automEnabled[from] = true;
      automEnvelopes[from] = [{ x: 0, y: 0.2, curve: 0 }, { x: 0.6, y: 0.8, curve: 0 }, { x: 1, y: 0.4 }];
    }
    window.pitchEnvelope = [{ x: 0, y: 0.5 }, { x: 0.5, y: 0.7 }, { x: 1, y: 0.4 }];
    _irBuffer = _rt.sine({ seconds: 0.05, sr: 44100, freq: 1000, peak: 0.3 });
    const results = {};
    for (const algo of ['schroeder', 'ir']) {
      setReverbAlgo(algo);
      vlmCoreUseWorker = true;
      const onWorker = await _wk.render();
      const used = !!(_vlmCoreWorker && _vlmCoreWorker.started);
      vlmCoreUseWorker = false;
      const onPage = await _wk.render();
      results[algo] = { used, diff: Math.max(_rt.maxAbsDiff(onWorker[0], onPage[0]), _rt.maxAbsDiff(onWorker[1], onPage[1])),
        heard: _rt.peak(onPage[0]) > 0.01, finite: onPage.every((ch) => ch.every(Number.isFinite)) };
    }
    return results;
  });
  for (const [algo, x] of Object.entries(r)) {
    assert.ok(x.used, algo + ': the worker ran');
    assert.ok(x.heard && x.finite, algo + ': a heard, finite result');
    assert.equal(x.diff, 0, algo + ': worker and page results differ');
  }
  assert.deepEqual(page.errors, []);
});

test('without envelope lanes each algorithmic engine runs split between workers and page, bit for bit as on the page', async () => {
  const page = await open();
  // Calls as export@worker slot. The Schroeder engine's channels run on two workers, unless
  // modulation ties them together; the second half of the envelope runs on a third.
  const cases = [
    ['schroeder', 0, ['vlm_reverb_wet_channel@0', 'vlm_reverb_wet_channel@1', 'vlm_reverb_envelope@2']],
    ['schroeder', 30, ['vlm_reverb_wet@0', 'vlm_reverb_envelope@2']],
    ['fdn', 0, ['vlm_reverb_wet@0', 'vlm_reverb_envelope@2']],
    ['plate', 0, ['vlm_reverb_wet@0', 'vlm_reverb_envelope@2']],
  ];
  const r = await page.evaluate(async (cases) => {
    originalBuffer = _rt.tonesAndNoise({ seconds: 1.5, sr: 48000 });
    for (const key of VLM_LAYER_KEYS) if (!!layerStates[key] !== (key === 'reverb')) toggleLayer(key);
    // Values away from the defaults that the split's parts read: the pre-delay on the workers, the
    // build envelope and the mix on the page. Small envelope slices, so that the last one is short.
    for (const [id, v] of Object.entries({ preDelay: 20, reverbMix: 70, reverseBuild: 130, buildShape: 80 })) _rt.control(id, v);
    VLM_REVERB_ENVELOPE_SLICE = 4099;
    const run = vlmCoreRun;
    const results = [];
    try {
      for (const [algo, mod] of cases) {
        setReverbAlgo(algo);
        _rt.control('reverbMod', mod);
        const calls = [];
        vlmCoreRun = (fn, args, options) => { calls.push(fn + '@' + ((options && options.worker) || 0)); return run(fn, args, options); };
        vlmCoreUseWorker = true;
        const split = await _wk.render();
        vlmCoreUseWorker = false;
        const whole = await _wk.render();
        vlmCoreUseWorker = true;
        results.push({ calls, diff: Math.max(_rt.maxAbsDiff(split[0], whole[0]), _rt.maxAbsDiff(split[1], whole[1])),
          heard: _rt.peak(whole[0]) > 0.01 });
      }
    } finally {
      vlmCoreRun = run;
    }
    return results;
  }, cases);
  cases.forEach(([algo, mod, splitCalls], k) => {
    const x = r[k];
    const what = `${algo}, modulation ${mod} %`;
    assert.deepEqual(x.calls.filter((fn) => fn.startsWith('vlm_reverb')), [...splitCalls, 'vlm_reverb_process@0'],
      what + ': split on the workers, one call on the page');
    assert.ok(x.heard, what + ': the reverb is heard');
    assert.equal(x.diff, 0, what + ': split and single-call results differ');
  });
  assert.deepEqual(page.errors, []);
});

test('a reverb whose split cannot have its page memory renders in one call on the worker instead', async () => {
  const page = await open();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.tonesAndNoise({ seconds: 1.5, sr: 48000 });
    for (const key of VLM_LAYER_KEYS) if (!!layerStates[key] !== (key === 'reverb')) toggleLayer(key);
    setReverbAlgo('schroeder');
    vlmCoreUseWorker = true;
    const expected = await _wk.render();
    // Core memory refuses the split's envelope block (8 bytes a sample) while the split asks for
    // its blocks, after the two wet blocks were granted.
    const alloc = vlmAlloc;
    const tryAlloc = _reverbTryAlloc;
    const run = vlmCoreRun;
    const calls = [];
    let refused = 0;
    _reverbTryAlloc = (sizes) => {
      vlmAlloc = (bytes) => {
        if (bytes === sizes[0] * 2) { refused++; throw new VLMOutOfMemory(bytes); }
        return alloc(bytes);
      };
      try {
        return tryAlloc(sizes);
      } finally {
        vlmAlloc = alloc;
      }
    };
    vlmCoreRun = (fn, args, options) => { calls.push(fn + '@' + ((options && options.worker) || 0)); return run(fn, args, options); };
    try {
      const got = await _wk.render();
      return { refused, calls, diff: Math.max(_rt.maxAbsDiff(got[0], expected[0]), _rt.maxAbsDiff(got[1], expected[1])) };
    } finally {
      _reverbTryAlloc = tryAlloc;
      vlmCoreRun = run;
    }
  });
  assert.ok(r.refused > 0, 'the envelope block was refused');
  assert.deepEqual(r.calls.filter((fn) => fn.startsWith('vlm_reverb')), ['vlm_reverb_process@0']);
  assert.equal(r.diff, 0);
  assert.deepEqual(page.errors, []);
});

test('the page keeps drawing and the processing spinner turns while a kernel runs on the worker', async () => {
  const page = await open();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.tonesAndNoise({ seconds: 20, sr: 48000 });
    for (const key of ['shimmer', 'spectralfreeze']) if (!layerStates[key]) toggleLayer(key);
    const watch = _wk.watchFrames();
    const ok = await processAudio();
    watch.stop();
    return { ok, calls: watch.calls, turns: watch.spinnerDuringCalls.size };
  });
  assert.ok(r.ok);
  assert.ok(r.calls.some((c) => c.frames > 0), 'frames were drawn while a kernel ran: ' + JSON.stringify(r.calls));
  assert.ok(r.turns >= 2, 'the spinner turned while a kernel ran: ' + r.turns);
  assert.deepEqual(page.errors, []);
});

test('a worker that cannot start leaves the render on the page; a failed call gets a fresh worker', async () => {
  const page = await open();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.tonesAndNoise({ seconds: 0.5, sr: 48000 });
    toggleLayer('reverb');
    const want = await _wk.render();
    // A failed call rejects with its message; the worker is replaced and the next call works.
    let failure = '';
    try {
      await vlmCoreRun('vlm_no_such_kernel', [1]);
    } catch (err) {
      failure = String(err.message);
    }
    const reset = _vlmCoreWorker === null;
    const again = await _wk.render();
    const fresh = !!(_vlmCoreWorker && _vlmCoreWorker.started);
    // No worker script: the render runs on the page and says so only on the console's warning level.
    _vlmCoreWorkerStop('test');
    VLM_CORE_WORKER_URL = 'js/no-such-worker.js';
    const onPage = await _wk.render();
    return { failure, reset, fresh, again: _rt.maxAbsDiff(again[0], want[0]), failed: _vlmCoreWorkerFailed,
      onPage: _rt.maxAbsDiff(onPage[0], want[0]) };
  });
  assert.match(r.failure, /no function vlm_no_such_kernel/);
  assert.ok(r.reset, 'the failed worker is let go');
  assert.ok(r.fresh, 'the next call runs on a fresh worker');
  assert.equal(r.again, 0);
  assert.ok(r.failed, 'the missing worker is noted');
  assert.equal(r.onPage, 0);
  assert.deepEqual(page.errors, []);
});
