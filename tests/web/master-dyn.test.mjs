// Master Dynamics in Chromium with real Web Audio: the compressor settings, the crossfade rendered
// offline and checked sample by sample, the rewire during a real playback, the panel and its knob,
// the stored form through a preset, and the meter maths.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';

const env = usePage();
const WAIT = { timeout: 30000, polling: 20 };

async function dynPage() {
  const page = await openPage(env.session, '/');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(() => {
    window._md = {
      defaults: { type: 'glue', amount: 0, limiterThresh: -0.5, limiterEnabled: true, bypassed: false },
      reset() { Object.assign(masterDynState, _md.defaults); mdynUpdateUI(); mdynUpdateBtn(); },
      sine(ctx, seconds, freq, peak) {
        const sr = ctx.sampleRate;
        const b = ctx.createBuffer(2, Math.round(seconds * sr), sr);
        for (let c = 0; c < 2; c++) {
          const d = b.getChannelData(c);
          for (let i = 0; i < d.length; i++) d[i] = peak * Math.sin((2 * Math.PI * freq * i) / sr);
        }
        return b;
      },
      // Counts every connect, disconnect and parameter automation from now on.
      countGraphCalls() {
        window._mdCalls = [];
        const wrap = (proto, name) => {
          const inner = proto[name];
          proto[name] = function (...args) { _mdCalls.push(name); return inner.apply(this, args); };
        };
        for (const name of ['connect', 'disconnect']) wrap(AudioNode.prototype, name);
        for (const name of ['setValueAtTime', 'linearRampToValueAtTime', 'cancelScheduledValues']) wrap(AudioParam.prototype, name);
        const create = AudioContext.prototype.createGain;
        AudioContext.prototype.createGain = function () { _mdCalls.push('createGain'); return create.call(this); };
      },
      // Remembers which nodes have been disconnected entirely (the teardown's mark).
      watchDisconnects() {
        window._mdGone = new WeakSet();
        const inner = AudioNode.prototype.disconnect;
        AudioNode.prototype.disconnect = function (...args) {
          if (args.length === 0) _mdGone.add(this);
          return inner.apply(this, args);
        };
      },
      peak() {
        const data = new Float32Array(analyserNode.fftSize);
        analyserNode.getFloatTimeDomainData(data);
        return data.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
      },
    };
  });
  return page;
}

test('compressor settings from type and amount, and when the stage is heard', async () => {
  const page = await dynPage();
  // [type, amount, threshold dB, ratio, attack s, release s, knee dB]
  const cases = [
    ['glue', 50, -21, 2.5, 0.030, 0.200, 8],
    ['smashed', 100, -36, 20, 0.001, 0.015, 0],
    ['glue', 0, -6, 1, 0.030, 0.200, 8],
    ['punch', 100, -36, 6, 0.005, 0.060, 4],
    ['warmth', 25, -13.5, 1.375, 0.050, 0.300, 12],
    ['nosuch', 50, -21, 2.5, 0.030, 0.200, 8],      // an unknown type counts as glue
    ['__proto__', 50, -21, 2.5, 0.030, 0.200, 8],
    ['punch', 150, -36, 6, 0.005, 0.060, 4],         // amount clamped to 0..100
    ['punch', -20, -6, 1, 0.005, 0.060, 4],
    ['punch', NaN, -6, 1, 0.005, 0.060, 4],
  ];
  const got = await page.evaluate((list) => list.map(([type, amount]) => _mdynGetParams(type, amount)), cases);
  cases.forEach(([type, amount, threshold, ratio, attack, release, knee], i) => {
    const p = got[i];
    const what = `${type} ${amount}`;
    assert.ok(Math.abs(p.threshold - threshold) < 1e-9, `${what}: threshold ${p.threshold}`);
    assert.ok(Math.abs(p.ratio - ratio) < 1e-9, `${what}: ratio ${p.ratio}`);
    assert.deepEqual([p.attack, p.release, p.knee], [attack, release, knee], what);
  });

  // [state, active]
  const active = [
    [{ amount: 0, limiterEnabled: true }, false],   // the limiter does not keep the stage on
    [{ amount: 0.5 }, true],
    [{ amount: 50, bypassed: true }, false],
    [{ amount: 100, limiterEnabled: false }, true],
  ];
  const act = await page.evaluate((list) => list.map(([s]) => {
    _md.reset();
    Object.assign(masterDynState, s);
    return [_mdynIsActive(), mdynBuildLiveChain(new OfflineAudioContext(1, 128, 48000)) !== null];
  }), active);
  active.forEach(([s, want], i) => assert.deepEqual(act[i], [want, want], JSON.stringify(s)));
});

