// The Spatial & Modulation panel and the spatial stage in the page (headless Chromium, the built
// page and core): the panel's controls, labels, button groups and rate displays, the stage on a
// wire in core memory, synced rates reaching the core, the neutral settings that skip the core, the
// lanes through a real render, and every control at its ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'spatialPanel');
  // Runs the stage outside a render on a stereo wire in core memory: (left, right) arrays in, the
  // result pair out. Controls are whatever the panel holds.
  await page.evaluate(() => {
    window._spRun = (left, right, sr) => _rt.wireStage(applySpatialEffects, left, right, sr);
    window._spConst = (n, v) => new Float32Array(n).fill(v);
    // Counts the stage's core calls while fn runs.
    window._spCountCoreCalls = async (fn) => {
      const real = vlmCoreRun;
      let calls = 0;
      vlmCoreRun = (name, args) => {
        if (name === 'vlm_spatial_process') calls++;
        return real(name, args);
      };
      try {
        await fn();
      } finally {
        vlmCoreRun = real;
      }
      return calls;
    };
  });
  return page;
}

const SYNC_GRID = [['free', 'Free'], ['0.25', '1/16'], ['0.5', '1/8'], ['0.333', '1/8T'], ['0.75', '1/8.'],
  ['1', '1/4'], ['0.667', '1/4T'], ['1.5', '1/4.'], ['2', '1/2'], ['3', '1/2.'], ['4', '1 bar'], ['8', '2 bar'],
  ['16', '4 bar'], ['32', '8 bar'], ['64', '16 bar'], ['128', '32 bar'], ['256', '64 bar']];

test('panel: controls in order with ranges, labels and value labels; button groups with their hidden inputs', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('spatialControls');
    const ranges = [...controls.querySelectorAll('input[type=range]')].map((el) => ({
      id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
      label: el.labels[0].firstChild.textContent.trim(),
      shown: document.getElementById(el.id + 'Value').textContent,
    }));
    const group = (cls, attr) => [...controls.querySelectorAll('.fx-algo-row > .fx-algo-btn.' + cls)]
      .map((b) => [b.dataset[attr], b.textContent, b.classList.contains('active')]);
    const hidden = Object.fromEntries([...controls.querySelectorAll('input[type=hidden]')].map((el) => [el.id, el.value]));
    const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    return {
      ranges,
      waves: group('spatial-wave-btn', 'wave'),
      panSync: group('spatial-sync-btn', 'sync'),
      modSync: group('mod-sync-btn', 'sync'),
      hidden,
      rows: ['spatialMoveRateRow', 'modRateSliderRow'].map(shown),
      rowsHold: [document.getElementById('spatialMoveRateRow').contains(document.getElementById('spatialMoveRate')),
        document.getElementById('modRateSliderRow').contains(document.getElementById('modRate'))],
      displays: ['spatialMoveRateDisplay', 'modRateDisplay'].map((id) => document.getElementById(id).textContent),
      title: document.querySelector('#spatialPanel .effect-panel-title').textContent,
      power: document.querySelector('#spatialPanel .fx-layer-toggle'),
      inGrid: !!document.getElementById('spatialPanel').closest('#effectsGrid'),
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'stereoWidth', min: '0', max: '200', step: '1', value: '100', label: 'Stereo Width', shown: '100%' },
    { id: 'spatialMove', min: '0', max: '100', step: '1', value: '0', label: 'Spatial Movement', shown: '0%' },
    { id: 'spatialMoveRate', min: '0.05', max: '10', step: '0.05', value: '0.5', label: 'Rate', shown: '0.50 Hz' },
    { id: 'spatialMovePhase', min: '0', max: '360', step: '1', value: '0', label: 'LFO Phase', shown: '0°' },
    { id: 'modDepth', min: '0', max: '100', step: '1', value: '0', label: 'Modulation Depth', shown: '0%' },
    { id: 'modRate', min: '0.1', max: '10', step: '0.1', value: '1', label: 'Modulation Rate', shown: '1.00 Hz' },
  ]);
  assert.deepEqual(r.waves, [['sine', 'Sine', true], ['triangle', 'Tri', false], ['sawUp', 'Saw↑', false],
    ['sawDown', 'Saw↓', false], ['square', 'Sq', false], ['randHold', 'S&H', false]]);
  const grid = SYNC_GRID.map(([v, t]) => [v, t, v === 'free']);
  assert.deepEqual(r.panSync, grid);
  assert.deepEqual(r.modSync, grid);
  assert.deepEqual(r.hidden, { spatialMoveWave: 'sine', spatialMoveSync: 'free', modRateSync: 'free' });
  assert.deepEqual(r.rows, [true, true]);
  assert.deepEqual(r.rowsHold, [true, true]);
  assert.deepEqual(r.displays, ['0.50 Hz', '1.00 Hz']);
  assert.equal(r.title, 'Spatial & Modulation');
  assert.equal(r.power, null);
  assert.equal(r.inGrid, true);
  assert.deepEqual(page.errors, []);
});

