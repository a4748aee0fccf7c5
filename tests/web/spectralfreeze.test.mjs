// The Spectral Freeze panel and the spectralfreeze layer in the page (headless Chromium, the built
// page and core): the panel's controls, labels, shape and note-value buttons, the band display and
// the header signature, the stage on a wire in core memory, lanes reaching the core in their own
// units through a real render, every control at its ends, and a long wire without whole-length
// scratch in the core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures, assertLanesAgainstControls } from './lib/render-fixtures.mjs';

const env = usePage();

const DEFAULTS = { sfBand1Freeze: 0, sfBand2Freeze: 80, sfBand3Freeze: 80, sfBand4Freeze: 40, sfLfoRate: 0.2,
  sfLfoDepth: 0, sfPhaseDrift: 50, sfBleedRate: 0, sfTransThresh: 0, sfFeedback: 0, sfFeedbackShift: 2, sfMix: 100 };

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'spectralfreezePanel');
  // Runs the stage outside a render on a stereo wire in core memory: (left, right) arrays in, the
  // result pair out. Controls are whatever the panel holds. _sfPixels reads a canvas's RGBA bytes.
  await page.evaluate(() => {
    window._sfRun = async (left, right, sr) => (await _rt.stage(applySpectralFreeze, left, right, sr)).map((c) => Array.from(c));
    window._sfSet = (values) => { for (const [id, v] of Object.entries(values)) _rt.control(id, v); };
    window._sfPixels = (id) => {
      const c = document.getElementById(id);
      return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
    };
  });
  return page;
}

