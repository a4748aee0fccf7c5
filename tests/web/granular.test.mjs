// The Granular Reverse panel and the granular layer through the page (headless Chromium, the built
// page and core): the panel's controls and labels, the stage on a small wire, lanes reaching the core
// in a real render, and every control at the ends of its range.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { installRenderFixtures } from './lib/render-fixtures.mjs';

const env = usePage();

async function freshPage() {
  const page = await openPage(env.session, '/');
  await installRenderFixtures(page);
  await page.evaluate(() => {
    // Runs the layer's stage on a wire of the given channels (Float32Arrays) and returns the result.
    window._gr = {
      stage: (left, right, sr) => _rt.stage(applyGranular, left, right, sr),
      noise: (n, seed) => _rt.noise(n, seed, 0.8),
      set(values) {
        for (const [id, v] of Object.entries(values)) document.getElementById(id).value = String(v);
      },
    };
  });
  return page;
}

const CONTROLS = [
  // id, label, min, max, step, default, value label at the default
  ['grainSize', 'Grain Size', '5', '500', '1', '50', '50 ms'],
  ['grainDensity', 'Density', '0', '100', '1', '50', '50%'],
  ['grainRandom', 'Randomization', '0', '100', '1', '30', '30%'],
  ['grainReverse', 'Grain Reverse', '0', '100', '1', '0', '0%'],
  ['grainPitchScatter', 'Pitch Scatter', '0', '24', '0.5', '0', '±0 st'],
  ['grainPanSpread', 'Pan Spread', '0', '100', '1', '0', '0%'],
  ['grainSpray', 'Spray', '0', '100', '1', '0', '0%'],
  ['granularMix', 'Wet/Dry Mix', '0', '100', '1', '40', '40%'],
];

test('panel: controls in order with labels, ranges, defaults, help lines, presets and note buttons', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const box = document.getElementById('granularControls');
    const controls = [...box.querySelectorAll('input[type=range]')].map((el) => {
      const label = box.querySelector(`label[for="${el.id}"]`);
      const value = document.getElementById(el.id + 'Value');
      return [el.id, label.firstChild.textContent.trim(), el.min, el.max, el.step, el.value, value.textContent];
    });
    const help = {};
    for (const row of box.querySelectorAll('.fx-row')) {
      const h = row.querySelector('.fx-help');
      if (h) help[row.querySelector('input').id] = h.textContent;
    }
    return {
      controls,
      help,
      presets: [...box.querySelectorAll('.panel-preset-bar .panel-preset-btn')].map((b) => b.textContent),
      presetName: document.getElementById('granularPanelPresetName').placeholder,
      presetList: !!document.getElementById('granularPanelPresetsList'),
      notes: [...box.querySelectorAll('[data-grain-note]')].map((b) => b.textContent),
      notesAfterSize: box.querySelector('.fx-note-row').previousElementSibling.querySelector('input').id,
      presetBarFirst: box.firstElementChild.classList.contains('panel-preset-bar'),
      title: document.querySelector('#granularPanel .effect-panel-title').textContent,
      switchLabel: document.querySelector('#granularPanel .fx-layer-label').textContent,
      hiddenDefaults: ['grainSize', 'grainDensity', 'grainRandom', 'grainReverse']
        .filter((id) => document.getElementById(id).closest('#laterPanelDefaults')),
    };
  });
  assert.deepEqual(r.controls, CONTROLS);
  assert.deepEqual(r.help, {
    grainReverse: '% chance each grain plays backwards. At 50% creates shimmering pitch movement; at 100% a full reverse-cloud texture.',
    grainPitchScatter: 'Randomly detunes each grain ±N semitones. Small values (1–3st) add organic shimmer; large values (12–24st) create wild harmonic clouds.',
    grainPanSpread: 'Randomly pans each grain across the stereo field. Adds width and depth to cloud textures without affecting mono compatibility.',
    grainSpray: 'Scatters grain read positions across a wide range of the source buffer. Creates smeared, washed-out textures good for long atmospheric builds.',
  });
  assert.deepEqual(r.presets, ['Cloud', 'Glitch', 'Fine Mist', 'Chunks', 'Shimmer', 'Pitch Cloud']);
  assert.equal(r.presetName, 'Save preset...');
  assert.equal(r.presetList, true);
  assert.deepEqual(r.notes, ['1/4', '1/8', '1/16', '1/32', '1/64', '1/128']);
  assert.equal(r.notesAfterSize, 'grainSize');
  assert.equal(r.presetBarFirst, true);
  assert.equal(r.title, 'Granular Reverse');
  assert.equal(r.switchLabel, 'Granular Texture Layer');
  assert.deepEqual(r.hiddenDefaults, []);
  assert.deepEqual(page.errors, []);
});

