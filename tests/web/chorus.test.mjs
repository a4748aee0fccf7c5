// The Chorus / Ensemble panel and the chorus layer in the page (headless Chromium, the built page and
// core): the panel's controls, labels and button groups, the stage on a wire in core memory with its
// choices and seed, lanes reaching the core in their own units through a real render, and every
// control at its ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures, assertLanesAgainstControls } from './lib/render-fixtures.mjs';

const env = usePage();

const DEFAULTS = { chorusRate: 0.5, chorusDepth: 40, chorusVoices: 4, chorusWidth: 80, chorusPreDelay: 10,
  chorusFeedback: 0, chorusTone: 20000, chorusMix: 70 };

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'chorusPanel');
  // Runs the chorus stage outside a render on a stereo wire in core memory: (left, right) arrays in,
  // the result pair out. Controls are whatever the panel holds.
  await page.evaluate(() => {
    window._chorusRun = (left, right, sr) => _rt.wireStage(applyChorus, left, right, sr);
    window._chorusSet = (values) => { for (const [id, v] of Object.entries(values)) _rt.control(id, v); };
  });
  return page;
}

test('panel: controls in order with their ranges, labels, value labels, presets and button groups', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('chorusControls');
    const group = (cls, attr) => [...controls.querySelectorAll('.fx-algo-btn.' + cls)].map((b) =>
      [b.textContent, b.dataset[attr], b.classList.contains('active')]);
    return {
      ranges: [...controls.querySelectorAll('input[type=range]')].map((el) => ({
        id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
        label: el.labels[0].firstChild.textContent.trim(),
        shown: document.getElementById(el.id + 'Value').textContent,
      })),
      hidden: [...controls.querySelectorAll('input[type=hidden]')].map((el) => [el.id, el.value]),
      order: [...controls.children].map((el) => el.tagName === 'INPUT' ? '#' + el.id : el.className + (el.id ? '#' + el.id : '')),
      presets: [...controls.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) =>
        [b.textContent, b.dataset.preset]),
      presetName: document.getElementById('chorusPanelPresetName').placeholder,
      sync: group('chorus-rate-sync-btn', 'sync'),
      shape: group('chorus-shape-btn', 'shape'),
      phase: group('chorus-phase-btn', 'phase'),
      display: document.getElementById('chorusRateDisplay').textContent,
      rowShown: document.getElementById('chorusRateSliderRow').offsetParent !== null,
      title: document.querySelector('#chorusPanel .effect-panel-title').textContent,
      layer: document.querySelector('#chorusPanel .fx-layer-label').textContent,
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'chorusRate', min: '0.1', max: '8', step: '0.01', value: '0.5', label: 'Rate', shown: '0.50 Hz' },
    { id: 'chorusDepth', min: '0', max: '100', step: '1', value: '40', label: 'Depth', shown: '40%' },
    { id: 'chorusVoices', min: '2', max: '8', step: '1', value: '4', label: 'Voices', shown: '4' },
    { id: 'chorusWidth', min: '0', max: '100', step: '1', value: '80', label: 'Stereo Width', shown: '80%' },
    { id: 'chorusPreDelay', min: '2', max: '30', step: '0.5', value: '10', label: 'Pre-Delay', shown: '10.0 ms' },
    { id: 'chorusFeedback', min: '0', max: '90', step: '1', value: '0', label: 'Feedback', shown: '0%' },
    { id: 'chorusTone', min: '2000', max: '20000', step: '100', value: '20000', label: 'Tone', shown: '20.0 kHz' },
    { id: 'chorusMix', min: '0', max: '100', step: '1', value: '70', label: 'Wet/Dry Mix', shown: '70%' },
  ]);
  assert.deepEqual(r.hidden, [['chorusRateSync', 'free'], ['chorusShape', 'sine'], ['chorusPhaseMode', 'normal']]);
  assert.deepEqual(r.order, ['panel-preset-bar', 'fx-label', 'fx-algo-row', '#chorusRateSync',
    'fx-row#chorusRateSliderRow', 'fx-row', 'fx-row', 'fx-row', 'fx-row', 'fx-row', 'fx-row', 'fx-row',
    'fx-label', 'fx-algo-row', '#chorusShape', 'fx-label', 'fx-algo-row', '#chorusPhaseMode']);
  assert.deepEqual(r.presets, [['Classic', 'Classic Chorus'], ['Ensemble', 'Lush Ensemble'],
    ['Shimmer Vox', 'Shimmer Vox'], ['Thick Pad', 'Thick Pad'], ['Dimension D', 'Dimension D'],
    ['Tape Warble', 'Tape Warble']]);
  assert.equal(r.presetName, 'Save preset...');
  assert.deepEqual(r.sync, [['Free', 'free', true], ['1/16', '0.25', false], ['1/8', '0.5', false],
    ['1/8T', '0.333', false], ['1/8.', '0.75', false], ['1/4', '1', false], ['1/4T', '0.667', false],
    ['1/4.', '1.5', false], ['1/2', '2', false], ['1/2.', '3', false], ['1 bar', '4', false], ['2 bar', '8', false],
    ['4 bar', '16', false], ['8 bar', '32', false], ['16 bar', '64', false], ['32 bar', '128', false],
    ['64 bar', '256', false]]);
  assert.deepEqual(r.shape, [['Sine', 'sine', true], ['Triangle', 'triangle', false], ['Random', 'random', false]]);
  assert.deepEqual(r.phase, [['Normal', 'normal', true], ['Inverted', 'inverted', false],
    ['Quadrature', 'quadrature', false]]);
  assert.equal(r.display, '0.50 Hz');
  assert.equal(r.rowShown, true);
  assert.equal(r.title, 'Chorus / Ensemble');
  assert.equal(r.layer, 'Chorus Layer');
  assert.deepEqual(page.errors, []);
});

