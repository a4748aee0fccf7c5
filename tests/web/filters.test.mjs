// The Filtering & Color panel and the filters layer in the page (headless Chromium, the built page and
// core): the panel's controls, button groups and labels, the cutoff conversions with their exact Hz,
// the stage on a wire in core memory, the choices and lanes reaching the core, and every control at
// its ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { expandPanel } from './lib/panels.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await expandPanel(page, 'filtersPanel');
  await page.evaluate(() => {
    // Runs the stage outside a render on a stereo wire in core memory: (left, right) in, the result
    // pair out. Controls are whatever the panel holds.
    window._filtRun = (left, right, sr) => _rt.wireStage(applyFilters, left, right, sr);
    // Writes a control as a user would, so its listeners run.
    window._filtInput = (id, v) => {
      const el = document.getElementById(id);
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    // The amplitude of the hz component of x over [from, from + len), len whole cycles.
    window._filtAmp = (x, from, len, hz, sr) => {
      let s = 0, c = 0;
      for (let i = from; i < from + len; i++) {
        s += x[i] * Math.sin((2 * Math.PI * hz * i) / sr);
        c += x[i] * Math.cos((2 * Math.PI * hz * i) / sr);
      }
      return (2 * Math.hypot(s, c)) / len;
    };
  });
  return page;
}

test('panel: controls in order with their ranges, labels and value labels; the groups with their texts and defaults', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('filtersControls');
    const ranges = [...controls.querySelectorAll('input[type=range]')].map((el) => ({
      id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
      label: el.labels[0].firstChild.textContent.trim(),
      shown: document.getElementById(el.id + 'Value').textContent,
    }));
    const group = (cls, attr) => [...controls.querySelectorAll('.fx-algo-btn.' + cls)].map((b) =>
      [b.textContent, b.dataset[attr], b.classList.contains('active')]);
    const hidden = Object.fromEntries([...controls.querySelectorAll('input[type=hidden]')].map((el) => [el.id, el.value]));
    return {
      ranges,
      hidden,
      dir: group('sweep-dir-btn', 'dir'),
      tgt: group('sweep-tgt-btn', 'tgt'),
      shp: group('sweep-shp-btn', 'shp'),
      osc: group('sweep-osc-btn', 'osc'),
      info: [...controls.querySelectorAll('.fx-help')].map((el) => el.textContent),
      rowHidden: document.getElementById('sweepOscRateRow').hidden,
      rowShown: document.getElementById('sweepOscRateRow').offsetParent !== null,
      display: document.getElementById('sweepOscDisplay').textContent,
      title: document.querySelector('#filtersPanel .effect-panel-title').textContent,
      layer: document.querySelector('#filtersPanel .fx-layer-label').textContent,
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'hpf', min: '0', max: '1000', step: '1', value: '0', label: 'High-Pass', shown: '20 Hz' },
    { id: 'hpfResonance', min: '0', max: '100', step: '1', value: '0', label: 'HPF Resonance', shown: '0%' },
    { id: 'lpf', min: '0', max: '1000', step: '1', value: '1000', label: 'Low-Pass', shown: '20.0 kHz' },
    { id: 'lpfResonance', min: '0', max: '100', step: '1', value: '0', label: 'LPF Resonance', shown: '0%' },
    { id: 'filterStereoSpread', min: '0', max: '100', step: '1', value: '0', label: 'Stereo Spread', shown: '0%' },
    { id: 'filterSweep', min: '0', max: '100', step: '1', value: '0', label: 'Sweep Depth', shown: '0%' },
    { id: 'sweepOscRate', min: '0.05', max: '10', step: '0.05', value: '0.5', label: 'Rate', shown: '–' },
  ]);
  assert.deepEqual(r.hidden, { sweepDirection: 'in', sweepTarget: 'both', sweepShape: 'quad', sweepOscSync: 'off' });
  assert.deepEqual(r.dir, [['▼ Closing', 'in', true], ['▲ Opening', 'out', false]]);
  assert.deepEqual(r.tgt, [['Both', 'both', true], ['HPF only', 'hpf', false], ['LPF only', 'lpf', false]]);
  assert.deepEqual(r.shp, [['Log', 'log', false], ['Lin', 'lin', false], ['Quad', 'quad', true], ['Exp³', 'cubic', false],
    ['S~', 'scurve', false]]);
  assert.deepEqual(r.osc.map(([text, v]) => [text, v]), [['Off', 'off'], ['Free', 'free'], ['1/16', '0.25'], ['1/8', '0.5'],
    ['1/8T', '0.333'], ['1/4', '1'], ['1/4T', '0.667'], ['1/4.', '1.5'], ['1/2', '2'], ['1/2.', '3'], ['1 bar', '4'],
    ['2 bar', '8'], ['4 bar', '16'], ['8 bar', '32'], ['16 bar', '64'], ['32 bar', '128'], ['64 bar', '256']]);
  assert.deepEqual(r.osc.filter((b) => b[2]).map((b) => b[1]), ['off']);
  assert.deepEqual(r.info, ['Log = early rush · Lin = steady · Quad = late surge · Exp³ = dramatic tail · S~ = smooth ease in/out']);
  assert.deepEqual([r.rowHidden, r.rowShown, r.display], [true, false, 'Off']);
  assert.equal(r.title, 'Filtering & Color');
  assert.equal(r.layer, 'Filter Layer');
  assert.deepEqual(page.errors, []);
});

