// The Distortion panel and the distortion layer in the page (headless Chromium, the built page and
// core): the panel's controls and labels, the transfer curve, the stage on a wire in core memory,
// lanes reaching the core in their own units through a real render, and every control at its ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures, assertLanesAgainstControls } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  // Runs the distortion stage outside a render on a stereo wire in core memory, with the layer
  // switched on: (left, right) arrays in, the result pair out. Controls are whatever the panel holds.
  await page.evaluate(() => {
    window._distRun = async (left, right) =>
      (await _rt.stage(applyDistortion, left, right, 44100)).map((channel) => Array.from(channel));
    window._distDc = (n, v) => new Float32Array(n).fill(v);
  });
  return page;
}

test('panel: controls in order with their ranges, labels, value labels, type choices and presets', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const controls = document.getElementById('distortionControls');
    const ranges = [...controls.querySelectorAll('input[type=range]')].map((el) => ({
      id: el.id, min: el.min, max: el.max, step: el.step, value: el.value,
      label: el.labels[0].firstChild.textContent.trim(),
      shown: document.getElementById(el.id + 'Value').textContent,
    }));
    const type = document.getElementById('distortionType');
    const curve = document.getElementById('distortionCurve');
    return {
      ranges,
      order: [...controls.children].map((el) => el.tagName.toLowerCase() + '.' + el.className + (el.id ? '#' + el.id : '')),
      type: { value: type.value, label: type.labels[0].textContent, options: [...type.options].map((o) => [o.value, o.text]) },
      curve: [curve.width, curve.height],
      presets: [...controls.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) => b.textContent),
      presetName: document.getElementById('distortionPanelPresetName').placeholder,
      title: document.querySelector('#distortionPanel .effect-panel-title').textContent,
      layer: document.querySelector('#distortionPanel .fx-layer-label').textContent,
    };
  });
  assert.deepEqual(r.ranges, [
    { id: 'distortion', min: '0', max: '200', step: '1', value: '0', label: 'Drive', shown: '0%' },
    { id: 'distortionTone', min: '0', max: '100', step: '1', value: '100', label: 'Tone', shown: '100%' },
    { id: 'distortionDownsample', min: '1', max: '64', step: '1', value: '1', label: 'Rate Reduction', shown: '÷1' },
    { id: 'distortionGain', min: '-18', max: '18', step: '0.5', value: '0', label: 'Output Gain', shown: '+0.0 dB' },
    { id: 'distortionWetLevel', min: '0', max: '200', step: '1', value: '100', label: 'Wet Level', shown: '100%' },
    { id: 'distortionMix', min: '0', max: '100', step: '1', value: '100', label: 'Wet/Dry Mix', shown: '100%' },
  ]);
  assert.deepEqual(r.order, ['div.panel-preset-bar', 'div.fx-row', 'canvas.fx-curve-canvas#distortionCurve',
    'div.fx-row', 'div.fx-row', 'div.fx-row', 'div.fx-row', 'div.fx-row', 'div.fx-row']);
  assert.deepEqual(r.type, { value: 'soft', label: 'Type',
    options: [['soft', 'Soft Clip'], ['hard', 'Hard Clip'], ['fold', 'Wavefold'], ['crush', 'Bitcrush']] });
  assert.deepEqual(r.curve, [300, 200]);
  assert.deepEqual(r.presets, ['Warm Tape', 'Crunch', 'Fuzz', 'Destroy']);
  assert.equal(r.presetName, 'Save preset...');
  assert.equal(r.title, 'Distortion');
  assert.equal(r.layer, 'Distortion Layer');
  assert.deepEqual(page.errors, []);
});

// The gain shows its sign from 0 up with one decimal; the wet level writes its own label (it is not
// among the controls whose input refreshes every label).
test('value labels follow the sliders', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const set = _rt.slide;
    return {
      gain: [18, 0.5, 0, -0.5, -18].map((v) => set('distortionGain', v)),
      rate: [64, 7].map((v) => set('distortionDownsample', v)),
      drive: set('distortion', 200),
      tone: set('distortionTone', 0),
      wet: [0, 200].map((v) => set('distortionWetLevel', v)),
      mix: set('distortionMix', 0),
    };
  });
  assert.deepEqual(r, {
    gain: ['+18.0 dB', '+0.5 dB', '+0.0 dB', '-0.5 dB', '-18.0 dB'], rate: ['÷64', '÷7'], drive: '200%', tone: '0%',
    wet: ['0%', '200%'], mix: '0%',
  });
  assert.deepEqual(page.errors, []);
});

