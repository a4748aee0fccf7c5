// The Comb Filter panel and the comb layer in the page (headless Chromium, the built page and core):
// the panel's controls and labels, the stage on a wire in core memory, lanes reaching the core in
// their own units through a real render, and every control at its ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures, assertLanesAgainstControls } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'combPanel');
  // Runs the comb stage outside a render on a stereo wire in core memory: (left, right) arrays in,
  // the result pair out. Controls are whatever the panel holds.
  await page.evaluate(() => {
    window._combRun = async (left, right, sr) =>
      (await _rt.stage(applyCombFilter, left, right, sr)).map((channel) => Array.from(channel));
  });
  return page;
}

test('panel: controls in order with their ranges, labels, value labels, presets and the closing note', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('combControls');
    const ranges = [...controls.querySelectorAll('input[type=range]')].map((el) => ({
      id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
      label: el.labels[0].firstChild.textContent.trim(),
      shown: document.getElementById(el.id + 'Value').textContent,
    }));
    const order = [...controls.children].map((el) => el.className + (el.id ? '#' + el.id : ''));
    return {
      ranges,
      order,
      presets: [...controls.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) => b.textContent),
      presetName: document.getElementById('combPanelPresetName').placeholder,
      notes: [...controls.querySelectorAll('[data-comb-note]')].map((b) => [b.textContent, b.dataset.combNote]),
      envelopeBlock: document.getElementById('combFreqAutomEnvelope').firstElementChild.textContent,
      note: controls.lastElementChild.textContent,
      title: document.querySelector('#combPanel .effect-panel-title').textContent,
      layer: document.querySelector('#combPanel .fx-layer-label').textContent,
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'combFreq', min: '20', max: '2000', step: '1', value: '200', label: 'Base Frequency', shown: '200 Hz' },
    { id: 'combResonance', min: '0', max: '100', step: '1', value: '50', label: 'Resonance', shown: '50%' },
    { id: 'combFeedback', min: '-100', max: '100', step: '1', value: '50', label: 'Feedback', shown: '+50%' },
    { id: 'combMix', min: '0', max: '100', step: '1', value: '30', label: 'Wet/Dry Mix', shown: '30%' },
  ]);
  assert.deepEqual(r.order, ['panel-preset-bar', 'fx-row', 'fx-note-row', 'fx-block#combFreqAutomEnvelope', 'fx-row',
    'fx-row', 'fx-row', 'fx-help']);
  assert.deepEqual(r.presets, ['Flanger', 'Resonant', 'Subtle']);
  assert.equal(r.presetName, 'Save preset...');
  assert.deepEqual(r.notes, [['1/4', '1/4'], ['1/8', '1/8'], ['1/16', '1/16'], ['1/32', '1/32']]);
  assert.equal(r.envelopeBlock, 'Automation Envelope');
  assert.match(r.note, /Comb Freq lane in Parameter Automation/);
  assert.equal(r.title, 'Comb Filter');
  assert.equal(r.layer, 'Comb Filter Layer');
  assert.deepEqual(page.errors, []);
});

test('value labels follow the sliders; feedback shows its sign', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const set = _rt.slide;
    return {
      feedback: [100, 1, 0, -1, -100].map((v) => set('combFeedback', v)),
      freq: [20, 2000].map((v) => set('combFreq', v)),
      res: set('combResonance', 0),
      mix: set('combMix', 100),
    };
  });
  assert.deepEqual(r, { feedback: ['+100%', '+1%', '0%', '-1%', '-100%'], freq: ['20 Hz', '2000 Hz'], res: '0%',
    mix: '100%' });
  assert.deepEqual(page.errors, []);
});

// A note's repetition rate: at ordinary tempos every button gives the 20 Hz floor, at 300 bpm a
// 1/32 note lasts 25 ms (40 Hz).
test('note buttons set the frequency through the note setter', async () => {
  const page = await freshPage();
  const click = async (note) => {
    await page.click(`[data-comb-note="${note}"]`);
    return page.evaluate(() => [document.getElementById('combFreq').value,
      document.getElementById('combFreqValue').textContent]);
  };
  assert.deepEqual(await click('1/4'), ['20', '20 Hz']);
  await page.evaluate(() => setBPM(300));
  assert.deepEqual(await click('1/32'), ['40', '40 Hz']);
  assert.deepEqual(await click('1/16'), ['20', '20 Hz']);
  assert.deepEqual(page.errors, []);
});