test('value labels follow the sliders, the two the refresh does not listen to included', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const set = (id, v, label = id + 'Value') => {
      const el = document.getElementById(id);
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      return document.getElementById(label).textContent;
    };
    return {
      width: [0, 200].map((v) => set('stereoWidth', v)),
      move: set('spatialMove', 35),
      depth: set('modDepth', 100),
      panRate: [set('spatialMoveRate', 2.5), document.getElementById('spatialMoveRateDisplay').textContent],
      phase: [set('spatialMovePhase', 270), set('spatialMovePhase', 360)],
      modRate: [set('modRate', 7.3), document.getElementById('modRateDisplay').textContent],
    };
  });
  assert.deepEqual(r, { width: ['0%', '200%'], move: '35%', depth: '100%', panRate: ['2.50 Hz', '2.50 Hz'],
    phase: ['270°', '360°'], modRate: ['7.30 Hz', '7.30 Hz'] });
  assert.deepEqual(page.errors, []);
});

// The 1/4 button at 120 bpm: 2 Hz, shown in the header display, the free row hidden; a tempo change
// re-labels it; Free brings back the slider's rate and its row.
test('button groups: the setters, the rows visible only in Free and the synced rate displays', async () => {
  const page = await freshPage();
  const state = () => page.evaluate(() => ({
    hidden: ['spatialMoveWave', 'spatialMoveSync', 'modRateSync'].map((id) => document.getElementById(id).value),
    active: ['spatial-wave-btn', 'spatial-sync-btn', 'mod-sync-btn'].map((cls) =>
      [...document.querySelectorAll('.' + cls + '.active')].map((b) => b.textContent)),
    rows: ['spatialMoveRateRow', 'modRateSliderRow'].map((id) =>
      getComputedStyle(document.getElementById(id)).display !== 'none'),
    texts: ['spatialMoveRateDisplay', 'spatialMoveRateValue', 'modRateDisplay', 'modRateValue']
      .map((id) => document.getElementById(id).textContent),
  }));
  await page.click('.spatial-wave-btn[data-wave="randHold"]');
  await page.click('.spatial-sync-btn[data-sync="1"]');
  await page.click('.mod-sync-btn[data-sync="1"]');
  assert.deepEqual(await state(), {
    hidden: ['randHold', '1', '1'],
    active: [['S&H'], ['1/4'], ['1/4']],
    rows: [false, false],
    texts: ['1/4: 2.000 Hz', '0.50 Hz', '1/4: 2.000 Hz', '2.000 Hz'],
  });
  await page.evaluate(() => setBPM(90));
  await page.click('.spatial-sync-btn[data-sync="0.75"]');
  assert.deepEqual((await state()).texts, ['1/8.: 2.000 Hz', '0.50 Hz', '1/4: 1.500 Hz', '1.500 Hz']);
  await page.evaluate(() => { setSpatialSync('free'); setModRateSync('free'); setSpatialWave('square'); });
  assert.deepEqual(await state(), {
    hidden: ['square', 'free', 'free'],
    active: [['Sq'], ['Free'], ['Free']],
    rows: [true, true],
    texts: ['0.50 Hz', '0.50 Hz', '1.00 Hz', '1.00 Hz'],
  });
  assert.deepEqual(page.errors, []);
});