test('value labels follow the sliders; the tone shows one decimal from 10 kHz', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const set = _rt.slide;
    return {
      tone: [20000, 10000, 9900, 2000, 12300].map((v) => set('chorusTone', v)),
      pre: [2, 12.5, 30].map((v) => set('chorusPreDelay', v)),
      voices: [2, 8].map((v) => set('chorusVoices', v)),
      rate: [0.1, 8, 1.25].map((v) => [set('chorusRate', v), document.getElementById('chorusRateDisplay').textContent]),
      percents: [['chorusDepth', 100], ['chorusWidth', 0], ['chorusFeedback', 90], ['chorusMix', 0]].map(([id, v]) => set(id, v)),
    };
  });
  assert.deepEqual(r, {
    tone: ['20.0 kHz', '10.0 kHz', '9.90 kHz', '2.00 kHz', '12.3 kHz'],
    pre: ['2.0 ms', '12.5 ms', '30.0 ms'],
    voices: ['2', '8'],
    rate: [['0.10 Hz', '0.10 Hz'], ['8.00 Hz', '8.00 Hz'], ['1.25 Hz', '1.25 Hz']],
    percents: ['100%', '0%', '90%', '0%'],
  });
  assert.deepEqual(page.errors, []);
});

// A synced choice hides the free-rate row and shows (bpm / 60) / beats, also after a tempo change;
// Free brings the row and the slider's rate back. The setters are what presets and snapshots call.
test('button groups: hidden input, active button, the rate row and displays', async () => {
  const page = await freshPage();
  const state = () => page.evaluate(() => ({
    sync: document.getElementById('chorusRateSync').value,
    active: [...document.querySelectorAll('.chorus-rate-sync-btn.active')].map((b) => b.dataset.sync),
    rowShown: document.getElementById('chorusRateSliderRow').offsetParent !== null,
    value: document.getElementById('chorusRateValue').textContent,
    display: document.getElementById('chorusRateDisplay').textContent,
  }));
  await page.click('.chorus-rate-sync-btn[data-sync="1"]');
  assert.deepEqual(await state(), { sync: '1', active: ['1'], rowShown: false, value: '2.000 Hz',
    display: '1/4: 2.000 Hz' });
  await page.evaluate(() => setBPM(90));
  assert.deepEqual(await state(), { sync: '1', active: ['1'], rowShown: false, value: '1.500 Hz',
    display: '1/4: 1.500 Hz' });
  await page.evaluate(() => setChorusRateSync('0.333'));
  assert.deepEqual(await state(), { sync: '0.333', active: ['0.333'], rowShown: false, value: '4.505 Hz',
    display: '1/8T: 4.505 Hz' });
  await page.click('.chorus-rate-sync-btn[data-sync="free"]');
  assert.deepEqual(await state(), { sync: 'free', active: ['free'], rowShown: true, value: '0.50 Hz',
    display: '0.50 Hz' });

  const groups = await page.evaluate(async () => {
    const read = (input, cls, attr) => [document.getElementById(input).value,
      [...document.querySelectorAll('.' + cls + '.active')].map((b) => b.dataset[attr])];
    const out = {};
    document.querySelector('.chorus-shape-btn[data-shape="random"]').click();
    document.querySelector('.chorus-phase-btn[data-phase="quadrature"]').click();
    out.clicked = [read('chorusShape', 'chorus-shape-btn', 'shape'), read('chorusPhaseMode', 'chorus-phase-btn', 'phase')];
    setChorusShape('triangle');
    setChorusPhase('inverted');
    out.set = [read('chorusShape', 'chorus-shape-btn', 'shape'), read('chorusPhaseMode', 'chorus-phase-btn', 'phase')];
    return out;
  });
  assert.deepEqual(groups, {
    clicked: [['random', ['random']], ['quadrature', ['quadrature']]],
    set: [['triangle', ['triangle']], ['inverted', ['inverted']]],
  });
  assert.deepEqual(page.errors, []);
});