test('the drawings\' shaper is the core\'s', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => ({
    crush: Array.from(vlmDistortionShape('crush', 2, [-0.6, -0.5, -0.2, 0, 0.3, 0.5])),
    hard: Array.from(vlmDistortionShape('hard', 0, [0.2, 0.5, -0.5])),
    fold: Array.from(vlmDistortionShape('fold', 0, [1, -1 / 3])),
    other: Array.from(vlmDistortionShape('tube', 2, [0.25, -0.75])),
    empty: vlmDistortionShape('soft', 1, []).length,
  }));
  assert.deepEqual(r.crush, [-1, 0, 0, 0, 0, 1]);
  assert.deepEqual(r.hard.map((v) => +v.toFixed(6)), [0.52, 1, -1]);
  assert.deepEqual(r.fold.map((v) => +v.toFixed(6)), [1, -0.5]);
  assert.deepEqual(r.other, [0.25, -0.75]);
  assert.equal(r.empty, 0);
  assert.deepEqual(page.errors, []);
});

// Pixels on the curve (red dominant) and the texts drawn: at mix 0 the curve is the unity diagonal
// whatever the shaper; hard clip at mix 100 % holds +1 from input 0.5; rate reduction adds "÷8".
// The type select, Drive and Rate Reduction redraw it on input, and it ends with the signature.
test('the transfer curve: the blend, the staircase, the labels, and what redraws it', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const canvas = document.getElementById('distortionCurve');
    const ctx = canvas.getContext('2d');
    const pad = 18;
    const at = (xin, yout) => {
      const x = Math.floor(pad + ((xin + 1) / 2) * (canvas.width - 2 * pad));
      const y = Math.floor(pad + ((1 - yout) / 2) * (canvas.height - 2 * pad));
      const d = ctx.getImageData(x, y, 1, 1).data;
      return d[0] > 120 && d[0] > 2 * d[1] && d[0] > 2 * d[2];
    };
    const texts = [];
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (t, ...rest) {
      if (this.canvas === canvas) texts.push(t);
      return fillText.call(this, t, ...rest);
    };
    let sigs = 0;
    window._drawDistortSig = () => { sigs++; };
    const draw = (values) => {
      for (const [id, v] of Object.entries(values)) document.getElementById(id).value = String(v);
      texts.length = 0;
      drawDistortionCurve();
      return { texts: texts.slice() };
    };
    const out = {};
    out.unity = { ...draw({ distortionType: 'hard', distortion: 100, distortionMix: 0, distortionDownsample: 1 }),
      diagonal: [-0.75, -0.3, 0.3, 0.75].map((v) => at(v, v)), top: at(0.5, 1) };
    out.hard = { ...draw({ distortionMix: 100 }), top: [0.5, 0.8].map((v) => at(v, 1)), diagonal: at(0.5, 0.5) };
    out.stairs = draw({ distortionDownsample: 8 });
    out.sigs = sigs;
    let redraws = 0;
    const real = window.drawDistortionCurve;
    window.drawDistortionCurve = () => { redraws++; real(); };
    for (const id of ['distortionType', 'distortion', 'distortionDownsample', 'distortionTone', 'distortionWetLevel']) {
      document.getElementById(id).dispatchEvent(new Event('input', { bubbles: true }));
    }
    out.redraws = redraws;
    CanvasRenderingContext2D.prototype.fillText = fillText;
    return out;
  });
  const labels = ['-1', 'IN', '+1', '+1', '-1'];
  assert.deepEqual(r.unity, { texts: labels, diagonal: [true, true, true, true], top: false });
  assert.deepEqual(r.hard, { texts: labels, top: [true, true], diagonal: false });
  assert.deepEqual(r.stairs.texts, ['÷8', ...labels]);
  assert.equal(r.sigs, 3);
  assert.equal(r.redraws, 3);
  assert.deepEqual(page.errors, []);
});

test('the layer switch: off leaves the wire alone; on at drive 0 and ÷1 is a bit-exact copy', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const l = _rt.noise(4000, 1, 1), rr = _rt.noise(4000, 2, 1);
    _rt.control('distortion', 150);
    const off = await _distRun(l, rr);
    toggleLayer('distortion');
    _rt.control('distortion', 0);
    _rt.control('distortionGain', 18);
    _rt.control('distortionTone', 0);
    _rt.control('distortionMix', 50);
    const copy = await _distRun(l, rr);
    _rt.control('distortion', 1);
    const running = await _distRun(l, rr);
    return {
      off: _rt.maxAbsDiff(off[0], l) + _rt.maxAbsDiff(off[1], rr),
      copy: _rt.maxAbsDiff(copy[0], l) + _rt.maxAbsDiff(copy[1], rr),
      running: _rt.maxAbsDiff(running[0], l),
    };
  });
  assert.deepEqual({ off: r.off, copy: r.copy }, { off: 0, copy: 0 });
  assert.ok(r.running > 0.1, String(r.running));
  assert.deepEqual(page.errors, []);
});

