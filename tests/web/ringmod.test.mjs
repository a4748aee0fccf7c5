// The Ring Modulator panel and the ringmod layer in the page (headless Chromium, the built page and
// core): the panel's controls, labels and button groups with their displays, the stage on a wire in
// core memory (shape and LFO sync resolved by the page), lanes reaching the core in their own units
// through a real render, and every control at its ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures, assertLanesAgainstControls } from './lib/render-fixtures.mjs';

const env = usePage();

const SYNC_BUTTONS = [['off', 'Off'], ['free', 'Free'], ['0.25', '1/16'], ['0.5', '1/8'], ['0.333', '1/8T'],
  ['0.75', '1/8.'], ['1', '1/4'], ['0.667', '1/4T'], ['1.5', '1/4.'], ['2', '1/2'], ['3', '1/2.'], ['4', '1 bar'],
  ['8', '2 bar'], ['16', '4 bar'], ['32', '8 bar'], ['64', '16 bar'], ['128', '32 bar'], ['256', '64 bar']];

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'ringmodPanel');
  // Runs the ring modulator's stage outside a render on a stereo wire in core memory: (left, right)
  // arrays in, the result pair out. Controls are whatever the panel holds.
  await page.evaluate(() => {
    window._ringRun = (left, right, sr) => _rt.wireStage(applyRingMod, left, right, sr);
    window._ringDc = (n) => new Float32Array(n).fill(1);
  });
  return page;
}

test('panel: controls in order with their ranges, labels, value labels, button groups and presets', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('ringmodControls');
    const ranges = [...controls.querySelectorAll('input[type=range]')].map((el) => ({
      id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
      label: el.labels[0].textContent.replace(document.getElementById(el.id + 'Value').textContent, '').trim() ||
        el.getAttribute('aria-label'),
      shown: document.getElementById(el.id + 'Value').textContent,
    }));
    const group = (cls, attr) => [...controls.querySelectorAll('.fx-algo-row .fx-algo-btn.' + cls)].map((b) =>
      [b.dataset[attr], b.textContent, b.classList.contains('active')]);
    return {
      ranges,
      order: [...controls.children].map((el) => el.className + (el.id ? '#' + el.id : '')),
      shapes: group('ring-shape-btn', 'shape'),
      syncs: group('ring-lfo-sync-btn', 'sync'),
      hidden: ['ringShape', 'ringLfoSync'].map((id) => [document.getElementById(id).type, document.getElementById(id).value]),
      sliderRowHidden: document.getElementById('ringLfoSliderRow').hidden,
      sliderRowShown: document.getElementById('ringLfoSliderRow').offsetParent !== null,
      display: document.getElementById('ringLfoDisplay').textContent,
      labels: [...controls.querySelectorAll(':scope > .fx-label')].map((el) => el.firstChild.textContent.trim()),
      presets: [...controls.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) => b.textContent),
      presetName: document.getElementById('ringmodPanelPresetName').placeholder,
      presetList: !!document.getElementById('ringmodPanelPresetsList'),
      title: document.querySelector('#ringmodPanel .effect-panel-title').textContent,
      layer: document.querySelector('#ringmodPanel .fx-layer-label').textContent,
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'ringFreq', min: '0.1', max: '2000', step: '0.1', value: '200', label: 'Carrier Frequency', shown: '200 Hz' },
    { id: 'ringLfoRate', min: '0.01', max: '10', step: '0.01', value: '0.5', label: 'LFO Rate', shown: 'Off' },
    { id: 'ringLfoDepth', min: '0', max: '100', step: '1', value: '0', label: 'LFO Depth', shown: '0%' },
    { id: 'ringStereo', min: '0', max: '100', step: '1', value: '100', label: 'Stereo Width', shown: '100%' },
    { id: 'ringMix', min: '0', max: '100', step: '1', value: '100', label: 'Wet/Dry Mix', shown: '100%' },
  ]);
  assert.deepEqual(r.order, ['panel-preset-bar', 'fx-row', 'fx-label', 'fx-algo-row', '#ringShape', 'fx-label',
    'fx-algo-row', '#ringLfoSync', 'fx-row#ringLfoSliderRow', 'fx-row', 'fx-row', 'fx-row']);
  assert.deepEqual(r.shapes, [['sine', 'Sine', true], ['square', 'Square', false], ['saw', 'Saw', false],
    ['tri', 'Triangle', false]]);
  assert.deepEqual(r.syncs, SYNC_BUTTONS.map(([v, t]) => [v, t, v === 'off']));
  assert.deepEqual(r.hidden, [['hidden', 'sine'], ['hidden', 'off']]);
  assert.deepEqual([r.sliderRowHidden, r.sliderRowShown, r.display], [true, false, 'Off']);
  assert.deepEqual(r.labels, ['Carrier Shape', 'LFO Rate']);
  assert.deepEqual(r.presets, ['Robot Voice', 'Metal Bell', 'Sci-Fi', 'Tremolo']);
  assert.deepEqual([r.presetName, r.presetList], ['Save preset...', true]);
  assert.equal(r.title, 'Ring Modulator');
  assert.equal(r.layer, 'Ring Mod Layer');
  assert.deepEqual(page.errors, []);
});