test('panel: controls in order with their ranges, labels, value labels, presets and buttons', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('spectralfreezeControls');
    return {
      ranges: [...controls.querySelectorAll('input[type=range]')].map((el) => ({
        id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
        label: el.labels[0].firstChild.textContent.trim(),
        shown: document.getElementById(el.id + 'Value').textContent,
      })),
      order: [...controls.children].map((el) => el.tagName === 'INPUT' ? '#' + el.id : el.tagName === 'CANVAS'
        ? 'canvas#' + el.id : el.className + (el.id ? '#' + el.id : '')),
      hidden: [...controls.querySelectorAll('input[type=hidden]')].map((el) => [el.id, el.value]),
      presets: [...controls.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) =>
        [b.textContent, b.dataset.preset]),
      presetName: document.getElementById('spectralfreezePanelPresetName').placeholder,
      presetList: !!document.getElementById('spectralfreezePanelPresetsList'),
      shapes: [...controls.querySelectorAll('.fx-algo-btn.sf-wave-btn')].map((b) =>
        [b.textContent, b.dataset.sfwave, b.classList.contains('active')]),
      notes: [...controls.querySelectorAll('.fx-note-btn[data-sf-lfo-note]')].map((b) => [b.textContent, b.dataset.sfLfoNote]),
      labels: [...controls.querySelectorAll(':scope > .fx-label')].map((el) => el.textContent),
      band: (({ width, height }) => [width, height])(document.getElementById('sfBandCanvas')),
      title: document.querySelector('#spectralfreezePanel .effect-panel-title').textContent,
      layer: document.querySelector('#spectralfreezePanel .fx-layer-label').textContent,
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'sfBand1Freeze', min: '0', max: '100', step: '1', value: '0', label: 'Sub (20–80 Hz)', shown: '0%' },
    { id: 'sfBand2Freeze', min: '0', max: '100', step: '1', value: '80', label: 'Low-Mid (80–800 Hz)', shown: '80%' },
    { id: 'sfBand3Freeze', min: '0', max: '100', step: '1', value: '80', label: 'High-Mid (800 Hz–4 kHz)', shown: '80%' },
    { id: 'sfBand4Freeze', min: '0', max: '100', step: '1', value: '40', label: 'Presence (4 kHz+)', shown: '40%' },
    { id: 'sfLfoRate', min: '0.01', max: '10', step: '0.01', value: '0.2', label: 'LFO Rate', shown: '0.20 Hz' },
    { id: 'sfLfoDepth', min: '0', max: '100', step: '1', value: '0', label: 'LFO Depth', shown: '0%' },
    { id: 'sfPhaseDrift', min: '0', max: '100', step: '1', value: '50', label: 'Phase Drift', shown: '50%' },
    { id: 'sfBleedRate', min: '0', max: '100', step: '1', value: '0', label: 'Evolve to Live', shown: '0%' },
    { id: 'sfTransThresh', min: '0', max: '100', step: '1', value: '0', label: 'Transient Gate', shown: 'Off' },
    { id: 'sfFeedback', min: '0', max: '85', step: '1', value: '0', label: 'Feedback Amount', shown: '0%' },
    { id: 'sfFeedbackShift', min: '-12', max: '12', step: '1', value: '2', label: 'Feedback Shift', shown: '+2 st' },
    { id: 'sfMix', min: '0', max: '100', step: '1', value: '100', label: 'Wet/Dry Mix', shown: '100%' },
  ]);
  assert.deepEqual(r.order, ['panel-preset-bar', 'canvas#sfBandCanvas', 'fx-row', 'fx-row', 'fx-row', 'fx-row', 'fx-row',
    'fx-note-row', 'fx-row', 'fx-label', 'fx-algo-row', '#sfLfoShape', 'fx-row', 'fx-row', 'fx-row', 'fx-row', 'fx-row',
    'fx-row']);
  assert.deepEqual(r.hidden, [['sfLfoShape', 'sine']]);
  assert.deepEqual(r.presets, ['Cloud Hold', 'Shimmer Pad', 'Low Drone', 'Breathing', 'Phase Ghost', 'Feedback Rise']
    .map((name) => [name, name]));
  assert.deepEqual([r.presetName, r.presetList], ['Save preset...', true]);
  assert.deepEqual(r.shapes, [['Sine', 'sine', true], ['Triangle', 'triangle', false], ['Square', 'square', false],
    ['Saw', 'saw', false]]);
  assert.deepEqual(r.notes, [['1/1', '1/1'], ['1/2', '1/2'], ['1/4', '1/4'], ['1/8', '1/8'], ['1/16', '1/16'],
    ['1/32', '1/32'], ['1/4T', '1/4T'], ['1/8T', '1/8T'], ['1/16T', '1/16T'], ['1/4.', '1/4D'], ['1/8.', '1/8D'],
    ['1/16.', '1/16D']]);
  assert.deepEqual(r.labels, ['LFO Shape']);
  assert.deepEqual(r.band, [400, 48]);
  assert.equal(r.title, 'Spectral Freeze');
  assert.equal(r.layer, 'Spectral Freeze Layer');
  assert.deepEqual(page.errors, []);
});

test('value labels follow the sliders: percentages, the rate, "Off" for the gate at 0, the signed shift', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const set = _rt.slide;
    return {
      bands: [['sfBand1Freeze', 100], ['sfBand2Freeze', 0], ['sfBand3Freeze', 37], ['sfBand4Freeze', 1]].map(([id, v]) => set(id, v)),
      rate: [0.01, 10, 1.25].map((v) => set('sfLfoRate', v)),
      gate: [50, 0, 1, 100].map((v) => set('sfTransThresh', v)),
      shift: [-12, -1, 0, 12].map((v) => set('sfFeedbackShift', v)),
      percents: [['sfLfoDepth', 100], ['sfPhaseDrift', 0], ['sfBleedRate', 64], ['sfFeedback', 85], ['sfMix', 0]]
        .map(([id, v]) => set(id, v)),
    };
  });
  assert.deepEqual(r, {
    bands: ['100%', '0%', '37%', '1%'],
    rate: ['0.01 Hz', '10.00 Hz', '1.25 Hz'],
    gate: ['50%', 'Off', '1%', '100%'],
    shift: ['-12 st', '-1 st', '+0 st', '+12 st'],
    percents: ['100%', '0%', '64%', '85%', '0%'],
  });
  assert.deepEqual(page.errors, []);
});