// Renders 0.6 s of a steady 217 Hz sine (peak 0.5) through feed -> [dynamics] -> out on an offline
// context and applies the state changes of `steps` at suspend points through the rewire (or, as
// controls that must fail the checks, with hard 'swap' by swapping the chain directly and with hard
// 'set' by setting the running compressor's values at once). Channel 0 is what the listener hears; channel 1 collects
// the outgoing paths' fade gains. Returns the measures of the switch.
async function renderSwitch(page, start, steps, { hard = null } = {}) {
  return page.evaluate(async ({ start, steps, hard }) => {
    const sr = 48000;
    const ctx = new OfflineAudioContext(2, Math.round(0.6 * sr), sr);
    _mdynDryGain = null;
    Object.assign(masterDynState, _md.defaults, start);
    const src = ctx.createBufferSource();
    src.buffer = _md.sine(ctx, 0.6, 217, 0.5);
    const feed = ctx.createGain();
    const out = ctx.createGain();
    const merger = ctx.createChannelMerger(2);
    src.connect(feed);
    out.connect(merger, 0, 0);
    merger.connect(ctx.destination);
    let chain = mdynBuildLiveChain(ctx);
    if (chain) { feed.connect(chain.input); chain.output.connect(out); } else feed.connect(out);
    const quantum = (t) => (Math.ceil((t * sr) / 128) * 128) / sr;
    const log = [];
    let firstDry = null;
    for (const step of steps) {
      ctx.suspend(step.at).then(() => {
        Object.assign(masterDynState, step.set);
        if (hard === 'set') {
          _mdynSetCompressor(chain.comp, _mdynGetParams(masterDynState.type, masterDynState.amount));
        } else if (hard === 'swap') {
          if (chain) _mdynDisconnect(chain); else feed.disconnect(out);
          chain = mdynBuildLiveChain(ctx);
          if (chain) { feed.connect(chain.input); chain.output.connect(out); } else feed.connect(out);
        } else {
          const r = _mdynRewire(ctx, feed, out, chain);
          log.push({ at: step.at, crossfade: !!r.teardown, delay: r.delay, reusedDry: !!firstDry && r.outgoing === firstDry,
            limiter: r.chain ? !!r.chain.limiter : null, fadeGain: r.chain ? r.chain.fadeGain !== undefined : null });
          if (!firstDry && _mdynDryGain) firstDry = _mdynDryGain.gain;
          chain = r.chain;
          if (r.outgoing) {
            r.outgoing.connect(merger, 0, 1);
            ctx.suspend(quantum(step.at + r.delay)).then(() => { r.teardown(); ctx.resume(); });
          }
        }
        ctx.resume();
      });
    }
    src.start(0);
    const rendered = await ctx.startRendering();
    _mdynDryGain = null;
    const heard = rendered.getChannelData(0);
    const old = rendered.getChannelData(1);
    const at = (t) => Math.round(t * sr);
    const rms = (a, b) => { let s = 0; for (let i = a; i < b; i++) s += heard[i] * heard[i]; return Math.sqrt(s / (b - a)); };
    const maxStep = (a, b) => { let m = 0; for (let i = a + 1; i < b; i++) m = Math.max(m, Math.abs(heard[i] - heard[i - 1])); return m; };
    const first = steps[0].at;
    const last = steps[steps.length - 1].at;
    const end = heard.length;
    // 5 ms windows every 1 ms across the switch.
    let minRms = Infinity;
    for (let a = at(first - 0.02); a + 240 <= end; a += 48) minRms = Math.min(minRms, rms(a, a + 240));
    // After each crossfade, what the old path still lets through.
    // After the last fade, what the old paths still let through.
    const fades = log.filter((s) => s.crossfade).map((s) => s.at + s.delay - 0.05);
    let oldPeak = 0;
    if (fades.length) for (let i = at(Math.max(...fades) + 0.003); i < end; i++) oldPeak = Math.max(oldPeak, Math.abs(old[i]));
    return {
      log, minRms, oldPeak,
      rmsBefore: rms(at(first - 0.1), at(first - 0.01)), rmsAfter: rms(end - at(0.08), end),
      step: maxStep(at(first - 0.01), end),
      stepBefore: maxStep(at(first - 0.1), at(first - 0.01)), stepAfter: maxStep(end - at(0.08), end),
      lastAt: last,
    };
  }, { start, steps, hard });
}

