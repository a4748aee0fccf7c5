// The HyperComb panel and the hypercomb layer in the page (headless Chromium, the built page and
// core): the panel's controls, labels, selects and LFO display, the signature, the stage on a wire
// in core memory (switch, mix, sync, shape and seed), lanes reaching the core in their own units
// through a real render, and every control at its ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures, assertLanesAgainstControls } from './lib/render-fixtures.mjs';

const env = usePage();

const DEFAULTS = { ultraFlangeDelay: 5, ultraShiftDelay: 5, ultraShiftHz: 0, ultraDispersion: 4, ultraDispFreq: 800,
  ultraResonance: 0, ultraFeedback: 0, hyperLfoRate: 1, hyperLfoAmtA: 0, hyperLfoAmtB: 0, hyperLfoPhase: 0,
  hyperPathASpread: 0, hyperPathBSpread: 0, hyperCrossFb: 0, ultraMix: 70 };
const RANGES = { ultraFlangeDelay: [0.1, 30], ultraShiftDelay: [0.1, 30], ultraShiftHz: [-500, 500],
  ultraDispersion: [0, 12], ultraDispFreq: [100, 5000], ultraResonance: [0, 99], ultraFeedback: [0, 99],
  hyperLfoRate: [0.05, 20], hyperLfoAmtA: [0, 15], hyperLfoAmtB: [0, 15], hyperLfoPhase: [0, 180],
  hyperPathASpread: [0, 15], hyperPathBSpread: [0, 15], hyperCrossFb: [0, 50], ultraMix: [0, 100] };

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'hypercombPanel');
  // Runs the HyperComb stage outside a render on a stereo wire in core memory with the panel lit:
  // (left, right) arrays in, the result pair out. Controls are whatever the panel holds.
  await page.evaluate(() => {
    window._hcRun = async (left, right, sr) => (await _rt.stage(applyHyperComb, left, right, sr)).map((c) => Array.from(c));
    window._hcSet = (values) => { for (const [id, v] of Object.entries(values)) _rt.control(id, v); };
    window._hcChoose = (id, value) => {
      const el = document.getElementById(id);
      el.value = value;
      el.dispatchEvent(new Event('change', { bubbles: true }));
    };
    if (!layerStates.hypercomb) toggleLayer('hypercomb');
  });
  return page;
}

