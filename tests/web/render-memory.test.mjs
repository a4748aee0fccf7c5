// Core memory given back when a render ends: a render whose page instance and worker grew past the
// bound leaves both below it (a fresh page instance, the worker let go) and no kept transfer
// buffers, whether it completed or failed; the renders after it give the same result on the fresh
// instances; a replaced page instance the collector has not taken yet serves the next render.
// Memory within the bound is kept, and so is a page instance the page still holds a block of. The output fades put only the faded ends into core memory. The bound is lowered for the test so that a
// short sound crosses it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

const BOUND = 4 * 1048576;

async function open() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await page.evaluate((bound) => {
    VLM_CORE_KEEP_BYTES = bound;
    window._mem = {
      // A render that draws nothing at random; false when it did not complete.
      async render() {
        const fresh = _vlmFreshSeed;
        _vlmFreshSeed = () => 4321;
        try {
          return await processAudio();
        } finally {
          _vlmFreshSeed = fresh;
        }
      },
      // The largest page and worker core memory seen after each kernel call of the renders to come.
      watchGrowth() {
        const seen = { page: 0, worker: 0 };
        const run = vlmCoreRun;
        vlmCoreRun = async (fn, args) => {
          try {
            return await run(fn, args);
          } finally {
            seen.page = Math.max(seen.page, vlmCore.memory.buffer.byteLength);
            if (_vlmCoreWorker) seen.worker = Math.max(seen.worker, _vlmCoreWorker.memoryBytes);
          }
        };
        return seen;
      },
      // What is left in use once a render has ended.
      left() {
        return { page: vlmCore.memory.buffer.byteLength, worker: _vlmCoreWorker ? _vlmCoreWorker.memoryBytes : null,
          kept: [..._vlmJobPool.values()].reduce((s, list) => s + list.length, 0), running: _processAudioRunning };
      },
      channels() { return [Array.from(_procChannelData[0]), Array.from(_procChannelData[1])]; },
    };
    // Ten seconds of stereo: the wire and its copies outgrow the lowered bound on the page and on
    // the worker; lanes go to the worker too.
    originalBuffer = _rt.tonesAndNoise({ seconds: 10, sr: 48000 });
    for (const key of ['reverb', 'pitch', 'chorus']) toggleLayer(key);
    automEnabled.chorusDepth = true;
    automEnvelopes.chorusDepth = [{ x: 0, y: 0.2, curve: 0 }, { x: 1, y: 0.9 }];
  }, BOUND);
  return page;
}

function assertGivenBack(left, grown, what) {
  assert.ok(grown.page > BOUND && grown.worker > BOUND, `${what}: the render grew core memory past the bound: ` +
    JSON.stringify(grown));
  assert.ok(left.page <= BOUND, `${what}: the page's core memory is back below the bound: ${left.page}`);
  assert.equal(left.worker, null, `${what}: the grown worker is let go`);
  assert.equal(left.kept, 0, `${what}: no transfer buffer is kept`);
  assert.equal(left.running, false);
}

test('a render that grew core memory past the bound gives it back, and the next renders give the same result', async () => {
  const page = await open();
  const r = await page.evaluate(async () => {
    const out = [];
    let first = null;
    for (let k = 0; k < 2; k++) {
      const grown = _mem.watchGrowth();
      const ok = await _mem.render();
      const left = _mem.left();
      const channels = _mem.channels();
      if (!first) first = channels;
      out.push({ ok, grown: { ...grown }, left, same: _rt.maxAbsDiff(channels[0], first[0]) + _rt.maxAbsDiff(channels[1], first[1]),
        heard: _rt.peak(channels[0]) > 0.01 });
    }
    // Later work on the page runs on the fresh instance: the automation map built on first read,
    // a redraw of the result.
    const lane = _automEnvArrays.chorusDepth;
    drawProcessedWaveform(processedBuffer);
    return { out, lane: { n: lane.length, first: lane[0], last: lane[lane.length - 1] }, n: processedBuffer.length };
  });
  for (const [k, x] of r.out.entries()) {
    assert.equal(x.ok, true, `render ${k + 1} completed`);
    assert.ok(x.heard, `render ${k + 1} is heard`);
    assertGivenBack(x.left, x.grown, `render ${k + 1}`);
  }
  assert.equal(r.out[1].same, 0, 'the second render, on a fresh instance and worker, gives the first one\'s result');
  assert.equal(r.lane.n, r.n);
  assert.ok(r.lane.first > r.lane.last, 'the lane read after the render is the render\'s (reversed time)');
  assert.deepEqual(page.errors, []);
});

