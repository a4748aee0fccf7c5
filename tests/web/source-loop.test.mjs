// Source loops and the FX phrase loop in Chromium with the real core: what the chain receives
// (recorded by a stage on the filters layer), the looped-source cache and when it is rebuilt, the
// loop time mapping of the envelopes, and the steppers with their controls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { importAndWait, contextRate } from './lib/import-helpers.mjs';
import { wavBytes } from '../fixtures/audio.mjs';

const env = usePage();

// A one-second source with no symmetry (a sawtooth per channel, offset between channels), so a
// reversed repetition never matches a forward one.
const saw = (i, c) => 0.6 * ((i % 997) / 997) - 0.3 + 0.05 * c;
// A constant level below the import's click-guard threshold, so the source arrives untouched.
const dc = () => 0.04;

async function loopPage({ seconds = 1, sample = saw } = {}) {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width: 1280, height: 900 });
  const rate = await contextRate(page);
  await importAndWait(page, 'Loop probe.wav', wavBytes({ rate, frames: Math.round(seconds * rate), sample }));
  await page.evaluate(() => {
    window._sl = {
      input: null,
      // The chain's input in forward time, both channels, from a stage on the filters layer.
      record() {
        window.applyFilters = (wire) => {
          _sl.input = [vlmGetF32(wire.L, wire.n).reverse(), vlmGetF32(wire.R, wire.n).reverse()];
        };
        layerStates.filters = true;
      },
      async render() {
        _sl.input = null;
        const ok = await processAudio();
        if (!ok) throw new Error('render failed');
        return _sl.input;
      },
      // Samples where channel arrays differ from the expected value function (c, j) -> number.
      mismatches(channels, want, tol = 0) {
        let bad = 0;
        let first = null;
        channels.forEach((d, c) => {
          for (let j = 0; j < d.length; j++) {
            if (Math.abs(d[j] - want(c, j)) > tol) {
              bad++;
              if (first === null) first = { c, j, got: d[j], want: want(c, j) };
            }
          }
        });
        return { bad, first };
      },
    };
    _sl.record();
  });
  return page;
}

test('Loops x3 with the palindrome on a 1 s source: the chain receives 3 s forwards, backwards, forwards', async () => {
  const page = await loopPage();
  // The controls, as a user sets them.
  await page.click('#loopPlusBtn');
  await page.click('#loopPlusBtn');
  await page.click('#loopPalindromeBtn');
  const r = await page.evaluate(async () => {
    const src = [originalBuffer.getChannelData(0), originalBuffer.getChannelData(1)];
    const n = originalBuffer.length;
    const input = await _sl.render();
    const want = (c, j) => {
      const rep = Math.floor(j / n);
      const k = j % n;
      return src[c][rep % 2 === 1 ? n - 1 - k : k];
    };
    return { n, count: audioLoopCount, pal: audioLoopPalindrome, len: input[0].length, check: _sl.mismatches(input, want),
      seconds: input[0].length / originalBuffer.sampleRate, effective: getEffectiveOriginalBuffer() === _loopedBuffer,
      cacheLen: _loopedBuffer.length, cacheRate: _loopedBuffer.sampleRate === originalBuffer.sampleRate,
      cacheChannels: _loopedBuffer.numberOfChannels };
  });
  assert.equal(r.count, 3);
  assert.equal(r.pal, true);
  assert.equal(r.len, 3 * r.n);
  assert.equal(r.seconds, 3);
  assert.deepEqual(r.check, { bad: 0, first: null });
  assert.deepEqual([r.effective, r.cacheLen, r.cacheRate, r.cacheChannels], [true, 3 * r.n, true, 2]);
  assert.deepEqual(page.errors, []);
});