// DC through the page's stage, the type select's value reaching the core: soft at 100 % settles at
// tanh(2.5) / (0.5 (tanh 5 + 5)); hard at drive 0 and ÷2 gives 0.494, 0.5187, ... 0.52.
test('the stage on DC: soft at 100 % and hard clip at drive 0 with ÷2', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    toggleLayer('distortion');
    const run = async (type, drive, rate, v) => {
      document.getElementById('distortionType').value = type;
      _rt.control('distortion', drive);
      _rt.control('distortionDownsample', rate);
      const [L, R] = await _distRun(_distDc(64, v), _distDc(64, v));
      return { L: [L[0], L[1], L[63]].map((x) => +x.toFixed(6)), same: _rt.maxAbsDiff(L, R) };
    };
    return { soft: await run('soft', 100, 1, 0.5), hard: await run('hard', 0, 2, 0.2) };
  });
  assert.deepEqual(r.soft, { L: [0.312433, 0.328054, 0.328876], same: 0 });
  assert.deepEqual(r.hard, { L: [0.494, 0.5187, 0.52], same: 0 });
  assert.deepEqual(page.errors, []);
});

// Flat lanes at the levels the static controls hold render what the controls render, so each lane
// reaches the core in its own units (drive 2y, tone y, the hold 1 + 63y, a linear gain, the mix);
// a different drive lane does not; a rate lane at 1 beats the slider's ÷8; a mix lane of 0 with
// the gain lane at 0 dB gives the chain without the distortion.
test('lanes reach the core in their own units through processAudio', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => _rt.lanesAgainstControls({ layer: 'distortion',
    onControls: () => { document.getElementById('distortionType').value = 'fold'; },
    controls: { distortion: 100, distortionTone: 30, distortionDownsample: 1, distortionGain: 9, distortionMix: 60 },
    lanes: { distortion: 0.5, distortionTone: 0.3, distortionDownsample: 0, distortionGain: 0.75, distortionMix: 0.6 },
    contrary: { distortion: 0, distortionTone: 100, distortionDownsample: 8, distortionGain: -18, distortionMix: 0 },
    other: ['distortion', 0.8], mixOff: { distortionMix: 0, distortionGain: 0.5 } }));
  assertLanesAgainstControls(r, 1e-5);
  assert.deepEqual(page.errors, []);
});

// Each control alone at its minimum and at its maximum (the others at their defaults), for every
// type, on noise and on an impulse: finite everywhere and within the blend's bound
// (|x| (1 - mix) + |shape| wet mix) gain <= (1 + 2) 10^(18/20). Then every lane automated at its
// bottom and at its top through real renders.
test('every control at its minimum and at its maximum renders a finite result', async () => {
  const page = await freshPage();
  const ends = {
    distortion: [0, 200], distortionTone: [0, 100], distortionDownsample: [1, 64], distortionGain: [-18, 18],
    distortionWetLevel: [0, 200], distortionMix: [0, 100],
  };
  const cases = [];
  for (const [id, [lo, hi]] of Object.entries(ends)) cases.push({ [id]: lo }, { [id]: hi });
  cases.push({ distortion: 200, distortionDownsample: 64, distortionGain: 18, distortionWetLevel: 200, distortionMix: 100 });
  const r = await page.evaluate(async (list) => {
    const defaults = { distortion: 0, distortionTone: 100, distortionDownsample: 1, distortionGain: 0,
      distortionWetLevel: 100, distortionMix: 100 };
    const bound = 3 * Math.pow(10, 18 / 20) + 1e-3;
    toggleLayer('distortion');
    const out = [];
    for (const type of ['soft', 'hard', 'fold', 'crush']) {
      document.getElementById('distortionType').value = type;
      for (const c of list) {
        for (const [key, val] of Object.entries({ ...defaults, ...c })) _rt.control(key, val);
        const n = 48000;
        const runs = [...await _distRun(_rt.noise(n, 1, 1), _rt.noise(n, 2, 1)), ...await _distRun(_rt.impulse(n), _rt.impulse(n))];
        out.push({ type, c, finite: runs.every((ch) => ch.every(Number.isFinite)), bounded: runs.every((ch) => _rt.peak(ch) <= bound) });
      }
    }
    // Every lane at y = 0 and at y = 1, on a noise source and on an impulse.
    _rt.control('tailLength', 0.1);
    for (const y of [0, 1]) {
      for (const key of ['distortion', 'distortionTone', 'distortionDownsample', 'distortionGain', 'distortionMix']) {
        _rt.flatLane(key, y);
      }
      for (const type of ['soft', 'hard', 'fold', 'crush']) {
        document.getElementById('distortionType').value = type;
        for (const source of ['noise', 'impulse']) {
          const b = new AudioBuffer({ length: 22050, numberOfChannels: 2, sampleRate: 44100 });
          const data = source === 'noise' ? _rt.noise(22050, 3, 1) : _rt.impulse(22050);
          b.copyToChannel(data, 0);
          b.copyToChannel(data, 1);
          originalBuffer = b;
          const ok = await processAudio();
          out.push({ type, c: { lanes: y, source }, finite: ok && _procChannelData.every((ch) => ch.every(Number.isFinite)),
            bounded: true });
        }
      }
    }
    return out;
  }, cases);
  assert.equal(r.length, 4 * cases.length + 16);
  for (const c of r) assert.deepEqual([c.finite, c.bounded], [true, true], JSON.stringify([c.type, c.c]));
  assert.deepEqual(page.errors, []);
});