test('value labels follow the sliders', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const set = _rt.slide;
    return {
      freq: [0.1, 123.4, 2000].map((v) => set('ringFreq', v)),
      depth: set('ringLfoDepth', 100),
      stereo: set('ringStereo', 0),
      mix: set('ringMix', 37),
    };
  });
  assert.deepEqual(r, { freq: ['0.1 Hz', '123.4 Hz', '2000 Hz'], depth: '100%', stereo: '0%', mix: '37%' });
  assert.deepEqual(page.errors, []);
});

// Each group keeps one active button matching its hidden input; the sync group shows the rate row
// only in Free and writes both displays: Free two decimals, synced (bpm / 60) / beats with three, Off.
test('button groups: hidden inputs, the active button, the rate row and both displays', async () => {
  const page = await freshPage();
  const state = () => page.evaluate(() => ({
    shape: document.getElementById('ringShape').value,
    shapeActive: [...document.querySelectorAll('.ring-shape-btn.active')].map((b) => b.dataset.shape),
    sync: document.getElementById('ringLfoSync').value,
    syncActive: [...document.querySelectorAll('.ring-lfo-sync-btn.active')].map((b) => b.dataset.sync),
    rowShown: document.getElementById('ringLfoSliderRow').offsetParent !== null,
    value: document.getElementById('ringLfoRateValue').textContent,
    display: document.getElementById('ringLfoDisplay').textContent,
  }));
  await page.click('.ring-shape-btn[data-shape="square"]');
  let s = await state();
  assert.deepEqual([s.shape, s.shapeActive], ['square', ['square']]);
  await page.evaluate(() => setRingShape('tri'));
  s = await state();
  assert.deepEqual([s.shape, s.shapeActive], ['tri', ['tri']]);

  await page.click('.ring-lfo-sync-btn[data-sync="free"]');
  s = await state();
  assert.deepEqual([s.sync, s.syncActive, s.rowShown, s.value, s.display], ['free', ['free'], true, '0.50 Hz', '0.50 Hz']);
  await page.evaluate(() => {
    const el = document.getElementById('ringLfoRate');
    el.value = '2.5';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  s = await state();
  assert.deepEqual([s.value, s.display], ['2.50 Hz', '2.50 Hz']);

  await page.click('.ring-lfo-sync-btn[data-sync="1"]');
  s = await state();
  assert.deepEqual([s.sync, s.syncActive, s.rowShown, s.value, s.display], ['1', ['1'], false, '2.000 Hz', '1/4: 2.000 Hz']);
  await page.evaluate(() => setBPM(90));
  s = await state();
  assert.deepEqual([s.value, s.display], ['1.500 Hz', '1/4: 1.500 Hz']);
  await page.evaluate(() => setRingLfoSync('0.333'));
  s = await state();
  assert.deepEqual([s.syncActive, s.value, s.display], [['0.333'], '4.505 Hz', '1/8T: 4.505 Hz']);

  await page.click('.ring-lfo-sync-btn[data-sync="off"]');
  s = await state();
  assert.deepEqual([s.sync, s.syncActive, s.rowShown, s.value, s.display], ['off', ['off'], false, 'Off', 'Off']);
  assert.deepEqual(page.errors, []);
});

// Sine at 200 Hz, stereo 100 %, mix 100 % on DC: the DC-blocked carrier, right = -left. The triangle's
// first sample is its rounded trough, -1 + 8 dt / 6 (the blocker passes a first sample unchanged).
test('the stage in place on a wire: antiphase sine, the shape from the panel, mix 0 untouched', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 4410;
    const sine = await _ringRun(_ringDc(n), _ringDc(n), 44100);
    const R = 1 - 2 * Math.PI * 18 / 44100;
    const want = [];
    let x1 = 0, y1 = 0;
    for (let i = 0; i < n; i++) {
      const x = Math.sin(2 * Math.PI * 200 * i / 44100);
      y1 = x - x1 + R * y1;
      x1 = x;
      want.push(y1);
    }
    setRingShape('tri');
    const tri = await _ringRun(_ringDc(8), _ringDc(8), 44100);
    _rt.control('ringMix', 0);
    const noise = [_rt.noise(3000, 3), _rt.noise(3000, 4)];
    const dry = await _ringRun(noise[0], noise[1], 44100);
    return {
      vsReference: _rt.maxAbsDiff(sine[0], want),
      antiphase: Math.max(...sine[0].map((v, i) => Math.abs(v + sine[1][i]))),
      peak: _rt.peak(sine[0]),
      triFirst: tri[0][0],
      dryExact: dry[0].every((v, i) => v === noise[0][i]) && dry[1].every((v, i) => v === noise[1][i]),
    };
  });
  assert.ok(r.vsReference < 1e-5, String(r.vsReference));
  assert.ok(r.antiphase < 1e-6, String(r.antiphase));
  assert.ok(r.peak > 0.9, String(r.peak));
  assert.ok(Math.abs(r.triFirst - (-1 + 8 * (200 / 44100) / 6)) < 1e-6, String(r.triFirst));
  assert.equal(r.dryExact, true);
  assert.deepEqual(page.errors, []);
});