// A preset or a snapshot restores the choices through the setters.
test('a settings snapshot restores the three choices through their setters', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    setSpatialWave('sawDown');
    setSpatialSync('4');
    setModRateSync('0.333');
    const saved = _projCollectSettings();
    setSpatialWave('sine');
    setSpatialSync('free');
    setModRateSync('free');
    _projApplySettings(saved, { whole: false });
    return {
      hidden: ['spatialMoveWave', 'spatialMoveSync', 'modRateSync'].map((id) => document.getElementById(id).value),
      rows: ['spatialMoveRateRow', 'modRateSliderRow'].map((id) => document.getElementById(id).offsetParent !== null),
      display: document.getElementById('spatialMoveRateDisplay').textContent,
    };
  });
  assert.deepEqual(r, { hidden: ['sawDown', '4', '0.333'], rows: [false, false], display: '1 bar: 0.500 Hz' });
  assert.deepEqual(page.errors, []);
});

// The points at 48 kHz: full depth at 1 Hz swings DC by +-10 % at a quarter cycle; full
// movement, sine, phase 0 puts (1, 0) at the equal-power centre; width 0 is the mid on both sides.
test('the stage on a wire: modulation, the pan centre and width 0', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const reset = () => {
      for (const [id, v] of Object.entries({ stereoWidth: 100, spatialMove: 0, modDepth: 0, modRate: 1,
        spatialMoveRate: 0.5, spatialMovePhase: 0 })) _rt.control(id, v);
    };
    reset();
    _rt.control('modDepth', 100);
    const [mL, mR] = await _spRun(_spConst(24000, 1), _spConst(24000, 1), 48000);
    reset();
    _rt.control('spatialMove', 100);
    const [pL, pR] = await _spRun(_spConst(8, 1), _spConst(8, 0), 48000);
    reset();
    _rt.control('stereoWidth', 0);
    const left = _rt.noise(500, 3), right = _rt.noise(500, 4);
    const [wL, wR] = await _spRun(left, right, 48000);
    const midErr = Math.max(...wL.map((v, i) => Math.abs(v - (left[i] + right[i]) / 2)));
    return { mod: [mL[12000], mR[12000]], pan: [pL[0], pR[0]], midErr, same: wL.every((v, i) => v === wR[i]) };
  });
  assert.ok(Math.abs(r.mod[0] - 1.1) < 1e-6 && Math.abs(r.mod[1] - 0.9) < 1e-6, String(r.mod));
  assert.ok(Math.abs(r.pan[0] - 0.70711) < 1e-5 && Math.abs(r.pan[1] - 0.29289) < 1e-5, String(r.pan));
  assert.ok(r.midErr < 1e-7, String(r.midErr));
  assert.equal(r.same, true);
  assert.deepEqual(page.errors, []);
});

// Synced rates are resolved at the tempo: 1/4 at 120 bpm is 2 Hz, so the modulation peaks a
// quarter cycle in, at sample 6000 of 48 kHz; the square auto-pan at 1/8 (4 Hz) changes sides every
// 6000 samples; the slider's own rate is then ignored.
test('synced rates reach the core in place of the sliders', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    _rt.control('modRate', 9.9);
    _rt.control('modDepth', 100);
    setModRateSync('1');
    const [mL] = await _spRun(_spConst(12000, 1), _spConst(12000, 1), 48000);
    _rt.control('modDepth', 0);
    _rt.control('spatialMove', 100);
    _rt.control('spatialMoveRate', 0.05);
    setSpatialWave('square');
    setSpatialSync('0.5');
    const [pL] = await _spRun(_spConst(24000, 1), _spConst(24000, 0), 48000);
    return { peak: mL[6000], sides: [pL[0], pL[5999], pL[6000], pL[11999], pL[12000]] };
  });
  assert.ok(Math.abs(r.peak - 1.1) < 1e-6, String(r.peak));
  assert.deepEqual(r.sides.map((v) => Math.round(v * 1e6) / 1e6), [1, 1, 0, 0, 1]);
  assert.deepEqual(page.errors, []);
});