test('panel: controls in order with their ranges, labels, value labels, selects and presets', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('hypercombControls');
    return {
      ranges: [...controls.querySelectorAll('input[type=range]')].map((el) => ({
        id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
        label: el.labels[0].firstChild.textContent.trim(),
        shown: document.getElementById(el.id + 'Value').textContent,
      })),
      selects: [...controls.querySelectorAll('select')].map((el) => ({ id: el.id, value: el.value,
        label: el.labels[0].textContent.trim(), options: [...el.options].map((o) => [o.value, o.textContent]) })),
      order: [...controls.children].map((el) => el.className + (el.id ? '#' + el.id : '') +
        (el.querySelector('input, select') ? ':' + el.querySelector('input, select').id : '')),
      presets: [...controls.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) =>
        [b.textContent, b.dataset.preset]),
      presetName: document.getElementById('hypercombPanelPresetName').placeholder,
      presetList: !!document.getElementById('hypercombPanelPresetsList'),
      rateRowShown: document.getElementById('hyperLfoRateRow').offsetParent !== null,
      syncShown: document.getElementById('hyperLfoSyncDisplay').offsetParent !== null,
      title: document.querySelector('#hypercombPanel .effect-panel-title').textContent,
      layer: document.querySelector('#hypercombPanel .fx-layer-label').textContent,
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'ultraFlangeDelay', min: '0.1', max: '30', step: '0.1', value: '5', label: 'Path A (Flange Delay)', shown: '5.0 ms' },
    { id: 'ultraShiftDelay', min: '0.1', max: '30', step: '0.1', value: '5', label: 'Path B (Shift Delay)', shown: '5.0 ms' },
    { id: 'ultraShiftHz', min: '-500', max: '500', step: '1', value: '0', label: 'Frequency Shift', shown: '+0 Hz' },
    { id: 'ultraDispersion', min: '0', max: '12', step: '1', value: '4', label: 'Phase Dispersion', shown: '4 stages' },
    { id: 'ultraDispFreq', min: '100', max: '5000', step: '10', value: '800', label: 'Dispersion Centre', shown: '800 Hz' },
    { id: 'ultraResonance', min: '0', max: '99', step: '1', value: '0', label: 'Path A Resonance', shown: '0%' },
    { id: 'ultraFeedback', min: '0', max: '99', step: '1', value: '0', label: 'Path B Feedback', shown: '0%' },
    { id: 'hyperLfoRate', min: '0.05', max: '20', step: '0.01', value: '1', label: 'Rate', shown: '1.00 Hz' },
    { id: 'hyperLfoAmtA', min: '0', max: '15', step: '0.1', value: '0', label: 'Path A Depth', shown: '0.0 ms' },
    { id: 'hyperLfoAmtB', min: '0', max: '15', step: '0.1', value: '0', label: 'Path B Depth', shown: '0.0 ms' },
    { id: 'hyperLfoPhase', min: '0', max: '180', step: '1', value: '0', label: 'LFO Stereo Phase', shown: '0°' },
    { id: 'hyperPathASpread', min: '0', max: '15', step: '0.1', value: '0', label: 'Path A L/R Spread', shown: '0.0 ms' },
    { id: 'hyperPathBSpread', min: '0', max: '15', step: '0.1', value: '0', label: 'Path B L/R Spread', shown: '0.0 ms' },
    { id: 'hyperCrossFb', min: '0', max: '50', step: '1', value: '0', label: 'Cross-feedback', shown: '0%' },
    { id: 'ultraMix', min: '0', max: '100', step: '1', value: '70', label: 'Wet/Dry Mix', shown: '70%' },
  ]);
  assert.deepEqual(r.selects, [
    { id: 'hyperLfoShape', value: 'sine', label: 'Shape', options: [['sine', 'Sine'], ['triangle', 'Triangle'],
      ['saw', 'Saw ↑'], ['saw_down', 'Saw ↓'], ['square', 'Square'], ['random', 'S&H']] },
    { id: 'hyperLfoSync', value: 'free', label: 'Sync', options: [['free', 'Free'], ['16', '4 bars'], ['8', '2 bars'],
      ['4', '1 bar'], ['2', '1/2'], ['1', '1/4'], ['0.5', '1/8'], ['0.25', '1/16'], ['0.125', '1/32']] },
  ]);
  assert.deepEqual(r.order, ['panel-preset-bar:hypercombPanelPresetName', 'fx-row:ultraFlangeDelay', 'fx-row:ultraShiftDelay', 'fx-row:ultraShiftHz',
    'fx-row:ultraDispersion', 'fx-row:ultraDispFreq', 'fx-row:ultraResonance', 'fx-row:ultraFeedback',
    'fx-row:hyperLfoShape', 'fx-row:hyperLfoSync', 'fx-row#hyperLfoRateRow:hyperLfoRate', 'fx-row#hyperLfoSyncDisplay',
    'fx-row:hyperLfoAmtA', 'fx-row:hyperLfoAmtB', 'fx-row:hyperLfoPhase', 'fx-row:hyperPathASpread',
    'fx-row:hyperPathBSpread', 'fx-row:hyperCrossFb', 'fx-row:ultraMix']);
  assert.deepEqual(r.presets, [['Flange Veil', 'Flange Veil'], ['Shepherd Comb', 'Shepherd Comb'],
    ['Phaser Hybrid', 'Phaser Hybrid'], ['Inharmonic', 'Inharmonic']]);
  assert.deepEqual([r.presetName, r.presetList], ['Save preset...', true]);
  assert.deepEqual([r.rateRowShown, r.syncShown], [true, false]);
  assert.equal(r.title, 'HyperComb');
  assert.equal(r.layer, 'HyperComb Layer');
  assert.deepEqual(page.errors, []);
});

test('value labels follow the sliders: the signed shift, the centre in kHz from 1000 Hz', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const set = _rt.slide;
    return {
      shift: [0, 120, -35, 500, -500].map((v) => set('ultraShiftHz', v)),
      centre: [100, 990, 1000, 1240, 5000].map((v) => set('ultraDispFreq', v)),
      stages: [0, 12].map((v) => set('ultraDispersion', v)),
      ms: [['ultraFlangeDelay', 0.1], ['ultraShiftDelay', 30], ['hyperLfoAmtA', 7.5], ['hyperLfoAmtB', 15],
        ['hyperPathASpread', 2.3], ['hyperPathBSpread', 15]].map(([id, v]) => set(id, v)),
      rate: [0.05, 20, 1.25].map((v) => set('hyperLfoRate', v)),
      phase: set('hyperLfoPhase', 90),
      percents: [['ultraResonance', 99], ['ultraFeedback', 42], ['hyperCrossFb', 50], ['ultraMix', 0]].map(([id, v]) =>
        set(id, v)),
    };
  });
  assert.deepEqual(r, {
    shift: ['+0 Hz', '+120 Hz', '-35 Hz', '+500 Hz', '-500 Hz'],
    centre: ['100 Hz', '990 Hz', '1.0 kHz', '1.2 kHz', '5.0 kHz'],
    stages: ['0 stages', '12 stages'],
    ms: ['0.1 ms', '30.0 ms', '7.5 ms', '15.0 ms', '2.3 ms', '15.0 ms'],
    rate: ['0.05 Hz', '20.00 Hz', '1.25 Hz'],
    phase: '90°',
    percents: ['99%', '42%', '50%', '0%'],
  });
  assert.deepEqual(page.errors, []);
});