test('a render that fails after a kernel ran gives the memory back and keeps the previous result', async () => {
  const page = await open();
  const r = await page.evaluate(async () => {
    const okFirst = await _mem.render();
    const want = _mem.channels();
    const previous = processedBuffer;
    // The chorus runs after the reverb and the pitch layer have been on the worker.
    const chorus = applyChorus;
    window.applyChorus = () => { throw new Error('stage failed'); };
    const grown = _mem.watchGrowth();
    const failed = await _mem.render();
    const left = _mem.left();
    const kept = processedBuffer === previous && _rt.maxAbsDiff(_procChannelData[0], want[0]) === 0;
    window.applyChorus = chorus;
    const okAgain = await _mem.render();
    const again = _mem.channels();
    return { okFirst, failed, grown: { ...grown }, left, kept, okAgain,
      again: _rt.maxAbsDiff(again[0], want[0]) + _rt.maxAbsDiff(again[1], want[1]) };
  });
  assert.equal(r.okFirst, true);
  assert.equal(r.failed, false);
  assertGivenBack(r.left, r.grown, 'the failed render');
  assert.ok(r.kept, 'the previous result stays');
  assert.equal(r.okAgain, true);
  assert.equal(r.again, 0, 'the render after the failure gives the same result');
  assert.deepEqual(page.errors.filter((e) => !/Error processing audio/.test(e)), []);
});