test('value labels follow the controls; note buttons set the grain size at the tempo; the power switch', async () => {
  const page = await freshPage();
  const r = await page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    const input = (id, v) => {
      const el = document.getElementById(id);
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    input('grainPitchScatter', 2.5);
    input('grainSize', 120);
    input('granularMix', 73);
    input('grainSpray', 12);
    const labels = [text('grainPitchScatterValue'), text('grainSizeValue'), text('granularMixValue'), text('grainSprayValue')];
    const note = (key) => {
      document.querySelector(`[data-grain-note="${key}"]`).click();
      return [document.getElementById('grainSize').value, text('grainSizeValue')];
    };
    setBPM(120);
    const notes = { '1/16': note('1/16'), '1/128': note('1/128') };
    setBPM(60);
    notes['1/4'] = note('1/4');
    window._triggerAutoProcess = () => {};
    document.getElementById('granularToggle').click();
    const power = {
      state: layerStates.granular,
      toggle: document.getElementById('granularToggle').classList.contains('active'),
      controls: document.getElementById('granularControls').classList.contains('active'),
      panelInactive: document.getElementById('granularPanel').classList.contains('panel-inactive'),
      list: document.getElementById('automPower-granular').classList.contains('active'),
    };
    return { labels, notes, power };
  });
  assert.deepEqual(r.labels, ['±2.5 st', '120 ms', '73%', '12%']);
  // 1/16 at 120 bpm is 125 ms; 1/128 is 15.625 ms, which the slider's whole steps hold as 16; 1/4 at 60 bpm is
  // a second, held at the 500 ms maximum.
  assert.deepEqual(r.notes, { '1/16': ['125', '125 ms'], '1/128': ['16', '16 ms'], '1/4': ['500', '500 ms'] });
  assert.deepEqual(r.power, { state: true, toggle: true, controls: true, panelInactive: false, list: true });
  assert.deepEqual(page.errors, []);
});

// 48 kHz, 50 ms, density 100 %, nothing random, mix 100 %: away from the ends the wire comes back at
// gNorm 0.5 x 0.707. With randomisation every render draws afresh; density 0 leaves dry x (1 - mix).
test('the stage on a small wire: the overlap-add copy, fresh draws per render, density 0', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 24000;
    const L = _gr.noise(n, 1), R = _gr.noise(n, 2);
    _gr.set({ grainSize: 50, grainDensity: 100, grainRandom: 0, grainReverse: 0, grainPitchScatter: 0,
      grainPanSpread: 0, grainSpray: 0, granularMix: 100 });
    const [l, rr] = await _gr.stage(L, R, 48000);
    let worst = 0;
    for (let i = 1200; i < n - 2400; i++) {
      worst = Math.max(worst, Math.abs(l[i] - L[i] * 0.353553), Math.abs(rr[i] - R[i] * 0.353553));
    }
    _gr.set({ grainRandom: 30 });
    const [a] = await _gr.stage(L, R, 48000);
    const [b] = await _gr.stage(L, R, 48000);
    _gr.set({ grainDensity: 0, granularMix: 40 });
    const [dry] = await _gr.stage(L, R, 48000);
    let dryWorst = 0;
    for (let i = 0; i < n; i++) dryWorst = Math.max(dryWorst, Math.abs(dry[i] - Math.fround(L[i] * 0.6)));
    return { worst, differ: _rt.maxAbsDiff(a, b), dryWorst };
  });
  assert.ok(r.worst < 2e-6, String(r.worst));
  assert.ok(r.differ > 0.01, String(r.differ));
  assert.equal(r.dryWorst, 0);
  assert.deepEqual(page.errors, []);
});