// A synced choice hides the rate row and shows "<option>: (bpm / 60) / beats Hz", also after a tempo
// change; Free brings the row back and hides the display.
test('the sync select: the rate row and the LFO display', async () => {
  const page = await freshPage();
  const state = () => page.evaluate(() => ({
    rowShown: document.getElementById('hyperLfoRateRow').offsetParent !== null,
    displayShown: document.getElementById('hyperLfoSyncDisplay').offsetParent !== null,
    display: document.getElementById('hyperLfoSyncDisplay').textContent,
  }));
  await page.selectOption('#hyperLfoSync', '1');
  assert.deepEqual(await state(), { rowShown: false, displayShown: true, display: 'Rate: 1/4: 2.000 Hz' });
  await page.evaluate(() => setBPM(90));
  assert.deepEqual(await state(), { rowShown: false, displayShown: true, display: 'Rate: 1/4: 1.500 Hz' });
  await page.evaluate(() => { setBPM(120); _hcChoose('hyperLfoSync', '16'); });
  assert.deepEqual(await state(), { rowShown: false, displayShown: true, display: 'Rate: 4 bars: 0.125 Hz' });
  await page.evaluate(() => { document.getElementById('hyperLfoSync').value = '0.125'; updateAllValueDisplays(); });
  assert.deepEqual(await state(), { rowShown: false, displayShown: true, display: 'Rate: 1/32: 16.000 Hz' });
  await page.selectOption('#hyperLfoSync', 'free');
  const s = await state();
  assert.deepEqual([s.rowShown, s.displayShown], [true, false]);
  assert.deepEqual(page.errors, []);
});

// Delays 5 ms at 44.1 kHz (220.5 samples), no dispersion, shift, feedback, depth or spread, mix 100 %:
// the impulse at 1000 comes out as thirds at 1000, 1220 and 1221 and nothing else. Mix 0 and a dark
// switch leave the wire as it was.
test('the stage in place on a wire: three paths, mix 0, the panel switch', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    _hcSet({ ultraFlangeDelay: 5, ultraShiftDelay: 5, ultraDispersion: 0, ultraMix: 100 });
    const imp = new Float32Array(3000);
    imp[1000] = 1;
    const [L, R] = await _hcRun(imp, imp, 44100);
    const lit = [L, R].map((ch) => ch.map((v, i) => (v !== 0 ? i : -1)).filter((i) => i >= 0));
    const values = [L[1000], L[1220], L[1221], R[1000], R[1220], R[1221]];
    _hcSet({ ultraShiftHz: 120, ultraDispersion: 8, ultraResonance: 80, ultraFeedback: 70, hyperLfoAmtA: 4,
      hyperLfoAmtB: 6, hyperCrossFb: 30, hyperPathASpread: 3, ultraMix: 0 });
    const noiseL = _rt.noise(30000, 1), noiseR = _rt.noise(30000, 2);
    const mix0 = await _hcRun(noiseL, noiseR, 48000);
    _rt.control('ultraMix', 100);
    toggleLayer('hypercomb');
    const dark = await _hcRun(noiseL, noiseR, 48000);
    toggleLayer('hypercomb');
    const lit2 = await _hcRun(noiseL, noiseR, 48000);
    return { lit, values, mix0: _rt.maxAbsDiff(mix0[0], noiseL) + _rt.maxAbsDiff(mix0[1], noiseR),
      dark: _rt.maxAbsDiff(dark[0], noiseL) + _rt.maxAbsDiff(dark[1], noiseR),
      heard: _rt.maxAbsDiff(lit2[0], noiseL) };
  });
  assert.deepEqual(r.lit, [[1000, 1220, 1221], [1000, 1220, 1221]]);
  const third = Math.fround(1 / 3);
  assert.deepEqual(r.values, [third, third, third, third, third, third]);
  assert.equal(r.mix0, 0);
  assert.equal(r.dark, 0);
  assert.ok(r.heard > 0.01, String(r.heard));
  assert.deepEqual(page.errors, []);
});