// Steps allowed around a switch, against the largest of the steady signal before and after: a
// crossfade stays within the signal's own; a ramp of threshold and ratio moves the engine's makeup
// gain once per 128-frame block, about 4x the signal's own step here (the same change set at once
// gives 10-25x).
const CROSSFADE_STEP = 1.25;
const RAMP_STEP = 6;

function assertSmooth(m, what, stepLimit) {
  const steady = Math.min(m.rmsBefore, m.rmsAfter);
  assert.ok(steady > 0.05, `${what}: the signal is heard before and after (${m.rmsBefore}, ${m.rmsAfter})`);
  assert.ok(m.minRms > 0.3 * steady, `${what}: a 5 ms window fell to ${m.minRms} (steady ${steady})`);
  const own = Math.max(m.stepBefore, m.stepAfter);
  assert.ok(m.step < stepLimit * own, `${what}: a jump of ${m.step} against the signal's own ${own}`);
}

test('switches during playback crossfade without a gap or a step, and the old path falls silent', async () => {
  const page = await dynPage();
  // [what, starting state, change at 0.2 s, crossfade, warm-up, limiter on the new chain]
  const cases = [
    ['type switch (ramped)', { amount: 50 }, { type: 'smashed' }, false, 0, true],
    ['amount change (ramped)', { amount: 20 }, { amount: 80 }, false, 0, true],
    ['switching on', { amount: 0 }, { amount: 60 }, true, 0.05, true],
    ['switching off', { amount: 60 }, { amount: 0 }, true, 0, null],
    ['bypass', { amount: 60, type: 'punch' }, { bypassed: true }, true, 0, null],
    ['limiter out', { amount: 60 }, { limiterEnabled: false }, true, 0.05, false],
    ['limiter in', { amount: 60, limiterEnabled: false }, { limiterEnabled: true }, true, 0.05, true],
  ];
  for (const [what, start, set, crossfade, warm, limiter] of cases) {
    const m = await renderSwitch(page, start, [{ at: 0.2, set }]);
    const stepLimit = crossfade ? CROSSFADE_STEP : RAMP_STEP;
    assert.equal(m.log.length, 1, what);
    assert.equal(m.log[0].crossfade, crossfade, `${what}: crossfade`);
    if (crossfade) assert.ok(Math.abs(m.log[0].delay - (warm + 0.03 + 0.05)) < 1e-9, `${what}: teardown after ${m.log[0].delay}`);
    assert.equal(m.log[0].limiter, limiter, `${what}: limiter of the chain now playing`);
    assertSmooth(m, what, stepLimit);
    assert.ok(m.oldPeak < 1e-6, `${what}: the old path still lets ${m.oldPeak} through after its fade`);
  }
});

test('switching off and on again reuses the dry gain and stays smooth; a hard switch would be caught', async () => {
  const page = await dynPage();
  const m = await renderSwitch(page, { amount: 60 }, [{ at: 0.15, set: { amount: 0 } }, { at: 0.35, set: { amount: 60 } }]);
  assert.deepEqual(m.log.map((s) => [s.crossfade, s.reusedDry, s.limiter, s.fadeGain]),
    [[true, false, null, null], [true, true, true, true]]);
  assertSmooth(m, 'off then on', CROSSFADE_STEP);
  assert.ok(m.oldPeak < 1e-6, `old paths let ${m.oldPeak} through`);

  // The same measures on a chain swapped in without the crossfade: both the gap and the step show.
  const hard = await renderSwitch(page, { amount: 0 }, [{ at: 0.2, set: { amount: 60 } }], { hard: 'swap' });
  const steady = Math.min(hard.rmsBefore, hard.rmsAfter);
  assert.ok(hard.minRms < 0.3 * steady, `hard switch: the look-ahead gap shows (${hard.minRms} of ${steady})`);
  assert.ok(hard.step > CROSSFADE_STEP * Math.max(hard.stepBefore, hard.stepAfter), `hard switch: the step shows (${hard.step})`);
  // A type change set at once instead of ramped.
  const set = await renderSwitch(page, { amount: 50 }, [{ at: 0.2, set: { type: 'smashed' } }], { hard: 'set' });
  assert.ok(set.step > RAMP_STEP * Math.max(set.stepBefore, set.stepAfter), `unramped change: the step shows (${set.step})`);
  assert.deepEqual(page.errors, []);
});