test('power from the panel switch and from the module list', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const state = () => ({
      on: layerStates.comb,
      toggle: document.getElementById('combToggle').classList.contains('active'),
      controls: document.getElementById('combControls').classList.contains('active'),
      panelInactive: document.getElementById('combPanel').classList.contains('panel-inactive'),
      power: document.getElementById('automPower-comb').classList.contains('active'),
    });
    document.getElementById('combToggle').click();
    const fromSwitch = state();
    document.getElementById('automPower-comb').click();
    return { fromSwitch, fromList: state() };
  });
  assert.deepEqual(r.fromSwitch, { on: true, toggle: true, controls: true, panelInactive: false, power: true });
  assert.deepEqual(r.fromList, { on: false, toggle: false, controls: false, panelInactive: true, power: false });
  assert.deepEqual(page.errors, []);
});

// 200 Hz at 44.1 kHz is 220.5 samples: without feedback the impulse comes back halved and split.
test('the stage in place on a wire: an impulse at 200 Hz, resonance 0, mix 100 %', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    _rt.control('combFreq', 200);
    _rt.control('combResonance', 0);
    _rt.control('combMix', 100);
    const [L, R] = await _combRun(_rt.impulse(2000), _rt.impulse(2000), 44100);
    const nonzero = (a) => a.map((v, i) => [i, v]).filter(([, v]) => v !== 0);
    return { L: nonzero(L), R: nonzero(R) };
  });
  assert.deepEqual(r.L, [[0, 0.5], [220, 0.25], [221, 0.25]]);
  assert.deepEqual(r.R, r.L);
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render (so each lane
// reaches the core in its own units: Hz, 0..1, 0..1, a fraction); a different frequency lane does
// not; a mix lane of 0 gives the chain without the comb.
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  // 20 x 100^0.5 = 200 Hz; resonance and feedback 0.5; mix 0.3.
  const r = await page.evaluate(() => _rt.lanesAgainstControls({ layer: 'comb',
    controls: { combFreq: 200, combResonance: 50, combFeedback: 50, combMix: 30 },
    lanes: { combFreq: 0.5, combResonance: 0.5, combFeedback: 0.5, combMix: 0.3 },
    contrary: { combFreq: 1500, combResonance: 0, combFeedback: -100, combMix: 100 },
    other: ['combFreq', 0.8], mixOff: { combMix: 0 } }));
  assertLanesAgainstControls(r, 1e-5);
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at their defaults), and the
// loop gain at +-0.98 at both frequency ends, on noise and on an impulse: finite everywhere, the
// noise within the stable loop's bound (a line never beyond max|x| / (1 - 0.98) = 50), and the
// impulse's echoes dying away (its last quarter quieter than its first).
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const cases = [
    { combFreq: 20 }, { combFreq: 2000 }, { combResonance: 0 }, { combResonance: 100 },
    { combFeedback: -100 }, { combFeedback: 100 }, { combMix: 0 }, { combMix: 100 },
    { combFreq: 20, combResonance: 100, combFeedback: 100, combMix: 100 },
    { combFreq: 2000, combResonance: 100, combFeedback: -100, combMix: 100 },
  ];
  const r = await page.evaluate(async (list) => {
    const defaults = { combFreq: 200, combResonance: 50, combFeedback: 50, combMix: 30 };
    const peak = (a, from, to) => { let m = 0; for (let i = from; i < to; i++) m = Math.max(m, Math.abs(a[i])); return m; };
    const out = [];
    for (const c of list) {
      for (const [key, val] of Object.entries({ ...defaults, ...c })) _rt.control(key, val);
      const n = 44100;
      const q = n / 4;
      const noise = await _combRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1), 48000);
      const imp = await _combRun(_rt.impulse(n), _rt.impulse(n), 48000);
      out.push({
        finite: [...noise, ...imp].every((ch) => ch.every(Number.isFinite)),
        noiseBounded: noise.every((ch) => peak(ch, 0, n) <= 0.5 * (1 + 50) + 1),
        impulseDecays: imp.every((ch) => peak(ch, 3 * q, n) < peak(ch, 0, q)),
      });
    }
    return out;
  }, cases);
  r.forEach((c, k) => {
    assert.deepEqual([c.finite, c.noiseBounded, c.impulseDecays], [true, true, true], JSON.stringify(cases[k]));
  });
  assert.deepEqual(page.errors, []);
});