// The synced rate reaches the core as the free rate would (1 bar at 120 bpm is 0.5 Hz, 1/4 is 2 Hz);
// the shape select changes the result; sample-and-hold follows the render's seed.
test('the stage reads the sync and shape selects and the render seed', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    _hcSet({ hyperLfoAmtA: 6, hyperLfoAmtB: 4, hyperLfoPhase: 45, ultraMix: 100 });
    const n = 20000;
    const left = _rt.noise(n, 3), right = _rt.noise(n, 4);
    const run = () => _hcRun(left, right, 48000);
    const diff = (a, b) => Math.max(_rt.maxAbsDiff(a[0], b[0]), _rt.maxAbsDiff(a[1], b[1]));
    _rt.control('hyperLfoRate', 0.5);
    const free05 = await run();
    _rt.control('hyperLfoRate', 2);
    const free2 = await run();
    _hcChoose('hyperLfoSync', '4');
    _rt.control('hyperLfoRate', 7);
    const bar = await run();
    _hcChoose('hyperLfoSync', '1');
    const quarter = await run();
    _hcChoose('hyperLfoSync', 'free');
    const sine = await run();
    _hcChoose('hyperLfoShape', 'square');
    const square = await run();
    _hcChoose('hyperLfoShape', 'random');
    vlmRenderSeed = 11;
    const rand = await run();
    const randAgain = await run();
    vlmRenderSeed = 12;
    const randOther = await run();
    return { sync: [diff(bar, free05), diff(quarter, free2), diff(quarter, free05)],
      choices: [diff(sine, square), diff(rand, randAgain), diff(rand, randOther)] };
  });
  assert.deepEqual(r.sync.slice(0, 2), [0, 0]);
  assert.ok(r.sync[2] > 0.01, String(r.sync[2]));
  assert.ok(r.choices[0] > 0.01, String(r.choices[0]));
  assert.equal(r.choices[1], 0);
  assert.ok(r.choices[2] > 0.01, String(r.choices[2]));
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render, so each lane
// reaches the core in its own units (ms, Hz, stages, Hz, loop gains, Hz, ms, cycles, ms, a fraction,
// 0..1); a different lane does not; a mix lane of 0 gives the chain without the layer. The shift is
// held at 0 both ways: its lane turns the full-band analytic path on, whose real part is the signal.
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    toggleLayer('hypercomb');
    return _rt.lanesAgainstControls({ layer: 'hypercomb', sr: 48000,
      controls: { ultraFlangeDelay: 7, ultraShiftDelay: 9, ultraShiftHz: 0, ultraDispersion: 6, ultraDispFreq: 1200,
        ultraResonance: 50, ultraFeedback: 40, hyperLfoRate: 2, hyperLfoAmtA: 3, hyperLfoAmtB: 4.5, hyperLfoPhase: 90,
        hyperPathASpread: 3, hyperPathBSpread: 6, hyperCrossFb: 20, ultraMix: 70 },
      lanes: { ultraFlangeDelay: 6.9 / 29.9, ultraShiftDelay: 8.9 / 29.9, ultraShiftHz: 0.5, ultraDispersion: 0.5,
        ultraDispFreq: Math.log(12) / Math.log(50), ultraResonance: 0.5 / 0.99, ultraFeedback: 0.4 / 0.99,
        hyperLfoRate: Math.log(20) / Math.log(100), hyperLfoAmtA: 0.2, hyperLfoAmtB: 0.3, hyperLfoPhase: 0.5,
        hyperPathASpread: 0.2, hyperPathBSpread: 0.4, hyperCrossFb: 0.4, ultraMix: 0.7 },
      contrary: { ultraFlangeDelay: 20, ultraShiftDelay: 1, ultraDispersion: 1, ultraDispFreq: 300, ultraResonance: 90,
        ultraFeedback: 0, hyperLfoRate: 9, hyperLfoAmtA: 10, hyperLfoAmtB: 0, hyperLfoPhase: 0, hyperPathASpread: 12,
        hyperPathBSpread: 0, hyperCrossFb: 50, ultraMix: 10 },
      other: ['ultraShiftHz', 0.62], mixOff: { ultraMix: 0 } });
  });
  assertLanesAgainstControls(r, 1e-4);
  assert.deepEqual(page.errors, []);
});