// A long result playing through the stage at `state`.
async function playWith(page, state) {
  await page.evaluate(async (s) => {
    await ensureAudioContextRunning();
    _md.reset();
    Object.assign(masterDynState, s);
    processedBuffer = _md.sine(audioContext, 30, 217, 0.5);
    lastProcessedBuffer = processedBuffer;
    await playProcessed();
  }, state);
  await page.waitForFunction(() => currentSource && _md.peak() > 0.01, null, WAIT);
}

test('during a real playback the new chain is the one remembered once the old one is torn down', async () => {
  const page = await dynPage();
  await page.evaluate(() => _md.watchDisconnects());
  await playWith(page, { amount: 80, type: 'smashed' });
  const first = await page.evaluate(() => {
    window._mdChains = [_currentDynChain];
    return { limiter: !!_currentDynChain.limiter };
  });
  assert.deepEqual(first, { limiter: true });

  // The limiter out: a new chain at once, the old one disconnected after its fade.
  await page.evaluate(() => { mdynToggleLimiter(); _mdChains.push(_currentDynChain); });
  await page.waitForFunction(() => _mdGone.has(_mdChains[0].comp) && _mdGone.has(_mdChains[0].fadeGain), null, WAIT);
  const second = await page.evaluate(() => ({
    isNew: _currentDynChain === _mdChains[1] && _currentDynChain !== _mdChains[0],
    limiter: _currentDynChain.limiter, newKept: !_mdGone.has(_currentDynChain.comp),
  }));
  assert.deepEqual(second, { isNew: true, limiter: null, newKept: true });
  // Sound goes on through the new chain, and the meter reads its gain reduction.
  await page.waitForFunction(() => _md.peak() > 0.01 && _mdynGrHold.peak > 0, null, WAIT);

  // Bypass: the playback holds no chain; the dry path carries the sound.
  await page.evaluate(() => mdynToggleBypass());
  assert.equal(await page.evaluate(() => _currentDynChain), null);
  await page.waitForFunction(() => _mdGone.has(_mdChains[1].comp), null, WAIT);
  assert.equal(await page.evaluate(() => _currentDynChain === null && _mdynDryGain !== null), true);
  await page.waitForFunction(() => _md.peak() > 0.2, null, WAIT);

  // Back on: the dry gain fades out and is forgotten, a fresh chain plays.
  await page.evaluate(() => { window._mdDry = _mdynDryGain.gain; mdynToggleBypass(); _mdChains.push(_currentDynChain); });
  await page.waitForFunction(() => _mdGone.has(_mdDry), null, WAIT);
  const third = await page.evaluate(() => ({ chain: _currentDynChain === _mdChains[2] && !!_currentDynChain.comp,
    dry: _mdynDryGain }));
  assert.deepEqual(third, { chain: true, dry: null });
  await page.waitForFunction(() => _md.peak() > 0.01, null, WAIT);

  // Stop: the chain and its fade gain are disconnected with the playback.
  await page.evaluate(() => stopPlayback());
  assert.equal(await page.evaluate(() => _mdGone.has(_mdChains[2].comp) && _mdGone.has(_mdChains[2].fadeGain)), true);
  assert.deepEqual(page.errors, []);
});