// At its neutral settings the stage makes no core call, so every render stays as it was; any one
// step away from neutral (or a lane of it) calls the core once per render.
test('neutral settings leave the render without a core call', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.2, sr: 48000, freq: 220 });
    const render = () => _spCountCoreCalls(() => processAudio());
    const calls = { neutral: await render() };
    const plain = _procChannelData[0].slice();
    _rt.control('modRate', 5);
    _rt.control('spatialMoveRate', 5);
    setSpatialWave('randHold');
    setSpatialSync('1');
    calls.neutralOtherRates = await render();
    const same = _rt.maxAbsDiff(plain, _procChannelData[0]);
    for (const [id, v] of [['stereoWidth', 99], ['spatialMove', 1], ['modDepth', 1]]) {
      const before = document.getElementById(id).value;
      _rt.control(id, v);
      calls[id] = await render();
      _rt.control(id, before);
    }
    _rt.flatLane('stereoWidth', 0.5);
    calls.widthLane = await render();
    return { calls, same };
  });
  assert.deepEqual(r.calls, { neutral: 0, neutralOtherRates: 0, stereoWidth: 1, spatialMove: 1, modDepth: 1,
    widthLane: 1 });
  assert.equal(r.same, 0);
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render (each lane
// reaching the core in its own units: a width factor, percent, percent, Hz), the rate lane also in
// place of a synced rate; a movement lane over a static 0 pans; a lane at 0 pans nothing.
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.3, sr: 48000, freq: 150 });
    const render = async () => { await processAudio(); return [_procChannelData[0].slice(), _procChannelData[1].slice()]; };
    const diff = (a, b) => Math.max(_rt.maxAbsDiff(a[0], b[0]), _rt.maxAbsDiff(a[1], b[1]));
    const plain = await render();
    const set = (values) => { for (const [id, v] of Object.entries(values)) _rt.control(id, v); };
    set({ stereoWidth: 50, spatialMove: 60, spatialMoveRate: 3, modDepth: 80, modRate: 1 });
    const controls = await render();
    // Width 2 x 0.25 = 0.5; movement and depth in percent; 0.1 x 100^0.5 = 1 Hz.
    _rt.flatLane('stereoWidth', 0.25);
    _rt.flatLane('spatialMove', 0.6);
    _rt.flatLane('modDepth', 0.8);
    _rt.flatLane('modRate', 0.5);
    set({ stereoWidth: 200, spatialMove: 0, modDepth: 0, modRate: 7 });
    setModRateSync('0.25');
    const lanes = await render();
    _rt.flatLane('modRate', 0.9);
    const otherRate = await render();
    for (const key of ['stereoWidth', 'modDepth', 'modRate']) automEnabled[key] = false;
    set({ stereoWidth: 100 });
    _rt.flatLane('spatialMove', 0);
    const moveLaneZero = await render();
    _rt.flatLane('spatialMove', 0.6);
    const moveLane = await render();
    automEnabled.spatialMove = false;
    set({ spatialMove: 60 });
    const moveStatic = await render();
    return {
      lanesVsControls: diff(controls, lanes), controlsVsPlain: diff(controls, plain), otherRate: diff(otherRate, lanes),
      moveLaneZero: diff(moveLaneZero, plain), moveLane: diff(moveLane, moveStatic), moveVsPlain: diff(moveLane, plain),
    };
  });
  assert.ok(r.lanesVsControls < 1e-5, String(r.lanesVsControls));
  assert.ok(r.controlsVsPlain > 0.01, String(r.controlsVsPlain));
  assert.ok(r.otherRate > 0.001, String(r.otherRate));
  assert.equal(r.moveLaneZero, 0);
  assert.ok(r.moveLane < 1e-5, String(r.moveLane));
  assert.ok(r.moveVsPlain > 0.01, String(r.moveVsPlain));
  assert.deepEqual(page.errors, []);
});