// The signature draws at the defaults, draws a missing or non-number control as its fallback
// (resonance 0, feedback 0, shift 0, mix 70), nothing at mix 0, and changes no control.
test('the signature: drawn at start-up, fallbacks, mix 0, no control changed', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const canvas = document.getElementById('hyperCombSig');
    const img = () => canvas.toDataURL();
    const blank = () => !canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.some((v) => v !== 0);
    const values = () => [...document.querySelectorAll('#hypercombControls input, #hypercombControls select')]
      .map((el) => el.value).join('|');
    const out = { size: [canvas.width, canvas.height, canvas.getBoundingClientRect().width,
      canvas.getBoundingClientRect().height], startBlank: blank() };
    const fallbacks = { ultraResonance: 0, ultraFeedback: 0, ultraShiftHz: 0, ultraMix: 70 };
    const busy = { ultraResonance: 80, ultraFeedback: 60, ultraShiftHz: 300, ultraMix: 90 };
    out.same = [];
    for (const [id, fallback] of Object.entries(fallbacks)) {
      _hcSet(busy);
      _rt.control(id, fallback);
      _drawHyperCombSig();
      const want = img();
      const el = document.getElementById(id);
      el.type = 'text';
      el.value = 'not a number';
      _drawHyperCombSig();
      const nan = img();
      el.type = 'range';
      el.id = id + 'Gone';
      _drawHyperCombSig();
      const missing = img();
      el.id = id;
      _hcSet(busy);
      _drawHyperCombSig();
      out.same.push([id, nan === want, missing === want, img() !== want]);
    }
    const before = values();
    _drawHyperCombSig();
    out.unchanged = values() === before;
    _rt.control('ultraMix', 0);
    _drawHyperCombSig();
    out.mix0Blank = blank();
    return out;
  });
  assert.deepEqual(r.size, [260, 56, 130, 28]);
  assert.equal(r.startBlank, false);
  for (const row of r.same) assert.deepEqual(row.slice(1), [true, true, true], row[0]);
  assert.equal(r.unchanged, true);
  assert.equal(r.mix0Blank, true);
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at their defaults), everything
// at its maximum with each shape, and the shift at both ends with everything else at its maximum,
// on noise and on an impulse at 48 kHz: finite everywhere, the noise within the loops' bound (loop
// gain 0.98: at most 50 times the input per path), and the impulse's echoes dying away. Then every
// lane flat at its bottom and at its top through a render, on noise and on an impulse.
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const cases = [];
  for (const [id, [lo, hi]] of Object.entries(RANGES)) cases.push({ [id]: lo }, { [id]: hi });
  const allMax = Object.fromEntries(Object.entries(RANGES).map(([id, [, hi]]) => [id, hi]));
  for (const shape of ['sine', 'triangle', 'saw', 'saw_down', 'square', 'random']) cases.push({ ...allMax, shape });
  cases.push({ ...allMax, ultraShiftHz: -500, ultraFlangeDelay: 0.1, ultraShiftDelay: 0.1, shape: 'random' });
  const r = await page.evaluate(async ({ list, defaults }) => {
    const peak = (a, from, to) => { let m = 0; for (let i = from; i < to; i++) m = Math.max(m, Math.abs(a[i])); return m; };
    const out = [];
    for (const c of list) {
      const { shape = 'sine', ...controls } = c;
      _hcSet({ ...defaults, ...controls });
      _hcChoose('hyperLfoShape', shape);
      const n = 48000;
      const q = n / 4;
      const noise = await _hcRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1), 48000);
      const imp = await _hcRun(_rt.impulse(n), _rt.impulse(n), 48000);
      out.push({
        finite: [...noise, ...imp].every((ch) => ch.every(Number.isFinite)),
        noiseBounded: noise.every((ch) => peak(ch, 0, n) <= 40),
        impulseDecays: imp.every((ch) => peak(ch, 3 * q, n) <= Math.max(1e-3, peak(ch, 0, q))),
      });
    }
    return out;
  }, { list: cases, defaults: DEFAULTS });
  r.forEach((c, k) => {
    assert.deepEqual([c.finite, c.noiseBounded, c.impulseDecays], [true, true, true], JSON.stringify(cases[k]));
  });

  const lanes = await page.evaluate(async () => {
    _hcChoose('hyperLfoShape', 'random');
    _rt.control('tailLength', 0.1);
    return _rt.flatLaneRenders(VLM_HYPERCOMB_LANES);
  });
  for (const c of lanes) assert.deepEqual([c.finite, c.heard], [true, true], JSON.stringify(c));
  assert.deepEqual(page.errors, []);
});