test('a crossfade whose playback ended before its teardown leaves the next playback alone', async () => {
  const page = await dynPage();
  await page.evaluate(() => _md.watchDisconnects());
  await playWith(page, { amount: 60 });
  // Switched off, then stopped and started again before the old chain's teardown.
  await page.evaluate(async () => {
    window._mdOld = _currentDynChain;
    mdynToggleBypass();
    window._mdDry = _mdynDryGain.gain;
    stopPlayback();
    mdynToggleBypass();
    await playProcessed();
    window._mdNext = _currentDynChain;
  });
  assert.equal(await page.evaluate(() => _mdGone.has(_mdDry) && _mdynDryGain === null), true, 'the dry gain went with its playback');
  await page.waitForFunction(() => _mdGone.has(_mdOld.comp), null, WAIT);
  const r = await page.evaluate(() => ({ same: _currentDynChain === _mdNext && _mdNext !== null, kept: !_mdGone.has(_mdNext.comp) }));
  assert.deepEqual(r, { same: true, kept: true });
  await page.waitForFunction(() => _md.peak() > 0.01, null, WAIT);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('the knob, a macro and the rewire held at amount 0 touch nothing in the running graph', async () => {
  const page = await dynPage();
  await playWith(page, { amount: 0 });
  // The first gesture starts the context's keep-alive tone: let it happen before counting.
  await page.evaluate(() => { _audioKeepaliveFirstGesture(); mdynOpen(); _md.countGraphCalls(); });
  const box = await page.locator('#mdynAmountCanvas').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + 40, { steps: 4 });
  await page.mouse.up();
  await page.mouse.wheel(0, 100);
  await page.mouse.dblclick(x, y);
  const r = await page.evaluate(() => {
    _resolveParam('mdyn:amount').set(0);
    _mdynRewireIfPlaying();
    mdynSetLimiterThresh(-3);
    mdynSetType('punch');
    return { calls: _mdCalls.slice(), amount: masterDynState.amount, chain: _currentDynChain };
  });
  assert.deepEqual(r, { calls: [], amount: 0, chain: null });
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('the panel opens over its button, closes from the backdrop and ✕, and stays where it is dragged', async () => {
  const page = await dynPage();
  const rects = () => page.evaluate(() => {
    const r = (id) => { const b = document.getElementById(id).getBoundingClientRect(); return { l: b.left, t: b.top, w: b.width, h: b.height }; };
    return { panel: r('masterDynPanel'), btn: r('masterDynBtn'), open: masterDynState.open,
      shown: !document.getElementById('masterDynPanel').hidden && !document.getElementById('masterDynBackdrop').hidden,
      glow: document.getElementById('masterDynBtn').classList.contains('mdyn-active') };
  });
  assert.deepEqual(await page.evaluate(() => [masterDynState.open, document.getElementById('masterDynPanel').hidden]), [false, true]);
  await page.click('#masterDynBtn');
  const a = await rects();
  assert.deepEqual([a.open, a.shown, a.glow], [true, true, true]);
  const want = await page.evaluate(({ btn, panel }) =>
    _mdynPlaceOver({ left: btn.l, top: btn.t, width: btn.w }, panel.w, panel.h, innerWidth, innerHeight, 8), a);
  assert.ok(Math.abs(a.panel.l - want.left) < 0.5 && Math.abs(a.panel.t - want.top) < 0.5, JSON.stringify([a.panel, want]));
  assert.ok(a.panel.t >= 8 && a.panel.l >= 8 && a.panel.l + a.panel.w <= 1280 - 8 + 0.5, JSON.stringify(a.panel));

  await page.click('#masterDynBackdrop', { position: { x: 5, y: 5 } });
  const b = await rects();
  assert.deepEqual([b.open, b.shown, b.glow], [false, false, false]);
  await page.click('#mdynMeterVis');
  assert.equal((await rects()).open, true);
  await page.click('#mdynCloseBtn');
  assert.equal((await rects()).open, false);
  await page.evaluate(() => mdynTogglePanel());
  assert.equal((await rects()).open, true);

  // Dragged by the header it moves with the pointer, stays inside the window, and keeps its place.
  const start = (await rects()).panel;
  const hx = start.l + 60;
  const hy = start.t + 12;
  await page.mouse.move(hx, hy);
  await page.mouse.down();
  await page.mouse.move(hx - 100, hy + 50, { steps: 3 });
  await page.mouse.up();
  const moved = (await rects()).panel;
  assert.deepEqual([Math.round(moved.l - start.l), Math.round(moved.t - start.t)], [-100, 50]);
  await page.mouse.move(hx - 100, hy + 50);
  await page.mouse.down();
  await page.mouse.move(-500, 5000, { steps: 3 });
  await page.mouse.up();
  const clamped = (await rects()).panel;
  assert.deepEqual([Math.round(clamped.l), Math.round(clamped.t + clamped.h)], [0, 800]);
  await page.evaluate(() => { mdynClose(); mdynOpen(); });
  const again = (await rects()).panel;
  assert.deepEqual([again.l, again.t], [clamped.l, clamped.t]);
  assert.deepEqual(page.errors, []);
});

test('placement over the button keeps 8 px inside the window', async () => {
  const page = await dynPage();
  // [button {left, top, width}, window width, height, expected {left, top}] with a 360 x 240 panel
  const cases = [
    [{ left: 500, top: 600, width: 100 }, 1280, 800, { left: 370, top: 352 }],
    [{ left: 20, top: 600, width: 80 }, 1280, 800, { left: 8, top: 352 }],        // near the left edge
    [{ left: 1200, top: 600, width: 80 }, 1280, 800, { left: 912, top: 352 }],    // near the right edge
    [{ left: 500, top: 100, width: 100 }, 1280, 800, { left: 370, top: 8 }],      // no room above
    [{ left: 500, top: 1000, width: 100 }, 1280, 800, { left: 370, top: 552 }],   // below the window
  ];
  const got = await page.evaluate((list) => list.map(([btn, w, h]) => _mdynPlaceOver(btn, 360, 240, w, h, 8)), cases);
  cases.forEach((c, i) => assert.deepEqual(got[i], c[3], JSON.stringify(c[0])));
  // Before layout the panel is taken as 360 x 240.
  const before = await page.evaluate(() => {
    const panel = document.getElementById('masterDynPanel');
    const r = document.getElementById('masterDynBtn').getBoundingClientRect();
    mdynPositionPanel();
    return { left: parseFloat(panel.style.left), top: parseFloat(panel.style.top),
      want: _mdynPlaceOver(r, 360, 240, innerWidth, innerHeight, 8) };
  });
  assert.ok(Math.abs(before.left - before.want.left) < 0.01 && Math.abs(before.top - before.want.top) < 0.01, JSON.stringify(before));
});

test('the Amount knob: drag, wheel and double-click set the amount, the label and the button follow', async () => {
  const page = await dynPage();
  await page.evaluate(() => mdynOpen());
  const box = await page.locator('#mdynAmountCanvas').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  const state = () => page.evaluate(() => ({ amount: Math.round(masterDynState.amount * 1000) / 1000,
    label: document.getElementById('mdynAmountLabel').textContent,
    active: document.getElementById('masterDynBtn').classList.contains('mdyn-active'),
    glow: document.getElementById('mdynMeterVis').classList.contains('mdyn-active-glow') }));
  const drag = async (dy) => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 30, y + dy, { steps: 5 });   // sideways travel does nothing
    await page.mouse.up();
  };
  await drag(-50);
  assert.deepEqual(await state(), { amount: 30, label: '30%', active: true, glow: true });
  await drag(15);
  assert.deepEqual((await state()).amount, 21);
  await drag(-1000);
  assert.deepEqual((await state()).amount, 100);
  await page.mouse.move(x, y);
  await page.mouse.wheel(0, 100);
  await page.mouse.wheel(0, 100);
  assert.deepEqual((await state()).amount, 96);
  await page.mouse.wheel(0, -100);
  assert.deepEqual((await state()).amount, 98);
  await drag(-41);   // 98 + 24.6, clamped
  assert.deepEqual((await state()).amount, 100);
  await page.evaluate(() => { masterDynState.amount = 0; _mdynSetAmount(12.4); });
  assert.deepEqual((await state()).label, '12%');
  await page.mouse.dblclick(x, y);
  assert.deepEqual(await state(), { amount: 0, label: '0%', active: true, glow: false }); // the open panel keeps the glow
  await page.evaluate(() => mdynClose());
  assert.equal((await state()).active, false);
  assert.deepEqual(page.errors, []);
});

test('the limiter slider and switch, the type buttons and Bypass', async () => {
  const page = await dynPage();
  await page.evaluate(() => mdynOpen());
  const ui = () => page.evaluate(() => ({
    thresh: masterDynState.limiterThresh, val: document.getElementById('mdynLimiterVal').textContent,
    slider: document.getElementById('mdynLimiterSlider').value,
    on: document.getElementById('mdynLimiterToggle').classList.contains('on'), enabled: masterDynState.limiterEnabled,
    type: masterDynState.type,
    active: [...document.querySelectorAll('.mdyn-type-btn.mdyn-type-active')].map((b) => b.textContent),
    desc: document.getElementById('mdynTypeDesc').textContent,
    bypass: document.getElementById('mdynBypassBtn').textContent,
    bypassOn: document.getElementById('mdynBypassBtn').classList.contains('mdyn-bypass-on'),
    btnBypassed: document.getElementById('masterDynBtn').classList.contains('mdyn-bypassed'),
  }));
  const start = await ui();
  assert.deepEqual(start, { thresh: -0.5, val: '-0.5 dB', slider: '-0.5', on: true, enabled: true, type: 'glue',
    active: ['⊕ Glue'], desc: 'Slow attack · smooth release · mild ratio. Bus glue and cohesion',
    bypass: 'Bypass', bypassOn: false, btnBypassed: false });
  const texts = await page.evaluate(() => [...document.querySelectorAll('.mdyn-type-btn')].map((b) => [b.textContent, b.title]));
  assert.deepEqual(texts, [
    ['⊕ Glue', 'Slow attack, smooth release. Classic bus glue'],
    ['◈ Punch', 'Fast attack, quick release. Adds impact and drive'],
    ['◉ Warmth', 'Soft knee, slow release. Vintage optical feel'],
    ['⬛ Smash', 'Superfast attack and release, brutal ratio. Total destruction'],
  ]);

  await page.locator('#mdynLimiterSlider').fill('-3.5');
  assert.deepEqual([(await ui()).thresh, (await ui()).val], [-3.5, '-3.5 dB']);
  // [argument, ceiling afterwards]
  for (const [arg, want] of [[-20, -12], [5, 0], [NaN, 0], ['x', 0], [-6.25, -6.25]]) {
    await page.evaluate((v) => mdynSetLimiterThresh(v), arg);
    const u = await ui();
    assert.equal(u.thresh, want, String(arg));
    assert.equal(u.val, want.toFixed(1) + ' dB');
  }
  await page.click('#mdynLimiterToggle');
  assert.deepEqual([(await ui()).on, (await ui()).enabled], [false, false]);
  await page.click('#mdynLimiterToggle');
  assert.deepEqual([(await ui()).on, (await ui()).enabled], [true, true]);

  await page.click('.mdyn-type-btn >> text=⬛ Smash');
  let u = await ui();
  assert.deepEqual([u.type, u.active, u.desc], ['smashed', ['⬛ Smash'],
    'Superfast attack · superfast release · brutal ratio. Total destruction']);
  await page.evaluate(() => { mdynSetType('loud'); mdynSetType('toString'); mdynSetType(3); });
  assert.equal((await ui()).type, 'smashed');

  await page.click('#mdynBypassBtn');
  u = await ui();
  assert.deepEqual([u.bypass, u.bypassOn, u.btnBypassed], ['⚠ Bypassed', true, true]);
  await page.click('#mdynBypassBtn');
  u = await ui();
  assert.deepEqual([u.bypass, u.bypassOn, u.btnBypassed], ['Bypass', false, false]);
  assert.deepEqual(page.errors, []);
});

test('a preset with a hostile stored form keeps or defaults every field and leaves playback alone', async () => {
  const page = await dynPage();
  await page.waitForFunction(() => _vlmStorageLoaded === true);
  await playWith(page, { amount: 40, type: 'punch' });
  const r = await page.evaluate(async () => {
    const apply = async (masterDyn) => {
      _VLMCache.presets.Probe = { masterDyn };
      await loadCustomPreset('Probe');
      return _mdynStoredForm();
    };
    const chain = _currentDynChain;
    const out = [];
    out.push(await apply({ type: 'punch', amount: 250, limiterThresh: -40, limiterEnabled: false, bypassed: true }));
    out.push(await apply({ type: 'evil', amount: NaN, limiterThresh: 'x', limiterEnabled: 'false', bypassed: 1 }));
    out.push(await apply({ type: 'constructor', amount: '50', limiterThresh: Infinity, limiterEnabled: null }));
    out.push(await apply(JSON.parse('{"__proto__":{"amount":70},"type":"warmth","amount":-3,"limiterThresh":4}')));
    out.push(await apply('smashed'));
    // A snapshot sets only the fields present.
    _mdynApplyStored({ type: 'punch', amount: 30 }, false);
    _mdynApplyStored({ amount: 'x', limiterThresh: -2 }, false);
    out.push(_mdynStoredForm());
    return { out, sameChain: _currentDynChain === chain, label: document.getElementById('mdynAmountLabel').textContent,
      glow: document.getElementById('masterDynBtn').classList.contains('mdyn-active') };
  });
  assert.deepEqual(r.out, [
    { type: 'punch', amount: 100, limiterThresh: -12, limiterEnabled: false, bypassed: true },
    { type: 'glue', amount: 0, limiterThresh: -0.5, limiterEnabled: true, bypassed: false },
    { type: 'glue', amount: 0, limiterThresh: -0.5, limiterEnabled: true, bypassed: false },
    { type: 'warmth', amount: 0, limiterThresh: 0, limiterEnabled: true, bypassed: false },
    { type: 'glue', amount: 0, limiterThresh: -0.5, limiterEnabled: true, bypassed: false },
    { type: 'punch', amount: 30, limiterThresh: -2, limiterEnabled: true, bypassed: false },
  ]);
  assert.deepEqual([r.sameChain, r.label, r.glow], [true, '30%', true]);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});

test('meter maths: fractions, and the peak hold with its decay', async () => {
  const page = await dynPage();
  const r = await page.evaluate(() => {
    const level = [-96, -60, -48, -24, -6, 0, 3].map(_mdynLevelFraction);
    const gr = [0, -6, 6, -12, -24, -30].map(_mdynGrFraction);
    const db = [new Float32Array(256), new Float32Array(256).fill(0.5), Float32Array.from({ length: 256 }, (_, i) => (i % 2 ? -1 : 1))]
      .map(_mdynBlockDb);
    // [now ms, fraction] ticks of the level hold, then of the reduction hold
    const run = (ticks, fall) => {
      let h = { peak: 0, time: 0 };
      return ticks.map(([now, f]) => { h = _mdynHoldTick(h, f, now, fall); return Math.round(h.peak * 1e6) / 1e6; });
    };
    const ticks = [[0, 0.8], [1000, 0.5], [1800, 0.5], [1801, 0.5], [1817, 0.5], [1833, 0.75], [1849, 0.75], [1865, 0.9], [3600, 0.1], [3700, 0.1]];
    return { level, gr, db, lv: run(ticks, 0.96), grHold: run(ticks, 0.94) };
  });
  assert.deepEqual(r.level, [0, 0, 0, 0.5, 0.875, 1, 1]);
  assert.deepEqual(r.gr, [0, 0.25, 0.25, 0.5, 1, 1]);
  assert.equal(r.db[0], -96);
  assert.ok(Math.abs(r.db[1] - 20 * Math.log10(0.5)) < 1e-6 && Math.abs(r.db[2]) < 1e-9, JSON.stringify(r.db));
  // Held for 1800 ms, then x0.96 per tick, never below the present fraction; a new maximum holds again.
  assert.deepEqual(r.lv, [0.8, 0.8, 0.8, 0.768, 0.73728, 0.75, 0.75, 0.9, 0.9, 0.864]);
  assert.deepEqual(r.grHold, [0.8, 0.8, 0.8, 0.752, 0.70688, 0.75, 0.75, 0.9, 0.9, 0.846]);
});

test('the meter loop draws the analyser row while the stage plays and is dim while it is off', async () => {
  const page = await dynPage();
  const lit = () => page.evaluate(() => {
    const c = document.getElementById('mdynMeterCanvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 1] > 150 && d[i + 3] > 200) n++;   // bright green or orange
    return { n, w: c.width, h: c.height, cssW: c.clientWidth };
  });
  await playWith(page, { amount: 100, type: 'smashed' });
  await page.waitForFunction(() => _mdynLevelHold.peak > 0.5 && _mdynGrHold.peak > 0.1, null, WAIT);
  await page.waitForFunction(() => {
    const c = document.getElementById('mdynMeterCanvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i + 1] > 150 && d[i + 3] > 200) return true;
    return false;
  }, null, WAIT);
  const on = await lit();
  assert.equal(on.w, Math.round(on.cssW * (await page.evaluate(() => devicePixelRatio))));
  await page.evaluate(() => { mdynToggleBypass(); window._mdTick = _mdynMeterLastTick; });
  await page.waitForFunction(() => _mdynMeterLastTick > _mdTick, null, WAIT);
  assert.equal((await lit()).n, 0);
  await page.evaluate(() => stopPlayback());
  assert.deepEqual(page.errors, []);
});