// The shape group keeps its choice in the hidden input and lights one button, by click and by its
// setter (what presets and snapshots call). A note button sets the rate whose cycle is the note at
// the page's tempo, written with four decimals and held by the slider to its 0.01 step and range.
test('LFO shape buttons and the note-value rate setter', async () => {
  const page = await freshPage();
  const shape = () => page.evaluate(() => [document.getElementById('sfLfoShape').value,
    [...document.querySelectorAll('.sf-wave-btn.active')].map((b) => b.dataset.sfwave)]);
  await page.click('.sf-wave-btn[data-sfwave="square"]');
  assert.deepEqual(await shape(), ['square', ['square']]);
  await page.evaluate(() => setSFLfoShape('saw'));
  assert.deepEqual(await shape(), ['saw', ['saw']]);
  await page.evaluate(() => setSFLfoShape('triangle'));
  assert.deepEqual(await shape(), ['triangle', ['triangle']]);

  const notes = await page.evaluate(() => {
    const read = () => [document.getElementById('sfLfoRate').value, document.getElementById('sfLfoRateValue').textContent];
    const out = {};
    for (const note of ['1/1', '1/4', '1/8T', '1/4D', '1/16T', '1/32', '2/1', 'nonsense']) {
      setSFLfoByNote(note);
      out[note] = read();
    }
    setBPM(90);
    setSFLfoByNote('1/4');
    out['1/4 at 90'] = read();
    setBPM(60);
    document.querySelector('[data-sf-lfo-note="1/1"]').click();
    out['1/1 at 60 (click)'] = read();
    return out;
  });
  assert.deepEqual(notes, {
    '1/1': ['0.5', '0.50 Hz'],
    '1/4': ['2', '2.00 Hz'],
    '1/8T': ['6', '6.00 Hz'],
    '1/4D': ['1.33', '1.33 Hz'],       // 1.3333 held to the step
    '1/16T': ['10', '10.00 Hz'],       // 12 Hz held to the range
    '1/32': ['10', '10.00 Hz'],        // 16 Hz
    '2/1': ['2', '2.00 Hz'],           // not a key of this setter: one beat
    nonsense: ['2', '2.00 Hz'],
    '1/4 at 90': ['1.5', '1.50 Hz'],
    '1/1 at 60 (click)': ['0.25', '0.25 Hz'],
  });
  assert.deepEqual(page.errors, []);
});

// The band display at 400 x 48: four columns, each a bar of max(2, round(amount x 42)) px from the
// bottom over a faint background; it follows the sliders and the framework's refresh.
test('band display: one bar per band at its amount, redrawn by the sliders and by every refresh', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    // The height of the bar of column c, read at x = 100 c + 10 (clear of the centred texts): the
    // run of rows from the bottom brighter than the background.
    const bars = () => {
      const px = _sfPixels('sfBandCanvas');
      const alpha = (x, y) => px[(y * 400 + x) * 4 + 3];
      return [0, 1, 2, 3].map((c) => {
        let h = 0;
        while (h < 48 && alpha(100 * c + 10, 47 - h) > 60) h++;
        return [h, alpha(100 * c + 10, 47 - h)];
      });
    };
    const out = { defaults: bars() };
    _rt.slide('sfBand1Freeze', 100);
    _rt.slide('sfBand4Freeze', 0);
    out.slid = bars();
    document.getElementById('sfBand2Freeze').value = '50';
    updateAllValueDisplays();
    out.refreshed = bars();
    return out;
  });
  const faint = Math.round(0.06 * 255);
  assert.deepEqual(r.defaults, [[2, faint], [34, faint], [34, faint], [17, faint]]);
  assert.deepEqual(r.slid, [[42, faint], [34, faint], [34, faint], [2, faint]]);
  assert.deepEqual(r.refreshed, [[42, faint], [21, faint], [34, faint], [2, faint]]);
  assert.deepEqual(page.errors, []);
});