test('cutoff conversions, and an exact Hz kept until the slider moves and again when it returns', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const out = {
      units: [0, 500, 1000].map(_filtUnitsToHz),
      toUnits: [1000, 1234.5, 20, 5, 20000, 1e6].map(_filtHzToUnits),
    };
    const lpf = document.getElementById('lpf');
    const hpf = document.getElementById('hpf');
    _setFiltHz('lpf', 1234.5);
    _setFiltHz('hpf', 1234.5);
    updateAllValueDisplays();
    out.exact = [lpf.value, lpf.dataset.hz, _filtHz('lpf'), _filtHz('hpf')];
    out.labels = [document.getElementById('hpfValue').textContent, document.getElementById('lpfValue').textContent];
    _filtInput('lpf', 598);
    out.moved = [_filtHz('lpf'), document.getElementById('lpfValue').textContent];
    _filtInput('lpf', 597);
    out.back = _filtHz('lpf');
    // Not a positive number: nothing changes.
    for (const bad of [0, -5, NaN, Infinity, '800', undefined]) _setFiltHz('hpf', bad);
    out.afterBad = [hpf.value, hpf.dataset.hz];
    _setFiltHz('noSuchFilter', 500);
    // The settings snapshot and Full Reset go through the pair.
    out.collected = [_projCollectSettings().domInputs.hpf, _projCollectSettings().domInputs.lpf];
    _resetAllParamsToDefault();
    out.reset = [hpf.value, hpf.dataset.hz, lpf.value, lpf.dataset.hz, _filtHz('hpf'), _filtHz('lpf')];
    _projApplySettings({ domInputs: { lpf: { value: '777.7' } } }, { whole: false });
    out.applied = [lpf.value, _filtHz('lpf'), document.getElementById('lpfValue').textContent];
    document.getElementById('filtersPanel').remove();
    out.missing = [_filtHz('hpf'), _filtHz('lpf')];
    return out;
  });
  assert.deepEqual(r.units, [20, 632, 20000]);
  assert.deepEqual(r.toUnits, [566, 597, 0, 0, 1000, 1000]);
  assert.deepEqual(r.exact, ['597', '1234.5', 1234.5, 1234.5]);
  assert.deepEqual(r.labels, ['1235 Hz', '1.2 kHz']);
  assert.deepEqual(r.moved, [Math.round(20 * Math.pow(1000, 0.598)), '1.2 kHz']);
  assert.notEqual(r.moved[0], 1234.5);
  assert.equal(r.back, 1234.5);
  assert.deepEqual(r.afterBad, ['597', '1234.5']);
  assert.deepEqual(r.collected, [{ value: '1234.5' }, { value: '1234.5' }]);
  assert.deepEqual(r.reset, ['0', '20', '1000', '20000', 20, 20000]);
  assert.deepEqual(r.applied, [String(Math.round(1000 * Math.log(777.7 / 20) / Math.log(1000))), 777.7, '778 Hz']);
  assert.deepEqual(r.missing, [20, 20000]);
  assert.deepEqual(page.errors, []);
});