// In a real render: a granularMix lane at 0 gives exactly the render without the layer, a density
// lane at 0 (read per grain, while the static density starts grains) silences it at mix 100 %.
test('lanes reach the core in a render', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    originalBuffer = _rt.sine({ seconds: 0.5, sr: 44100, freq: 300 });
    _rt.control('tailLength', 0.25);
    await processAudio();
    const plain = _procChannelData[0].slice();
    toggleLayer('granular');
    _gr.set({ granularMix: 100 });
    _rt.flatLane('granularMix', 0);
    await processAudio();
    const noMix = _procChannelData[0].slice();
    automEnabled.granularMix = false;
    await processAudio();
    const wet = _procChannelData[0].slice();
    _rt.flatLane('grainDensity', 0);
    await processAudio();
    const gap = _procChannelData[0];
    let finite = true;
    for (const v of wet) finite = finite && Number.isFinite(v);
    return { mixLane: _rt.maxAbsDiff(plain, noMix), wet: _rt.maxAbsDiff(plain, wet), finite,
      densityLanePeak: _rt.peak(gap), wetPeak: _rt.peak(wet) };
  });
  assert.equal(r.mixLane, 0);
  assert.ok(r.wet > 0.01, String(r.wet));
  assert.equal(r.finite, true);
  assert.ok(r.wetPeak > 0.1, String(r.wetPeak));
  assert.equal(r.densityLanePeak, 0);
  assert.deepEqual(page.errors, []);
});

test('every control at its minimum and at its maximum renders a finite result on noise and on an impulse', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async (controls) => {
    const n = 44100;
    const impulse = new Float32Array(n);
    impulse[0] = 1;
    impulse[n >> 1] = 1;
    const inputs = { noise: [_gr.noise(n, 3), _gr.noise(n, 4)], impulse: [impulse, impulse] };
    const rows = [];
    for (const [id, , min, max, , def] of controls) {
      for (const v of [min, max]) {
        for (const [name, [L, R]] of Object.entries(inputs)) {
          for (const [cid, , , , , d] of controls) document.getElementById(cid).value = d;
          document.getElementById(id).value = v;
          const out = await _gr.stage(L, R, 44100);
          let finite = true, peak = 0;
          for (const ch of out) {
            for (const x of ch) { finite = finite && Number.isFinite(x); peak = Math.max(peak, Math.abs(x)); }
          }
          rows.push({ id, v, name, finite, bounded: peak <= 2 * Math.max(_rt.peak(L), _rt.peak(R)) });
        }
      }
    }
    return rows;
  }, CONTROLS);
  assert.equal(r.length, CONTROLS.length * 2 * 2);
  for (const row of r) assert.deepEqual([row.finite, row.bounded], [true, true], JSON.stringify(row));
  assert.deepEqual(page.errors, []);
});

// The page's core is wasm32: a ten-minute stereo 48 kHz wire with one channel of scratch fits.
test('a ten-minute stereo wire at 48 kHz renders without running out of memory', async () => {
  const page = await freshPage();
  const r = await page.evaluate(async () => {
    const n = 600 * 48000;
    const w = { L: vlmAllocF32(n), R: vlmAllocF32(n), n, sr: 48000 };
    try {
      const l = vlmF32(w.L, n), rr = vlmF32(w.R, n);
      for (let i = 0; i < n; i++) { l[i] = Math.sin(i * 0.01) * 0.5; rr[i] = Math.cos(i * 0.013) * 0.5; }
      _gr.set({ grainPitchScatter: 7, grainPanSpread: 50, grainSpray: 10, grainReverse: 30 });
      await applyGranular(w, w, 48000, 0);
      const out = vlmF32(w.L, n);
      let finite = true;
      for (let i = 0; i < n; i += 997) finite = finite && Number.isFinite(out[i]);
      return { finite, end: out[n - 1] };
    } finally {
      vlmFree(w.L);
      vlmFree(w.R);
    }
  });
  assert.equal(r.finite, true);
  assert.deepEqual(page.errors, []);
});