test('a render uses the replaced instance again while it is not collected, and a fresh one after a collection', async () => {
  const page = await open();
  // The instance each kernel call of the next render found on the page.
  const used = () => page.evaluate(() => {
    window._seen = new Set();
    const run = vlmCoreRun;
    vlmCoreRun = async (fn, args) => {
      _seen.add(vlmCore);
      return run(fn, args);
    };
  });
  const first = await page.evaluate(async () => {
    await _mem.render();
    // Held here, the replaced instance cannot be collected before the next render.
    window._held = _vlmCoreReplaced.deref();
    return _mem.channels();
  });
  await used();
  const again = await page.evaluate(async () => {
    const ok = await _mem.render();
    const seen = [..._seen];
    const r = { ok, reused: seen.length === 1 && seen[0] === _held, left: _mem.left(), channels: _mem.channels() };
    window._held = null;
    window._seen = null;
    return r;
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await used();
  const fresh = await page.evaluate(async () => {
    const collected = _vlmCoreReplaced.deref() === undefined;
    const ok = await _mem.render();
    return { ok, collected, instances: _seen.size, left: _mem.left(), channels: _mem.channels() };
  });
  assert.equal(again.ok, true);
  assert.ok(again.reused, 'the render ran on the instance replaced at the end of the one before');
  assert.ok(again.left.page <= BOUND, 'and gave its memory back again');
  assert.deepEqual(again.channels, first);
  assert.equal(fresh.ok, true);
  assert.ok(fresh.collected, 'the collector took the replaced instance');
  assert.equal(fresh.instances, 1);
  assert.ok(fresh.left.page <= BOUND);
  assert.deepEqual(fresh.channels, first, 'a fresh instance gives the same result');
  assert.deepEqual(page.errors, []);
});

test('core memory is kept while within the bound, and while the page holds a block of it', async () => {
  const page = await open();
  const r = await page.evaluate(async () => {
    VLM_CORE_KEEP_BYTES = 256 * 1048576;
    await _mem.render();
    let core = vlmCore;
    const worker = _vlmCoreWorker;
    await _mem.render();
    const within = { sameCore: vlmCore === core, sameWorker: !!worker && _vlmCoreWorker === worker, kept: _mem.left().kept };
    // Past the bound with a block held across the render: the block must stay where it is.
    VLM_CORE_KEEP_BYTES = 4 * 1048576;
    const block = vlmPutF32([1, 2, 3, 4]);
    core = vlmCore;
    await _mem.render();
    const held = { sameCore: vlmCore === core, grown: vlmCore.memory.buffer.byteLength > VLM_CORE_KEEP_BYTES,
      values: Array.from(vlmF32(block, 4)) };
    vlmFree(block);
    await _mem.render();
    return { within, held, afterFree: _mem.left().page <= VLM_CORE_KEEP_BYTES };
  });
  assert.deepEqual(r.within, { sameCore: true, sameWorker: true, kept: 0 }, 'within the bound both are kept');
  assert.deepEqual(r.held, { sameCore: true, grown: true, values: [1, 2, 3, 4] }, 'a held block keeps its instance');
  assert.ok(r.afterFree, 'once the block is freed, the next render gives the memory back');
  assert.deepEqual(page.errors, []);
});

test('output fades pass only the faded ends through core memory and give what a whole-channel pass gives', async () => {
  const page = await open();
  const r = await page.evaluate(() => {
    // The whole channel through the core at once: what the fades must equal bit for bit.
    const whole = (channel, fin, fout) => vlmWithAllocations((take) => {
      const ptr = take(vlmPutF32(channel));
      vlmCore.exports.vlm_render_output_fades(ptr, channel.length, fin, fout);
      return vlmGetF32(ptr, channel.length);
    });
    const cases = [];
    // [length, sample rate, fade in s, fade out s]: one end only, both, unequal, both capped at
    // half of an odd and of an even length.
    for (const [n, sr, inSec, outSec] of [[1000, 8000, 0, 0.0125], [1000, 8000, 0.03125, 0], [1001, 8000, 0.00375, 0.05],
      [1001, 8000, 5, 5], [1000, 8000, 0.0625, 0.0625], [3, 8000, 1, 1]]) {
      const b = new AudioBuffer({ length: n, numberOfChannels: 2, sampleRate: sr });
      const source = [0, 1].map((c) => {
        const d = b.getChannelData(c);
        for (let i = 0; i < n; i++) d[i] = Math.sin(0.37 * i + c) * 0.9;
        return d.slice();
      });
      _applyOutputFades(b, inSec, outSec);
      const fin = Math.min(Math.round(sr * inSec), Math.floor(n / 2));
      const fout = Math.min(Math.round(sr * outSec), Math.floor(n / 2));
      const diff = [0, 1].reduce((s, c) => s + _rt.maxAbsDiff(b.getChannelData(c), whole(source[c], fin, fout)), 0);
      cases.push({ n, inSec, outSec, diff, touched: _rt.maxAbsDiff(b.getChannelData(0), source[0]) > 0 });
    }
    // A minute of stereo with half-second fades: core memory grows by far less than one channel.
    const long = _rt.tonesAndNoise({ seconds: 60, sr: 48000 });
    const before = vlmCore.memory.buffer.byteLength;
    _applyOutputFades(long, 0.5, 0.5);
    return { cases, grew: vlmCore.memory.buffer.byteLength - before, channelBytes: long.length * 4,
      ends: [Math.abs(long.getChannelData(0)[0]), Math.abs(long.getChannelData(1)[long.length - 1])] };
  });
  for (const c of r.cases) {
    assert.equal(c.diff, 0, `fades ${c.inSec} s / ${c.outSec} s over ${c.n} samples`);
    assert.ok(c.touched, `fades ${c.inSec} s / ${c.outSec} s changed the sound`);
  }
  assert.deepEqual(r.ends, [0, 0], 'both ends of the long sound are faded to silence');
  assert.ok(r.grew < r.channelBytes / 4, `core memory grew by ${r.grew} bytes`);
  assert.deepEqual(page.errors, []);
});