test('value labels follow the sliders', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const set = _rt.slide;
    return {
      hpf: [0, 500, 1000].map((v) => set('hpf', v)),
      lpf: [0, 566, 567, 1000].map((v) => set('lpf', v)),
      res: [set('hpfResonance', 57), set('lpfResonance', 100)],
      spread: set('filterStereoSpread', 33),
      sweep: set('filterSweep', 80),
    };
  });
  // 566 units are 998 Hz, 567 are 1001 Hz.
  assert.deepEqual(r, { hpf: ['20 Hz', '632 Hz', '20000 Hz'], lpf: ['20 Hz', '998 Hz', '1.0 kHz', '20.0 kHz'],
    res: ['57%', '100%'], spread: '33%', sweep: '80%' });
  assert.deepEqual(page.errors, []);
});

test('button groups: hidden input, active button, the oscillator display and its rate row', async () => {
  const page = await freshPage();
  const state = () => page.evaluate(() => ({
    inputs: ['sweepDirection', 'sweepTarget', 'sweepShape', 'sweepOscSync'].map((id) => document.getElementById(id).value),
    active: [...document.querySelectorAll('#filtersControls .fx-algo-btn.active')].map((b) => b.textContent),
    display: document.getElementById('sweepOscDisplay').textContent,
    rate: document.getElementById('sweepOscRateValue').textContent,
    row: !document.getElementById('sweepOscRateRow').hidden,
  }));
  await page.click('.sweep-dir-btn[data-dir="out"]');
  await page.click('.sweep-tgt-btn[data-tgt="lpf"]');
  await page.click('.sweep-shp-btn[data-shp="scurve"]');
  await page.click('.sweep-osc-btn[data-osc="1"]');
  assert.deepEqual(await state(), { inputs: ['out', 'lpf', 'scurve', '1'], active: ['▲ Opening', 'LPF only', 'S~', '1/4'],
    display: '1/4: 2.000 Hz', rate: '1/4: 2.000 Hz', row: true });
  await page.evaluate(() => setBPM(150));
  assert.equal((await state()).display, '1/4: 2.500 Hz');
  // The beat count is taken as written: 0.333, not 1/3.
  await page.click('.sweep-osc-btn[data-osc="0.333"]');
  assert.equal((await state()).rate, '1/8T: ' + (150 / 60 / 0.333).toFixed(3) + ' Hz');
  await page.click('.sweep-osc-btn[data-osc="free"]');
  await page.evaluate(() => _filtInput('sweepOscRate', 2.35));
  assert.deepEqual(await state(), { inputs: ['out', 'lpf', 'scurve', 'free'], active: ['▲ Opening', 'LPF only', 'S~', 'Free'],
    display: '2.35 Hz', rate: '2.35 Hz', row: true });
  await page.click('.sweep-osc-btn[data-osc="off"]');
  const off = await state();
  assert.deepEqual([off.display, off.rate, off.row], ['Off', '–', false]);
  // The setters the presets and snapshots call.
  await page.evaluate(() => { setSweepDirection('in'); setSweepTarget('hpf'); setSweepShape('log'); setSweepOscSync('64'); });
  assert.deepEqual(await state(), { inputs: ['in', 'hpf', 'log', '64'], active: ['▼ Closing', 'HPF only', 'Log', '16 bar'],
    display: '16 bar: ' + (150 / 60 / 64).toFixed(3) + ' Hz', rate: '16 bar: ' + (150 / 60 / 64).toFixed(3) + ' Hz', row: true });
  assert.deepEqual(page.errors, []);
});