// 2 voices, depth 0, width 100 %, pre-delay 10 ms, tone 20 kHz, feedback 0, mix 100 % at 44.1 kHz:
// each side is one voice delayed by 441 samples through the tone filter, at half level.
test('the stage in place on a wire: the impulse through two voices at depth 0', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    _chorusSet({ chorusVoices: 2, chorusDepth: 0, chorusWidth: 100, chorusPreDelay: 10, chorusTone: 20000,
      chorusFeedback: 0, chorusMix: 100 });
    const [L, R] = await _chorusRun(_rt.impulse(1000), _rt.impulse(1000), 44100);
    return { before: [L, R].map((ch) => ch.slice(0, 441).every((v) => v === 0)), at441: [L[441], R[441]],
      at442: [L[442], R[442]] };
  });
  assert.deepEqual(r.before, [true, true]);
  for (const v of r.at441) assert.ok(Math.abs(v - 0.471064) < 1e-6, String(v));
  for (const v of r.at442) assert.ok(Math.abs(v - 0.027262) < 1e-6, String(v));
  assert.deepEqual(page.errors, []);
});

// The synced rate reaches the core as the free rate would (1 bar at 120 bpm is 0.5 Hz, 1/4 is 2 Hz);
// the shape and phase choices change the result; the random shape follows the render's seed.
test('the stage reads the sync, shape and phase choices and the render seed', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    _chorusSet({ chorusVoices: 4, chorusDepth: 80, chorusWidth: 80, chorusFeedback: 20, chorusMix: 100 });
    const n = 20000;
    const left = _rt.noise(n, 3), right = _rt.noise(n, 4);
    const run = () => _chorusRun(left, right, 48000);
    const diff = (a, b) => Math.max(_rt.maxAbsDiff(a[0], b[0]), _rt.maxAbsDiff(a[1], b[1]));
    const out = {};
    _rt.control('chorusRate', 0.5);
    const free05 = await run();
    _rt.control('chorusRate', 2);
    const free2 = await run();
    setChorusRateSync('4');
    _rt.control('chorusRate', 7);
    const bar = await run();
    setChorusRateSync('1');
    const quarter = await run();
    out.sync = [diff(bar, free05), diff(quarter, free2), diff(quarter, free05)];
    setChorusRateSync('free');
    const sine = await run();
    setChorusShape('triangle');
    const tri = await run();
    setChorusPhase('quadrature');
    const triQuad = await run();
    setChorusShape('random');
    vlmRenderSeed = 11;
    const rand = await run();
    const randAgain = await run();
    vlmRenderSeed = 12;
    const randOther = await run();
    out.choices = [diff(sine, tri), diff(tri, triQuad), diff(rand, randAgain), diff(rand, randOther)];
    return out;
  });
  assert.equal(r.sync[0], 0);
  assert.equal(r.sync[1], 0);
  assert.ok(r.sync[2] > 0.01, String(r.sync[2]));
  assert.ok(r.choices[0] > 0.01 && r.choices[1] > 0.01, JSON.stringify(r.choices));
  assert.equal(r.choices[2], 0);
  assert.ok(r.choices[3] > 0.01, String(r.choices[3]));
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render, so each lane
// reaches the core in its own units (Hz, a fraction, percent, Hz, 0..1, 0..1); a different depth lane
// does not; a mix lane of 0 gives the chain without the chorus. At 48 kHz a depth of 1/2 swings a
// whole 288 samples, so the unrounded lane swing equals the rounded static one.
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => _rt.lanesAgainstControls({ layer: 'chorus', sr: 48000,
    controls: { chorusRate: 0.8, chorusDepth: 50, chorusFeedback: 45, chorusTone: 10000, chorusWidth: 80,
      chorusMix: 70, chorusVoices: 4, chorusPreDelay: 10 },
    // 0.1 x 80^y = 0.8 Hz; 2000 x 10^y = 10 kHz.
    lanes: { chorusRate: Math.log(0.8 / 0.1) / Math.log(80), chorusDepth: 0.5, chorusFeedback: 0.5,
      chorusTone: Math.log10(10000 / 2000), chorusWidth: 0.8, chorusMix: 0.7 },
    contrary: { chorusRate: 6, chorusDepth: 5, chorusFeedback: 90, chorusTone: 2000, chorusWidth: 0, chorusMix: 10 },
    other: ['chorusDepth', 0.9], mixOff: { chorusMix: 0 } }));
  assertLanesAgainstControls(r, 1e-4);
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at their defaults), everything
// at its maximum with each shape and phase mode, on noise and on an impulse at 48 kHz: finite
// everywhere, the noise within the loop's bound (fast tanh never exceeds its argument, so at 90 %
// a line holds at most max|x| / (1 - 0.9) = 10 max|x|), and the impulse's echoes dying away. Then
// every lane flat at its bottom and at its top through a render, on noise and on an impulse.
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const ranges = { chorusRate: [0.1, 8], chorusDepth: [0, 100], chorusVoices: [2, 8], chorusWidth: [0, 100],
    chorusPreDelay: [2, 30], chorusFeedback: [0, 90], chorusTone: [2000, 20000], chorusMix: [0, 100] };
  const cases = [];
  for (const [id, [lo, hi]] of Object.entries(ranges)) cases.push({ [id]: lo }, { [id]: hi });
  const allMax = Object.fromEntries(Object.entries(ranges).map(([id, [, hi]]) => [id, hi]));
  for (const shape of ['sine', 'triangle', 'random']) {
    for (const phase of ['normal', 'inverted', 'quadrature']) cases.push({ ...allMax, shape, phase });
  }
  cases.push({ ...allMax, chorusPreDelay: 2, chorusTone: 2000, shape: 'random', phase: 'quadrature' });
  const r = await page.evaluate(async ({ list, defaults }) => {
    const peak = (a, from, to) => { let m = 0; for (let i = from; i < to; i++) m = Math.max(m, Math.abs(a[i])); return m; };
    const out = [];
    for (const c of list) {
      const { shape = 'sine', phase = 'normal', ...controls } = c;
      _chorusSet({ ...defaults, ...controls });
      setChorusShape(shape);
      setChorusPhase(phase);
      const n = 48000;
      const q = n / 4;
      const noise = await _chorusRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1), 48000);
      const imp = await _chorusRun(_rt.impulse(n), _rt.impulse(n), 48000);
      out.push({
        finite: [...noise, ...imp].every((ch) => ch.every(Number.isFinite)),
        noiseBounded: noise.every((ch) => peak(ch, 0, n) <= 10),
        impulseDecays: imp.every((ch) => peak(ch, 3 * q, n) <= peak(ch, 0, q)),
      });
    }
    return out;
  }, { list: cases, defaults: DEFAULTS });
  r.forEach((c, k) => {
    assert.deepEqual([c.finite, c.noiseBounded, c.impulseDecays], [true, true, true], JSON.stringify(cases[k]));
  });

  const lanes = await page.evaluate(async () => {
    toggleLayer('chorus');
    _chorusSet({ chorusVoices: 8, chorusPreDelay: 30 });
    setChorusShape('random');
    setChorusPhase('quadrature');
    _rt.control('tailLength', 0.1);
    return _rt.flatLaneRenders(VLM_CHORUS_LANES);
  });
  for (const c of lanes) assert.deepEqual([c.finite, c.heard], [true, true], JSON.stringify(c));
  assert.deepEqual(page.errors, []);
});