// The page resolves the LFO sync: Off stands still (depth changes nothing), Free runs the slider, a
// beat count runs the tempo's rate (1/4 at 120 bpm is the same 2 Hz as Free at 2 Hz).
test('the LFO sync choice sets the rate the core runs', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 22050;
    const input = [_rt.noise(n, 7), _rt.noise(n, 8)];
    const run = async () => (await _ringRun(input[0], input[1], 44100))[0];
    _rt.control('ringFreq', 300);
    return _rt.lfoSyncRuns(run, { setSync: setRingLfoSync, depthId: 'ringLfoDepth', rateId: 'ringLfoRate' });
  });
  assert.equal(r.offIsStill, 0);
  assert.equal(r.syncedIsFree, 0);
  assert.ok(r.freeMoves > 0.01, String(r.freeMoves));
  assert.ok(r.tempoMatters > 0.01, String(r.tempoMatters));
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render (so each lane
// reaches the core in its own units: Hz, Hz, percent, a fraction); the rate lane drives the LFO with
// the sync off; a different frequency lane does not match; a mix lane of 0 gives the chain without
// the ring modulator.
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  // 20 x 100^((0.625 - 0.25) / 0.75) = 200 Hz; 10 x 0.2 = 2 Hz; 100 x 0.5 = 50 %; mix 0.3.
  const r = await page.evaluate(() => _rt.lanesAgainstControls({ layer: 'ringmod',
    onControls: () => setRingLfoSync('free'),
    controls: { ringFreq: 200, ringLfoRate: 2, ringLfoDepth: 50, ringStereo: 50, ringMix: 30 },
    lanes: { ringFreq: 0.625, ringLfoRate: 0.2, ringStereo: 0.5, ringMix: 0.3 },
    onLanes: () => setRingLfoSync('off'),
    contrary: { ringFreq: 1500, ringStereo: 0, ringMix: 100 },
    other: ['ringFreq', 0.8], mixOff: { ringMix: 0 } }));
  assertLanesAgainstControls(r, 1e-4);
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at their defaults), every shape
// and the fastest LFO, on noise and on an impulse: finite, and never beyond twice the input (a unit
// carrier through the DC blocker, whose gain stays below 2). Then the same ends through a render with
// every lane automated at its bottom and at its top.
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const cases = [
    { ringFreq: 0.1 }, { ringFreq: 2000 }, { ringLfoRate: 0.01 }, { ringLfoRate: 10 }, { ringLfoDepth: 0 },
    { ringLfoDepth: 100 }, { ringStereo: 0 }, { ringStereo: 100 }, { ringMix: 0 }, { ringMix: 100 },
    { ringFreq: 2000, ringLfoRate: 10, ringLfoDepth: 100, ringStereo: 100, ringMix: 100 },
    { ringFreq: 0.1, ringLfoRate: 10, ringLfoDepth: 100, ringStereo: 0, ringMix: 100 },
  ];
  const r = await page.evaluate(async (list) => {
    const defaults = { ringFreq: 200, ringLfoRate: 0.5, ringLfoDepth: 0, ringStereo: 100, ringMix: 100 };
    const out = [];
    for (const c of list) {
      for (const [key, val] of Object.entries({ ...defaults, ...c })) _rt.control(key, val);
      for (const shape of ['sine', 'square', 'saw', 'tri']) {
        setRingShape(shape);
        setRingLfoSync(c.ringLfoRate !== undefined ? 'free' : '0.25');
        const n = 48000;
        const noise = await _ringRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1), 48000);
        const imp = await _ringRun(_rt.impulse(n), _rt.impulse(n), 48000);
        out.push({
          shape,
          finite: [...noise, ...imp].every((ch) => ch.every(Number.isFinite)),
          bounded: [...noise, ...imp].every((ch) => _rt.peak(ch) <= 2),
        });
      }
    }
    originalBuffer = _rt.sine({ seconds: 0.3, sr: 48000, freq: 200 });
    toggleLayer('ringmod');
    setRingLfoSync('free');
    for (const y of [0, 1]) {
      for (const key of ['ringFreq', 'ringLfoRate', 'ringStereo', 'ringMix']) _rt.flatLane(key, y);
      for (const c of list) {
        for (const [key, val] of Object.entries({ ...defaults, ...c })) _rt.control(key, val);
        await processAudio();
        out.push({ shape: 'lanes at ' + y, finite: _procChannelData.every((ch) => ch.every(Number.isFinite)),
          bounded: _procChannelData.every((ch) => _rt.peak(ch) <= 2) });
      }
    }
    return out;
  }, cases);
  const perControl = 4;
  r.forEach((c, k) => {
    const which = k < cases.length * perControl ? cases[Math.floor(k / perControl)] : cases[(k - cases.length * perControl) % cases.length];
    assert.deepEqual([c.finite, c.bounded], [true, true], c.shape + ' ' + JSON.stringify(which));
  });
  assert.deepEqual(page.errors, []);
});