test('Per Loop on at Loops x1: nothing repeats, the envelope runs once over the source', async () => {
  const page = await loopPage({ sample: dc });
  const r = await page.evaluate(async () => {
    origGainEnvEnabled = true;
    origGainEnvPoints = [{ x: 0, y: GAIN_ENV_ZERO_DB_Y, curve: 0 }, { x: 1, y: 0.6 }];
    const off = await _sl.render();
    toggleLoopPerLoop();
    const on = await _sl.render();
    const n = originalBuffer.length;
    const level = originalBuffer.getChannelData(0)[0];
    return { perLoop: audioLoopPerLoop, len: on[0].length, n, same: _sl.mismatches(on, (c, j) => off[c][j]),
      first: on[0][0] / level, last: on[0][n - 1] / level, cache: _loopedBuffer };
  });
  assert.equal(r.perLoop, true);
  assert.equal(r.len, r.n);
  assert.deepEqual(r.same, { bad: 0, first: null });
  // Falls once from 0 dB to -26.4 dB: a repeat would bring the level back up.
  assert.ok(Math.abs(r.first - 1) < 1e-5, 'first ' + r.first);
  assert.ok(Math.abs(r.last - Math.pow(10, (24 - 84 * 0.6) / 20)) < 1e-5, 'last ' + r.last);
  assert.equal(r.cache, null);
});

test('Per Loop with Loops x4: the source envelope repeats four times over the render input', async () => {
  const page = await loopPage({ sample: dc });
  const r = await page.evaluate(async () => {
    audioLoopCount = 4;
    audioLoopPerLoop = true;
    origGainEnvEnabled = true;
    const y1 = 0.6;
    origGainEnvPoints = [{ x: 0, y: GAIN_ENV_ZERO_DB_Y, curve: 0 }, { x: 1, y: y1 }];
    const input = await _sl.render();
    const N = input[0].length;
    // Independent of the page's evaluators: t -> (4 t) mod 1, then the straight segment in level y.
    const level = (y) => Math.pow(10, (24 - 84 * y) / 20);
    const n = originalBuffer.length;
    const src = [originalBuffer.getChannelData(0), originalBuffer.getChannelData(1)];
    const want = (c, j) => {
      const u = ((4 * j) / (N - 1)) % 1;
      return src[c][j % n] * level(GAIN_ENV_ZERO_DB_Y + u * (y1 - GAIN_ENV_ZERO_DB_Y));
    };
    return { N, n, check: _sl.mismatches(input, want, 1e-7),
      starts: [0, 1, 2, 3].map((k) => input[0][Math.ceil((k * (N - 1)) / 4) + 1] / src[0][0]) };
  });
  assert.equal(r.N, 4 * r.n);
  assert.deepEqual(r.check, { bad: 0, first: null });
  for (const s of r.starts) assert.ok(Math.abs(s - 1) < 1e-3, 'each repetition starts at 0 dB: ' + r.starts);
});