// The header signature reads six controls with fixed fallbacks: a missing control and one that is not
// a number both draw what that control at its fallback draws. Mix 0 draws nothing; the drawing is
// the same on every redraw and changes no control; it follows the sliders.
test('signature: defaults, fallbacks for missing and non-number controls, mix 0, repeatable', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const ids = ['sfBand1Freeze', 'sfBand2Freeze', 'sfBand3Freeze', 'sfBand4Freeze', 'sfPhaseDrift', 'sfMix'];
    const fallbacks = { sfBand1Freeze: 0, sfBand2Freeze: 80, sfBand3Freeze: 80, sfBand4Freeze: 40, sfPhaseDrift: 50, sfMix: 100 };
    // Values away from the fallbacks, so that a fallback draws visibly otherwise.
    const others = { sfBand1Freeze: 60, sfBand2Freeze: 10, sfBand3Freeze: 20, sfBand4Freeze: 95, sfPhaseDrift: 5, sfMix: 40 };
    const draw = () => { _drawSFSig(); return _sfPixels('sfSig').join(','); };
    const controlsNow = () => ids.map((id) => document.getElementById(id).value).join(',');
    const out = { drawn: _sfPixels('sfSig').some((v, i) => i % 4 === 3 && v > 0) };
    const atDefaults = draw();
    out.repeat = draw() === atDefaults;
    out.startUp = _sfPixels('sfSig').join(',') === atDefaults;
    for (const [id, v] of Object.entries(others)) document.getElementById(id).value = String(v);
    const before = controlsNow();
    out.cases = ids.map((id) => {
      const el = document.getElementById(id);
      el.value = String(fallbacks[id]);
      const atFallback = draw();
      el.value = String(others[id]);
      const atOther = draw();
      const parent = el.parentNode, next = el.nextSibling;
      el.remove();
      const missing = draw();
      const text = document.createElement('input');
      text.type = 'text';
      text.id = id;
      text.value = 'abc';
      parent.insertBefore(text, next);
      const nonNumber = draw();
      text.remove();
      parent.insertBefore(el, next);
      return { id, differs: atOther !== atFallback, missing: missing === atFallback, nonNumber: nonNumber === atFallback };
    });
    out.unchanged = controlsNow() === before;
    document.getElementById('sfMix').value = '0';
    _drawSFSig();
    out.mixZeroEmpty = _sfPixels('sfSig').every((v, i) => i % 4 !== 3 || v === 0);
    _rt.slide('sfMix', 100);
    out.followsSlider = _sfPixels('sfSig').some((v, i) => i % 4 === 3 && v > 0);
    return out;
  });
  assert.equal(r.drawn, true, 'drawn at start-up');
  assert.equal(r.repeat, true);
  assert.equal(r.startUp, true, 'start-up drew the defaults');
  for (const c of r.cases) assert.deepEqual(c, { id: c.id, differs: true, missing: true, nonNumber: true });
  assert.equal(r.unchanged, true);
  assert.equal(r.mixZeroEmpty, true);
  assert.equal(r.followsSlider, true);
  assert.deepEqual(page.errors, []);
});