// Presets and settings snapshots restore the two groups through their setters (hidden input, active
// button, rate row, displays) and collect them back.
test('a preset record and a settings snapshot restore both groups through their setters', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const state = () => ({
      shape: document.getElementById('ringShape').value,
      shapeActive: [...document.querySelectorAll('.ring-shape-btn.active')].map((b) => b.dataset.shape),
      sync: document.getElementById('ringLfoSync').value,
      syncActive: [...document.querySelectorAll('.ring-lfo-sync-btn.active')].map((b) => b.dataset.sync),
      rowHidden: document.getElementById('ringLfoSliderRow').hidden,
      display: document.getElementById('ringLfoDisplay').textContent,
    });
    _presetApplyGroups(['Ring modulator'], { ringFreq: 450, ringShape: 'square', ringLfoRate: 3, ringLfoSync: 'free',
      ringLfoDepth: 60, ringMix: 90, ringStereo: 75 });
    updateAllValueDisplays();
    const preset = state();
    const collected = _collectPresetSettings();
    _projApplySettings({ domInputs: { ringShape: { value: 'saw' }, ringLfoSync: { value: '4' } } }, { whole: false });
    const snapshot = state();
    const settings = _projCollectSettings().domInputs;
    return { preset, collected: [collected.ringShape, collected.ringLfoSync, collected.ringFreq], snapshot,
      settings: [settings.ringShape.value, settings.ringLfoSync.value] };
  });
  assert.deepEqual(r.preset, { shape: 'square', shapeActive: ['square'], sync: 'free', syncActive: ['free'],
    rowHidden: false, display: '3.00 Hz' });
  assert.deepEqual(r.collected, ['square', 'free', '450']);
  assert.deepEqual(r.snapshot, { shape: 'saw', shapeActive: ['saw'], sync: '4', syncActive: ['4'], rowHidden: true,
    display: '1 bar: 0.500 Hz' });
  assert.deepEqual(r.settings, ['saw', '4']);
  assert.deepEqual(page.errors, []);
});