// The cookbook low-pass gain at its own cutoff is its Q: 0.707 at resonance 0, 10 at 100 %.
test('the stage in place: a 1 kHz sine through a low-pass set to exactly 1000 Hz', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const sr = 44100;
    const n = 22050;
    const sine = new Float32Array(n).map((_, i) => Math.sin((2 * Math.PI * 1000 * i) / sr));
    _setFiltHz('lpf', 1000);
    const out = [];
    for (const res of [0, 100]) {
      _rt.control('lpfResonance', res);
      const [L, R] = await _filtRun(sine, sine, sr);
      out.push([_filtAmp(L, n - 4410, 4410, 1000, sr), _rt.maxAbsDiff(L, R)]);
    }
    return out;
  });
  assert.ok(Math.abs(r[0][0] - 0.707) < 1e-3, String(r[0][0]));
  assert.ok(Math.abs(r[1][0] - 10) < 1e-2, String(r[1][0]));
  assert.deepEqual([r[0][1], r[1][1]], [0, 0]);
  assert.deepEqual(page.errors, []);
});

// What the page sends for each panel setting, checked against the core called with the record and
// the choices written out by hand: the exact cutoffs, the percentages, the choice codes (direction
// 1 = Opening, target 1 = HPF, 2 = LPF, shape 0..4 = log, lin, quad, cubic, s-curve) and the
// oscillator's rate (Free from its slider, synced from the tempo, 0 when off).
test('the panel\'s settings reach the core as the record and choices the core expects', async () => {
  const page = await freshPage();
  const cases = [
    { set: { dir: 'in', tgt: 'both', shp: 'quad', osc: 'off' }, want: [0, 0, 2], osc: 0 },
    { set: { dir: 'out', tgt: 'lpf', shp: 'scurve', osc: 'free' }, want: [1, 2, 4], osc: 3.5 },
    { set: { dir: 'in', tgt: 'hpf', shp: 'log', osc: '1' }, want: [0, 1, 0], osc: 2 },
    { set: { dir: 'out', tgt: 'both', shp: 'lin', osc: '0.333' }, want: [1, 0, 1], osc: 2 / 0.333 },
    { set: { dir: 'in', tgt: 'both', shp: 'cubic', osc: '256' }, want: [0, 0, 3], osc: 2 / 256 },
    { set: { dir: 'sideways', tgt: 'nowhere', shp: 'constructor', osc: 'sometimes' }, want: [0, 0, 2], osc: 0 },
  ];
  const r = await page.evaluate(async (list) => {
    const sr = 44100;
    const n = 8000;
    const left = _rt.noise(n, 3), right = _rt.noise(n, 4);
    _setFiltHz('hpf', 123.4);
    _setFiltHz('lpf', 4321.5);
    for (const [id, v] of [['hpfResonance', 30], ['lpfResonance', 60], ['filterStereoSpread', 40], ['filterSweep', 90],
      ['sweepOscRate', 3.5]]) _rt.control(id, v);
    const out = [];
    for (const c of list) {
      document.getElementById('sweepDirection').value = c.set.dir;
      document.getElementById('sweepTarget').value = c.set.tgt;
      document.getElementById('sweepShape').value = c.set.shp;
      document.getElementById('sweepOscSync').value = c.set.osc;
      const page = await _filtRun(left, right, sr);
      const direct = vlmWithAllocations((take) => {
        const L = take(vlmPutF32(left)), R = take(vlmPutF32(right));
        const rec = take(vlmPutF64([sr, 123.4, 30, 4321.5, 60, 40, 90, c.osc]));
        vlmCore.exports.vlm_filters_process(L, R, n, rec, 0, ...c.want);
        return [Array.from(vlmGetF32(L, n)), Array.from(vlmGetF32(R, n))];
      });
      out.push([_rt.maxAbsDiff(page[0], direct[0]), _rt.maxAbsDiff(page[1], direct[1]), _rt.maxAbsDiff(page[0], left)]);
    }
    return out;
  }, cases);
  r.forEach(([l, rr, changed], k) => {
    assert.deepEqual([l, rr], [0, 0], JSON.stringify(cases[k].set));
    assert.ok(changed > 0.01, 'the stage filters: ' + JSON.stringify(cases[k].set));
  });
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render, so each lane
// reaches the core in its own units (Hz, 0..1, percent); a lane at another level does not. A cutoff
// lane overrides the sweep for its filter, so the sweep's lane is compared without them.
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.4, sr: 44100, freq: 330 });
    const render = async () => { await processAudio(); return _procChannelData[0].slice(); };
    const plain = await render();
    toggleLayer('filters');
    // 20 x 1000^0.3 and 20 x 1000^0.6 Hz (float32, as the lanes hold them).
    const hpfHz = Math.fround(20 * Math.pow(1000, 0.3));
    const lpfHz = Math.fround(20 * Math.pow(1000, 0.6));
    const controls = (sweep) => {
      _setFiltHz('hpf', hpfHz);
      _setFiltHz('lpf', lpfHz);
      _rt.control('hpfResonance', 50);
      _rt.control('lpfResonance', 75);
      _rt.control('filterStereoSpread', 25);
      _rt.control('filterSweep', sweep);
    };
    const lanes = (keys) => {
      const levels = { hpf: 0.3, lpf: 0.6, hpfResonance: 0.5, lpfResonance: 0.75, filterStereoSpread: 0.25, filterSweep: 0.6 };
      for (const key of keys) _rt.flatLane(key, levels[key]);
      // The static values the lanes replace, all elsewhere.
      if (keys.includes('hpf')) _setFiltHz('hpf', 2000);
      if (keys.includes('lpf')) _setFiltHz('lpf', 300);
      _rt.control('hpfResonance', 0);
      _rt.control('lpfResonance', 0);
      _rt.control('filterStereoSpread', 100);
      _rt.control('filterSweep', 0);
    };
    const clearLanes = () => { for (const key of Object.keys(automEnabled)) automEnabled[key] = false; };
    const out = { other: {} };
    controls(60);
    const sweptControls = await render();
    lanes(['hpfResonance', 'lpfResonance', 'filterStereoSpread', 'filterSweep']);
    const sweptLanes = await render();
    out.sweep = _rt.maxAbsDiff(sweptControls, sweptLanes);
    _rt.flatLane('filterSweep', 0.9);
    out.other.filterSweep = _rt.maxAbsDiff(await render(), sweptLanes);
    clearLanes();
    controls(0);
    const cutControls = await render();
    const all = ['hpf', 'lpf', 'hpfResonance', 'lpfResonance', 'filterStereoSpread'];
    lanes(all);
    const cutLanes = await render();
    out.cutoffs = _rt.maxAbsDiff(cutControls, cutLanes);
    out.filteredVsPlain = _rt.maxAbsDiff(cutControls, plain);
    for (const [key, y] of [['hpf', 0.5], ['lpf', 0.4], ['hpfResonance', 1], ['lpfResonance', 0], ['filterStereoSpread', 1]]) {
      lanes(all);
      _rt.flatLane(key, y);
      out.other[key] = _rt.maxAbsDiff(await render(), cutLanes);
    }
    return out;
  });
  assert.ok(r.sweep < 1e-4, String(r.sweep));
  assert.ok(r.cutoffs < 1e-4, String(r.cutoffs));
  assert.ok(r.filteredVsPlain > 0.01, String(r.filteredVsPlain));
  for (const [key, d] of Object.entries(r.other)) assert.ok(d > 1e-3, key + ': ' + d);
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at their defaults, the sweep on
// at full depth where a sweep control is at stake), and the extremes together, on noise and on an
// impulse: finite everywhere, the noise within the resonant filters' reach and the impulse dying
// away. Then the same extremes with every lane automated, through a real render.
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const sweepOn = { filterSweep: 100, sweepOscSync: 'free' };
  const cases = [
    { hpf: 0 }, { hpf: 1000 }, { hpfResonance: 0 }, { hpfResonance: 100 }, { lpf: 0 }, { lpf: 1000 },
    { lpfResonance: 0 }, { lpfResonance: 100 }, { filterStereoSpread: 0 }, { filterStereoSpread: 100 },
    { filterSweep: 0 }, { filterSweep: 100 }, { ...sweepOn, sweepOscRate: 0.05 }, { ...sweepOn, sweepOscRate: 10 },
    { filterSweep: 100, sweepOscSync: '0.25', bpm: 300 }, { filterSweep: 100, sweepOscSync: '256', bpm: 60 },
    { hpf: 1000, lpf: 0, hpfResonance: 100, lpfResonance: 100, filterStereoSpread: 100, filterSweep: 100,
      sweepDirection: 'out', sweepShape: 'log', sweepOscSync: 'free', sweepOscRate: 10 },
    { hpf: 0, lpf: 1000, hpfResonance: 100, lpfResonance: 100, filterStereoSpread: 100, filterSweep: 100,
      sweepDirection: 'in', sweepShape: 'scurve', sweepTarget: 'lpf' },
  ];
  const r = await page.evaluate(async (list) => {
    const defaults = { hpf: 0, lpf: 1000, hpfResonance: 0, lpfResonance: 0, filterStereoSpread: 0, filterSweep: 0,
      sweepOscRate: 0.5, bpm: 120 };
    const choices = { sweepDirection: 'in', sweepTarget: 'both', sweepShape: 'quad', sweepOscSync: 'off' };
    const peak = (a, from, to) => { let m = 0; for (let i = from; i < to; i++) m = Math.max(m, Math.abs(a[i])); return m; };
    const apply = (c) => {
      for (const [key, val] of Object.entries({ ...defaults, ...choices, ...c })) {
        if (key in choices) document.getElementById(key).value = val;
        else _rt.control(key, val);
      }
    };
    const out = { stage: [], render: [] };
    const n = 48000;
    const q = n / 4;
    for (const c of list) {
      apply(c);
      const noise = await _filtRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1), 48000);
      const imp = await _filtRun(_rt.impulse(n), _rt.impulse(n), 48000);
      out.stage.push({
        finite: [...noise, ...imp].every((ch) => ch.every(Number.isFinite)),
        // A resonant pair at Q 10 can lift a narrow band twentyfold at most.
        noiseBounded: noise.every((ch) => peak(ch, 0, n) < 40),
        impulseDies: imp.every((ch) => peak(ch, 3 * q, n) <= peak(ch, 0, q)),
      });
    }
    // Every lane automated with a ramp across its whole range, through processAudio.
    toggleLayer('filters');
    for (const key of ['hpf', 'lpf', 'hpfResonance', 'lpfResonance', 'filterStereoSpread', 'filterSweep']) {
      automEnabled[key] = true;
      automEnvelopes[key] = [{ x: 0, y: 0, curve: 0 }, { x: 0.5, y: 1, curve: 0 }, { x: 1, y: 0 }];
    }
    const sources = { noise: _rt.sine({ seconds: 0.5, sr: 48000, freq: 50 }), impulse: new AudioBuffer({ length: 24000, numberOfChannels: 2, sampleRate: 48000 }) };
    for (let ch = 0; ch < 2; ch++) {
      sources.noise.getChannelData(ch).set(_rt.noise(24000, 7 + ch, 1));
      sources.impulse.getChannelData(ch)[0] = 1;
    }
    for (const c of [list[0], list[list.length - 2], list[list.length - 1]]) {
      apply(c);
      for (const [name, buf] of Object.entries(sources)) {
        originalBuffer = buf;
        await processAudio();
        out.render.push({ name, finite: _procChannelData.every((ch) => ch.every(Number.isFinite)) });
      }
    }
    return out;
  }, cases);
  r.stage.forEach((c, k) => {
    assert.deepEqual([c.finite, c.noiseBounded, c.impulseDies], [true, true, true], JSON.stringify(cases[k]));
  });
  assert.equal(r.render.length, 6);
  for (const c of r.render) assert.equal(c.finite, true, c.name);
  assert.deepEqual(page.errors, []);
});