// A mono source stays as it is under the auto-pan, whatever the wave; the sample-and-hold draws
// afresh on every render, so two renders of a stereo source differ.
test('a mono source is untouched by the auto-pan; the sample-and-hold differs between renders', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const render = async () => { await processAudio(); return [_procChannelData[0].slice(), _procChannelData[1].slice()]; };
    originalBuffer = _rt.sine({ seconds: 0.3, sr: 48000, freq: 200, channels: 1 });
    const plain = await render();
    _rt.control('spatialMove', 100);
    _rt.control('spatialMoveRate', 10);
    const mono = [];
    for (const wave of VLM_SPATIAL_WAVES) {
      setSpatialWave(wave);
      const out = await render();
      mono.push(Math.max(_rt.maxAbsDiff(out[0], plain[0]), _rt.maxAbsDiff(out[1], plain[1])));
    }
    originalBuffer = _rt.sine({ seconds: 0.3, sr: 48000, freq: 200 });
    setSpatialWave('randHold');
    const a = await render();
    const b = await render();
    return { mono, sh: _rt.maxAbsDiff(a[0], b[0]) };
  });
  for (const d of r.mono) assert.ok(d < 1e-6, String(r.mono));
  assert.ok(r.sh > 0.01, String(r.sh));
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at settings that make every
// step work), every wave and the sync grid's ends at the tempo's ends, on noise and on an impulse:
// finite everywhere, and never beyond what width 2, a crossfade and a 10 % swing can give
// (3.3 x the input's peak). Then every lane automated at its ends through a real render.
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const cases = [
    { stereoWidth: 0 }, { stereoWidth: 200 }, { spatialMove: 0 }, { spatialMove: 100 },
    { spatialMoveRate: 0.05 }, { spatialMoveRate: 10 }, { spatialMovePhase: 0 }, { spatialMovePhase: 360 },
    { modDepth: 0 }, { modDepth: 100 }, { modRate: 0.1 }, { modRate: 10 },
    ...['sine', 'triangle', 'sawUp', 'sawDown', 'square', 'randHold'].map((w) => ({ wave: w })),
    { sync: '0.25', bpm: 300 }, { sync: '256', bpm: 60 },
    { stereoWidth: 200, spatialMove: 100, spatialMoveRate: 10, spatialMovePhase: 360, modDepth: 100, modRate: 10,
      wave: 'randHold' },
  ];
  const r = await page.evaluate(async (list) => {
    const base = { stereoWidth: 150, spatialMove: 50, spatialMoveRate: 2, spatialMovePhase: 45, modDepth: 50, modRate: 3 };
    const out = [];
    for (const c of list) {
      for (const [id, v] of Object.entries(base)) _rt.control(id, c[id] ?? v);
      setSpatialWave(c.wave || 'sine');
      setBPM(c.bpm || 120);
      setSpatialSync(c.sync || 'free');
      setModRateSync(c.sync || 'free');
      const n = 48000;
      const results = [await _spRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1), 48000),
        await _spRun(_rt.impulse(n), _rt.impulse(n), 48000)];
      out.push(results.every((pair) => pair.every((ch) => ch.every((v) => Number.isFinite(v) && Math.abs(v) <= 3.3))));
    }
    // Every lane at its floor, then at its ceiling, with the static controls at their other end.
    const lanes = [];
    for (const [y, statics] of [[0, { stereoWidth: 200, spatialMove: 100, modDepth: 100, modRate: 10 }],
      [1, { stereoWidth: 0, spatialMove: 0, modDepth: 0, modRate: 0.1 }]]) {
      for (const [id, v] of Object.entries(statics)) _rt.control(id, v);
      for (const key of ['stereoWidth', 'spatialMove', 'modDepth', 'modRate']) _rt.flatLane(key, y);
      setSpatialWave('randHold');
      for (const source of [_rt.sine({ seconds: 0.5, sr: 48000, freq: 90 }), (() => {
        const b = new AudioBuffer({ length: 24000, numberOfChannels: 2, sampleRate: 48000 });
        b.getChannelData(0)[0] = 1;
        b.getChannelData(1)[0] = 0.5;
        return b;
      })()]) {
        originalBuffer = source;
        await processAudio();
        lanes.push(_procChannelData.every((ch) => ch.every(Number.isFinite)));
      }
    }
    return { out, lanes };
  }, cases);
  r.out.forEach((ok, k) => assert.equal(ok, true, JSON.stringify(cases[k])));
  assert.deepEqual(r.lanes, [true, true, true, true]);
  assert.deepEqual(page.errors, []);
});