// Bands 0 %, drift 100 %, gate, feedback, depth and bleed 0, mix 100 % at 44.1 kHz: past the first
// frame the output is the input, and the first sample is dry. The LFO shape reaches the core (an
// unknown shape reads as sine), and so does a setting change.
test('the stage in place on a wire: transparent settings give the input back; the shape reaches the core', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 12000;
    const left = _rt.noise(n, 3), right = _rt.noise(n, 4);
    _sfSet({ sfBand1Freeze: 0, sfBand2Freeze: 0, sfBand3Freeze: 0, sfBand4Freeze: 0, sfPhaseDrift: 100, sfTransThresh: 0,
      sfFeedback: 0, sfLfoDepth: 0, sfBleedRate: 0, sfMix: 100 });
    const [L, R] = await _sfRun(left, right, 44100);
    const out = {
      first: [L[0] === left[0], R[0] === right[0]],
      rest: Math.max(_rt.maxAbsDiff(L.slice(2048), left, 2048), _rt.maxAbsDiff(R.slice(2048), right, 2048)),
    };
    const diff = (a, b) => Math.max(_rt.maxAbsDiff(a[0], b[0]), _rt.maxAbsDiff(a[1], b[1]));
    _sfSet({ ...{ sfBand1Freeze: 50, sfBand2Freeze: 50, sfBand3Freeze: 50, sfBand4Freeze: 50 }, sfLfoDepth: 100,
      sfLfoRate: 3, sfPhaseDrift: 30 });
    const shapes = {};
    for (const s of ['sine', 'triangle', 'square', 'saw', 'bogus']) {
      setSFLfoShape(s);
      shapes[s] = await _sfRun(left, right, 44100);
    }
    out.shapes = [diff(shapes.sine, shapes.triangle), diff(shapes.sine, shapes.square), diff(shapes.sine, shapes.saw),
      diff(shapes.square, shapes.saw), diff(shapes.sine, shapes.bogus)];
    return out;
  });
  assert.deepEqual(r.first, [true, true]);
  assert.ok(r.rest < 1e-5, String(r.rest));
  for (const d of r.shapes.slice(0, 4)) assert.ok(d > 0.01, JSON.stringify(r.shapes));
  assert.equal(r.shapes[4], 0);
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render, so each lane
// reaches the core in its own units (0..1 amounts, Hz, per-hop bleed, 0..0.85 feedback, semitones);
// a different band lane does not; a mix lane of 0 gives the chain without the layer. The contrary
// values would each change the result (the gate at 100 % opens on the test sine).
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => _rt.lanesAgainstControls({ layer: 'spectralfreeze', sr: 44100,
    controls: { sfBand1Freeze: 25, sfBand2Freeze: 75, sfBand3Freeze: 50, sfBand4Freeze: 100, sfLfoRate: 2,
      sfLfoDepth: 50, sfPhaseDrift: 25, sfBleedRate: 50, sfTransThresh: 0, sfFeedback: 34, sfFeedbackShift: 6, sfMix: 75 },
    // 0.01 x 1000^y = 2 Hz; 0.85 y = 0.34; 24 y - 12 = 6 st.
    lanes: { sfBand1Freeze: 0.25, sfBand2Freeze: 0.75, sfBand3Freeze: 0.5, sfBand4Freeze: 1,
      sfLfoRate: Math.log(2 / 0.01) / Math.log(1000), sfLfoDepth: 0.5, sfPhaseDrift: 0.25, sfBleedRate: 0.5,
      sfTransThresh: 0, sfFeedback: 0.4, sfFeedbackShift: 0.75, sfMix: 0.75 },
    contrary: { sfBand1Freeze: 90, sfBand2Freeze: 5, sfBand3Freeze: 95, sfBand4Freeze: 0, sfLfoRate: 9, sfLfoDepth: 0,
      sfPhaseDrift: 100, sfBleedRate: 0, sfTransThresh: 100, sfFeedback: 85, sfFeedbackShift: -12, sfMix: 10 },
    other: ['sfBand2Freeze', 0.1], mixOff: { sfMix: 0 } }));
  assertLanesAgainstControls(r, 1e-4);
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at their defaults), then
// everything at its maximum with each shape, on noise and on an impulse inside the first frame at
// 48 kHz: finite everywhere, within a loose bound and not growing (the second half's peak at most
// twice the first's). Then every lane flat at its bottom and at its top through a render.
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const ranges = { sfBand1Freeze: [0, 100], sfBand2Freeze: [0, 100], sfBand3Freeze: [0, 100], sfBand4Freeze: [0, 100],
    sfLfoRate: [0.01, 10], sfLfoDepth: [0, 100], sfPhaseDrift: [0, 100], sfBleedRate: [0, 100], sfTransThresh: [0, 100],
    sfFeedback: [0, 85], sfFeedbackShift: [-12, 12], sfMix: [0, 100] };
  const cases = [];
  for (const [id, [lo, hi]] of Object.entries(ranges)) cases.push({ [id]: lo }, { [id]: hi });
  const allMax = Object.fromEntries(Object.entries(ranges).map(([id, [, hi]]) => [id, hi]));
  for (const shape of ['sine', 'triangle', 'square', 'saw']) cases.push({ ...allMax, shape });
  cases.push({ ...allMax, sfFeedbackShift: -12, sfTransThresh: 0, sfBleedRate: 0, shape: 'square' });
  const r = await page.evaluate(async ({ list, defaults }) => {
    const peak = (a, from, to) => { let m = 0; for (let i = from; i < to; i++) m = Math.max(m, Math.abs(a[i])); return m; };
    const n = 48000;
    const impulse = new Float32Array(n);
    impulse[1000] = 1;
    const out = [];
    for (const c of list) {
      const { shape = 'sine', ...controls } = c;
      _sfSet({ ...defaults, ...controls });
      setSFLfoShape(shape);
      const noise = await _sfRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1), 48000);
      const imp = await _sfRun(impulse, impulse, 48000);
      out.push({
        finite: [...noise, ...imp].every((ch) => ch.every(Number.isFinite)),
        bounded: [...noise, ...imp].every((ch) => peak(ch, 0, n) < 50),
        notGrowing: [...noise, ...imp].every((ch) => peak(ch, n / 2, n) <= 2 * peak(ch, 0, n / 2) + 1e-6),
      });
    }
    return out;
  }, { list: cases, defaults: DEFAULTS });
  r.forEach((c, k) => {
    assert.deepEqual([c.finite, c.bounded, c.notGrowing], [true, true, true], JSON.stringify(cases[k]));
  });

  const lanes = await page.evaluate(async () => {
    toggleLayer('spectralfreeze');
    setSFLfoShape('saw');
    _rt.control('tailLength', 0.1);
    return _rt.flatLaneRenders(VLM_SF_LANES, { impulseAt: 20000 });
  });
  for (const c of lanes) assert.deepEqual([c.finite, c.heard], [true, true], JSON.stringify(c));
  assert.deepEqual(page.errors, []);
});