test('FX Phrase Loop x2 with the palindrome: a lane and the source envelope run forwards, then backwards, meeting in the middle', async () => {
  const page = await loopPage({ sample: dc });
  await page.click('#fxLoopPlusBtn');
  await page.click('#fxLoopPalindromeBtn');
  const r = await page.evaluate(async () => {
    // A rising lane on a parameter whose layer is off: the render still builds its array.
    layerStates.chorus = false;
    automEnvelopes.chorusDepth = [{ x: 0, y: 0, curve: 0 }, { x: 1, y: 1 }];
    automEnabled.chorusDepth = true;
    origGainEnvEnabled = true;
    origGainEnvPoints = [{ x: 0, y: 0.6, curve: 0 }, { x: 1, y: GAIN_ENV_ZERO_DB_Y }];
    const input = await _sl.render();
    const lane = Array.from(_automEnvArrays.chorusDepth).reverse(); // forward time: t = j / N
    const shape = (f, mirror) => {
      const N = f.length;
      const h = Math.floor(N / 2);
      let rising = true;
      let falling = true;
      let asym = 0;
      for (let j = 1; j < h; j++) if (f[j] < f[j - 1]) rising = false;
      for (let j = h + 1; j < N; j++) if (f[j] > f[j - 1]) falling = false;
      for (let j = 1; j < N; j++) asym = Math.max(asym, Math.abs(f[j] - f[mirror(N, j)]));
      return { rising, falling, asym, before: f[h - 1], mid: f[h], after: f[h + 1], start: f[0], end: f[N - 1] };
    };
    return {
      fx: [fxLoopCount, fxLoopPalindrome],
      lane: shape(lane, (N, j) => N - j),
      source: shape(input[0], (N, j) => N - 1 - j),
      laneMax: Math.max(...lane),
      level: originalBuffer.getChannelData(0)[0],
    };
  });
  assert.deepEqual(r.fx, [2, true]);
  for (const [name, s] of Object.entries({ lane: r.lane, source: r.source })) {
    assert.equal(s.rising, true, name + ' rises over the first half');
    assert.equal(s.falling, true, name + ' falls over the second half');
    assert.ok(s.asym < 1e-3 * Math.max(1, Math.abs(s.mid)), name + ' mirrored about the middle: ' + s.asym);
    assert.ok(Math.abs(s.before - s.mid) < 1e-3 && Math.abs(s.after - s.mid) < 1e-3, name + ' meets itself in the middle');
    assert.ok(s.mid > s.start && s.mid > s.end, name + ' peaks in the middle');
  }
  assert.ok(Math.abs(r.lane.mid - r.laneMax) < 1e-9);
  assert.ok(Math.abs(r.source.mid / r.level - 1) < 1e-4, 'the source envelope reaches 0 dB in the middle: ' + r.source.mid);
});

test('steppers: neighbouring counts, both ends, a count off the list, resets, and what the controls show', async () => {
  const page = await openPage(env.session, '/');
  // [start, direction, expected]
  const cases = [[1, 1, 2], [2, 1, 3], [4, 1, 6], [12, 1, 16], [16, 1, 16], [1, -1, 1], [16, -1, 12], [6, -1, 4],
    [5, 1, 1], [5, -1, 5], [12, 0, 1], [1, 0, 1], [3, 2, 3], [3, NaN, 3]];
  const r = await page.evaluate((list) => list.map(([start, dir]) => {
    audioLoopCount = start;
    changeLoopCount(dir);
    fxLoopCount = start;
    changeFxLoopCount(dir);
    return [audioLoopCount, fxLoopCount];
  }), cases);
  cases.forEach(([start, dir, want], i) => assert.deepEqual(r[i], [want, want], `${start} by ${dir}`));

  const ui = (prefix, group) => page.evaluate(([p, g]) => {
    const el = (id) => document.getElementById(id);
    return { text: el(p + 'CountDisplay').textContent, minus: el(p + 'MinusBtn').disabled,
      plus: el(p + 'PlusBtn').disabled, active: el(p + 'Controls').classList.contains(g) };
  }, [prefix, group]);
  for (const [prefix, group] of [['loop', 'loop-active'], ['fxLoop', 'fx-loop-active']]) {
    await page.evaluate(() => { changeLoopCount(0); changeFxLoopCount(0); });
    assert.deepEqual(await ui(prefix, group), { text: '×1', minus: true, plus: false, active: false }, prefix);
    for (let k = 0; k < 7; k++) await page.click(`#${prefix}PlusBtn`);
    assert.deepEqual(await ui(prefix, group), { text: '×16', minus: false, plus: true, active: true }, prefix);
    await page.click(`#${prefix}MinusBtn`);
    assert.deepEqual(await ui(prefix, group), { text: '×12', minus: false, plus: false, active: true }, prefix);
    await page.dblclick(`#${prefix}CountDisplay`);
    assert.deepEqual(await ui(prefix, group), { text: '×1', minus: true, plus: false, active: false }, prefix);
  }
  const toggles = [['#loopPalindromeBtn', 'audioLoopPalindrome'], ['#loopPerLoopBtn', 'audioLoopPerLoop'],
    ['#fxLoopPalindromeBtn', 'fxLoopPalindrome'], ['#fxLoopSlicerBtn', 'fxLoopIncludeSlicer']];
  for (const [sel, name] of toggles) {
    for (const want of [true, false]) {
      await page.click(sel);
      const got = await page.evaluate(([s, n]) => [window[n], document.querySelector(s).classList.contains('active')], [sel, name]);
      assert.deepEqual(got, [want, want], sel);
    }
  }
  // None of them rendered.
  assert.equal(await page.evaluate(() => _hasProcessed), false);
  assert.deepEqual(page.errors, []);
});