// A minute of stereo 48 kHz through the stage grows the core's memory by less than two megabytes
// once the heap's free space is taken up: the overlap-add runs in a ring, so nothing the length of
// the wire is allocated (whole-wire accumulators would take 23 MB per channel here).
test('a long wire takes no whole-length scratch in the core', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 60 * 48000;
    const w = { L: vlmAllocF32(n), R: vlmAllocF32(n), n, sr: 48000 };
    const fillers = [];
    try {
      const a = vlmF32(w.L, n), b = vlmF32(w.R, n);
      for (let i = 0; i < n; i++) { a[i] = 0.5 * Math.sin(i * 0.01); b[i] = 0.5 * Math.sin(i * 0.017); }
      _sfSet({ sfFeedback: 40, sfBleedRate: 30, sfLfoDepth: 40, sfTransThresh: 20 });
      // Megabyte blocks until the memory grows: what is left free is less than one block.
      const start = vlmCore.memory.buffer.byteLength;
      while (vlmCore.memory.buffer.byteLength === start) fillers.push(vlmAlloc(1 << 20));
      const before = vlmCore.memory.buffer.byteLength;
      await applySpectralFreeze(w, w, 48000, 0);
      const grown = vlmCore.memory.buffer.byteLength - before;
      const outL = vlmF32(w.L, n);
      let finite = true;
      for (let i = 0; i < n && finite; i += 101) finite = Number.isFinite(outL[i]);
      return { grown, finite };
    } finally {
      for (const p of fillers) vlmFree(p);
      vlmFree(w.L);
      vlmFree(w.R);
    }
  });
  assert.ok(r.grown < 2 << 20, String(r.grown));
  assert.equal(r.finite, true);
  assert.deepEqual(page.errors, []);
});