test('the cache follows its inputs without a render: count, palindrome, a snapshot, a new source, a new context', async () => {
  const page = await loopPage();
  const r = await page.evaluate(async () => {
    const n = originalBuffer.length;
    const src = originalBuffer.getChannelData(1);
    const reversedSecond = (b) => {
      const d = b.getChannelData(1);
      for (let k = 0; k < n; k++) if (d[n + k] !== src[n - 1 - k]) return false;
      return true;
    };
    const out = {};
    changeLoopCount(1);
    out.afterPlus = _loopedBuffer && _loopedBuffer.length / n;
    const first = _loopedBuffer;
    toggleLoopPalindrome();
    out.rebuilt = _loopedBuffer !== first;
    out.reversed = reversedSecond(_loopedBuffer);
    toggleLoopPalindrome();
    out.forwardAgain = !reversedSecond(_loopedBuffer);
    _projApplySettings({ audioLoopCount: 4 }, { whole: false });
    out.snapshot = _loopedBuffer.length / n;
    out.shown = document.getElementById('loopCountDisplay').textContent;
    // A source replaced behind the cache's back is never played or rendered through the old cache.
    const old = _loopedBuffer;
    originalBuffer = new AudioBuffer({ length: 100, numberOfChannels: 1, sampleRate: originalBuffer.sampleRate });
    const eff = getEffectiveOriginalBuffer();
    out.fresh = [eff !== old, eff.length, eff.numberOfChannels];
    // A closed context is recreated with its buffers; the loop is built again in the new one.
    originalBuffer = lastOriginalBuffer;
    buildLoopedBuffer();
    const before = _loopedBuffer;
    await audioContext.close();
    initAudioContext();
    out.context = [_loopedBuffer !== before, _loopedBuffer.length / n, _loopedBuiltFor.context === audioContext];
    changeLoopCount(0);
    out.cleared = _loopedBuffer;
    out.rendered = _hasProcessed;
    return out;
  });
  assert.equal(r.afterPlus, 2);
  assert.deepEqual([r.rebuilt, r.reversed, r.forwardAgain], [true, true, true]);
  assert.equal(r.snapshot, 4);
  assert.equal(r.shown, '×4');
  assert.deepEqual(r.fresh, [true, 400, 1]);
  assert.deepEqual(r.context, [true, 4, true]);
  assert.equal(r.cleared, null);
  assert.equal(r.rendered, false);
  assert.deepEqual(page.errors, []);
});

test('a loop the core cannot build logs "buildLoopedBuffer failed:" and leaves no cache; the source stands in', async () => {
  const page = await loopPage();
  const warnings = [];
  page.on('console', (msg) => { if (msg.type() === 'warning') warnings.push(msg.text()); });
  const r = await page.evaluate(() => {
    // The core's answer when it cannot get the memory.
    const real = vlmCore.exports;
    const exportsCopy = Object.create(real, { vlm_source_loop_build: { value: () => 0 } });
    vlmCore.exports = exportsCopy;
    try {
      changeLoopCount(1);
    } finally {
      vlmCore.exports = real;
    }
    return { cache: _loopedBuffer, effective: getEffectiveOriginalBuffer() === originalBuffer };
  });
  assert.equal(r.cache, null);
  assert.equal(r.effective, true);
  assert.ok(warnings.some((w) => w.startsWith('buildLoopedBuffer failed:')), warnings.join('\n'));
});
